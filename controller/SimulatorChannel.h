#pragma once
// The channel to a printer simulator in another process: the USB channel's
// exchanges, with the device level replaced by the simulator link. Control
// requests cross the link as the same bytes the USB printing driver would
// put on the bus (vendor requests 0x41 / 0xC1, request 1), so the simulator
// sees what a printer would.

#include <chrono>
#include <cstdint>

#include "controller/UsbPrinterChannel.h"
#include "controller/SimulatorLink.h"

class CSimulatorChannel final : public CUsbPrinterChannel {
public:
    // A simulator that keeps refusing bulk-out data places nothing, for
    // ever: a write gives up after this many empty attempts in a row, this
    // far apart.
    static constexpr int kMaxEmptyBulkWrites = 100;
    static constexpr std::chrono::milliseconds kEmptyBulkWritePause{10};

    CSimulatorChannel(controller::PrinterListSource& printers, controller::CrossProcessLocks& locks);
    ~CSimulatorChannel() override;

    // The window handed to the simulator when the link opens.
    void SetWindow(std::uint32_t window) { m_window = window; }

    // The file's path goes to the simulator, which takes it as printed.
    bool SendFileToSpooler(std::wstring_view file, const wchar_t* documentName) override;
    bool BulkWrite(std::span<const std::uint8_t> data) override;
    int BulkRead(std::span<std::uint8_t> buffer) override;

    // The simulator is found by the printer's name: there is no path.
    bool ResolvePath(std::wstring_view printerName, std::wstring& devicePath) override;
    bool OpenDevice(std::wstring_view printerName, std::wstring_view devicePath) override;
    bool CloseDevice() override;
    bool IsDeviceOpen() const override { return m_link.IsOpen(); }
    int QueryDeviceId(std::span<std::uint8_t> buffer) override;
    int VendorIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                 std::span<std::uint8_t> buffer) override;
    bool VendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::span<const std::uint8_t> data) override;

    CSimulatorLink& Link() { return m_link; }

private:
    CSimulatorLink m_link;
    std::uint32_t m_window = 0;
};
