// The spooler over a registry of queues and the endpoint table, with
// scripted devices on the ports' sockets in the test's own folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/EndpointCodec.h"
#include "platform/devices/HostFolderDevices.h"
#include "platform/machine/Current.h"
#include "platform/machine/HostFolderSpooler.h"
#include "platform/machine/InterfaceKeys.h"
#include "platform/spooler/Spooler.h"
#include "tests/devices/ScriptedEndpoint.h"
#include "tests/registry/RegTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using devtest::Answer;
using devtest::AnswerAll;
using devtest::Bytes;
using devtest::EndpointConnection;
using devtest::Frame;
using devtest::ScriptedEndpoint;
using ::testing::HasSubstr;
namespace spooler = platform::spooler;
namespace wire = platform::devices::wire;
using spooler::DocInfo1;
using spooler::PrinterInfo2;

// Three queues as Windows keeps them; the last one names no port. The
// endpoint table leads USB001 and USB002 to sockets; USB009 leads nowhere.
constexpr std::string_view kQueues = R"([HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Corvex KX-70]
"Name"="Corvex KX-70"
"Printer Driver"="Corvex KX-70"
"Port"="USB001"
"Datatype"="RAW"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Front Office]
"Printer Driver"="Other Driver"
"Port"="USB002"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Unplugged]
"Printer Driver"="Corvex KX-70"
"Port"="USB009"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Portless]
"Printer Driver"="Corvex KX-70"
)";

// The descriptions EnumPrinters and GetPrinter must return, in registry order: name, port, driver,
// data type. Front Office has no "Name" value and takes its key's name. Only the first queue sets
// "Datatype", yet every one expects RAW. Portless expects an empty port.
const PrinterInfo2 kKx70{L"Corvex KX-70", L"USB001", L"Corvex KX-70", L"RAW"};
const PrinterInfo2 kFrontOffice{L"Front Office", L"USB002", L"Other Driver", L"RAW"};
const PrinterInfo2 kUnplugged{L"Unplugged", L"USB009", L"Corvex KX-70", L"RAW"};
const PrinterInfo2 kPortless{L"Portless", L"", L"Corvex KX-70", L"RAW"};

// The bytes do not repeat every 256: i*7 alone would, and the i/251 term shifts the run every 251
// bytes, so a chunk sent twice or out of place shows. For example, byte 1 is 7 and byte 251 is
// (1757 + 1) & 0xFF = 222.
Bytes Pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The bytes a device that takes at most `most` of each write has taken
// from a connection, in order.
Bytes Written(const std::vector<Frame>& requests, std::size_t most = SIZE_MAX)
{
    // Only the first `most` bytes of each Write payload count, because the scripted device answers
    // a Write with at most that many taken and the spooler must send the rest again. With most
    // 65536, a Write of 300000 adds 65536 bytes.
    Bytes bytes;
    for (const Frame& request : requests) {
        if (request.op == wire::Op::Write)
            bytes.insert(bytes.end(), request.payload.begin(),
                         request.payload.begin() + static_cast<std::ptrdiff_t>(std::min(most, request.payload.size())));
    }
    return bytes;
}

// Runs of consecutive Writes fold into one, so the sequence does not depend on how the spooler
// split the data: Open, StartJob, Write, Write, EndJob becomes Open, StartJob, Write, EndJob.
// Repeats of other ops are all kept.
std::vector<wire::Op> OpsOf(const std::vector<Frame>& requests)
{
    std::vector<wire::Op> ops;
    for (const Frame& request : requests) {
        if (ops.empty() || ops.back() != request.op || request.op != wire::Op::Write)
            ops.push_back(request.op);
    }
    return ops;
}

// A device that takes at most `most` bytes of each write and answers the
// job's start and end with `startStatus` and `endStatus`.
devtest::EndpointScript Port(std::uint32_t most, std::uint32_t startStatus = 0, std::uint32_t endStatus = 0)
{
    // Writes get status 0 and a count capped at `most`; StartJob and EndJob get the statuses
    // given; any other request gets EIO. Port(0) therefore takes nothing of any write.
    return AnswerAll([=](const Frame& request) {
        switch (request.op) {
        case wire::Op::Write:
            return Answer(request, 0, std::min<std::uint32_t>(static_cast<std::uint32_t>(request.payload.size()), most));
        case wire::Op::StartJob: return Answer(request, startStatus);
        case wire::Op::EndJob: return Answer(request, endStatus);
        default: return Answer(request, EIO);
        }
    });
}

// Each test runs against the kQueues registry, an endpoint table with two sockets in a scratch
// folder, and a spooler over both. The Scoped members make these current while the fixture lives.
// Members are built in declaration order, so m_folder exists before Socket() is called in the
// initializer list, and the scoped holders are undone before what they hold.
class SpoolerTest : public ::testing::Test {
protected:
    // The key "usb001" differs in case from the queue's port "USB001", and the tests still expect
    // that port to reach spool1.sock. USB009 has no entry, which the Unplugged row reads back as
    // ENOENT.
    SpoolerTest()
        : m_registry(regtest::FromReg(kQueues)),
          m_devices(platform::devices::EndpointTable({{L"usb001", Socket("spool1.sock")},
                                                      {L"USB002", Socket("spool2.sock")}}),
                    [this](const platform::devices::Guid& interfaceClass) {
                        // Interfaces are listed from m_registry when asked, through the captured
                        // this, not when the table is built.
                        return platform::machine::ListedInterfaces(m_registry, interfaceClass);
                    })
    {
    }

    // This is only a path: nothing listens there until a ScriptedEndpoint is made on it, and the
    // row for a missing socket relies on that.
    std::filesystem::path Socket(const char* name) const { return m_folder.Path() / name; }

    testsupport::ScratchFolder m_folder{"spooler"};
    platform::Registry m_registry;
    platform::machine::ScopedRegistry m_scopedRegistry{m_registry};
    platform::devices::HostFolderDevices m_devices;
    platform::machine::ScopedDeviceBackend m_scopedDevices{m_devices};
    platform::machine::HostFolderSpooler m_spooler{m_registry, m_devices};
    platform::machine::ScopedSpoolerBackend m_scopedSpooler{m_spooler};
};

TEST_F(SpoolerTest, EnumPrintersAsksForTheSizeThenFillsTheBuffer)
{
    // Windows' count: the structure, then each text in UTF-16 with its
    // terminator: "Corvex KX-70" 13 units, "USB001" 7, the driver 13, "RAW" 4.
    EXPECT_EQ(spooler::PrinterInfo2Bytes(kKx70), 136u + 2 * (13 + 7 + 13 + 4));
    // The four queues' sizes added together: EnumPrinters must ask for all of them at once.
    const std::size_t needed = spooler::PrinterInfo2Bytes(kKx70) + spooler::PrinterInfo2Bytes(kFrontOffice) +
                               spooler::PrinterInfo2Bytes(kUnplugged) + spooler::PrinterInfo2Bytes(kPortless);

    // No buffer and a buffer one byte short both fail with the full size, so the reported count is
    // exact, not a bound.
    for (std::size_t offered : {std::size_t{0}, needed - 1}) {
        auto query =
            spooler::EnumPrinters(platform::machine::CurrentSpooler(), spooler::PRINTER_ENUM_LOCAL, 2, offered);
        ASSERT_FALSE(query);
        EXPECT_EQ(query.Error().code, spooler::ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(query.Error().bytesNeeded, needed);
    }
    auto filled = spooler::EnumPrinters(platform::machine::CurrentSpooler(), spooler::PRINTER_ENUM_LOCAL, 2, needed);
    ASSERT_TRUE(filled) << filled.Error().message;
    EXPECT_EQ(*filled, (std::vector<PrinterInfo2>{kKx70, kFrontOffice, kUnplugged, kPortless}));

    // Only level 2 is served; level 1 is refused even with room enough.
    auto level1 = spooler::EnumPrinters(platform::machine::CurrentSpooler(), spooler::PRINTER_ENUM_LOCAL, 1, needed);
    ASSERT_FALSE(level1);
    EXPECT_EQ(level1.Error().code, spooler::ERROR_INVALID_LEVEL);
    // A flag other than PRINTER_ENUM_LOCAL succeeds with no queues and needs no buffer.
    EXPECT_TRUE(
        spooler::EnumPrinters(platform::machine::CurrentSpooler(), 0x4 /* connections */, 2, 0).Value().empty());
}

TEST_F(SpoolerTest, NoQueuesNeedNoBuffer)
{
    platform::Registry empty = regtest::FromReg("");
    // A second spooler over an empty registry; its scoped holder stands in for the fixture's until
    // the test ends.
    platform::machine::HostFolderSpooler noQueues(empty, m_devices);
    platform::machine::ScopedSpoolerBackend scoped(noQueues);
    auto query = spooler::EnumPrinters(platform::machine::CurrentSpooler(), spooler::PRINTER_ENUM_LOCAL, 2, 0);
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->empty());
}

TEST_F(SpoolerTest, OpenPrinterFindsAQueueIgnoringCaseAndGetPrinterDescribesIt)
{
    // The case here differs from the registry's spelling, and the queue still opens.
    auto printer = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"CORVEX kx-70");
    ASSERT_TRUE(printer) << printer.Error().message;
    const std::size_t needed = spooler::PrinterInfo2Bytes(kKx70);
    // GetPrinter keeps the sizing rule of EnumPrinters: an empty buffer fails and names the bytes
    // one queue needs.
    auto query = spooler::GetPrinter(*printer, 2, 0);
    ASSERT_FALSE(query);
    EXPECT_EQ(query.Error().code, spooler::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(query.Error().bytesNeeded, needed);
    EXPECT_EQ(spooler::GetPrinter(*printer, 2, needed).Value(), kKx70) << "the name as the registry spells it";

    // An unknown name, an empty one, and a known name with a backslash after it all fail to open.
    for (std::wstring_view name : {L"Nowhere", L"", L"Corvex KX-70\\sub"}) {
        auto missing = spooler::OpenPrinter(platform::machine::CurrentSpooler(), name);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.Error().code, spooler::ERROR_INVALID_PRINTER_NAME);
    }
}

TEST_F(SpoolerTest, AJobArrivesWholeInOrderWithItsNameAndDataType)
{
    // The device takes at most 64 KiB of each write, so the job's bytes
    // arrive in several writes.
    constexpr std::uint32_t kMost = 65536;
    // The endpoint listens on spool1.sock, which the fixture's table gives to USB001, the port of
    // Corvex KX-70.
    ScriptedEndpoint port(Socket("spool1.sock"), Port(kMost));
    // Under the 64 KiB cap, 300000 bytes need at least five Writes: four of 65536 make 262144, and
    // 37856 remain.
    const Bytes image = Pattern(300000);

    auto printer = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"Corvex KX-70");
    ASSERT_TRUE(printer);
    auto job = spooler::StartDocPrinter(*printer, 1, DocInfo1{L"firmware", L"", L"RAW"});
    ASSERT_TRUE(job) << job.Error().message;
    EXPECT_GT(*job, 0u);
    ASSERT_TRUE(spooler::StartPagePrinter(*printer));
    EXPECT_EQ(spooler::WritePrinter(*printer, image).Value(), image.size());
    ASSERT_TRUE(spooler::EndPagePrinter(*printer));
    ASSERT_TRUE(spooler::EndDocPrinter(*printer));
    ASSERT_TRUE(spooler::ClosePrinter(*printer));

    // One document means one connection: the page calls and writes above must not open more.
    const auto seen = port.WaitForConnections(1);
    ASSERT_EQ(seen.size(), 1u);
    const std::vector<Frame>& requests = seen[0];
    ASSERT_GE(requests.size(), 2u);
    // The connection opens with the port's name, for writing, before anything of the job is sent.
    EXPECT_EQ(requests[0], (Frame{wire::Op::Open, wire::kGenericWrite, 0, {'U', 'S', 'B', '0', '0', '1'}}));
    auto start = platform::devices::DecodeStartJob(requests[1]);
    ASSERT_TRUE(start) << start.Error();
    EXPECT_EQ(*start, (platform::devices::JobStart{"firmware", "RAW"}));
    // The Writes fold into one, so this holds however many writes the cap forced.
    EXPECT_EQ(OpsOf(requests), (std::vector<wire::Op>{wire::Op::Open, wire::Op::StartJob, wire::Op::Write,
                                                      wire::Op::EndJob, wire::Op::Close}));
    EXPECT_EQ(Written(requests, kMost), image) << "the device did not get the bytes whole and in order";
}

// Two documents on one handle: each StartDocPrinter and EndDocPrinter pair must get a new job id
// and a connection of its own, holding its text alone.
TEST_F(SpoolerTest, EachDocumentIsAJobOfItsOwn)
{
    // Port(UINT32_MAX) takes every write whole.
    ScriptedEndpoint port(Socket("spool2.sock"), Port(UINT32_MAX));
    auto printer = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"Front Office");
    ASSERT_TRUE(printer);
    std::vector<DWORD> ids;
    for (std::string_view text : {"first", "second"}) {
        // No data type: the queue's own (RAW).
        ids.push_back(spooler::StartDocPrinter(*printer, 1, DocInfo1{L"doc", L"", L""}).Value());
        EXPECT_EQ(spooler::WritePrinter(*printer, Bytes(text.begin(), text.end())).Value(), text.size());
        ASSERT_TRUE(spooler::EndDocPrinter(*printer));
    }
    EXPECT_NE(ids[0], ids[1]);
    const auto seen = port.WaitForConnections(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(Written(seen[0]), (Bytes{'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(Written(seen[1]), (Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
}

TEST_F(SpoolerTest, StartDocPrinterFailsWhenTheJobCannotStart)
{
    // Only spool2.sock has a device, and it refuses every StartJob with EIO; Corvex KX-70's
    // spool1.sock has none in this test.
    ScriptedEndpoint refusing(Socket("spool2.sock"), Port(UINT32_MAX, EIO));
    struct Row {
        const char* what;
        std::wstring queue;
        DWORD level;
        DocInfo1 doc;
        DWORD code;
        const char* message;
    };
    // Each row fails StartDocPrinter in its own way. The last three rows are checked before any
    // port is reached, since the refusing device must see only the one connection of the row
    // before them.
    const Row rows[] = {
        {"a port with no endpoint", L"Unplugged", 1, {L"firmware", L"", L"RAW"}, spooler::ERROR_NOT_READY,
         "port USB009: CreateFile: ENOENT"},
        {"a queue without a port", L"Portless", 1, {L"firmware", L"", L"RAW"}, spooler::ERROR_NOT_READY,
         "the queue names no port"},
        {"no socket at the port's endpoint", L"Corvex KX-70", 1, {L"firmware", L"", L"RAW"}, spooler::ERROR_NOT_READY,
         "port USB001: CreateFile: ENOENT"},
        {"a device that refuses the job", L"Front Office", 1, {L"firmware", L"", L"RAW"}, spooler::ERROR_NOT_READY,
         "port USB002: StartDocPrinter: EIO"},
        {"another data type", L"Front Office", 1, {L"firmware", L"", L"TEXT"}, spooler::ERROR_INVALID_DATATYPE,
         "data type \"TEXT\""},
        {"an output file", L"Front Office", 1, {L"firmware", L"/tmp/out.prn", L"RAW"}, spooler::ERROR_NOT_SUPPORTED,
         "printing to a file"},
        {"level 2", L"Front Office", 2, {L"firmware", L"", L"RAW"}, spooler::ERROR_INVALID_LEVEL, "level 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto printer = spooler::OpenPrinter(platform::machine::CurrentSpooler(), row.queue);
        ASSERT_TRUE(printer) << "the queue opens whatever its port does";
        auto job = spooler::StartDocPrinter(*printer, row.level, row.doc);
        ASSERT_FALSE(job);
        EXPECT_EQ(job.Error().code, row.code);
        EXPECT_THAT(job.Error().message, HasSubstr(row.message));
        // Nothing was started, so there is nothing to write to.
        auto write = spooler::WritePrinter(*printer, Bytes{1, 2, 3});
        ASSERT_FALSE(write);
        EXPECT_EQ(write.Error().code, spooler::ERROR_SPL_NO_STARTDOC);
    }
    // The refusing device saw one job start, refused; the checks before
    // reaching a port sent nothing.
    const auto seen = refusing.WaitForConnections(1);
    ASSERT_EQ(seen.size(), 1u);
    // The refused job still closes its connection, with no Write and no EndJob.
    EXPECT_EQ(OpsOf(seen[0]), (std::vector<wire::Op>{wire::Op::Open, wire::Op::StartJob, wire::Op::Close}));
}

TEST_F(SpoolerTest, AJobTheDeviceDoesNotTakeWholeIsNotEndedAsWhole)
{
    struct Row {
        const char* what;
        devtest::EndpointScript script;
        bool writeFails;
        const char* message;
    };
    // Port(0) takes nothing, so WritePrinter fails. Port(UINT32_MAX, 0, EIO) takes the five bytes
    // but answers EndJob with EIO. Either way EndDocPrinter reports ERROR_WRITE_FAULT.
    const Row rows[] = {
        {"a device that takes nothing", Port(0), true, "the device took none of 5 bytes"},
        {"a device that fails the end", Port(UINT32_MAX, 0, EIO), false, "EndDocPrinter: EIO"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row has its own device on spool1.sock, destroyed at the end of the row before the
        // next one is made.
        ScriptedEndpoint port(Socket("spool1.sock"), row.script);
        auto printer = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"Corvex KX-70");
        ASSERT_TRUE(spooler::StartDocPrinter(*printer, 1, DocInfo1{L"firmware", L"", L"RAW"}));
        auto write = spooler::WritePrinter(*printer, Bytes(5, 0xAB));
        EXPECT_EQ(static_cast<bool>(write), !row.writeFails);
        auto ended = spooler::EndDocPrinter(*printer);
        ASSERT_FALSE(ended);
        EXPECT_EQ(ended.Error().code, spooler::ERROR_WRITE_FAULT);
        // The message to check is the write's when the write failed, otherwise the end's.
        EXPECT_THAT((write ? ended : spooler::SpoolerResult<void>(write.Error())).Error().message,
                    HasSubstr(row.message));
        const auto seen = port.WaitForConnections(1);
        ASSERT_EQ(seen.size(), 1u);
        // A broken job ends without EndJob: the device must not take it as whole.
        const auto ops = OpsOf(seen[0]);
        // Only the row whose write went through sends EndJob, and the device fails it.
        EXPECT_EQ(std::count(ops.begin(), ops.end(), wire::Op::EndJob), row.writeFails ? 0 : 1);
    }
}

// A second StartDocPrinter with a document open is refused; closing the handle with that document
// open cuts the document off.
TEST_F(SpoolerTest, ClosingMidJobCutsTheJobOffAndAClosedHandleIsRefused)
{
    ScriptedEndpoint port(Socket("spool1.sock"), Port(UINT32_MAX));
    auto printer = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"Corvex KX-70");
    ASSERT_TRUE(spooler::StartDocPrinter(*printer, 1, DocInfo1{L"firmware", L"", L"RAW"}));
    auto again = spooler::StartDocPrinter(*printer, 1, DocInfo1{L"firmware", L"", L"RAW"});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.Error().code, spooler::ERROR_INVALID_PRINTER_STATE);
    ASSERT_TRUE(spooler::WritePrinter(*printer, Bytes{1, 2, 3}));
    ASSERT_TRUE(spooler::ClosePrinter(*printer));

    const auto seen = port.WaitForConnections(1);
    ASSERT_EQ(seen.size(), 1u);
    // Close follows the Write with no EndJob between, so the device has no cause to take the job
    // as whole.
    EXPECT_EQ(OpsOf(seen[0]), (std::vector<wire::Op>{wire::Op::Open, wire::Op::StartJob, wire::Op::Write,
                                                     wire::Op::Close}));

    // After ClosePrinter, every call refuses the handle, including a second close.
    EXPECT_EQ(spooler::ClosePrinter(*printer).Error().code, spooler::ERROR_INVALID_HANDLE);
    EXPECT_EQ(spooler::StartPagePrinter(*printer).Error().code, spooler::ERROR_INVALID_HANDLE);
    EXPECT_EQ(spooler::GetPrinter(*printer, 2, 4096).Error().code, spooler::ERROR_INVALID_HANDLE);
    // Pages need a document as much as writes do.
    auto other = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"Front Office");
    EXPECT_EQ(spooler::StartPagePrinter(*other).Error().code, spooler::ERROR_SPL_NO_STARTDOC);
    EXPECT_EQ(spooler::EndDocPrinter(*other).Error().code, spooler::ERROR_SPL_NO_STARTDOC);
}

} // namespace
