/*
 * Implements the USB channel's device operations over a CSimulatorLink found by printer name. Most
 * overrides forward directly to the link. Bulk writes retry while the simulator places nothing,
 * the device ID is stripped of its length prefix, and vendor-out data is size-limited. The window
 * from SetWindow takes effect only when it is set before OpenDevice.
 */
#include "controller/SimulatorChannel.h"

#include <algorithm>
#include <vector>

#include "controller/ControllerWire.h"
#include "controller/SimulatorBlock.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"

namespace sim = controller::sim;
namespace wire = controller::wire;

CSimulatorChannel::CSimulatorChannel(controller::PrinterListSource& printers, controller::CrossProcessLocks& locks)
    : CUsbPrinterChannel(printers, locks)
{
}

CSimulatorChannel::~CSimulatorChannel()
{
    // Close signals the disconnect event to an attached simulator before the mapping is released.
    m_link.Close();
}

bool CSimulatorChannel::SendFileToSpooler(std::wstring_view file, const wchar_t*)
{
    // The document name is unused, and the path crosses the link as UTF-8.
    return m_link.OutputFile(platform::WideToUtf8(file));
}

bool CSimulatorChannel::BulkWrite(std::span<const std::uint8_t> data)
{
    // The counter tracks only consecutive empty attempts, and any progress resets it. With 100
    // attempts 10 ms apart, the write fails on the hundredth after 99 pauses, about 990 ms.
    int empty = 0;
    while (!data.empty()) {
        const int placed = m_link.BulkWrite(data);
        if (placed < 0)
            return false;
        if (placed == 0) {
            if (++empty >= kMaxEmptyBulkWrites)
                return false;
            platform::CurrentClock().Sleep(kEmptyBulkWritePause);
            continue;
        }
        empty = 0;
        // The min keeps a reported count larger than the remaining data from running past the
        // span.
        data = data.subspan(std::min(static_cast<std::size_t>(placed), data.size()));
    }
    return true;
}

int CSimulatorChannel::BulkRead(std::span<std::uint8_t> buffer)
{
    return m_link.BulkRead(buffer);
}

bool CSimulatorChannel::ResolvePath(std::wstring_view, std::wstring& devicePath)
{
    // There is no path to find, so success with an empty path lets the caller proceed to
    // OpenDevice, which ignores the path.
    devicePath.clear();
    return true;
}

bool CSimulatorChannel::OpenDevice(std::wstring_view printerName, std::wstring_view)
{
    return m_link.Open(printerName, m_window);
}

bool CSimulatorChannel::CloseDevice()
{
    return m_link.Close();
}

int CSimulatorChannel::QueryDeviceId(std::span<std::uint8_t> buffer)
{
    std::vector<std::uint8_t> reply(sim::kDeviceIdBytes);
    const int received = m_link.ControlIn(sim::kClassIn, sim::kGetDeviceId, 0, reply);
    // Without its two length bytes a reply is no device ID.
    if (received < static_cast<int>(sim::kDeviceIdLengthBytes)) {
        CloseDevice();
        return -1;
    }
    // The received count includes the two length bytes. For example, 10 received gives 8 text
    // bytes, cut to the buffer's size.
    const std::size_t text = std::min(static_cast<std::size_t>(received) - sim::kDeviceIdLengthBytes, buffer.size());
    std::copy_n(reply.begin() + sim::kDeviceIdLengthBytes, text, buffer.begin());
    // A terminator is written only when there is room, so a text that fills the buffer has none.
    if (text < buffer.size())
        buffer[text] = 0;
    return static_cast<int>(text);
}

int CSimulatorChannel::VendorIn(std::uint8_t request, std::uint16_t value, std::uint16_t,
                                std::span<std::uint8_t> buffer)
{
    // The index is ignored here, and the link's setup carries none.
    return m_link.ControlIn(sim::kVendorIn, request, value, buffer);
}

bool CSimulatorChannel::VendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t,
                                  std::span<const std::uint8_t> data)
{
    // The same limit as the USB channel's: a printer's vendor request
    // carries no more, and a longer one must fail here rather than depend
    // on what the other side makes of it.
    if (data.size() > wire::kMaxVendorOutData)
        return false;
    return m_link.ControlOut(sim::kVendorOut, request, value, data);
}
