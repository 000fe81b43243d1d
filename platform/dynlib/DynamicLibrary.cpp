#include "platform/dynlib/DynamicLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/fs/FileCalls.h"

namespace platform {

namespace {

DynamicLibraryError Failure(const std::string& path, std::string_view why)
{
    return DynamicLibraryError{path + ": " + std::string(why)};
}

// dlerror's text, or what the caller says when there is none.
std::string LastDlError(std::string_view otherwise)
{
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string(otherwise);
}

} // namespace

Result<DynamicLibrary, DynamicLibraryError> DynamicLibrary::Load(const std::string& path)
{
    // dlopen searches for a name without a slash; a relative path depends on
    // the current directory. Neither names one file we chose.
    if (path.empty() || path.front() != '/')
        return Failure(path, "not an absolute path");
    auto status = sys::Lstat(path);
    if (!status)
        return Failure(path, status.Error().Message());
    if (S_ISLNK(status->st_mode))
        return Failure(path, "a symbolic link");
    if (!S_ISREG(status->st_mode))
        return Failure(path, "not a regular file");
    if (status->st_uid != ::geteuid())
        return Failure(path, "owned by uid " + std::to_string(status->st_uid) + ", not " +
                                 std::to_string(::geteuid()));
    if ((status->st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Failure(path, "writable by others");

    ::dlerror(); // an older message must not be taken for this load's
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return DynamicLibraryError{LastDlError(path + ": dlopen failed")};
    return DynamicLibrary(path, handle);
}

Result<DynamicLibrary, DynamicLibraryError> DynamicLibrary::LoadSystem(const std::string& soname)
{
    // A path would be a file someone chose, not the system's library.
    if (soname.empty() || soname.find('/') != std::string::npos)
        return Failure(soname, "not a library name");
    ::dlerror();
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return DynamicLibraryError{LastDlError(soname + ": dlopen failed")};
    return DynamicLibrary(soname, handle);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_path(std::move(other.m_path)), m_handle(std::exchange(other.m_handle, nullptr))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        (void)Unload();
        m_path = std::move(other.m_path);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary()
{
    (void)Unload();
}

Result<void*, DynamicLibraryError> DynamicLibrary::Symbol(const char* name) const
{
    if (m_handle == nullptr)
        return Failure(m_path, "not loaded");
    ::dlerror();
    void* address = ::dlsym(m_handle, name);
    // A symbol may be null by right; only dlerror says it is missing.
    if (const char* text = ::dlerror())
        return DynamicLibraryError{text};
    return address;
}

Result<void, DynamicLibraryError> DynamicLibrary::Unload()
{
    if (m_handle == nullptr)
        return {};
    void* handle = std::exchange(m_handle, nullptr);
    if (::dlclose(handle) != 0)
        return DynamicLibraryError{LastDlError(m_path + ": dlclose failed")};
    return {};
}

} // namespace platform
