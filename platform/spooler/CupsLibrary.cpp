#include "platform/spooler/CupsLibrary.h"

#include <mutex>
#include <optional>

#include "platform/dynlib/DynamicLibrary.h"

namespace platform::cups {
namespace {

struct Loaded {
    std::optional<DynamicLibrary> library; // kept loaded: the table points into it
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
    loaded.library.emplace(std::move(*library));
    return loaded;
}

} // namespace

Result<const CupsFunctions*, std::string> Cups()
{
    // Never unloaded, not even at exit: libcups keeps its settings and
    // connections' state in memory of its own for the life of the process,
    // and its code must outlive whatever runs at exit and still points there.
    static const Loaded& loaded = *new Loaded(LoadCups());
    if (!loaded.library)
        return loaded.error;
    return &loaded.functions;
}

} // namespace platform::cups
