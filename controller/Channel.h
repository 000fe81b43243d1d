#pragma once
// The transport that carries the controller library's exchanges with the
// printer: open and close, control requests, bulk transfers, the printer's
// queue name and the machine-wide lock that serialises exchanges with one
// printer across processes. The USB printing driver's is
// CUsbPrinterChannel (UsbPrinterChannel.h); printer-sim's link is
// SimulatorChannel.h.
//
// Failures are results (false, -1), never exceptions or messages: the
// library's host sees only those.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class CChannel {
public:
    static constexpr std::wstring_view kDefaultDocumentName = L"RemoteController";

    virtual ~CChannel() = default;

    // Opens the printer named by GetName(); true when it can be talked to.
    virtual bool Open() = 0;
    virtual bool Close() = 0;
    // The device-ID request still succeeds.
    virtual bool IsAlive() = 0;
    // IsAlive, else Open.
    virtual bool EnsureOpen() = 0;
    // The file's bytes as a raw job of the printer's queue (documentName
    // nullptr: kDefaultDocumentName).
    virtual bool SendFileToSpooler(std::wstring_view file, const wchar_t* documentName) = 0;

    // A vendor control request with `value`, host to device.
    virtual bool ControlOut(std::uint16_t value, std::span<const std::uint8_t> data) = 0;
    // A vendor control request with `value`, device to host: the bytes
    // received into `buffer`, or -1.
    virtual int ControlIn(std::uint16_t value, std::span<std::uint8_t> buffer) = 0;
    // All of `data` to the bulk-out side.
    virtual bool BulkWrite(std::span<const std::uint8_t> data) = 0;
    // The bytes read from the bulk-in side (0: nothing pending), or -1.
    virtual int BulkRead(std::span<std::uint8_t> buffer) = 0;

    // The printer's spooler queue name.
    virtual const std::wstring& GetName() const = 0;

    // The machine-wide lock of this printer, re-entrant within the process.
    virtual bool Lock(std::chrono::milliseconds timeout) = 0;
    virtual void Unlock() = 0;
};
