#pragma once
// The controller library as its host meets it, behind a scripted USB
// printer: the "DLL" 146 resource written to a private folder of a host
// folder whose registry leads from the spooler's queue to the device path,
// and whose endpoint table leads from that path to a socket where a
// ScriptedUsbPrinter plays the device. The library has its own copy of the
// platform code, so the printer has to sit behind a real endpoint socket.
//
//   ctltest::LibraryHost host("KX");
//   auto library = host.Load();
//   auto* object = ctltest::Export<CControllerApi*()>(*library, "KX70ControllerAPI");
//   host.printer.word0 = ...;

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/dynlib/DynamicLibrary.h"
#include "platform/resources/Resources.h"
#include "platform/text/Unicode.h"
#include "resources/ResourceIds.h"
#include "tests/controller/ScriptedUsbPrinter.h"
#include "tests/devices/ScriptedEndpoint.h"
#include "tests/support/ScopedRuntimeDir.h"
#include "tests/support/ScratchFolder.h"

namespace ctltest {

// The scripted printer behind the device side of the endpoint protocol.
inline devtest::EndpointScript Serve(ScriptedUsbPrinter& printer)
{
    namespace devwire = platform::devices::wire;
    using devtest::Answer;
    return [&printer](devtest::EndpointConnection& connection) {
        while (auto request = connection.Next()) {
            switch (request->op) {
            case devwire::Op::Open:
            case devwire::Op::Close:
                connection.Reply(Answer(*request, 0));
                if (request->op == devwire::Op::Close)
                    return;
                break;
            case devwire::Op::Write: {
                auto written = printer.Write(request->payload);
                connection.Reply(written ? Answer(*request, 0, *written) : Answer(*request, EIO));
                break;
            }
            case devwire::Op::Read: {
                Bytes buffer(request->arg0);
                auto read = printer.Read(buffer);
                buffer.resize(read ? *read : 0);
                connection.Reply(read ? Answer(*request, 0, 0, buffer) : Answer(*request, EIO));
                break;
            }
            case devwire::Op::IoControl: {
                Bytes output(request->arg1);
                auto returned = printer.IoControl(request->arg0, request->payload, output);
                if (!returned) {
                    connection.Reply(Answer(*request, static_cast<std::uint32_t>(returned.Error().Code())));
                    break;
                }
                output.resize(*returned);
                connection.Reply(Answer(*request, 0, 0, output));
                break;
            }
            case devwire::Op::StartJob:
            case devwire::Op::EndJob:
                // A device file is no spooler port.
                connection.Reply(Answer(*request, EOPNOTSUPP));
                break;
            }
        }
    };
}

// An exported function of a loaded library, by its name.
template <typename F>
F* Export(const platform::DynamicLibrary& library, const char* name)
{
    auto symbol = library.Symbol(name);
    EXPECT_TRUE(symbol) << (symbol ? "" : symbol.Error().text);
    return symbol ? reinterpret_cast<F*>(*symbol) : nullptr;
}

// A host folder with the spooler's queue `queue` (driver "Corvex KX-70",
// port USB001), the registry path from its port to the device, the
// endpoint of the device served by `printer`, and the library written
// where the port writes it. TALLOW_HOST names the folder while the host
// lives; the library reads it when it is loaded.
class LibraryHost {
public:
    explicit LibraryHost(const std::string& queue = "KX")
    {
        const std::string hklm =
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + queue + "]\n";
        folder.Write("registry/printers.reg", "Windows Registry Editor Version 5.00\n\n" + hklm +
                                                  "\"Printer Driver\"=\"Corvex KX-70\"\n\"Port\"=\"USB001\"\n" +
                                                  PrinterKeys("Corvex KX-70", "USB001", "SN1"));
        folder.Write("endpoints", platform::WideToUtf8(PrinterPath("SN1")) + " = usb.sock\n");
        ::setenv("TALLOW_HOST", folder.Path().c_str(), 1);

        // As the port will: the resource's bytes in a folder of our own.
        auto bytes = platform::FindResource(ids::RT_DLL, ids::IDR_CONTROLLER_DLL);
        if (!bytes)
            throw std::runtime_error("no controller library among the resources");
        const std::filesystem::path privateFolder = folder.Path() / "private";
        std::filesystem::create_directory(privateFolder);
        std::filesystem::permissions(privateFolder, std::filesystem::perms::owner_all);
        libraryPath = privateFolder / "KX70CTR110.DLL";
        std::ofstream(libraryPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        std::filesystem::permissions(libraryPath,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    ~LibraryHost() { ::unsetenv("TALLOW_HOST"); }
    LibraryHost(const LibraryHost&) = delete;
    LibraryHost& operator=(const LibraryHost&) = delete;

    // The library, loaded as the port loads it.
    platform::Result<platform::DynamicLibrary, platform::DynamicLibraryError> Load() const
    {
        return platform::DynamicLibrary::Load(libraryPath.string());
    }

    // Per-user objects of the test's own (the simulator link's), as the
    // run's tag keeps the machine-wide ones.
    testsupport::ScopedRuntimeDir runtime;
    testsupport::ScratchFolder folder{"ctl"};
    std::filesystem::path libraryPath;
    ScriptedUsbPrinter printer;
    devtest::ScriptedEndpoint device{folder.Path() / "usb.sock", Serve(printer)};
};

} // namespace ctltest
