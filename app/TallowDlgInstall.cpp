// The main dialog's buttons: Next on the first page, Install on the second,
// Back, and leaving.

#include "app/TallowDlg.h"

#include <iostream>
#include <optional>
#include <string>

#include "app/DialogIds.h"
#include "app/OutcomeIcon.h"
#include "update/InstallerExitCode.h"
#include "app/SendResult.h"
#include "app/SendStatusDlg.h"
#include "update/PrinterLock.h"
#include "platform/resources/Resources.h"
#include "platform/text/Format.h"
#include "platform/ui/IPAddressCtrl.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WaitCursor.h"
#include "ports/PortType.h"
#include "resources/ResourceIds.h"
#include "update/StatusReply.h"
#include "update/UpdateOutcome.h"
#include "update/Updater.h"

namespace {

// The send-status dialog's result as an ending of the update attempt.
UpdateOutcome OutcomeOfSendResult(int sent)
{
    switch (sent) {
    case SEND_RESULT_INSTALLED:
        return UpdateOutcome::Installed;
    case SEND_RESULT_SEND_FAILED:
        return UpdateOutcome::SendFailed;
    case SEND_RESULT_TIMED_OUT:
        return UpdateOutcome::TimedOut;
    case SEND_RESULT_ABORTED:
        // The user has confirmed leaving in the send-status dialog already.
        return UpdateOutcome::Cancelled;
    default:
        return UpdateOutcome::InstallFailed;
    }
}

int RunSendStatusDialog(BOOL bIplMode, CUpdater& updater)
{
    CSendStatusDlg dialog(bIplMode, updater);
    return dialog.DoModal();
}

} // namespace

void CTallowDlg::OnOkButton()
{
    if (m_updater.Port())
        OnInstall();
    else
        OnNext();
}

void CTallowDlg::OnNext()
{
    std::unique_ptr<CPort> port;
    if (IsUsbFamily(m_nPortType)) {
        port = m_portFactory(m_nPortType, 0);
    } else {
        DWORD hostAddress = 0;
        if (const CIPAddressCtrl* address = GetDlgItem<CIPAddressCtrl>(IDC_ADDRESS))
            address->GetAddress(hostAddress);
        // A blank field reads 0.0.0.0. Windows refuses to connect there, so
        // the printer is simply not found; Linux would deliver the query to
        // this machine instead. Build no port, and the driver answers as
        // for a printer that is not there.
        if (hostAddress != 0)
            port = m_portFactory(m_nPortType, hostAddress);
        m_dwCheckedAddress = hostAddress;
    }

    CWaitCursor wait;
    CUpdater& updater = m_updater;
    updater.ForgetPrinterModel();
    const CHECK_RESULT result = updater.CheckPrinter(std::move(port));
    if (result == CHECK_OK) {
        SetPage(PAGE_SECOND);
        return;
    }
    // Nothing is said when the text is missing: the user simply stays on
    // the first page.
    const UpdateOutcome outcome = OutcomeOfPrinterCheck(result, updater.PrinterVersion());
    if (std::optional<std::wstring> text =
            OutcomeMessage(outcome, m_nPortType, updater.PrinterModel(), updater.PrinterVersion()))
        AfxMessageBox(*text, MB_OK | IconOf(RowOf(outcome).notice));
    // The refused port (still ours) is released when `port` goes.
}

void CTallowDlg::OnInstall()
{
    CWaitCursor wait;
    CUpdater& updater = m_updater;
    const CHECK_RESULT readiness = updater.CheckReady();
    if (const UpdateOutcome outcome = OutcomeOfReadyCheck(readiness); outcome != UpdateOutcome::Ok) {
        // Not ready: the user switches the printer over and presses Install
        // again; any other answer ends the attempt.
        Conclude(outcome);
        return;
    }

    // No other program of ours, whoever runs it, may update this printer
    // while we send: two images interleaved on one printer can each end
    // in a reported success. Held until the send-status dialog ends.
    std::optional<platform::NamedMutex> printerLock;
    platform::SystemResult<platform::NamedMutex> lock =
        m_lockPrinter ? m_lockPrinter(m_nPortType, m_dwCheckedAddress) : LockPrinter(m_nPortType, m_dwCheckedAddress);
    if (lock && lock->AlreadyExists()) {
        // The window has no message of its own for this; nothing was sent,
        // so it ends as a send that failed.
        std::cerr << "tallow: another update is running on "
                  << PrinterDescription(m_nPortType, m_dwCheckedAddress) << '\n';
        Conclude(UpdateOutcome::SendFailed);
        return;
    }
    if (lock)
        printerLock.emplace(std::move(*lock));
    else
        // The lock guards against a second program; without it the window
        // still does what it always did rather than refuse the user.
        std::cerr << "tallow: the printer cannot be locked, going on: " << lock.Error().Message() << '\n';

    const BOOL bIplMode = readiness == CHECK_IPL_MODE ? TRUE : FALSE;
    const int sent = m_runSendStatus ? m_runSendStatus(bIplMode) : RunSendStatusDialog(bIplMode, m_updater);
    Conclude(OutcomeOfSendResult(sent));
}

void CTallowDlg::Conclude(UpdateOutcome outcome)
{
    const UpdateOutcomeRow& row = RowOf(outcome);
    if (const unsigned message = MessageIdOf(outcome, m_nPortType))
        AfxMessageBox(message, MB_OK | IconOf(row.notice));
    if (row.installerExitCode)
        EndDialog(*row.installerExitCode);
}

void CTallowDlg::OnBack()
{
    SetPage(PAGE_FIRST);
}

void CTallowDlg::OnCancel()
{
    if (!m_updater.Port()) {
        EndDialog(TallowExitCode::CANCELLED);
        return;
    }
    if (AfxMessageBox(ids::IDS_CONFIRM_EXIT, MB_YESNO | MB_DEFBUTTON2) == IDYES)
        EndDialog(TallowExitCode::CANCELLED);
}
