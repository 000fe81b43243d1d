/*
 * Plays one LPR connection as a byte-driven state machine. Receive splits incoming bytes into
 * command and subcommand lines, data-file bytes and each file's terminator, and hands each piece
 * to OnCommandLine, OnSubcommandLine or OnFileEnd, which answer through Acknowledge or Reject.
 * Accepted files collect in m_files until End, where Incomplete decides whether the job finished
 * and Process makes it either an update-mode entry or an image for the printer. Job and file
 * numbers come from counters in the shared SimContext, so they run on across connections. Byte
 * faults count only bytes of a job that began while the printer awaited an image.
 */
#include "sim/server/LprSession.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "sim/server/EntryChecks.h"
#include "sim/server/Hex.h"
#include "sim/server/InstallerWire.h"

namespace sim::server {
namespace {

// What the printer answers to what it refuses; any nonzero first byte is a refusal.
constexpr std::uint8_t kNack[] = {0x01};
// Subcommands of a receive-job command that the installer never sends.
constexpr std::uint8_t kAbortJobSubcommand = 0x01;
constexpr std::uint8_t kControlFileSubcommand = 0x02;
constexpr std::uint8_t kLineFeed = 0x0A;
// The installer builds every command line in its 64-byte reply buffer.
constexpr std::size_t kMaxCommandLine = wire::kLprReplyBufferSize;
// The first bytes of a data file shown in the record.
constexpr std::size_t kHeadBytes = 16;

// Steps match by equality, so a fault fires only at the exact kind and number it names.
bool Contains(const std::vector<LprStep>& steps, const LprStep& step)
{
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}

// The count of a data-file subcommand line (0x03, count, " x", line feed);
// the error says what is wrong with it.
platform::Result<std::uint64_t, std::string> ParseDataFileSubcommand(std::span<const std::uint8_t> line)
{
    const std::string_view text(reinterpret_cast<const char*>(line.data()), line.size());
    // The line is never empty here: Receive appends each byte before testing it, so it holds at
    // least the line feed.
    switch (line.front()) {
    case wire::kLprDataFileCommand:
        break;
    case kControlFileSubcommand:
        return std::string("a control-file subcommand; this printer takes data files only");
    case kAbortJobSubcommand:
        return std::string("an abort-job subcommand; this printer does not abort jobs");
    default:
        return "unknown subcommand " + HexByte(line.front());
    }
    // The line ends in its line feed; between the code and it: count, space, name.
    const std::string_view operands = text.substr(1, text.size() - 2);
    const std::size_t space = operands.find(' ');
    if (space == std::string_view::npos)
        return std::string("a data-file subcommand without a file name");
    const std::string_view digits = operands.substr(0, space);
    // The split is at the first space, so '12 x y' leaves the name 'x y', which the name check
    // refuses.
    const std::string_view name = operands.substr(space + 1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "data-file count '" + std::string(digits) + "' is not a decimal number";
    // A lone '0' passes and gives an empty file; '012' is refused.
    if (digits.size() > 1 && digits.front() == '0')
        return "data-file count '" + std::string(digits) + "' has a leading zero";
    std::uint64_t count = 0;
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // With only decimal digits left, from_chars fails here only when the count exceeds the
    // uint64_t range.
    if (error != std::errc() || last != digits.data() + digits.size())
        return "data-file count '" + std::string(digits) + "' is too large";
    if (name != std::string_view(&wire::kLprDataFileName, 1))
        return "data-file name '" + std::string(name) + "', the installer names every file x";
    return count;
}

} // namespace

// The byte faults are set up once per connection, so their count runs on across every data file of
// an image job.
LprSession::LprSession(SimContext& context, std::uint64_t connection)
    : Session(context, connection), m_byteFaults(context.options.faults)
{
}

std::size_t LprSession::ReadLimit() const
{
    // Stalled and closed sessions read nothing. A rejected one still reads full chunks, so its
    // remaining input is drained and ignored. Inside an image job's data file, the read shrinks to
    // what the byte faults still allow.
    switch (m_state) {
    case State::Stalled:
    case State::Closed:
        return 0;
    case State::Data: {
        const std::size_t chunk = m_context.options.faults.talkAndReadSlowly ? kSlowReadChunk : kReadChunk;
        if (m_imageJob)
            return static_cast<std::size_t>(std::min<std::uint64_t>(chunk, m_byteFaults.Allowance()));
        return chunk;
    }
    default:
        return kReadChunk;
    }
}

void LprSession::Receive(std::span<const std::uint8_t> bytes)
{
    std::size_t pos = 0;
    // One call may carry several lines and file pieces. The loop rechecks the state after each
    // step, because a handler may have moved it.
    while (pos < bytes.size()) {
        switch (m_state) {
        case State::Command:
        case State::Subcommand:
            m_line.push_back(bytes[pos++]);
            if (m_line.back() == kLineFeed) {
                if (m_state == State::Command)
                    OnCommandLine();
                else
                    OnSubcommandLine();
                m_line.clear();
            } else if (m_line.size() >= kMaxCommandLine) {
                Reject("a command line of " + std::to_string(m_line.size()) + " bytes without a line feed");
            }
            break;
        case State::Data: {
            // Taking no more than the file still owes leaves any later bytes in the span for the
            // terminator state.
            std::uint64_t take = std::min<std::uint64_t>(m_fileRemaining, bytes.size() - pos);
            if (m_imageJob)
                take = std::min(take, m_byteFaults.Allowance());
            const auto piece = bytes.subspan(pos, static_cast<std::size_t>(take));
            m_file.insert(m_file.end(), piece.begin(), piece.end());
            pos += piece.size();
            m_fileRemaining -= piece.size();
            if (m_imageJob) {
                m_byteFaults.Count(piece.size());
                // A fault here stops at once: the rest of the span is dropped, and m_fileRemaining
                // keeps the shortfall for Incomplete.
                if (ByteFaultStruck())
                    return;
            }
            if (m_fileRemaining == 0)
                m_state = State::Terminator;
            break;
        }
        case State::Terminator:
            OnFileEnd(bytes[pos++]);
            break;
        case State::Rejected:
        case State::Closed:
        case State::Stalled:
            return;
        }
    }
}

void LprSession::OnCommandLine()
{
    // The whole line, line feed included, must equal the fixed receive-job command byte for byte.
    const bool valid = std::ranges::equal(m_line, wire::kLprReceiveJob);
    if (!valid) {
        Write(Line("lpr-command").Add("bytes", Hex(m_line)).Add("valid", false));
        Reject("not the receive-job command 02 '%lp1 x' 0a");
        return;
    }
    m_jobOpen = true;
    m_job = ++m_context.lprJobs;
    // Whether this is an image job is settled at the command, so a phase change during the job
    // does not reclassify it.
    m_imageJob = m_context.printer.GetPhase() == Printer::Phase::AwaitingImage;
    Write(Line("lpr-command").Add("bytes", Hex(m_line)).Add("valid", true).Add("job", m_job));
    // On a refusal or a close, Acknowledge has already set the state, so only a sent
    // acknowledgement moves on.
    if (Acknowledge({LprStep::Kind::Job, m_job}) == Ack::Sent)
        m_state = State::Subcommand;
}

void LprSession::OnSubcommandLine()
{
    auto count = ParseDataFileSubcommand(m_line);
    if (!count) {
        Reject(count.Error());
        return;
    }
    // Written as a subtraction so it cannot overflow: m_jobBytes stays within kMaxImageBytes
    // because every accepted file passed this test. With 100 bytes left under the limit, a count
    // of 100 is taken and 101 refused.
    if (*count > kMaxImageBytes - m_jobBytes) {
        Reject("a data file of " + std::to_string(*count) + " bytes takes the job past the limit of " +
               std::to_string(kMaxImageBytes) + " bytes");
        return;
    }
    // The file number is taken before the acknowledgement, so a fault step can name the subcommand
    // of a given file.
    m_fileNumber = ++m_context.lprFiles;
    Write(Line("lpr-subcommand")
              .Add("job", m_job)
              .Add("file", m_fileNumber)
              .Add("count", *count)
              .Add("bytes", Hex(m_line)));
    if (Acknowledge({LprStep::Kind::Subcommand, m_fileNumber}) != Ack::Sent)
        return;
    m_file.clear();
    m_fileSize = *count;
    m_fileRemaining = *count;
    // A zero count skips the data state, so the next byte is taken as the terminator.
    m_state = *count > 0 ? State::Data : State::Terminator;
    if (m_state == State::Data && m_imageJob)
        ByteFaultStruck();
}

void LprSession::OnFileEnd(std::uint8_t terminator)
{
    if (terminator != wire::kLprEndOfFile) {
        Reject("data file " + std::to_string(m_fileNumber) + " ends in " + HexByte(terminator) + ", not 0x00");
        return;
    }
    Write(Line("lpr-data")
              .Add("job", m_job)
              .Add("file", m_fileNumber)
              .Add("size", m_file.size())
              .Add("head", Hex(m_file, kHeadBytes)));
    const Ack ack = Acknowledge({LprStep::Kind::Data, m_fileNumber});
    // A refused file is not part of the job, and the job goes no further.
    if (ack == Ack::Refused)
        return;
    // The file arrived whole, also when the simulator closed after it.
    m_jobBytes += m_file.size();
    // Moving the file into the job and then clearing m_file leaves it empty for the next file.
    m_files.push_back(std::move(m_file));
    m_file.clear();
    // After a close the state stays Closed; m_closedAfterFile lets Incomplete count a finished
    // entry as complete.
    if (ack == Ack::Closed)
        m_closedAfterFile = true;
    else
        m_state = State::Subcommand;
}

LprSession::Ack LprSession::Acknowledge(const LprStep& step)
{
    const TransportFaults& faults = m_context.options.faults;
    // A close fault wins over a refusal named for the same step.
    if (Contains(faults.lprClose, step)) {
        Write(Line("fault").Add("fault", "lpr-close").Add("step", step.ToString()));
        RequestClose();
        m_stopReason = "closed by the simulator at " + step.ToString();
        m_state = State::Closed;
        return Ack::Closed;
    }
    const bool refuse = Contains(faults.lprNack, step);
    // The positive acknowledgement is whatever bytes the fault options hold, not a value fixed
    // here.
    std::vector<std::uint8_t> ack = refuse ? std::vector<std::uint8_t>(std::begin(kNack), std::end(kNack))
                                           : faults.lprAck;
    // The talking printer says more after its 00, in the same write and
    // within the one read of 64 bytes the installer makes, so the
    // acknowledgement is still read whole.
    if (!refuse && faults.talkAndReadSlowly) {
        // This is the room left in the 64-byte reply buffer. A one-byte acknowledgement leaves 63,
        // so at most 63 bytes of kTalk follow it; an acknowledgement of 64 bytes or more gets
        // none.
        const std::size_t room = wire::kLprReplyBufferSize - std::min(ack.size(), wire::kLprReplyBufferSize);
        ack.insert(ack.end(), kTalk.begin(), kTalk.begin() + static_cast<std::ptrdiff_t>(std::min(room, kTalk.size())));
    }
    if (refuse)
        Write(Line("fault").Add("fault", "lpr-nack").Add("step", step.ToString()));
    Write(Line("lpr-ack").Add("step", step.ToString()).Add("bytes", Hex(ack)));
    Send(ack);
    if (!refuse)
        return Ack::Sent;
    m_stopReason = "refused at " + step.ToString();
    m_state = State::Rejected;
    return Ack::Refused;
}

void LprSession::Reject(const std::string& reason)
{
    JsonObject line = Line("lpr-error");
    if (m_jobOpen)
        line.Add("job", m_job);
    // The partial line is recorded here, before it is cleared at the end.
    Write(line.Add("bytes", Hex(m_line)).Add("reason", reason).Add("ack", Hex(kNack)));
    Send(kNack);
    m_stopReason = "refused: " + reason;
    m_state = State::Rejected;
    m_line.clear();
}

bool LprSession::ByteFaultStruck()
{
    // A stall leaves the connection open, but ReadLimit then returns 0, so nothing more is read.
    const ImageByteFaults::Due due = m_byteFaults.DueNow();
    if (due == ImageByteFaults::Due::None)
        return false;
    const bool close = due == ImageByteFaults::Due::Close;
    Write(Line("fault")
              .Add("fault", close ? "close-after-bytes" : "stall-after-bytes")
              .Add("job", m_job)
              .Add("bytes", m_byteFaults.Taken()));
    m_stopReason = std::string(close ? "closed" : "stalled") + " by the simulator after " +
                   std::to_string(m_byteFaults.Taken()) + " image bytes";
    if (close) {
        RequestClose();
        m_state = State::Closed;
    } else {
        m_state = State::Stalled;
    }
    return true;
}

std::string LprSession::Incomplete(ConnectionEnd how) const
{
    // The states that show where the bytes stopped come first. The way the connection ended
    // decides only when nothing was cut off inside the protocol.
    switch (m_state) {
    case State::Rejected:
    case State::Stalled:
        return m_stopReason;
    case State::Closed:
        // An entry is complete with its last file; an image the simulator
        // cut off is not, wherever it cut.
        return m_closedAfterFile && !m_imageJob ? std::string() : m_stopReason;
    case State::Data:
        // For example, a 1000-byte file with 400 bytes still owed reports 600 of 1000 bytes.
        return "the connection ended after " + std::to_string(m_fileSize - m_fileRemaining) + " of " +
               std::to_string(m_fileSize) + " bytes of data file " + std::to_string(m_fileNumber);
    case State::Terminator:
        return "the connection ended before the zero byte of data file " + std::to_string(m_fileNumber);
    case State::Subcommand:
        if (!m_line.empty())
            return "the connection ended inside a subcommand";
        break;
    case State::Command:
        break;
    }
    // Past every check, an orderly close by the peer leaves the job complete; a reset or a
    // simulator stop does not.
    if (how == ConnectionEnd::PeerReset)
        return "the connection was reset";
    if (how == ConnectionEnd::SimulatorStopped)
        return "the simulator stopped";
    return {};
}

void LprSession::End(ConnectionEnd how)
{
    // Without a valid receive-job command there is no job to record, only a partial command line
    // if one was pending.
    if (!m_jobOpen) {
        if (!m_line.empty())
            Write(Line("lpr-error").Add("bytes", Hex(m_line)).Add("reason", "the connection ended inside the command"));
        return;
    }
    const std::string incomplete = Incomplete(how);
    if (!incomplete.empty()) {
        Write(Line("lpr-job")
                  .Add("job", m_job)
                  .Add("files", m_files.size())
                  .Add("bytes", m_jobBytes)
                  .Add("complete", false)
                  .Add("reason", incomplete));
        return;
    }
    // Reached only when Incomplete is empty, so Process sees every file whole.
    Process();
}

void LprSession::Process()
{
    const AccessCode code = m_context.options.profile.accessCode;
    const EntryCheck entry = CheckAccessCodeSequence(m_files, code);
    // Three files that form an entry are one whatever the printer's state:
    // an installer may enter update mode again.
    const bool isEntry = entry || !m_imageJob;
    Write(Line("lpr-job")
              .Add("job", m_job)
              .Add("files", m_files.size())
              .Add("bytes", m_jobBytes)
              .Add("complete", true)
              .Add("as", isEntry ? "entry" : "image"));
    // A job outside the image phase is always recorded as an entry, valid or not; an image job is
    // an entry only when its files pass the sequence check.
    if (isEntry) {
        JsonObject line = Line("lpr-entry");
        line.Add("job", m_job).Add("valid", static_cast<bool>(entry));
        if (!entry)
            line.Add("reason", entry.Error());
        Write(line);
        if (entry)
            m_context.printer.EnterUpdateMode(EntryKind::AccessCodeSequence,
                                              "LPR, access code " + std::string(ToString(code)));
        return;
    }
    // A job without data files carries no image; the printer goes on waiting.
    if (m_files.empty())
        return;
    std::vector<std::uint8_t> image;
    // m_jobBytes is the sum of the file sizes and at most kMaxImageBytes, so one reservation fits
    // the joined image.
    image.reserve(static_cast<std::size_t>(m_jobBytes));
    for (const auto& file : m_files)
        image.insert(image.end(), file.begin(), file.end());
    m_context.printer.ReceiveImage(image);
}

} // namespace sim::server
