#pragma once
// The controller library's way to the printer: it finds the printer among
// the spooler's local printers by its driver's name, connects the first that
// answers the handshake, and carries the exchanges (status block, commands,
// replies, parameter reads) over the current channel.
//
// Every exchange holds the channel's machine-wide lock for its whole
// duration, so the requests and status reads of two processes never
// interleave. Every pause and limit goes through the platform clock.
// Numbers go to and come from the printer in its byte order, which the
// handshake tells; callers pass and get them in the machine's.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "controller/Channel.h"
#include "controller/UsbPrinterChannel.h"
#include "controller/ControllerWire.h"
#include "controller/CrossProcessLock.h"
#include "controller/PrinterListSource.h"
#include "controller/Replies.h"
#include "controller/SimulatorChannel.h"

class CControllerDevice {
public:
    using StatusBlock = controller::StatusBlock;
    using Parameter = controller::Parameter;

    static constexpr std::chrono::milliseconds kLockTimeout{10000};
    static constexpr std::chrono::milliseconds kCommandLimit{10000};
    static constexpr std::chrono::milliseconds kSettleLimit{3000};
    static constexpr std::chrono::milliseconds kReplyLimit{3000};
    static constexpr std::chrono::milliseconds kFirstPause{5};
    static constexpr std::chrono::milliseconds kPollPause{10};
    static constexpr std::chrono::milliseconds kEmptyReadPause{10};
    // A parameter read gives up when the bulk-in side brings nothing for
    // this long in the middle of a frame.
    static constexpr std::chrono::milliseconds kFrameLimit{3000};
    // After the frames, at most this many stray bytes are read and dropped.
    static constexpr std::size_t kDrainLimit = 65536;

    CControllerDevice(std::wstring driverName, controller::PrinterListSource& printers,
                      controller::CrossProcessLocks& locks);
    CControllerDevice(const CControllerDevice&) = delete;
    CControllerDevice& operator=(const CControllerDevice&) = delete;

    // ---- Finding the printer ----

    // Connects the first local printer with the device's driver (compared
    // without regard to case), in the spooler's order, that answers the
    // handshake.
    bool Open();
    // Makes the simulator channel current (the previous one closed) and
    // connects the simulator playing the device's driver; `window` goes to
    // the simulator. When that fails and no window was given, the previous
    // channel is current again.
    bool OpenSimulator(std::uint32_t window);
    // Makes the USB channel current again and closes it (and the simulator
    // channel, when that was current).
    void Close();
    // Opens the queue `printerName` on the current channel and shakes hands:
    // true when the printer answers 0. Anything else closes the channel.
    bool Connect(std::wstring_view printerName);
    // Lists the local printers with the device's driver: how many, or -1
    // when the spooler cannot list them.
    int CountPrinters();
    // A queue name of that list; nullptr for an index outside it.
    const wchar_t* PrinterName(int index) const;

    CUsbPrinterChannel& Channel() { return *m_current; }
    bool ByteSwap() const { return m_swap; }
    const std::wstring& DriverName() const { return m_driverName; }

    // ---- Exchanges ----

    // The IEEE 1284 device ID, up to its first zero byte.
    bool GetDeviceIdText(std::string& text);
    // The handshake's result (0: connected; 0xFFFF when there was none);
    // sets the byte-swap flag from the printer's marker.
    std::uint16_t Handshake();
    // Both words all ones when the block cannot be read.
    StatusBlock GetStatusBlock();

    // A command without waiting for it.
    bool PostCommand(std::uint16_t code, std::span<const std::uint8_t> data = {});
    bool PostCommand16(std::uint16_t code, std::span<const std::uint16_t> values);
    bool PostCommand32(std::uint16_t code, std::span<const std::uint32_t> values);
    // A command, then the wait until the printer has run it.
    bool SendCommand(std::uint16_t code, std::span<const std::uint8_t> data = {});
    bool SendCommand16(std::uint16_t code, std::span<const std::uint16_t> values);
    bool SendCommand32(std::uint16_t code, std::span<const std::uint32_t> values);
    // The wait until a setting has been applied.
    bool WaitSettled();
    // A command that the printer answers: the reply bytes received into
    // `buffer` (never more than it holds), or -1.
    int Query(std::uint16_t code, std::span<std::uint8_t> buffer);
    // A reply of exactly buffer.size() bytes (or values).
    bool QueryExact(std::uint16_t code, std::span<std::uint8_t> buffer);
    bool QueryExact16(std::uint16_t code, std::span<std::uint16_t> values);
    bool QueryExact32(std::uint16_t code, std::span<std::uint32_t> values);
    // The printer's parameters with these identifiers, one frame each, in
    // the order they arrive; nothing when the read fails.
    std::optional<std::vector<Parameter>> ReadParameters(std::span<const std::uint16_t> ids);

    // The reply step of Query alone, for a reply that a command already
    // asked for: the bytes received (never more than `buffer` holds), or -1.
    int AwaitReply(std::span<std::uint8_t> buffer);
    // A control read of `value`: the bytes received, or -1.
    int ReadControl(std::uint16_t value, std::span<std::uint8_t> buffer);
    // Exactly buffer.size() bytes from the bulk-in side, waiting as a
    // parameter read waits (10 ms after an empty read, kFrameLimit without
    // progress).
    bool ReadBulkExact(std::span<std::uint8_t> buffer);
    // What the bulk-in side has, up to buffer.size(): reads until the buffer
    // is full or a read brings nothing. The bytes read, or -1.
    int ReadBulkPending(std::span<std::uint8_t> buffer);
    bool WriteBulk(std::span<const std::uint8_t> data);

    // The channel's lock for the length of one exchange. Nested exchanges
    // take it again; the channel counts. Several requests that must not be
    // split by another process's (a command and the data it brings) share
    // one.
    class ScopedLock {
    public:
        explicit ScopedLock(CControllerDevice& device) : ScopedLock(*device.m_current) {}
        explicit ScopedLock(CChannel& channel) : m_channel(channel), m_held(channel.Lock(kLockTimeout)) {}
        ~ScopedLock()
        {
            if (m_held)
                m_channel.Unlock();
        }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

        explicit operator bool() const { return m_held; }

    private:
        CChannel& m_channel;
        bool m_held;
    };

private:
    enum class Wait { Busy, Settling, Reply };

    // At least one byte from bulk-in into `buffer`, waiting with the empty-
    // read pause for at most the frame limit: the bytes read, or 0 when the
    // read failed or nothing came in time.
    std::size_t BulkReadSome(std::span<std::uint8_t> buffer);

    StatusBlock ReadStatusBlock();
    // The status loop of SendCommand, WaitSettled and Query: the block that
    // ended the wait with success, or nothing.
    std::optional<StatusBlock> WaitFor(Wait what, std::chrono::milliseconds limit);
    // Query's reply step, under a lock the caller holds.
    int ReadReply(std::span<std::uint8_t> buffer);
    bool ReadFrames(std::size_t count, std::vector<Parameter>& frames);
    void DrainBulkIn();
    std::span<const std::uint8_t> ToPrinter16(std::span<const std::uint16_t> values);
    std::span<const std::uint8_t> ToPrinter32(std::span<const std::uint32_t> values);

    std::wstring m_driverName;
    controller::PrinterListSource& m_printers;
    CUsbPrinterChannel m_usb;
    CSimulatorChannel m_simulator;
    CUsbPrinterChannel* m_current;
    bool m_swap = false;
    std::vector<std::uint8_t> m_scratch; // command parameters in the printer's order
    std::vector<std::wstring> m_printerNames;
};
