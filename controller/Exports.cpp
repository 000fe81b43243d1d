// The controller library's shared object: its one API object, its plain C
// exports and its version record. Everything else in the object is hidden
// (controller/exports.map).

#include "controller/ControllerApi.h"
#include "controller/ControllerLibrary.h"
#include "controller/SystemSeams.h"

namespace {

// The machine the library runs on, and the API object over it. One static,
// built when the library is loaded and destroyed when it is unloaded: the
// members go in reverse order, so the API object closes the device and
// gives back its lock before the seams it uses go. The printers are the
// spooler's, the lock the machine-wide named mutex every process shares.
struct Library {
    controller::SpoolerPrinterList printers;
    controller::MachineLocks locks;
    CControllerLibrary api{printers, locks};
};

Library g_library;

// The version record, as standard tools show it: `readelf -p .kx70.version`
// or `strings`. Key=value texts, each closed by a zero.
[[gnu::used, gnu::section(".kx70.version")]] const char kVersionRecord[] =
    "FileDescription=KX70Controller\0"
    "InternalName=KX70Controller\0"
    "OriginalFilename=KX70Controller.dll\0"
    "ProductName=KX70Controller Dynamic Link Library\0"
    "FileVersion=1, 1, 1, 0\0"
    "ProductVersion=1, 1, 1, 0";

} // namespace

extern "C" {

[[gnu::visibility("default")]] const char* GetAPIVersion()
{
    return kControllerApiVersion;
}

[[gnu::visibility("default")]] CControllerApi* KX70ControllerAPI()
{
    return &g_library.api;
}

[[gnu::visibility("default")]] BYTE Open()
{
    return static_cast<BYTE>(g_library.api.Open());
}

[[gnu::visibility("default")]] BYTE OpenSimulator()
{
    return static_cast<BYTE>(g_library.api.OpenSimulator());
}

[[gnu::visibility("default")]] BYTE Close()
{
    return static_cast<BYTE>(g_library.api.Close());
}

[[gnu::visibility("default")]] DWORD GetStatus()
{
    return g_library.api.GetStatus();
}

[[gnu::visibility("default")]] int GetInkMode()
{
    return g_library.api.GetInkMode();
}

[[gnu::visibility("default")]] int GetReplotCount()
{
    return g_library.api.GetReplotCount();
}

[[gnu::visibility("default")]] BYTE GetSheetSize(int* size)
{
    return static_cast<BYTE>(g_library.api.GetSheetSize(size));
}

} // extern "C"
