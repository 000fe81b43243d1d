#include "platform/spooler/CupsLibrary.h"

#include <string>

#include "platform/dynlib/DynamicLibrary.h"

namespace platform::cups {
namespace {

struct Loaded {
    bool loaded = false;
    CupsFunctions functions;
    std::string error;
};

Loaded LoadCups()
{
    Loaded loaded;
    auto library = DynamicLibrary::LoadSystem(kCupsLibraryName);
    if (!library) {
        loaded.error = library.Error().text;
        return loaded;
    }
#define TALLOW_CUPS_RESOLVE(name)                                                                                      \
    if (auto symbol = library->Symbol(#name); symbol && *symbol != nullptr) {                                         \
        loaded.functions.name = reinterpret_cast<decltype(&::name)>(*symbol);                                         \
    } else {                                                                                                           \
        loaded.error = symbol ? std::string(kCupsLibraryName) + ": " #name " is missing" : symbol.Error().text;        \
        return loaded;                                                                                                 \
    }
    TALLOW_CUPS_FUNCTIONS(TALLOW_CUPS_RESOLVE)
#undef TALLOW_CUPS_RESOLVE
    // Never unloaded, not even at exit: libcups keeps its settings and
    // connections' state for the life of the process, and code that runs at
    // exit may still point into it. This table may itself live in a library
    // that is unloaded before then (the controller library carries its own
    // copy of this code): it goes with that library, libcups stays.
    library->KeepLoaded();
    loaded.loaded = true;
    return loaded;
}

} // namespace

Result<const CupsFunctions*, std::string> Cups()
{
    static const Loaded loaded = LoadCups();
    if (!loaded.loaded)
        return loaded.error;
    return &loaded.functions;
}

} // namespace platform::cups
