#pragma once
// The simulator process of the controller library's link: printer-sim owns
// the file mapping "IPC Memory for <queue>" and the nine manual-reset events
// (sim/server/LinkBlock.h) and answers the library's transfers with
// the DLL_USB printer behind the device endpoint, so either way in sees and
// changes the same printer.
//
// Each request event has a thread of its own, since an event has no wait
// on several objects; every wait is bounded so that Stop is seen within
// kPollWait. The printer, the record and the poll loop's sessions are not
// made for threads: a thread answers only while it holds `core`, which the
// poll loop holds whenever it is not waiting in poll(2).
//
// The block's data areas are ours: their places and sizes are constants
// here and never read back, so nothing the library writes into the block
// moves where this side reads or writes. Counts it writes are checked
// against the area's capacity.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Result.h"
#include "platform/sync/Event.h"
#include "platform/sync/FileMapping.h"
#include "sim/server/DllUsbDevice.h"
#include "sim/server/LinkBlock.h"
#include "sim/server/SimContext.h"

namespace sim::server {

class DllUsbLink {
public:
    // The block: the output file's path from offset 36 up to the first
    // area, then the control, bulk-out and bulk-in areas, each a header and
    // kAreaCapacity data bytes in pieces of kMaxPacket.
    static constexpr std::uint16_t kFirstArea = 8192;
    static constexpr std::uint16_t kAreaCapacity = 4096;
    static constexpr std::uint16_t kMaxPacket = 64;
    static constexpr std::size_t kAreaBytes = sizeof(link::AreaHeader) + kAreaCapacity;
    static constexpr std::uint16_t kControlArea = kFirstArea;
    static constexpr std::uint16_t kBulkOutArea = kControlArea + kAreaBytes;
    static constexpr std::uint16_t kBulkInArea = kBulkOutArea + kAreaBytes;
    static constexpr std::size_t kMappingBytes = kBulkInArea + kAreaBytes;
    // A control-out transfer longer than the largest the library sends is
    // refused rather than gathered without end.
    static constexpr std::size_t kMaxControlOut = 0xFFFF;
    static constexpr std::chrono::milliseconds kPollWait{20};

    // Creates the events and the mapping of `queue` and starts answering.
    // The error names the object that could not be made.
    static platform::Result<std::unique_ptr<DllUsbLink>, std::string> Open(SimContext& context, DllUsbDevice& device,
                                                                           std::timed_mutex& core,
                                                                           std::wstring_view queue);
    ~DllUsbLink();
    DllUsbLink(const DllUsbLink&) = delete;
    DllUsbLink& operator=(const DllUsbLink&) = delete;

    // Joins the threads and closes the objects, so the names go with the
    // last handle the library holds. Called with `core` held or not.
    void Stop();

private:
    DllUsbLink(SimContext& context, DllUsbDevice& device, std::timed_mutex& core);

    void Serve(link::Exchange exchange);
    void ServeDisconnect();
    // Locks `core`, giving up when the link stops.
    std::optional<std::unique_lock<std::timed_mutex>> LockCore();
    // Signalled, or false on a time-out (or a failed wait, after a pause).
    bool Signalled(platform::Event& event);

    // False when the printer stalls on the transfer: its status stage is
    // then left unacknowledged, which is how the link says no.
    bool AnswerControl();
    void AnswerBulkOut();
    void AnswerBulkIn();
    void AnswerOutputFile();
    // The area's piece count, or nothing when it claims more than the area holds.
    std::optional<std::uint16_t> PieceCount(std::uint16_t area) const;
    void Place(std::uint16_t area, std::span<const std::uint8_t> piece);
    // The area headers as this side laid them out; a long output path
    // written by the library runs over them.
    void LayOut();

    std::span<std::uint8_t> Block() const { return m_view->Bytes(); }

    SimContext& m_context;
    DllUsbDevice& m_device;
    std::timed_mutex& m_core;
    std::vector<platform::Event> m_events;
    std::optional<platform::FileMapping> m_mapping;
    std::optional<platform::MappedView> m_view;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};

    // Where the current control transfer stands (the control thread's own).
    std::vector<std::uint8_t> m_out; // request prefix and data so far
    bool m_outTooLong = false;
    std::optional<std::vector<std::uint8_t>> m_in; // the reply of a control-in transfer
    std::size_t m_inSent = 0;
};

} // namespace sim::server
