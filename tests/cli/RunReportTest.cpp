// tallowctl's result object: what the writer writes, the reader takes back
// whole and the writer writes again byte for byte (a fleet passes its
// printers' objects on that way); anything else is no report.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/RunReport.h"

namespace {

RunReport ReportedRefused()
{
    RunReport report;
    report.outcome = "bad_arguments";
    report.exitCode = 3;
    report.error = "unknown option --v\xE9rbose"; // the user's bytes, not UTF-8
    return report;
}

RunReport ReportedBusy()
{
    RunReport report;
    // An absent address is written as null, not left out. The reader refuses a command's report
    // that lacks port_type and address.
    report.target = RunTarget{Command::Install, "USB", std::nullopt};
    report.outcome = "printer_busy";
    report.exitCode = 4;
    return report;
}

RunReport ReportedStatus()
{
    RunReport report;
    report.target = RunTarget{Command::Status, "Ethernet1", "10.0.0.7"};
    report.outcome = "ok";
    report.exitCode = 0;
    report.facts = StatusFacts{L"MDL:K\"X\\70;\x1b[2J\nNAME:Caf\u00e9 \u30d7\U0001F5A8;"};
    return report;
}

RunReport ReportedCheck()
{
    RunReport report;
    report.target = RunTarget{Command::Check, "Ethernet2", "10.0.0.8"};
    report.outcome = "printer_not_found";
    report.exitCode = 4;
    // Unset facts are written as null, not dropped: ready, the model and the version. Only the
    // firmware version is given.
    CheckFacts facts;
    facts.printerCheck = "CHECK_NO_REPLY";
    facts.firmwareVersion = L"1.20";
    report.facts = facts;
    report.systemError = "connect: ECONNREFUSED (Connection refused)";
    return report;
}

RunReport ReportedInstall()
{
    RunReport report;
    report.target = RunTarget{Command::Install, "Ethernet4", "10.0.0.9"};
    report.outcome = "cancelled";
    report.exitCode = 1;
    InstallFacts facts;
    facts.printerCheck = "CHECK_OK";
    facts.readyCheck = "CHECK_OK";
    facts.before = RunIdentity{L"KX-70", L"1.10"};
    facts.after = RunIdentity{L"KX-70", std::nullopt};
    facts.cancelled = "after_sending";
    facts.bytesSent = 4096;
    facts.bytesTotal = 524288;
    facts.polls = 2;
    facts.maxPolls = 36;
    // This is beyond 4294967295, so elapsed_ms must come back whole past 32 bits.
    facts.elapsedMs = 12345678901;
    report.facts = facts;
    // The stall is written last, as an object of step, wait, peer and seconds.
    report.stall = RunStall{"sending the firmware", "send", "10.0.0.9:9100", 60};
    return report;
}

TEST(RunReport, WhatIsWrittenIsReadBackWhole)
{
    const struct {
        const char* name;
        RunReport report;
        const char* json;
    } rows[] = {
        {"a refused command line", ReportedRefused(),
         R"({"outcome":"bad_arguments","exit_code":3,"error":"unknown option --v\u00e9rbose"})"},
        {"a busy printer", ReportedBusy(),
         R"({"command":"install","outcome":"printer_busy","exit_code":4,"port_type":"USB","address":null})"},
        {"a status with the printer's own text", ReportedStatus(),
         R"({"command":"status","outcome":"ok","exit_code":0,"port_type":"Ethernet1","address":"10.0.0.7",)"
         R"("status":"MDL:K\"X\\70;\u001b[2J\nNAME:Caf\u00e9 \u30d7\ud83d\udda8;"})"},
        {"a check that found no printer", ReportedCheck(),
         R"({"command":"check","outcome":"printer_not_found","exit_code":4,"port_type":"Ethernet2",)"
         R"("address":"10.0.0.8","checks":{"printer":"CHECK_NO_REPLY","ready":null},)"
         R"("printer":{"model":null,"version":null},"firmware":{"version":"1.20"},)"
         R"j("system_error":"connect: ECONNREFUSED (Connection refused)"})j"},
        {"an install stopped after sending, stalled", ReportedInstall(),
         R"({"command":"install","outcome":"cancelled","exit_code":1,"port_type":"Ethernet4","address":"10.0.0.9",)"
         R"("checks":{"printer":"CHECK_OK","ready":"CHECK_OK","last_poll":null},)"
         R"("before":{"model":"KX-70","version":"1.10"},"after":{"model":"KX-70","version":null},)"
         R"("cancelled":"after_sending","bytes_sent":4096,"bytes_total":524288,"polls":2,"max_polls":36,)"
         R"("elapsed_ms":12345678901,"stall":{"step":"sending the firmware","wait":"send",)"
         R"("peer":"10.0.0.9:9100","seconds":60}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The written text must equal the row byte for byte, and rewriting what was read must give
        // it again, so nothing is lost or reordered.
        EXPECT_EQ(WriteRunReport(row.report), row.json);
        const std::optional<RunReport> read = ReadRunReport(row.json);
        ASSERT_TRUE(read);
        EXPECT_EQ(WriteRunReport(*read), row.json);
    }
}

// outcome and exit_code must be top-level members of the right JSON types, and 256 is refused
// while 0 to 4 pass. An unknown member or command is refused, not skipped. An install's facts must
// be complete, not only its checks.
TEST(RunReport, AnythingButAWholeReportIsNone)
{
    const struct {
        const char* name;
        const char* json;
    } rows[] = {
        {"nothing", ""},
        {"not JSON", "installed"},
        {"cut off", R"({"outcome":"ins)"},
        {"an array", R"(["outcome","installed"])"},
        {"no exit code", R"({"outcome":"installed"})"},
        {"an outcome only inside another member", R"({"before":{"outcome":"installed"}})"},
        {"a number as text", R"({"outcome":"ok","exit_code":"0"})"},
        {"an exit code no process has", R"({"outcome":"ok","exit_code":256})"},
        {"a member it does not know", R"({"outcome":"ok","exit_code":0,"verdict":"fine"})"},
        {"an unknown command", R"({"command":"flash","outcome":"ok","exit_code":0,"port_type":"USB","address":null})"},
        {"a command without its printer", R"({"command":"status","outcome":"ok","exit_code":0})"},
        {"an install's facts cut short",
         R"({"command":"install","outcome":"ok","exit_code":0,"port_type":"USB","address":null,)"
         R"("checks":{"printer":null,"ready":null,"last_poll":null}})"},
        {"a name beyond one byte a character", R"({"outcome":"ok","exit_code":0,"error":"\u30d7"})"},
        {"a stray surrogate", R"({"outcome":"ok","exit_code":0,"error":"\ud83d"})"},
    };
    // Each row must give no report at all, however much of it was well formed.
    for (const auto& row : rows)
        EXPECT_FALSE(ReadRunReport(row.json)) << row.name;
}

} // namespace
