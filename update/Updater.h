#pragma once
// The update driver: owns the target model, the firmware image and the port
// of the accepted printer, and decides from the printer's status replies
// whether the update may start, whether the printer is ready to receive the
// image and whether the installation has succeeded. It shows nothing; the
// callers turn its results into messages.
//
// Each check asks the port for its status exactly once and never waits or
// retries: waiting and repetition belong to the caller.

#include "ports/Port.h"
#include "ports/StatusFormat.h"
#include "update/StatusReply.h"
#include "update/TargetModel.h"

#include <memory>
#include <optional>
#include <string>

class CPufImage;

enum CHECK_RESULT : int {
    CHECK_OK = 0,
    CHECK_UNREADABLE = 1,  // not set up, no pair in the reply, or a needed key or value missing
    CHECK_NO_REPLY = 2,    // the port's QueryStatus failed
    CHECK_WRONG_MODEL = 3, // MDL missing (CheckPrinter) or not a target name
    CHECK_VERSION = 4,     // the version rules the update out, or differs from the image's
    CHECK_NOT_READY = 5,   // the status code says the printer cannot receive firmware now
    CHECK_IPL_MODE = 6,    // MODE is "IPL"
};

class CUpdater;

// CheckReady's rule applied to a reply already read and parsed: a status
// code in `statusFormat` with the ready bit, or IPL mode, lets the transfer
// start. For a caller that has the reply from another check (LastReply) and
// must not ask the printer once more.
CHECK_RESULT JudgeReadiness(CStatusReply& reply, int statusFormat);

// CheckPrinter's version rule: the target's firmware goes to a printer of
// an older `printerVersion` (hundredths), or of the same one while it is in
// IPL mode; never to one whose version is unreadable (negative).
bool FirmwareIsNewer(const CTargetModel& target, int printerVersion, bool iplMode);

class CUpdater {
public:
    // One per process: the application object, or tallowctl's main, owns it
    // and hands a reference to whoever needs it. Tests construct their own.
    CUpdater();
    virtual ~CUpdater();
    CUpdater(const CUpdater&) = delete;
    CUpdater& operator=(const CUpdater&) = delete;

    // Takes over both when the image header carries the target's model code
    // and version; refuses, leaving both with the caller untouched, when the
    // driver already holds anything, when either is null or when the header
    // is unreadable or differs. (Rvalue references: the call may take them.)
    bool SetImage(std::unique_ptr<CTargetModel>&& target, std::unique_ptr<CPufImage>&& image);

    // Is the printer behind `port` the target model with an older version
    // (or the same one while in IPL mode)? On CHECK_OK the driver takes the
    // port, releasing any earlier one, and keeps the port's status format;
    // on every other result `port` stays with the caller.
    CHECK_RESULT CheckPrinter(std::unique_ptr<CPort>&& port);

    // Is the accepted printer ready to receive the image? CHECK_OK or
    // CHECK_IPL_MODE both let the transfer start.
    CHECK_RESULT CheckReady();

    // Does the accepted printer report the target model at the image's
    // version? Changes nothing the checks read; only LastReply follows it.
    CHECK_RESULT CheckInstalled();

    // Back to the set-up state when the user returns to choosing a printer:
    // releases the accepted port and forgets its model, version and last
    // reply. The status format stays as it was.
    void ReleasePrinter();

    // A reply without MDL leaves the model name as it was: a caller about
    // to check another printer starts from none, so that no message names
    // the printer of an earlier attempt.
    void ForgetPrinterModel() { m_strPrinterModel.clear(); }

    // What the driver holds, for the callers that show it or send through
    // it; null until SetImage, or until a CheckPrinter accepted a printer.
    const CTargetModel* Target() const { return m_pTarget.get(); }
    const CPufImage* Image() const { return m_pImage.get(); }
    CPort* Port() const { return m_pPort.get(); }
    int StatusFormat() const { return m_nStatusFormat; }
    // MDL and VER (hundredths) of the last CheckPrinter that read them.
    const std::wstring& PrinterModel() const { return m_strPrinterModel; }
    int PrinterVersion() const { return m_nPrinterVersion; }
    // The reply the last check that asked the printer judged: what the
    // printer last said about itself (MDL, VER, MODE, STATUS), for a caller
    // that reports it. Empty when that query failed or its text held no
    // item, and before any check asked.
    const std::optional<CStatusReply>& LastReply() const { return m_lastReply; }

private:
    // Tests that need a driver in a state no printer led it to (a port
    // accepted without a status exchange) reach the members through this.
    friend struct CUpdaterTestAccess;

    // One status query, parsed into m_lastReply; the result that ends the
    // check, or CHECK_OK when the reply holds at least one pair.
    CHECK_RESULT QueryReply(CPort& port);

    std::unique_ptr<CTargetModel> m_pTarget;
    std::unique_ptr<CPufImage> m_pImage;
    std::unique_ptr<CPort> m_pPort;
    int m_nStatusFormat = STATUS_FORMAT_NONE;
    std::wstring m_strPrinterModel;
    int m_nPrinterVersion = 0;
    std::optional<CStatusReply> m_lastReply;
};
