/*
 * Serves the controller library's side of a shared-memory link by playing the printer behind a
 * DllUsbDevice. Open creates the named events and a fresh file mapping, lays out the three data
 * areas, writes the fault flags, and then starts one thread for each exchange plus one for
 * disconnects. Each thread polls its request event, takes the shared `core` lock, reads and writes
 * the mapped block, calls the device or printer, and sets the acknowledge event. Control transfers
 * keep state across requests in m_out and m_in. Stop ends the threads, marks the printer detached
 * and releases the objects.
 */
#include "sim/server/DllUsbLink.h"

#include <algorithm>
#include <cerrno>

#include "platform/fs/File.h"
#include "platform/text/Unicode.h"
#include "sim/server/Hex.h"
#include "sim/server/SimOptions.h"

namespace sim::server {
namespace {

namespace ls = sim::link;

// The output path may run from its offset up to the first area; a path with no zero byte before
// this point counts as unterminated.
constexpr std::size_t kPathEnd = DllUsbLink::kFirstArea;
// Area offsets are stored as 16-bit words in the block header, so the whole mapping must fit in 16
// bits.
static_assert(DllUsbLink::kMappingBytes <= 0xFFFF, "area offsets are 16-bit");
// The capacity holds a whole number of packets: 4096 bytes is 64 packets of 64.
static_assert(DllUsbLink::kAreaCapacity % DllUsbLink::kMaxPacket == 0);

} // namespace

// Only stores the references; the events, mapping and threads are all made in Open, the only way
// to get a link.
DllUsbLink::DllUsbLink(SimContext& context, DllUsbDevice& device, std::timed_mutex& core)
    : m_context(context), m_device(device), m_core(core)
{
}

platform::Result<std::unique_ptr<DllUsbLink>, std::string> DllUsbLink::Open(SimContext& context, DllUsbDevice& device,
                                                                           std::timed_mutex& core,
                                                                           std::wstring_view queue)
{
    // This uses new because the constructor is private, which make_unique cannot reach.
    std::unique_ptr<DllUsbLink> link(new DllUsbLink(context, device, core));
    // The library may have made the events already (it makes them when it
    // first opens a link); then they are shared as they are.
    for (std::wstring_view name : ls::kEventNames) {
        auto event = platform::Event::Create(name);
        if (!event)
            return "simulator link: " + event.Error().Message();
        // The events keep the order of kEventNames, and Serve and ServeDisconnect index m_events
        // by that position.
        link->m_events.push_back(std::move(*event));
    }
    const std::wstring name = std::wstring(ls::kMappingPrefix) + std::wstring(queue);
    auto mapping = platform::FileMapping::Create(name, kMappingBytes);
    if (!mapping)
        return "simulator link: " + mapping.Error().Message();
    // A mapping someone else keeps open is theirs: two simulators of one
    // printer would answer each other's requests.
    if (mapping->AlreadyExists())
        return "simulator link: the file mapping \"" + platform::WideToUtf8(name) + "\" is open elsewhere";
    auto view = mapping->MapView();
    if (!view)
        return "simulator link: " + view.Error().Message();
    // The mapping and view are kept only after every check passes; an early return destroys a link
    // with empty optionals and no threads, so its Stop only clears the events.
    link->m_mapping.emplace(std::move(*mapping));
    link->m_view.emplace(std::move(*view));

    const SimOptions& options = context.options;
    const std::span<std::uint8_t> block = link->Block();
    // The headers and flags are written before any thread starts, so no thread sees a block that
    // is only half laid out.
    link->LayOut();
    // flags0 carries the bulk-out refusal fault, and flags1 leaves the attached bit clear when the
    // detached fault is set.
    block[offsetof(ls::BlockHeader, flags0)] = options.dllUsbFaults.bulkOutRefused ? ls::kBulkOutRefused : 0;
    block[offsetof(ls::BlockHeader, flags1)] = options.dllUsbFaults.detached ? 0 : ls::kAttached;

    Recorder& recorder = context.recorder;
    recorder.Write(recorder.Line("link")
                       .Add("mapping", platform::WideToUtf8(name))
                       .Add("bytes", kMappingBytes)
                       .Add("attached", !options.dllUsbFaults.detached)
                       .Add("bulkOutRefused", options.dllUsbFaults.bulkOutRefused));

    for (ls::Exchange exchange :
         {ls::Exchange::Control, ls::Exchange::BulkOut, ls::Exchange::BulkIn, ls::Exchange::OutputFile}) {
        // Capturing a raw pointer is sound because the destructor's Stop joins every thread before
        // the members it uses are destroyed; returning the unique_ptr does not move the object.
        DllUsbLink* self = link.get();
        link->m_threads.emplace_back([self, exchange] { self->Serve(exchange); });
    }
    DllUsbLink* self = link.get();
    link->m_threads.emplace_back([self] { self->ServeDisconnect(); });
    return link;
}

DllUsbLink::~DllUsbLink()
{
    // Joins the threads before the members they read are destroyed.
    Stop();
}

void DllUsbLink::Stop()
{
    // Every wait and lock attempt is bounded by kPollWait and checks m_stop, so each thread ends
    // within about one poll.
    m_stop = true;
    for (std::thread& thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    m_threads.clear();
    // The view is empty after an early failure in Open or a second Stop, so Stop can be called
    // again without harm.
    if (m_view) {
        // A library still mapped sees a printer that is no longer there.
        Block()[offsetof(ls::BlockHeader, flags1)] = 0;
    }
    m_view.reset();
    m_mapping.reset();
    m_events.clear();
}

void DllUsbLink::LayOut()
{
    const std::span<std::uint8_t> block = Block();
    // Each of the three areas gets the same packet size (64) and capacity (4096).
    for (std::uint16_t area : {kControlArea, kBulkOutArea, kBulkInArea}) {
        ls::Put16(block, area + offsetof(ls::AreaHeader, maxPacket), kMaxPacket);
        ls::Put16(block, area + offsetof(ls::AreaHeader, capacity), kAreaCapacity);
    }
    ls::Put16(block, offsetof(ls::BlockHeader, controlArea), kControlArea);
    ls::Put16(block, offsetof(ls::BlockHeader, bulkOutArea), kBulkOutArea);
    ls::Put16(block, offsetof(ls::BlockHeader, bulkInArea), kBulkInArea);
}

bool DllUsbLink::Signalled(platform::Event& event)
{
    auto waited = event.Wait(kPollWait);
    if (!waited) {
        // A wait that fails at once would spin; the pause keeps it a poll.
        std::this_thread::sleep_for(kPollWait);
        return false;
    }
    // Only the event's own signal counts; a time-out returns false here.
    return *waited == platform::WaitResult::Object0;
}

std::optional<std::unique_lock<std::timed_mutex>> DllUsbLink::LockCore()
{
    // The lock is deferred and tried in bounded steps so that a stop is noticed while the poll
    // loop holds `core`.
    std::unique_lock lock(m_core, std::defer_lock);
    while (!lock.try_lock_for(kPollWait)) {
        if (m_stop)
            return std::nullopt;
    }
    return lock;
}

void DllUsbLink::Serve(ls::Exchange exchange)
{
    platform::Event& request = m_events[ls::RequestEvent(exchange)];
    platform::Event& acknowledge = m_events[ls::AcknowledgeEvent(exchange)];
    while (!m_stop) {
        if (!Signalled(request))
            continue;
        (void)request.Reset();
        if (exchange == ls::Exchange::OutputFile) {
            // Reads the file before it takes the core: an image is large.
            try {
                AnswerOutputFile();
            } catch (const std::exception& error) {
                // The lock is taken here only to write the record; if the link is stopping, the
                // error goes unrecorded but the acknowledge is still set.
                if (auto lock = LockCore())
                    m_context.recorder.Write(m_context.recorder.Line("error").Add("link", true).Add("what", error.what()));
            }
        } else {
            auto lock = LockCore();
            // When the link is stopping, the thread leaves without acknowledging.
            if (!lock)
                return;
            try {
                switch (exchange) {
                case ls::Exchange::Control:
                    // The continue skips acknowledge.Set, so the library sees a stall.
                    if (!AnswerControl())
                        continue; // stalled: no acknowledge
                    break;
                case ls::Exchange::BulkOut: AnswerBulkOut(); break;
                case ls::Exchange::BulkIn: AnswerBulkIn(); break;
                case ls::Exchange::OutputFile: break;
                }
            } catch (const std::exception& error) {
                // A fault of the simulator's own: recorded, and the library
                // gets its acknowledge with whatever the block holds.
                m_context.recorder.Write(m_context.recorder.Line("error").Add("link", true).Add("what", error.what()));
            }
        }
        (void)acknowledge.Set();
    }
}

void DllUsbLink::ServeDisconnect()
{
    platform::Event& disconnect = m_events[ls::kDisconnectEvent];
    while (!m_stop) {
        if (!Signalled(disconnect))
            continue;
        (void)disconnect.Reset();
        auto lock = LockCore();
        if (!lock)
            return;
        // A transfer the library left half done is over.
        m_out.clear();
        m_outTooLong = false;
        m_in.reset();
        m_context.recorder.Write(m_context.recorder.Line("link-disconnect"));
    }
}

std::optional<std::uint16_t> DllUsbLink::PieceCount(std::uint16_t area) const
{
    // The count is written by the library, so it is checked before use: 5000 gives nothing, and
    // 4096 passes.
    const std::uint16_t count = ls::Get16(Block(), area + offsetof(ls::AreaHeader, count));
    if (count > kAreaCapacity)
        return std::nullopt;
    return count;
}

// Callers pass at most kAreaCapacity bytes: AnswerControl through its min, and AnswerBulkIn by
// asking the device for no more than that.
void DllUsbLink::Place(std::uint16_t area, std::span<const std::uint8_t> piece)
{
    const std::span<std::uint8_t> block = Block();
    std::copy(piece.begin(), piece.end(), block.begin() + area + sizeof(ls::AreaHeader));
    ls::Put16(block, area + offsetof(ls::AreaHeader, count), static_cast<std::uint16_t>(piece.size()));
}

bool DllUsbLink::AnswerControl()
{
    const std::span<std::uint8_t> block = Block();
    // The meaning of stage depends on direction: for a host-to-device transfer 1 marks a data
    // piece, and for device-to-host 1 marks the status stage.
    const std::uint8_t stage = block[kControlArea + offsetof(ls::AreaHeader, stage)];
    const std::uint8_t type = block[offsetof(ls::BlockHeader, requestType)];

    if ((type & ls::kDeviceToHost) == 0) {
        // An out transfer drops any unfinished in reply.
        m_in.reset();
        if (stage == 1) { // a data piece
            const std::optional<std::uint16_t> count = PieceCount(kControlArea);
            const std::size_t data = kControlArea + sizeof(ls::AreaHeader);
            // A bad count or a total over 0xFFFF sets the flag, for example 65500 bytes gathered
            // plus 64 more. The piece is still acknowledged, and the flag holds until the status
            // stage, which then stalls.
            if (!count || m_out.size() + *count > kMaxControlOut) {
                m_outTooLong = true;
                return true;
            }
            m_out.insert(m_out.end(), block.begin() + data, block.begin() + data + *count);
            return true;
        }
        // The status stage: the transfer is whole. A transfer the printer
        // cannot take is stalled, not acknowledged as if it had been done.
        bool taken = false;
        if (m_outTooLong) {
            JsonObject line = m_context.recorder.Line("link-control-out");
            m_context.recorder.Write(line.Add("status", StatusName(EPIPE))
                                         .Add("reason", "a piece longer than the area, or a transfer longer than "
                                                        "any request (stalled)"));
        } else {
            // The device decides; false stalls the status stage.
            taken = m_device.LinkControlOut(type, m_out);
        }
        m_out.clear();
        m_outTooLong = false;
        return taken;
    }

    // An in transfer drops any unfinished out data.
    m_out.clear();
    m_outTooLong = false;
    if (stage == 1) { // the status stage
        m_in.reset();
        return true;
    }
    // The device is asked once per in transfer, with the header's request, value and length; later
    // data requests send the next piece of that same reply.
    if (!m_in) {
        m_in = m_device.LinkControlIn(type, block[offsetof(ls::BlockHeader, request)],
                                      ls::Get16(block, offsetof(ls::BlockHeader, value)),
                                      ls::Get16(block, offsetof(ls::BlockHeader, length)));
        m_inSent = 0;
    }
    // A 5000-byte reply goes out as 4096 and then 904 bytes; any further data request places 0
    // bytes.
    const std::size_t piece = std::min<std::size_t>(m_in->size() - m_inSent, kAreaCapacity);
    Place(kControlArea, std::span(*m_in).subspan(m_inSent, piece));
    m_inSent += piece;
    return true;
}

void DllUsbLink::AnswerBulkOut()
{
    const std::optional<std::uint16_t> count = PieceCount(kBulkOutArea);
    if (!count) {
        JsonObject line = m_context.recorder.Line("link-bulk-out");
        m_context.recorder.Write(line.Add("status", StatusName(EINVAL)).Add("reason", "a piece longer than the area"));
        return;
    }
    // The data starts right after the area header; the device gets exactly `count` bytes of it.
    const std::size_t data = kBulkOutArea + sizeof(ls::AreaHeader);
    (void)m_device.LinkBulkOut(Block().subspan(data, *count));
    // The library reads what was taken from flags0: all, or (refused) none.
}

void DllUsbLink::AnswerBulkIn()
{
    // An empty answer places a count of 0.
    const std::vector<std::uint8_t> piece = m_device.LinkBulkIn(kAreaCapacity);
    Place(kBulkInArea, piece);
}

void DllUsbLink::AnswerOutputFile()
{
    const std::span<std::uint8_t> block = Block();
    const auto from = block.begin() + ls::kOutputPathOffset;
    const auto end = std::find(from, block.begin() + kPathEnd, std::uint8_t{0});
    const std::string path(from, end);
    // The path is terminated only if a zero byte was found before the first area.
    const bool terminated = end != block.begin() + kPathEnd;

    std::optional<std::string> image;
    std::string reason;
    // Reasons are checked in order: unterminated, empty, then a read failure, which includes
    // passing the kMaxImageBytes limit.
    if (!terminated)
        reason = "a path that runs into the data areas";
    else if (path.empty())
        reason = "no path";
    else if (auto read = platform::ReadWholeFile(path, kMaxImageBytes); !read)
        reason = read.Error().Message();
    else
        image = std::move(*read);

    // The lock is taken only after the read, so reading the file does not hold up the poll loop.
    auto lock = LockCore();
    if (!lock)
        return;
    // A path that ran over the areas' headers is done with: put them back
    // (under the lock: the other threads read them).
    if (!terminated)
        LayOut();
    Recorder& recorder = m_context.recorder;
    JsonObject line = recorder.Line("link-output-file");
    line.Add("path", path).Add("complete", image.has_value());
    if (!image) {
        recorder.Write(line.Add("reason", reason));
        return;
    }
    // Views the image's bytes in place for the recorder and the printer.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(image->data()), image->size());
    line.Add("size", bytes.size());
    if (bytes.empty()) {
        // As an empty spooler job: nothing to the printer.
        recorder.Write(line.Add("reason", "an empty file"));
        return;
    }
    recorder.Write(line.Add("head", Hex(bytes, 16)));
    m_context.printer.ReceiveImage(bytes);
    // The printer's log is recorded after it has taken the image.
    recorder.WriteCoreEvents(m_context.printer.Log());
}

} // namespace sim::server
