// printer-sim as a program: started as the test's child on loopback
// addresses of lanes 20-29, spoken to with plain sockets and the SNMP
// manager, and judged by what it answers and what its record says.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/SnmpManager.h"
#include "accesscodes/AccessCodes.h"
#include "ports/Wire.h"
#include "sim/core/Sha256.h"
#include "tests/support/ChildRun.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/sim/TestImages.h"
#include "tests/sim/WireClient.h"

namespace {

using namespace std::chrono_literals;
using platform::snmp::SnmpGet;
using platform::snmp::SnmpGetResult;
using simtest::Bytes;
using simtest::Sha256Of;
using simtest::HexOf;
using testsupport::PrinterSimProcess;
using testsupport::IsAccepted;
using testsupport::RecordLine;
using simtest::ToBytes;
using simtest::WireClient;

// Lane number for PrinterSimProcess. Tests that keep one simulator per table row use kLane + i, so
// each row gets its own lane; other tests start every simulator on this lane.
constexpr std::uint8_t kLane = 20;
// Status object for the Ethernet1 and Ethernet2 port types. The tests ask it of those types, and
// an Ethernet3 simulator answers it with noSuchName.
const std::string kLprOid = ".1.3.6.1.4.1.32473.2.2.2.1.24.1";
// Status object for the Ethernet3 and Ethernet4 port types. An Ethernet1 simulator answers it with
// noSuchName.
const std::string kVantaOid = ".1.3.6.1.4.1.39021.3.2.1.1";

// The status text of a printer as configured by default, with `tail` after
// the items every reply starts with.
std::string StatusText(std::string_view tail)
{
    // Every expected status reply is built on this prefix. The only exceptions are the
    // "--raw-reply" row and the silent install reply, which the printer gives in place of a built
    // reply.
    return "MFG:Corvex;CLS:PRINTER;" + std::string(tail);
}
// STATUS in the records format: a type-2 record, then the code in type 1.
std::string Records(std::string_view code)
{
    // Ethernet2, 3 and 4 carry the code in this form, while Ethernet1 puts the bare code after
    // STATUS:. For example, Records("80000000") gives "02040000010880000000".
    return "020400000108" + std::string(code);
}

// The status text by SNMP, or what came instead.
std::string Status(const PrinterSimProcess& sim, const std::string& oid = kLprOid)
{
    // A single GET with the "public" community and a one-second wait, so a refused or silent agent
    // costs at most that second per call.
    SnmpGetResult result = SnmpGet(sim.Address(), "public", oid, 1000ms, 0);
    // Turns every outcome into one string so that EXPECT_EQ against an expected status also shows
    // what came instead. "<no answer>" is itself an expected value in the silent install-reply
    // row.
    if (result.kind == SnmpGetResult::Kind::NoAnswer)
        return "<no answer>";
    // Any other kind, such as a noSuchName error, comes back in angle brackets, so it can never
    // equal a status text.
    if (result.kind != SnmpGetResult::Kind::OctetString)
        return "<" + result.Describe() + ">";
    // The octets become the string byte for byte, with no decoding.
    return std::string(result.octets.begin(), result.octets.end());
}

// Every image is built for the same model argument. A simulator started with another
// "--model-code" refuses it as another model's image, and changing the version changes its
// SHA-256, which "--expect-sha256" relies on.
Bytes Image(const std::string& version = "1.20", std::size_t size = 250000)
{
    return simtest::MakeRawImage("070168", version, size);
}

// --- LPR --------------------------------------------------------------------

std::vector<Bytes> EntryFiles(const char* accessCodeMessage)
{
    // The three data files of an entry job, in the order the printer checks them: access-code
    // message, pipe-monitor text, boot packet. Sent with SendLprJob they draw 1 + 2 × 3 = 7
    // acknowledgements, hence the many seven-element "00" vectors.
    const auto packet = wire::MakeBootPacket();
    // The message is cut to accesscodes::kMessageLength bytes, so anything past that length in the
    // given buffer is never sent.
    return {Bytes(accessCodeMessage, accessCodeMessage + accesscodes::kMessageLength), ToBytes(wire::kPipeMonitor),
            Bytes(packet.begin(), packet.end())};
}

// Reads one reply. A missing read gives "timeout", an empty read (the printer closed) gives
// "closed", and anything else is hex. A three-byte "000000" therefore stays one entry, not three.
std::string Acknowledgement(WireClient& client)
{
    // Replies are taken one read at a time, so the acknowledgements are collected one per step.
    std::optional<Bytes> reply = client.Read();
    if (!reply)
        return "timeout";
    return reply->empty() ? "closed" : HexOf(*reply);
}

// Plays one LPR job as the installer does and gives the acknowledgements
// in order, up to the first that is not `positive`.
std::vector<std::string> SendLprJob(std::uint32_t address, const std::vector<Bytes>& files,
                                    const std::string& positive = "00")
{
    // Port 515 is the LPR port. A failed connect gives a one-entry list whose text starts with
    // "connect: ".
    auto client = WireClient::Connect(address, 515);
    if (!client)
        return {"connect: " + client.Error().Message()};
    std::vector<std::string> acks;
    // Sends one message and records its single answer. It returns true only when that answer
    // equals `positive`, so a failed send ("send failed"), a timeout or a close ends the job
    // early.
    auto step = [&](const Bytes& bytes) {
        if (client->Send(bytes) != WireClient::SendResult::Sent)
            acks.push_back("send failed");
        else
            acks.push_back(Acknowledgement(*client));
        return acks.back() == positive;
    };
    // The receive-job command comes first. A full job then yields 1 + 2 × files acknowledgements:
    // a subcommand and a data step per file.
    if (!step(Bytes(wire::kLprReceiveJob.begin(), wire::kLprReceiveJob.end())))
        return acks;
    for (const Bytes& file : files) {
        // The subcommand announces the file's length without the end byte added below. The printer
        // compares this count with the data that follows.
        if (!step(ToBytes(wire::LprDataFileCommand(static_cast<std::uint32_t>(file.size())))))
            return acks;
        // A copy, because the file is const and gets the end-of-file byte appended.
        Bytes data = file;
        data.push_back(wire::kLprEndOfFile);
        if (!step(data))
            return acks;
    }
    return acks;
}

// Splits an image into LPR data files of `piece` bytes each, with only the last one shorter. For
// example, 250000 bytes gives 102400, 102400 and 45200, which is why the entry test expects
// subcommand counts of 102400 and 250000 - 2 × 102400. An empty image gives no pieces.
std::vector<Bytes> InPieces(const Bytes& image, std::size_t piece = 102400)
{
    std::vector<Bytes> pieces;
    // std::min keeps the last piece from running past the end when the size is not a multiple of
    // `piece`.
    for (std::size_t at = 0; at < image.size(); at += piece)
        pieces.emplace_back(image.begin() + at, image.begin() + std::min(image.size(), at + piece));
    return pieces;
}

// --- boot frame and raw image -----------------------------------------------

Bytes BootFrame()
{
    // Copies the fixed frame into a growable buffer so the tests can spoil bytes or pop the last
    // one.
    const auto frame = wire::MakeBootFrame();
    return Bytes(frame.begin(), frame.end());
}

// Sets both check bytes right for the bytes before them; `keepA` leaves
// check byte A as it is.
void RecomputeChecks(Bytes& frame, bool keepA = false)
{
    // Check byte A (index 23) is 1 plus the sum of the 18 text bytes at 5..22, kept to its low
    // byte. With `keepA`, a deliberately wrong A stays while B is made to agree with it. The
    // simulator then reports A, not B.
    if (!keepA) {
        unsigned sum = 1;
        for (std::size_t i = 5; i < 23; ++i)
            sum += frame[i];
        frame[23] = static_cast<std::uint8_t>(sum);
    }
    // Check byte B covers every byte before it, including check byte A, so it must be computed
    // after A. The frame needs at least 25 bytes.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 24; ++i)
        sum += frame[i];
    // Unsigned arithmetic wraps and the cast keeps the low byte. For a sum of 0x146, 0xFF - 0x146
    // wraps, and the low byte is 0xB9.
    frame[24] = static_cast<std::uint8_t>(0xFF - sum);
}

// Connects, sends, closes; false when the connection or the send failed.
bool SendAndClose(std::uint32_t address, std::uint16_t port, const Bytes& bytes)
{
    // The client is destroyed on return, which closes the connection. The simulator judges a boot
    // frame or raw image only once the connection ends; the cut-short frame row reads "the
    // connection ended after 24 of 25 bytes".
    auto client = WireClient::Connect(address, port);
    return client && client->Send(bytes) == WireClient::SendResult::Sent;
}

// The installer's way in on the Vanta and Quill ports: the boot frame, and
// the image on 9100 once the printer has taken the entry.
void InstallByBootFrame(const PrinterSimProcess& sim, std::uint16_t bootPort, const Bytes& image)
{
    // Its fatal ASSERTs only leave this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test too.
    ASSERT_TRUE(SendAndClose(sim.Address(), bootPort, BootFrame()));
    // The image must wait for an accepted entry. An image without one is refused with "no
    // update-mode entry before it".
    ASSERT_TRUE(sim.WaitFor("entry", IsAccepted)) << sim.RecordText();
    ASSERT_TRUE(SendAndClose(sim.Address(), wire::kImagePort, image));
    // Waits until the "image" record exists, so any status read after the return sees the finished
    // install or the install-poll state.
    ASSERT_TRUE(sim.WaitFor("image")) << sim.RecordText();
}

// --- the command line ---------------------------------------------------------

using testsupport::Finished;
using testsupport::RunPrinterSim;

// Each bad argument list must end the process with code 2, name the problem on stderr and print
// nothing on stdout.
TEST(PrinterSimCommandLine, RefusesBadArgumentsWithExitCode2)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    // Each row differs from a valid command line only in the part named. The expected text is a
    // substring of stderr, not all of it.
    const Row rows[] = {
        {"no address", {"--port-type", "Ethernet1"}, "--address is required"},
        {"no port type", {"--address", "127.20.0.1"}, "--port-type is required"},
        {"a port type it does not play", {"--address", "127.20.0.1", "--port-type", "Ethernet5"},
         "expected Ethernet1, Ethernet2, Ethernet3, Ethernet4, USB or DLL_USB"},
        {"an address that is not one", {"--address", "127.20.0", "--port-type", "Ethernet1"}, "expected an IPv4"},
        {"an unknown option", {"--address", "127.20.0.1", "--port-type", "Ethernet1", "--fast"},
         "unknown option '--fast'"},
        {"a missing value", {"--address", "127.20.0.1", "--port-type", "Ethernet1", "--record"},
         "--record needs a value"},
        {"an LPR step 0", {"--address", "127.20.0.1", "--port-type", "Ethernet1", "--lpr-nack", "data:0"},
         "--lpr-nack 'data:0'"},
        {"a positive acknowledgement that is not",
         {"--address", "1.2.3.4", "--port-type", "Ethernet1", "--lpr-ack", "01"},
         "the first 00"},
        {"a port the printer does not serve",
         {"--address", "1.2.3.4", "--port-type", "Ethernet1", "--refuse-port", "80"},
         "expected 161, 515, 9100, 9101 or 9500"},
        {"a negative byte count",
         {"--address", "1.2.3.4", "--port-type", "Ethernet3", "--close-after-bytes", "-1"}, "expected a byte count"},
        {"two endings", {"--address", "1.2.3.4", "--port-type", "Ethernet3", "--never-finish", "--keep-old-version"},
         "exclude each other"},
    };
    for (const Row& row : rows) {
        // Each row runs a separate process to completion, so one row's failure cannot affect the
        // next.
        Finished run = RunPrinterSim(row.args);
        EXPECT_EQ(run.exitCode, 2) << row.name;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << row.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << row.name;
    }
}

// Help goes to stdout with exit code 0. "64 MiB" is the image limit: the LPR test's count of
// 67108865 is one byte past 64 × 1024 × 1024.
TEST(PrinterSimCommandLine, HelpListsEveryOptionAndFault)
{
    Finished run = RunPrinterSim({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* option :
         {"--address", "--port-type", "--model", "--version", "--mode", "--install-polls", "--install-reply",
          "--record", "--ready-file", "--refuse-port", "--lpr-nack", "--lpr-close", "--close-after-bytes",
          "--stall-after-bytes", "--silent", "--not-ready", "--model-after-install", "--never-finish", "64 MiB",
          "--host-folder", "--serial", "--usb-product-id", "--stale-device", "--device-gone", "--device-busy",
          "--ioctl-fail", "--write-fail-after", "--short-writes", "--zero-write-after",
          "--stall-write-after"}) {
        // Only checks that each text appears somewhere in the help, not where or how it is worded
        // around it.
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST(PrinterSimCommandLine, AnAddressInUseEndsWithExitCode1)
{
    // The first simulator holds the address for the whole test. The second must then fail to bind
    // the same address.
    PrinterSimProcess first(kLane, {"--port-type", "Ethernet1"});
    Finished second = RunPrinterSim({"--address", first.AddressText(), "--port-type", "Ethernet1"});
    EXPECT_EQ(second.exitCode, 1);
    // The error names the address, UDP port 161 and the errno name. The SNMP port is the one
    // reported.
    EXPECT_NE(second.err.find(first.AddressText() + ":161/udp: bind: EADDRINUSE"), std::string::npos) << second.err;
}

// --- SNMP -----------------------------------------------------------------------

TEST(PrinterSimSnmp, AnswersTheStatusObjectOfItsPortTypeToPublicOnly)
{
    struct Row {
        const char* portType;
        std::string oid;      // the status object of this port type
        std::string otherOid; // the other port family's
        std::string status;
    };
    const Row rows[] = {
        {"Ethernet1", kLprOid, kVantaOid, StatusText("MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:80000000;")},
        {"Ethernet3", kVantaOid, kLprOid,
         StatusText("MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:" + Records("80000000") + ";")},
    };
    // Each row uses its own lane, so the two simulators never share an address.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.portType);
        PrinterSimProcess sim(static_cast<std::uint8_t>(kLane + i), {"--port-type", row.portType});

        // The matching object, asked with "public", gets the full status text.
        EXPECT_EQ(Status(sim, row.oid), row.status);
        // A port that asks the other family's object finds nothing there.
        SnmpGetResult other = SnmpGet(sim.Address(), "public", row.otherOid, 1000ms, 0);
        EXPECT_EQ(other.detail, "error status 2 (noSuchName) at index 1") << other.Describe();
        // A wrong community gets no reply at all, not an error, so a short 200 ms wait is enough
        // to see NoAnswer.
        EXPECT_EQ(SnmpGet(sim.Address(), "private", row.oid, 200ms, 0).kind, SnmpGetResult::Kind::NoAnswer);
        // A name one level below the status object is unknown too. Only the exact object is
        // served.
        SnmpGetResult unknown = SnmpGet(sim.Address(), "public", row.oid + ".0", 1000ms, 0);
        EXPECT_EQ(unknown.detail, "error status 2 (noSuchName) at index 1") << unknown.Describe();

        // The record keeps all four GETs in the order sent: status, other family, wrong community,
        // unknown name.
        std::vector<RecordLine> gets = sim.Events("snmp-get");
        ASSERT_EQ(gets.size(), 4u) << sim.RecordText();
        EXPECT_EQ(gets[0].List("oids"), std::vector<std::string>{row.oid});
        EXPECT_EQ(gets[0].Get("reply"), row.status);
        EXPECT_EQ(gets[1].Get("error"), "noSuchName");
        EXPECT_EQ(gets[2].Get("community"), "private");
        EXPECT_FALSE(gets[2].True("answered"));
        EXPECT_EQ(gets[2].Get("reason"), "unknown community");
        // Each GET of the status object is one status query of the printer;
        // the others do not reach it.
        EXPECT_EQ(sim.Events("status").size(), 1u);

        // A clean stop returns 0 and "stopped" is the last record line. Nothing was written to
        // stdout during the run.
        EXPECT_EQ(sim.Stop(), 0) << sim.Errors();
        EXPECT_EQ(sim.Record().back().Event(), "stopped");
        EXPECT_EQ(sim.Output(), "");
    }
}

TEST(PrinterSimSnmp, SnmpgetReadsTheStatus)
{
    // Skips, rather than fails, when the net-snmp client is not on the machine.
    const std::optional<std::filesystem::path> snmpget = testsupport::FindProgram("snmpget");
    if (!snmpget)
        GTEST_SKIP() << "snmpget (Debian package snmp) is not installed; scripts/install-deps installs it";

    PrinterSimProcess sim(kLane, {"--port-type", "Ethernet2", "--version", "1.15"});
    testsupport::ScratchFolder folder;
    // No MIB files: numeric OIDs need none, and a missing one fills the output.
    const std::vector<std::string> environment = {"MIBS=", "MIBDIRS=" + (folder.Path() / "no-mibs").string(),
                                                  "SNMP_PERSISTENT_DIR=" + (folder.Path() / "state").string()};
    // Ethernet2 replies in the records form, and "--version 1.15" shows up as VER.
    const std::string expected = StatusText("MDL:KX-70;VER:1.15;MODE:NORMAL;STATUS:" + Records("80000000") + ";");
    // SNMPv1 with "public"; -On keeps names numeric and -Oqv prints only the value.
    testsupport::ChildProcess child =
        testsupport::StartChild({snmpget->string(), "-v1", "-c", "public", "-On", "-Oqv", sim.AddressText(), kLprOid},
                                testsupport::ChildSetup().Environment(environment));
    // The exit code must be 0 within 30 s; stderr is shown on failure.
    EXPECT_EQ(testsupport::FinishWithin(child, 30s), 0) << child.Err();
    // With these output options snmpget prints the string in double quotes and ends it with one
    // newline.
    EXPECT_EQ(child.Out(), "\"" + expected + "\"\n");
}

// --- LPR ------------------------------------------------------------------------

TEST(PrinterSimLpr, EntryJobThenImageJobInstallsTheImage)
{
    // With one install poll, the first status query after the image shows IPL mode and the second
    // shows the new version, as the two Status calls at the end check.
    PrinterSimProcess sim(kLane, {"--port-type", "Ethernet2", "--install-polls", "1"});
    // Seven for both jobs: the entry has three files, and the 250000-byte image makes three
    // pieces.
    const std::vector<std::string> allAcked(7, "00");

    EXPECT_EQ(SendLprJob(sim.Address(), EntryFiles(accesscodes::MessageB())), allAcked);
    std::optional<RecordLine> entry = sim.WaitFor("entry");
    ASSERT_TRUE(entry) << sim.RecordText();
    EXPECT_TRUE(entry->True("accepted"));
    // The detail names the path used (LPR) and the code taken.
    EXPECT_EQ(entry->Get("detail"), "LPR, access code B");

    const Bytes image = Image("1.20", 250000);
    // The printer joins the three data files into one image. The recorded SHA-256 and size are
    // those of the whole image.
    EXPECT_EQ(SendLprJob(sim.Address(), InPieces(image)), allAcked);
    std::optional<RecordLine> received = sim.WaitFor("image");
    ASSERT_TRUE(received) << sim.RecordText();
    EXPECT_EQ(received->Get("sha256"), Sha256Of(image));
    EXPECT_EQ(received->Int("size"), 250000);
    EXPECT_EQ(received->Get("verdict"), "accepted");

    // The bytes on the wire, as recorded.
    std::vector<RecordLine> commands = sim.Events("lpr-command");
    // One receive-job command per job; subcommands 0–2 belong to the entry job and 3–5 to the
    // image job.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].Get("bytes"), "02256c703120780a");
    std::vector<RecordLine> subcommands = sim.Events("lpr-subcommand");
    ASSERT_EQ(subcommands.size(), 6u);
    EXPECT_EQ(subcommands[0].Get("bytes"), "0335313020780a");
    EXPECT_EQ(subcommands[1].Get("bytes"), "03313220780a");
    EXPECT_EQ(subcommands[3].Int("count"), 102400);
    // The last piece carries the 45200 bytes left after two full pieces.
    EXPECT_EQ(subcommands[5].Int("count"), 250000 - 2 * 102400);
    // The second data file of the entry job, as recorded, starts with the pipe-monitor text.
    EXPECT_EQ(sim.Events("lpr-data")[1].Get("head"), HexOf(ToBytes("PIPE MONITOR")));
    std::vector<RecordLine> jobs = sim.Events("lpr-job");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].Get("as"), "entry");
    EXPECT_EQ(jobs[1].Get("as"), "image");

    // During the install poll the status shows the old version, IPL mode and code 00000000.
    EXPECT_EQ(Status(sim), StatusText("MDL:KX-70;VER:1.10;MODE:IPL;STATUS:" + Records("00000000") + ";"));
    EXPECT_EQ(Status(sim), StatusText("MDL:KX-70;VER:1.20;MODE:NORMAL;STATUS:" + Records("80000000") + ";"));
    // install-end is recorded only after the poll is used up; it reports the version now
    // installed.
    std::optional<RecordLine> ended = sim.WaitFor("install-end");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->Get("version"), "1.20");
}

TEST(PrinterSimLpr, RefusesAnEntryThatIsWrongInAnyFile)
{
    // One simulator serves every row, so each row's verdict is found by its reason text, not by
    // position.
    PrinterSimProcess sim(kLane, {"--port-type", "Ethernet1"});
    const std::vector<Bytes> right = EntryFiles(accesscodes::MessageA());
    struct Row {
        const char* name;
        std::vector<Bytes> files;
        std::string reason;
    };
    // Non-const, because rows 3 and 4 edit their copies of the boot packet after the table is
    // built.
    std::vector<Row> rows = {
        {"access code B", EntryFiles(accesscodes::MessageB()),
         "data file 1 is access code B, this printer takes access code A"},
        {"a wrong message", {ToBytes("OPEN SESAME"), right[1], right[2]},
         "data file 1 is not an access-code message: \"OPEN SESAME\""},
        {"another second message", {right[0], ToBytes("PIPE MONITOR "), right[2]},
         "data file 2 is \"PIPE MONITOR \", not \"PIPE MONITOR\""},
        {"a wrong check byte", right, "boot packet check byte 0xe9, expected 0xe8"},
        {"a wrong length word", right, "boot packet length word 19, expected 18"},
        {"two data files", {right[0], right[1]}, "the job has 2 data files, an update-mode entry 3"},
    };
    // Row 3 changes only the byte the reason names as the check byte (0xe8 becomes 0xe9).
    rows[3].files[2][20] = 0xE9;
    // Row 4 raises the length word from 18 to 19 and byte 20 by one with it. The reported fault is
    // then the length word, not the check byte.
    rows[4].files[2][1] = 19;
    rows[4].files[2][20] = static_cast<std::uint8_t>(rows[4].files[2][20] + 1);

    for (const Row& row : rows) {
        // The printer takes every file and judges the job as a whole.
        EXPECT_EQ(SendLprJob(sim.Address(), row.files), std::vector<std::string>(1 + 2 * row.files.size(), "00"))
            << row.name;
        std::optional<RecordLine> judged =
            sim.WaitFor("lpr-entry", [&](const RecordLine& line) { return line.Get("reason") == row.reason; });
        EXPECT_TRUE(judged) << row.name << "\n" << sim.RecordText();
    }
    // No row, and so nothing sent to this simulator, may produce an entry.
    EXPECT_TRUE(sim.Events("entry").empty()) << sim.RecordText();
}

TEST(PrinterSimLpr, AnswersMalformedInputWithANonzeroAcknowledgement)
{
    // One simulator takes every malformed row on a fresh connection, and the end of the test shows
    // it still serves a good job.
    PrinterSimProcess sim(kLane, {"--port-type", "Ethernet1"});
    const std::string job(wire::kLprReceiveJob.begin(), wire::kLprReceiveJob.end());
    struct Row {
        const char* name;
        std::string bytes;
        // "0001" means the receive-job command was taken and the next subcommand refused; "000001"
        // means it was the data byte that was refused.
        std::string acks; // all the answers, in hexadecimal
        std::string reason;
    };
    const Row rows[] = {
        {"another queue", "\x02lp2\n", "01", "not the receive-job command"},
        {"a command without a line feed", std::string(70, 'a'), "01", "64 bytes without a line feed"},
        {"a control file", job + "\x02" "10 cfA\n", "0001", "control-file"},
        {"a count of 23 digits", job + "\x03" "99999999999999999999999 x\n", "0001", "is too large"},
        {"a count past the image limit", job + "\x03" "67108865 x\n", "0001", "past the limit"},
        {"a leading zero", job + "\x03" "012 x\n", "0001", "leading zero"},
        {"a signed count", job + "\x03" "-5 x\n", "0001", "not a decimal number"},
        {"another file name", job + "\x03" "3 y\n", "0001", "file name 'y'"},
        {"a file that does not end in zero", job + "\x03" "3 x\n" + "abc\x01", "000001", "ends in 0x01"},
    };
    for (const Row& row : rows) {
        auto client = WireClient::Connect(sim.Address(), 515);
        ASSERT_TRUE(client) << row.name;
        ASSERT_TRUE(client->Send(row.bytes)) << row.name;
        std::string acks;
        // Reads until as many hex digits as expected have arrived, or the printer closes or goes
        // quiet. The acknowledgements may come in one read or several.
        while (acks.size() < row.acks.size()) {
            std::optional<Bytes> reply = client->Read();
            if (!reply || reply->empty())
                break;
            acks += HexOf(*reply);
        }
        EXPECT_EQ(acks, row.acks) << row.name;
        std::optional<RecordLine> error = sim.WaitFor("lpr-error", [&](const RecordLine& line) {
            return line.Get("reason").find(row.reason) != std::string::npos;
        });
        EXPECT_TRUE(error) << row.name << "\n" << sim.RecordText();
    }
    // Still serving.
    EXPECT_EQ(SendLprJob(sim.Address(), EntryFiles(accesscodes::MessageA())), std::vector<std::string>(7, "00"));
    EXPECT_TRUE(sim.WaitFor("entry", IsAccepted));
}

// --- boot frame and raw image ---------------------------------------------------

TEST(PrinterSimBootFrame, EntryOnTheBootPortThenTheImageOn9100)
{
    struct Row {
        const char* portType;
        std::uint16_t bootPort;
    };
    // Each port type has its own boot port; both send the image to 9100.
    const Row rows[] = {{"Ethernet3", 9101}, {"Ethernet4", 9500}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.portType);
        PrinterSimProcess sim(static_cast<std::uint8_t>(kLane + i),
                              {"--port-type", row.portType, "--install-polls", "0"});
        Bytes spoiled = BootFrame();
        // Flipping the low bit of check byte B spoils only that byte. The first frame record must
        // report 0xb8 against 0xb9, and no entry may follow from it.
        spoiled[24] ^= 0x01;
        ASSERT_TRUE(SendAndClose(sim.Address(), row.bootPort, spoiled));
        ASSERT_TRUE(sim.WaitFor("boot-frame"));
        // An odd size, 300001, so the raw image is not a multiple of any piece size.
        const Bytes image = Image("1.20", 300001);
        ASSERT_NO_FATAL_FAILURE(InstallByBootFrame(sim, row.bootPort, image));

        std::vector<RecordLine> frames = sim.Events("boot-frame");
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].Get("reason"), "boot frame check byte B 0xb8, expected 0xb9");
        // The accepted frame as recorded, in hex: the five header bytes, the boot text, then check
        // bytes A and B.
        EXPECT_EQ(frames[1].Get("bytes"), "8000150006" + HexOf(ToBytes(wire::kBootText)) + "d6b9");
        EXPECT_EQ(frames[1].Int("port"), row.bootPort);
        ASSERT_EQ(sim.Events("entry").size(), 1u);
        // The entry detail names the TCP boot port it came in on.
        EXPECT_EQ(sim.Events("entry").at(0).Get("detail"), "TCP " + std::to_string(row.bootPort));
        const RecordLine received = sim.Events("image").at(0);
        EXPECT_EQ(received.Get("sha256"), Sha256Of(image));
        EXPECT_EQ(received.Get("verdict"), "accepted");
        // The raw-image record marks the transfer as complete, unlike a connection the printer cut
        // itself.
        EXPECT_TRUE(sim.Events("raw-image").at(0).True("complete"));

        EXPECT_EQ(Status(sim, kVantaOid),
                  StatusText("MDL:KX-70;VER:1.20;MODE:NORMAL;STATUS:" + Records("80000000") + ";"));
    }
}

TEST(PrinterSimBootFrame, RefusesAFrameThatIsWrongInAnyField)
{
    PrinterSimProcess sim(kLane, {"--port-type", "Ethernet3"});
    struct Row {
        const char* name;
        std::function<void(Bytes&)> spoil;
        std::string reason;
    };
    // Each spoiler breaks one field and, except where checks are the point, recomputes both check
    // bytes. Only that field is then wrong.
    const Row rows[] = {
        {"start byte", [](Bytes& f) { f[0] = 0x81; RecomputeChecks(f); }, "boot frame starts with 0x81, expected 0x80"},
        {"length", [](Bytes& f) { f[2] = 22; RecomputeChecks(f); }, "boot frame length 22, expected 21"},
        {"type word", [](Bytes& f) { f[4] = 7; RecomputeChecks(f); }, "boot frame type word 7, expected 6"},
        {"text", [](Bytes& f) { f[5] = 'b'; RecomputeChecks(f); },
         "boot frame text \"bOOT_UpdateMain 0.\" is not the boot command"},
        {"check byte A", [](Bytes& f) { f[23] = 0xD7; RecomputeChecks(f, true); },
         "boot frame check byte A 0xd7, expected 0xd6"},
        {"check byte B", [](Bytes& f) { f[24] = 0xBA; }, "boot frame check byte B 0xba, expected 0xb9"},
        {"cut short", [](Bytes& f) { f.pop_back(); }, "the connection ended after 24 of 25 bytes"},
    };
    for (const Row& row : rows) {
        Bytes frame = BootFrame();
        row.spoil(frame);
        ASSERT_TRUE(SendAndClose(sim.Address(), 9101, frame)) << row.name;
        std::optional<RecordLine> judged =
            sim.WaitFor("boot-frame", [&](const RecordLine& line) { return line.Get("reason") == row.reason; });
        EXPECT_TRUE(judged) << row.name << "\n" << sim.RecordText();
    }
    // None of the spoiled frames may give an entry.
    EXPECT_TRUE(sim.Events("entry").empty()) << sim.RecordText();

    // Without an entry an image is not firmware to the printer.
    ASSERT_TRUE(SendAndClose(sim.Address(), 9100, Image()));
    std::optional<RecordLine> image = sim.WaitFor("image");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Get("verdict"), "refused: no update-mode entry before it");
    EXPECT_EQ(Status(sim, kVantaOid), StatusText("MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:" + Records("80000000") + ";"));
}

// --- what the command line tells the printer ---------------------------------------

TEST(PrinterSimOptions, ReachThePrinter)
{
    const Bytes image = Image("1.20");
    struct Row {
        std::vector<std::string> args;
        // When set, the row installs by boot frame and image; when not, only the status is read.
        bool install;        // boot frame and image on 9100 before the status is read
        std::string verdict; // of the image, when installing
        std::string status;  // the next status after that
    };
    const std::string ready = Records("80000000");
    const Row rows[] = {
        {{"--model", "KX-99", "--version", "2.00", "--mode", "IPL"}, false, "",
         StatusText("MDL:KX-99;VER:2.00;MODE:IPL;STATUS:" + ready + ";")},
        {{"--omit", "VER", "--omit", "MODE", "--status-code", "1234"}, false, "",
         StatusText("MDL:KX-70;STATUS:" + Records("00001234") + ";")},
        {{"--raw-reply", "MDL:X"}, false, "", "MDL:X"},
        {{"--refuse-entry"}, true, "refused: no update-mode entry before it",
         StatusText("MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:" + ready + ";")},
        {{"--model-code", "70169"}, true, "refused: another model's image",
         StatusText("MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:" + ready + ";")},
        {{"--expect-sha256", Sha256Of(Image("1.21"))}, true, "refused: not the expected image",
         StatusText("MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:" + ready + ";")},
        {{"--expect-sha256", Sha256Of(image)}, true, "accepted",
         StatusText("MDL:KX-70;VER:1.20;MODE:NORMAL;STATUS:" + ready + ";")},
        {{"--keep-old-version"}, true, "accepted", StatusText("MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:" + ready + ";")},
        {{"--install-reply", "partial", "--install-polls", "1"}, true, "accepted",
         StatusText("STATUS:" + Records("00000000") + ";")},
        {{"--install-reply", "silent", "--install-polls", "1"}, true, "accepted", "<no answer>"},
    };
    for (const Row& row : rows) {
        // Rows are told apart in failures by their first option.
        SCOPED_TRACE(row.args[0]);
        // Every row runs on Ethernet3 with install polls off, unless the row's own options
        // override that.
        std::vector<std::string> args = {"--port-type", "Ethernet3", "--install-polls", "0"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        PrinterSimProcess sim(kLane, args);
        if (row.install) {
            ASSERT_TRUE(SendAndClose(sim.Address(), 9101, BootFrame()));
            // Waits for any entry record, accepted or not, so the "--refuse-entry" row goes on to
            // send its image.
            ASSERT_TRUE(sim.WaitFor("entry"));
            ASSERT_TRUE(SendAndClose(sim.Address(), 9100, image));
            std::optional<RecordLine> received = sim.WaitFor("image");
            ASSERT_TRUE(received) << sim.RecordText();
            EXPECT_EQ(received->Get("verdict"), row.verdict);
        }
        // The next status after the optional install decides the row.
        EXPECT_EQ(Status(sim, kVantaOid), row.status);
    }
}

// --- faults -----------------------------------------------------------------------

TEST(PrinterSimFaults, LprAcknowledgementSteps)
{
    struct Row {
        std::vector<std::string> args;
        std::vector<std::string> acks;
        bool entered;
    };
    const std::string ack = "00";
    const Row rows[] = {
        {{"--lpr-nack", "job"}, {"01"}, false},
        {{"--lpr-nack", "data:2"}, {ack, ack, ack, ack, "01"}, false},
        {{"--lpr-close", "subcommand:1"}, {ack, "closed"}, false},
        // The installer counts a file acknowledged when the printer closes
        // right after its zero byte; so does the printer.
        {{"--lpr-close", "data:3"}, {ack, ack, ack, ack, ack, ack, "closed"}, true},
        {{"--lpr-ack", "000000"}, std::vector<std::string>(7, "000000"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        std::vector<std::string> args = {"--port-type", "Ethernet1"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        PrinterSimProcess sim(kLane, args);

        // The expected positive answer follows from the row. Using "00" for the "--lpr-ack" row
        // would end the job after its first answer.
        const std::string positive = row.acks.back() == "000000" ? "000000" : "00";
        EXPECT_EQ(SendLprJob(sim.Address(), EntryFiles(accesscodes::MessageA()), positive), row.acks);
        ASSERT_TRUE(sim.WaitFor("lpr-job")) << sim.RecordText();
        // Waits 5 s only when an entry is expected. With 0 s the absent case does not wait.
        EXPECT_EQ(static_cast<bool>(sim.WaitFor("entry", IsAccepted, row.entered ? 5s : 0s)), row.entered)
            << sim.RecordText();
        // Every row but the ack replacement records a fault named after the option without its
        // leading dashes, for example "lpr-nack".
        if (row.args[0] != "--lpr-ack") {
            std::optional<RecordLine> fault = sim.WaitFor("fault");
            ASSERT_TRUE(fault);
            EXPECT_EQ(fault->Get("fault"), row.args[0].substr(2));
        }
    }
}

TEST(PrinterSimFaults, ImageConnectionCutOrStalledAfterSomeBytes)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::function<void(PrinterSimProcess&)> sendImage;
    };
    // 4 MiB, well beyond the 64 KiB send buffer set below.
    const Bytes image = Image("1.20", 4 * 1024 * 1024);
    // `patience`: how long the client waits for the printer to take more.
    // The image outgrows what the two ends can buffer (the client's send
    // buffer is capped, and the simulator's receive buffer is small under a
    // byte fault), so the client cannot hand it all over before the fault:
    // a close always ends in a failed send, however late the simulator gets
    // to it, and a stall always leaves the client blocked.
    auto rawImage = [&image](PrinterSimProcess& sim, WireClient::SendResult expected,
                             std::chrono::milliseconds patience) {
        ASSERT_TRUE(SendAndClose(sim.Address(), 9101, BootFrame()));
        ASSERT_TRUE(sim.WaitFor("entry", IsAccepted));
        auto client = WireClient::Connect(sim.Address(), 9100);
        ASSERT_TRUE(client);
        // Caps the client's send buffer so that little of the image can sit in socket buffers
        // ahead of the fault.
        ASSERT_TRUE(client->LimitSendBuffer(64 * 1024));
        // Compares with Failed for a close and Blocked for a stall.
        EXPECT_EQ(client->Send(image, patience), expected);
    };
    const Row rows[] = {
        // Waits as long as the simulator takes to close (the test's own
        // limit, not a guess at its speed).
        {"close on 9100",
         {"--port-type", "Ethernet3", "--close-after-bytes", "1000"},
         [&](PrinterSimProcess& sim) { rawImage(sim, WireClient::SendResult::Failed, 30s); }},
        // Blocked whenever it gives up: the simulator never reads again.
        {"stall on 9100",
         {"--port-type", "Ethernet3", "--stall-after-bytes", "1000"},
         [&](PrinterSimProcess& sim) { rawImage(sim, WireClient::SendResult::Blocked, 500ms); }},
        // The entry job is no image: only the job after it is cut.
        {"close an LPR image job",
         {"--port-type", "Ethernet1", "--close-after-bytes", "1000"},
         [&](PrinterSimProcess& sim) {
             EXPECT_EQ(SendLprJob(sim.Address(), EntryFiles(accesscodes::MessageA())),
                       std::vector<std::string>(7, "00"));
             ASSERT_TRUE(sim.WaitFor("entry", IsAccepted));
             // 4 MiB in 102400-byte pieces. Past the entry, the image job is cut after 1000 bytes
             // inside the first data file, so the answers stop at the third step.
             std::vector<std::string> acks = SendLprJob(sim.Address(), InPieces(image));
             EXPECT_EQ(acks.size(), 3u);
             // The third answer is not positive; it may be "closed", "timeout" or "send failed".
             EXPECT_NE(acks.back(), "00");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrinterSimProcess sim(kLane, row.args);
        ASSERT_NO_FATAL_FAILURE(row.sendImage(sim));
        std::optional<RecordLine> fault = sim.WaitFor("fault");
        ASSERT_TRUE(fault) << sim.RecordText();
        // In every row args[2] is the fault option; without its dashes it must name the recorded
        // fault.
        EXPECT_EQ(fault->Get("fault"), row.args[2].substr(2));
        // The fault record counts bytes up to the configured 1000.
        EXPECT_EQ(fault->Int("bytes"), 1000);
        // What the printer itself cut short never reaches its core.
        EXPECT_TRUE(sim.Events("image").empty()) << sim.RecordText();
    }
}

TEST(PrinterSimFaults, RefusedPorts)
{
    {
        PrinterSimProcess sim(kLane, {"--port-type", "Ethernet1", "--refuse-port", "515"});
        // A refused port rejects the connection outright; it does not accept and then close.
        auto client = WireClient::Connect(sim.Address(), 515);
        ASSERT_FALSE(client);
        EXPECT_EQ(client.Error().Code(), ECONNREFUSED);
        // Refusing 515 leaves SNMP answering as usual.
        EXPECT_EQ(Status(sim), StatusText("MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:80000000;"));
        // The listening record lists the refused ports as text.
        EXPECT_EQ(sim.Events("listening").at(0).List("refused"), std::vector<std::string>{"515"});
    }
    {
        // "--refuse-port" can be repeated; here the boot port and SNMP port are both refused.
        PrinterSimProcess sim(kLane, {"--port-type", "Ethernet4", "--refuse-port", "9500", "--refuse-port", "161"});
        EXPECT_EQ(WireClient::Connect(sim.Address(), 9500).Error().Code(), ECONNREFUSED);
        // The image port stays open when others are refused.
        EXPECT_TRUE(WireClient::Connect(sim.Address(), 9100));
        // With 161 refused, the status GET gets no answer.
        EXPECT_EQ(SnmpGet(sim.Address(), "public", kVantaOid, 200ms, 0).kind, SnmpGetResult::Kind::NoAnswer);
    }
}

TEST(PrinterSimFaults, PrinterReplies)
{
    const std::string normal = "MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:";
    {
        // "--silent" takes the GET but the printer gives no answer; the reason is recorded.
        PrinterSimProcess sim(kLane, {"--port-type", "Ethernet1", "--silent"});
        EXPECT_EQ(SnmpGet(sim.Address(), "public", kLprOid, 200ms, 0).kind, SnmpGetResult::Kind::NoAnswer);
        std::optional<RecordLine> get = sim.WaitFor("snmp-get");
        ASSERT_TRUE(get);
        EXPECT_EQ(get->Get("reason"), "the printer does not answer");
    }
    {
        // Not ready: the status code is 00000000, and a boot frame gives an entry record that is
        // not accepted.
        PrinterSimProcess sim(kLane, {"--port-type", "Ethernet3", "--not-ready", "--mode", "IPL"});
        EXPECT_EQ(Status(sim, kVantaOid), StatusText(normal + Records("00000000") + ";"));
        ASSERT_TRUE(SendAndClose(sim.Address(), 9101, BootFrame()));
        std::optional<RecordLine> entry = sim.WaitFor("entry");
        ASSERT_TRUE(entry);
        EXPECT_FALSE(entry->True("accepted"));
    }
    {
        // After the install the printer reports the model given by "--model-after-install"
        // together with the new version.
        PrinterSimProcess sim(kLane,
                              {"--port-type", "Ethernet4", "--install-polls", "0", "--model-after-install", "KX-71"});
        ASSERT_NO_FATAL_FAILURE(InstallByBootFrame(sim, 9500, Image("1.20")));
        EXPECT_EQ(Status(sim, kVantaOid),
                  StatusText("MDL:KX-71;VER:1.20;MODE:NORMAL;STATUS:" + Records("80000000") + ";"));
    }
    {
        // With "--never-finish" the install never ends.
        PrinterSimProcess sim(kLane, {"--port-type", "Ethernet3", "--install-polls", "0", "--never-finish"});
        ASSERT_NO_FATAL_FAILURE(InstallByBootFrame(sim, 9101, Image("1.20")));
        // Three polls in a row still show IPL and the old version.
        for (int poll = 0; poll < 3; ++poll)
            EXPECT_EQ(Status(sim, kVantaOid),
                      StatusText("MDL:KX-70;VER:1.10;MODE:IPL;STATUS:" + Records("00000000") + ";"));
        // install-end is never recorded.
        EXPECT_TRUE(sim.Events("install-end").empty());
    }
}

} // namespace
