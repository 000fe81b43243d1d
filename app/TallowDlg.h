#pragma once
// The installer's main window: one modal dialog with two pages.
//
// On the first page the user names the printer (a registered device or a
// typed address for the network family; nothing for the USB family) and
// presses Next, which asks the printer for its status through the update
// driver. On the second page Install checks that the printer is ready and
// runs the send-status dialog. The dialog's result is the process exit code
// (TallowExitCode::EXITCODE).
//
// The pages live in the update driver: the dialog is on its second page
// exactly when the driver it was given holds an accepted port.
//
// Files: TallowDlg.cpp (start-up, port list, pages, About item),
// TallowDlgInstall.cpp (the buttons), TallowDlgToolTip.cpp (the port list's
// tooltip).

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "app/AlphaBitmap.h"
#include "image/PufImage.h"
#include "platform/core/SystemError.h"
#include "platform/sync/NamedMutex.h"
#include "platform/ui/Dialog.h"
#include "ports/PortFactory.h"
#include "ports/PortInfo.h"
#include "update/UpdateOutcome.h"

class CComboBox;
class CTargetModel;
class CUpdater;

class CTallowDlg : public CDialog {
public:
    enum PAGE : int {
        PAGE_FIRST = 0,  // choose the printer; OK is Next
        PAGE_SECOND = 1, // the accepted printer; OK is Install
    };

    // Builds the port for one Next: CreatePortForInstall in the program.
    using PortFactory = std::function<std::unique_ptr<CPort>(int portType, DWORD hostAddress)>;
    // Runs the send-status dialog and returns its SEND_RESULT.
    using SendStatusRunner = std::function<int(BOOL bIplMode)>;
    // Takes the machine-wide lock of the printer a port of this type and
    // address reaches: LockPrinter in the program.
    using PrinterLocker = std::function<platform::SystemResult<platform::NamedMutex>(int portType, DWORD hostAddress)>;

    // `updater` is the program's one update driver, owned by the
    // application object; it outlives the dialog.
    explicit CTallowDlg(CUpdater& updater);
    ~CTallowDlg() override;

    // Seams for in-process tests; the program keeps the defaults.
    void SetPortFactory(PortFactory factory) { m_portFactory = std::move(factory); }
    void SetSendStatusRunner(SendStatusRunner runner) { m_runSendStatus = std::move(runner); }
    void SetPrinterLocker(PrinterLocker locker) { m_lockPrinter = std::move(locker); }

    // The hand-off from start-up, set between construction and DoModal.
    BOOL m_bSocketsReady = FALSE;
    BOOL m_bPortGiven = FALSE;  // the command line named the printer
    DWORD m_dwGivenAddress = 0; // -i, host byte order; 0 when none or invalid
    std::wstring m_strGivenUsb; // -u
    // The firmware image being loaded meanwhile (LoadFirmwareImage on a
    // thread of its own), taken at the step that needs it; without it that
    // step loads the image itself.
    std::future<std::unique_ptr<CPufImage>> m_pendingImage;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnSysCommand(UINT id, LPARAM param) override;
    BOOL OnToolTipNeedText(TOOLTIPTEXT& info) override;

    void SetPage(PAGE page);
    void OnPortSelChange();

    void OnOkButton();
    void OnNext();
    void OnInstall();
    void OnBack();
    // Tells the user how the attempt ended and ends the dialog when the
    // outcome ends the program.
    void Conclude(UpdateOutcome outcome);

private:
    // Why start-up cannot go on: thrown by the steps below, turned into the
    // message and the dialog's result by OnInitDialog's handler.
    enum TallowError {
        BAD_COMMAND_PORT = 0,
        SOCKETS_FAILED = 1,
        FATAL_ERROR = 2,
        IMAGE_NOT_LOADED = 3,
        IMAGE_MISMATCH = 4,
    };

    // OnInitDialog's steps, in their order.
    void AddAboutItem();
    void ShowLogo();
    void SetUpDriver();
    void OfferPorts(CComboBox& combo);
    void FillPortList(CComboBox& combo, const CTargetModel& target);
    void AddLastEntry(CComboBox& combo);
    void WidenDropDown(CComboBox& combo);
    // Shows the error's message; the dialog's result for it.
    int ReportStartupError(TallowError error);

    CUpdater& m_updater;
    CIcon m_hIcon;
    CAlphaBitmap m_bmpLogo;
    int m_nPortType = 0;
    // The address Next built the port for (host byte order; 0 for USB):
    // the printer Install locks.
    DWORD m_dwCheckedAddress = 0;
    // The devices the port list may show; the list's item data point into
    // it, so it lives as long as the dialog.
    CPortInfoList m_portInfoList;

    PortFactory m_portFactory;
    SendStatusRunner m_runSendStatus;
    PrinterLocker m_lockPrinter;
};
