#pragma once
// The printer as the controller library reaches it: the USB printing
// driver's vendor requests on its device interface (controller/
// ControllerWire.h), the IEEE 1284 device ID, and the bulk sides.
//
//   - the device ID (0x0016000C) is one status query of the printer, its
//     STATUS in the records format;
//   - vendor-in (0x0022003C) value 2 is the handshake (result, then the
//     byte-order marker 0x1234 in the printer's order), value 1 the status
//     block, value 3 the reply bytes waiting after a getter;
//   - vendor-out (0x00220038) carries a command: its code is the request's
//     value, its parameters the data. The mode request (0x2602, mode 1)
//     puts the printer into update mode at once; status word 0 shows bit 31
//     once the configured delay has passed. A parameter read (0x313) puts
//     one frame per identifier on the bulk-in side;
//   - bulk-out bytes are taken and dropped.
//
// Status word 1 tells the library where the last command stands: bits 6
// and 5 while it runs (for the configured number of status reads), bit 4
// when the printer did not know it or its parameters, bits 24-31 the reply
// bytes waiting. Each request writes its record line (dll-...).
//
// The simulator link (DllUsbLink) reaches the same printer state with the
// same requests as whole control and bulk transfers, without a device
// handle; its requests write link-... lines. The caller serialises the two.
//
// The image does not come this way: the spooler delivers it to the
// printer's port (SpoolerPort).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/server/HandleDevice.h"
#include "sim/server/SimContext.h"

namespace sim::server {

// A handle holds nothing of its own: the printer's state is one for all.
struct DllUsbHandle {};

class DllUsbDevice final : public HandleDevice<DllUsbHandle> {
public:
    // How the device answers the handshake.
    struct Handshake {
        bool fails = false;       // the request fails (EIO)
        std::uint16_t result = 0; // 0: connected
    };

    // `devicePath`: the path an Open must name (compared ignoring case).
    DllUsbDevice(SimContext& context, std::string devicePath, Handshake handshake);

    // ---- The simulator link's transfers ----
    // The connection number of the link's lines, which name none.
    static constexpr std::uint64_t kLink = kNoConnection;
    // A control transfer device to host of at most `length` bytes: the
    // status block, handshake and replies (0xC1, request 1), or the device ID
    // with its two IEEE 1284 length bytes in front (0xA1, request 0). A
    // request the printer stalls on gives no bytes.
    std::vector<std::uint8_t> LinkControlIn(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                                            std::uint16_t length);
    // A whole control transfer host to device: `transfer` starts with the
    // request, the value's high and low bytes and 0, as the driver carries a
    // vendor request; a command follows. False when the printer stalls on
    // it (the link then leaves the status stage unacknowledged).
    bool LinkControlOut(std::uint8_t type, std::span<const std::uint8_t> transfer);
    // The bytes taken: none while bulk-out is refused.
    std::size_t LinkBulkOut(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> LinkBulkIn(std::size_t maxBytes);

private:
    Outcome OnWrite(JsonObject& line, std::uint64_t id, DllUsbHandle& handle,
                    std::span<const std::uint8_t> bytes) override;
    Outcome OnRead(JsonObject& line, std::uint64_t id, DllUsbHandle& handle, std::uint32_t maxBytes) override;
    Outcome OnIoControl(JsonObject& line, std::uint64_t id, DllUsbHandle& handle, std::uint32_t code,
                        std::uint32_t capacity, std::span<const std::uint8_t> input) override;
    void OnClose(std::uint64_t id, DllUsbHandle handle, HandleEnd end) override;

    Outcome DeviceId(JsonObject& line, std::uint64_t id, std::uint32_t capacity);
    Outcome VendorIn(JsonObject& line, std::uint64_t id, std::uint16_t value, std::uint32_t capacity);
    Outcome VendorOut(JsonObject& line, std::uint64_t id, std::uint16_t code, std::span<const std::uint8_t> data);
    std::size_t BulkOut(JsonObject& line, std::uint64_t id, std::span<const std::uint8_t> bytes);
    // `byPiece`: no further than the end of the current frame header or data.
    std::vector<std::uint8_t> BulkIn(JsonObject& line, std::size_t maxBytes, bool byPiece);
    // Runs a command; the reason when the printer does not take it.
    std::optional<std::string> Command(std::uint64_t id, std::uint16_t code, std::span<const std::uint8_t> data);
    // The reply a getter leaves waiting; nothing for a code that is none.
    std::optional<std::vector<std::uint8_t>> GetterReply(std::uint16_t code) const;
    std::vector<std::uint8_t> ParameterFrame(std::uint16_t id) const;

    std::uint32_t Word0(std::uint64_t id);
    std::uint32_t Word1() const;

    void Put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) const;
    void Put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) const;
    std::uint16_t Get16(const std::uint8_t* bytes) const;

    void Fault(std::uint64_t id, std::string_view fault);

    const Handshake m_handshake;

    // Where the last command stands.
    std::uint32_t m_busyReads = 0;
    std::uint64_t m_requests = 0; // I/O-control requests over the run, for --stall-request
    bool m_failed = false;
    std::vector<std::uint8_t> m_reply;
    std::vector<std::uint8_t> m_bulkIn;
    std::size_t m_bulkInTaken = 0;
    // Where each frame's header and data end in m_bulkIn, ascending. A bulk
    // read over the simulator link carries no length, and bytes past the
    // reader's buffer would be lost, so the link hands out one part at a
    // time, as the library reads them; the endpoint's reads are a stream.
    std::vector<std::size_t> m_pieceEnds;

    // Status word 0 outside a reported mode; LeaveMode clears its mode bits.
    std::uint32_t m_statusWord;
    // The mode request the printer took, and when; reported once the delay
    // has passed while the printer still waits for an image.
    std::optional<std::chrono::steady_clock::time_point> m_modeTaken;
    std::uint8_t m_mode = 0;
    bool m_modeReported = false;
};

} // namespace sim::server
