// The walk from a printer queue's port through the registry's device tree to
// the device path, over host folders that hold a little more or a little
// less than the printing driver leaves behind.

#include <gtest/gtest.h>

#include <string>

#include "controller/UsbPrinterChannel.h"
#include "platform/machine/Current.h"
#include "platform/registry/HostRegistry.h"
#include "tests/controller/InProcessSeams.h"
#include "tests/controller/ScriptedUsbPrinter.h"
#include "tests/support/ScratchFolder.h"

namespace {

using ctltest::PrinterKeys;
using ctltest::PrinterPath;

// `text` with its first `from` replaced by `to`; the row must name text that is there.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // Throwing instead of returning the text unchanged makes a mistyped row fail with the missing
    // text named.
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::logic_error("row names text that is not there: " + from);
    return text.replace(at, from.size(), to);
}

struct Resolved {
    bool ok;
    std::wstring path;
};

// Each call builds a new scratch host and registry and a new printer list, so no row sees another
// row's keys or state.
Resolved Resolve(const std::string& reg, const std::wstring& queue = L"KX")
{
    testsupport::ScratchFolder host("ctl-host");
    host.Write("registry/10-usb.reg", std::string(regtest::kHeader) + reg);
    platform::RegistryLoad load = platform::LoadHostRegistry(host.Path().string());
    // gtest streams the message only when the expectation fails, so front() is reached only when
    // there is a diagnostic.
    EXPECT_TRUE(load.diagnostics.empty()) << load.diagnostics.front().Text();
    // The loaded registry is in force only while this guard lives, so ResolvePath has to run
    // before Resolve returns.
    platform::machine::ScopedRegistry scoped(load.registry);

    // "Other" comes before "KX", so looking up KX has to pass over a queue on another port.
    controller::FixedPrinterList printers({{L"Other", L"Corvex KX-70", L"USB002"}, {L"KX", L"Corvex KX-70", L"USB001"}});
    controller::InProcessLocks locks;
    CUsbPrinterChannel channel(printers, locks);
    // A failed walk must leave the path alone, and the rows check for this value.
    std::wstring path = L"untouched";
    const bool ok = channel.ResolvePath(queue, path);
    return {ok, path};
}

// One printer, queue KX's driver on port USB001 with serial SN1, whose walk ends at
// PrinterPath("SN1").
const std::string kBase = PrinterKeys("Corvex KX-70", "USB001", "SN1");

TEST(ResolvePath, EveryLinkOfTheWalkMustBeThere)
{
    struct Row {
        const char* name;
        std::string from, to;
    };
    const std::string interfaceKey = "DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\##?#USB#VID_1D6F&PID_0A02#SN1";
    // Each row breaks exactly one link of kBase. For example, "Corvex KX-70" is 12 characters, so
    // adding 250 spaces makes a DeviceDesc of 262 characters, past the 255 that are read.
    const Row rows[] = {
        {"USBPRINT instance for another port", "&0&USB001]", "&0&USB003]"},
        {"USBPRINT instance named the port alone", "7&1fSN1&0&USB001]", "USB001]"},
        {"DeviceDesc of another driver", "\"DeviceDesc\"=\"Corvex KX-70\"", "\"DeviceDesc\"=\"Corvex KX-71\""},
        {"no DeviceDesc", "\"DeviceDesc\"", "\"Description\""},
        {"DeviceDesc past the 255 characters read", "\"DeviceDesc\"=\"Corvex KX-70\"",
         "\"DeviceDesc\"=\"Corvex KX-70" + std::string(250, ' ') + "\""},
        {"no USB device with the prefix", "\"ParentIdPrefix\"=\"7&1fSN1&0\"", "\"ParentIdPrefix\"=\"7&1fSN2&0\""},
        {"no Device Parameters", "SN1\\Device Parameters]", "SN1\\Parameters]"},
        {"no SymbolicName", "\"SymbolicName\"", "\"Name\""},
        {"SymbolicName without a class", "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\"\n[", "\"\n["},
        {"no key for the class", "DeviceClasses\\{28d78fad", "DeviceClasses\\{38d78fad"},
        {"no interface of the device", interfaceKey, "DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\##?#USB#VID_1D6F&PID_0A02#SN9"},
        {"no # subkey", "}\\#]", "}\\link]"},
        {"no SymbolicLink", "\"SymbolicLink\"", "\"Link\""},
    };
    // The unchanged base has to resolve first, so each failure below comes from its row's one
    // change.
    ASSERT_TRUE(Resolve(kBase).ok);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts again from kBase, so the changes never add up.
        const Resolved resolved = Resolve(Replace(kBase, row.from, row.to));
        EXPECT_FALSE(resolved.ok);
    }
}

TEST(ResolvePath, FollowsTheQueuesOwnPortAndComparesNamesAsWindowsDoes)
{
    struct Row {
        const char* name;
        std::string reg;
        std::wstring queue;
        bool ok;
        std::wstring path;
    };
    // Both printers' keys; each queue must land on its own device, whichever
    // comes first in the registry.
    const std::string both = PrinterKeys("Corvex KX-70", "USB002", "SN2") + kBase;
    const Row rows[] = {
        {"the whole walk", kBase, L"KX", true, PrinterPath("SN1")},
        {"queue name in other case", kBase, L"kx", true, PrinterPath("SN1")},
        {"queue the spooler does not have", kBase, L"Missing", false, L"untouched"},
        {"first of two printers", both, L"Other", true, PrinterPath("SN2")},
        {"second of two printers", both, L"KX", true, PrinterPath("SN1")},
        {"DeviceDesc in other case", Replace(kBase, "=\"Corvex KX-70\"", "=\"CORVEX kx-70\""), L"KX", true,
         PrinterPath("SN1")},
        {"ParentIdPrefix in other case", Replace(kBase, "\"ParentIdPrefix\"=\"7&1fSN1&0\"", "\"ParentIdPrefix\"=\"7&1FSN1&0\""),
         L"KX", true, PrinterPath("SN1")},
        {"class key in other case", Replace(kBase, "DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
                                            "DeviceClasses\\{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}"),
         L"KX", true, PrinterPath("SN1")},
    };
    // The path is checked as well as the result, so a failed row must also leave "untouched"
    // behind.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Resolved resolved = Resolve(row.reg, row.queue);
        EXPECT_EQ(resolved.ok, row.ok);
        EXPECT_EQ(resolved.path, row.path);
    }
}

} // namespace
