#pragma once
// Loading a dynamic library at run time (LoadLibrary, GetProcAddress,
// FreeLibrary), in one place.
//
// Only an absolute path is loaded, and only a regular file (not a link)
// owned by the effective user and writable by no one else: the program
// loads a library it wrote itself, and a file another user could have put
// or changed there would run their code in ours. dlopen resolves every
// symbol at once (RTLD_NOW) and keeps the library's symbols to itself
// (RTLD_LOCAL). dlerror()'s text is kept in the error, since it is the only
// account of why a load failed.

#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace platform {

struct DynamicLibraryError {
    std::string text; // "<path>: <why>"
    bool operator==(const DynamicLibraryError&) const = default;
};

class DynamicLibrary {
public:
    // The file is checked, then loaded.
    static Result<DynamicLibrary, DynamicLibraryError> Load(const std::string& path);
    // A library of the system by its soname ("libcups.so.2"), found where
    // the dynamic linker finds the libraries the program was linked with,
    // and trusted as they are. For a large library that only some runs
    // need: loaded when needed, it costs the others nothing at start-up.
    static Result<DynamicLibrary, DynamicLibraryError> LoadSystem(const std::string& soname);

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    // Unloads when still loaded.
    ~DynamicLibrary();

    // The address of an exported symbol.
    Result<void*, DynamicLibraryError> Symbol(const char* name) const;

    // dlclose. The library is unloaded (or the handle given up) either way.
    Result<void, DynamicLibraryError> Unload();
    // Gives the handle up without dlclose: the library stays loaded for the
    // rest of the process, whatever becomes of this object (and of the
    // code that loaded it, should that be a library unloaded itself).
    void KeepLoaded() { m_handle = nullptr; }

    bool IsLoaded() const { return m_handle != nullptr; }
    const std::string& Path() const { return m_path; }

private:
    DynamicLibrary(std::string path, void* handle) : m_path(std::move(path)), m_handle(handle) {}

    std::string m_path;
    void* m_handle = nullptr;
};

} // namespace platform
