// printer-sim: plays a network or USB printer, or the printer behind the
// controller library, for the installer's tests and demo. The command line
// and the record are described in docs/printer-sim.md.

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "platform/core/System.h"
#include "sim/core/Printer.h"
#include "sim/server/CommandLine.h"
#include "sim/server/DllUsbHostFolder.h"
#include "sim/server/Recorder.h"
#include "sim/server/Server.h"
#include "sim/server/SimContext.h"
#include "sim/server/UsbHostFolder.h"
#include "sim/server/WholeFile.h"

namespace {

enum ExitCode {
    kExitStopped = 0,      // ended by SIGTERM or SIGINT: the normal end
    kExitFailed = 1,       // a port, socket or file could not be opened or written, or serving failed: see standard error
    kExitBadArguments = 2, // the command line is wrong: see standard error and --help
};

int Fail(std::string_view message)
{
    std::cerr << "printer-sim: " << message << '\n';
    return kExitFailed;
}

// The USB printer's host folder, complete before anyone is told the
// simulator is ready.
platform::Result<void, std::string> WriteHostFolder(const sim::server::UsbOptions& options,
                                                     sim::server::Recorder& recorder)
{
    const sim::server::UsbHostFolder folder(options);
    if (auto written = folder.Write(); !written)
        return written;
    recorder.Write(recorder.Line("host-folder")
                       .Add("folder", folder.Folder().string())
                       .Add("registry", folder.RegistryFile().lexically_relative(folder.Folder()).string())
                       .Add("deviceInstance", folder.DeviceInstance())
                       .Add("devicePath", folder.DevicePath())
                       .Add("socket", folder.SocketName())
                       .Add("stale", options.staleDevices));
    return {};
}

// The controller library's printer: its spooler queue, the device tree from
// the queue's port to the device interface, and the endpoint table.
platform::Result<void, std::string> WriteDllUsbHostFolder(const sim::server::SimOptions& options,
                                                          sim::server::Recorder& recorder)
{
    const sim::server::DllUsbHostFolder folder(options.usb, options.dllUsb);
    if (auto written = folder.Write(); !written)
        return written;
    std::vector<std::string> queues;
    std::vector<std::string> devicePaths;
    for (const sim::server::DllUsbPrinterKeys& printer : folder.Printers()) {
        queues.push_back(printer.queue);
        devicePaths.push_back(printer.devicePath);
    }
    recorder.Write(recorder.Line("host-folder")
                       .Add("folder", folder.Folder().string())
                       .Add("registry", folder.RegistryFile().lexically_relative(folder.Folder()).string())
                       .Add("deviceInstance", folder.Printer().instance)
                       .Add("devicePath", folder.Printer().devicePath)
                       .Add("socket", folder.Printer().socketName)
                       .Add("queues", queues)
                       .Add("devicePaths", devicePaths)
                       .Add("portSocket", folder.PortSocketName()));
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    auto line = sim::server::ParseCommandLine(args);
    if (!line) {
        std::cerr << "printer-sim: " << line.Error() << "\n(printer-sim --help lists the options)\n";
        return kExitBadArguments;
    }
    if (line->help) {
        std::cout << sim::server::Usage();
        return kExitStopped;
    }
    const sim::server::SimOptions& options = line->options;

    // Signals are taken by the poll loop; blocked before anything else runs.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    if (auto blocked = platform::sys::BlockSignals(stop); !blocked)
        return Fail(blocked.Error().Message());
    auto signals = platform::sys::SignalFd(stop);
    if (!signals)
        return Fail(signals.Error().Message());

    sim::server::Recorder recorder;
    if (options.recordFile) {
        auto opened = sim::server::Recorder::Open(*options.recordFile);
        if (!opened)
            return Fail("record: " + opened.Error());
        recorder = std::move(*opened);
    }
    sim::Printer printer(options.printer);
    sim::server::SimContext context{printer, recorder, options};

    // The USB printer's socket first: a folder that another simulator
    // still serves is refused before any of its files is touched.
    auto server = sim::server::Server::Open(context);
    if (!server)
        return Fail(server.Error());
    if (options.profile.usb) {
        if (auto written = WriteHostFolder(options.usb, recorder); !written)
            return Fail("host folder: " + written.Error());
    }
    if (options.profile.controllerLibrary) {
        if (auto written = WriteDllUsbHostFolder(options, recorder); !written)
            return Fail("host folder: " + written.Error());
    }
    if (options.readyFile) {
        if (auto written = sim::server::WriteWholeFile(*options.readyFile, "ready\n"); !written)
            return Fail("ready file: " + written.Error());
    }
    if (options.printReady)
        std::cout << "ready" << std::endl;

    if (auto served = (*server)->Run(signals->Get()); !served)
        return Fail(served.Error());
    return kExitStopped;
}
