// The main dialog's start-up, its port list and its two pages.

#include "app/TallowDlg.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/AboutDlg.h"
#include "app/DialogFont.h"
#include "app/DialogIds.h"
#include "app/OutcomeIcon.h"
#include "update/InstallerExitCode.h"
#include "app/ProgramPictures.h"
#include "devicelist/DeviceInfoLocator.h"
#include "devicelist/DeviceList.h"
#include "devicelist/Utf8TextFile.h"
#include "platform/resources/Resources.h"
#include "platform/text/Format.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/HandlerGuard.h"
#include "platform/ui/IPAddressCtrl.h"
#include "platform/ui/ImageResources.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Static.h"
#include "ports/PortType.h"
#include "resources/ResourceIds.h"
#include "update/StatusReply.h"
#include "update/TargetModel.h"
#include "update/Updater.h"
#include "update/UpdaterSetup.h"

namespace {

// The version line: the printer's version, then the one this installer carries.
constexpr wchar_t kVersionLineFormat[] = L"From %s  To %s";
// Shown as the printer's version on the first page, where no printer has been checked yet.
constexpr wchar_t kNoPrinterVersion[] = L"-.--";
constexpr wchar_t kAboutLineFormat[] = L"%s  Version %s";
// A registered device in the port list: nickname and model name. The
// trailing blank is part of the text.
constexpr wchar_t kDeviceEntryFormat[] = L"%s [ %s ] ";

// Without a nickname the entry is the model name and a blank, e.g. model "X" gives "X "; with
// nickname "Desk" it gives "Desk [ X ] ".
std::wstring DeviceEntryText(const CPortInfo& info)
{
    if (info.m_strNickName.empty())
        return info.m_strModelName + L' ';
    return platform::Format(kDeviceEntryFormat, {info.m_strNickName, info.m_strModelName});
}

} // namespace

// The port factory defaults to CreatePortForInstall until a test seam replaces it; OK, a port
// selection change and Back are routed to their handlers here.
CTallowDlg::CTallowDlg(CUpdater& updater)
    : CDialog(IDD_TALLOW_DIALOG), m_updater(updater), m_portFactory(CreatePortForInstall)
{
    m_hIcon = platform::ui::LoadIconResource(ids::IDR_MAINFRAME);
    MapCommand(BN_CLICKED, IDOK, &CTallowDlg::OnOkButton);
    MapCommand(CBN_SELCHANGE, IDC_PORT_COMBO, &CTallowDlg::OnPortSelChange);
    MapCommand(BN_CLICKED, IDC_BACK, &CTallowDlg::OnBack);
}

CTallowDlg::~CTallowDlg() = default;

// Both paths return FALSE: on success SetPage has already placed the focus on OK, and on failure
// the dialog is ended with the error's result before it is shown.
BOOL CTallowDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    AddAboutItem();
    SetIcon(m_hIcon, TRUE);
    EnableToolTips(TRUE);
    ApplyDialogFont(this, GetDialogFont());

    // From here on a failed step throws; the handler below says why and
    // ends the dialog before it is ever shown.
    int result = TallowExitCode::STARTUP_FAILED;
    try {
        ShowLogo();
        SetUpDriver();
        CComboBox* combo = GetDlgItem<CComboBox>(IDC_PORT_COMBO);
        if (combo == nullptr)
            throw FATAL_ERROR;
        OfferPorts(*combo);
        AddLastEntry(*combo);
        WidenDropDown(*combo);
        combo->SetCurSel(0);
        SetPage(PAGE_FIRST);
        return FALSE;
    } catch (const std::bad_alloc&) {
        platform::ui::ReportException(std::current_exception());
    } catch (TallowError error) {
        result = ReportStartupError(error);
    }
    EndDialog(result);
    return FALSE;
}

void CTallowDlg::AddAboutItem()
{
    CMenu* systemMenu = GetSystemMenu(FALSE);
    if (systemMenu == nullptr)
        return;
    // The About item is added only when its text loads and is not empty; otherwise the system menu
    // is left untouched.
    const std::optional<std::wstring> about = platform::LoadString(ids::IDS_ABOUTBOX);
    if (about && !about->empty()) {
        systemMenu->AppendMenu(MF_SEPARATOR);
        systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, *about);
    }
}

void CTallowDlg::SetUpDriver()
{
    // Taking the future's value leaves it invalid, so only the first set-up uses the image loaded
    // in the background; a later call loads the image itself.
    const UpdaterSetup setup =
        m_pendingImage.valid() ? SetUpUpdater(m_updater, m_pendingImage.get()) : SetUpUpdater(m_updater);
    switch (setup) {
    case UpdaterSetup::Ready:
        break;
    case UpdaterSetup::ConfigurationMissing:
        throw FATAL_ERROR;
    case UpdaterSetup::ImageNotLoaded:
        throw IMAGE_NOT_LOADED;
    case UpdaterSetup::ImageMismatch:
        throw IMAGE_MISMATCH;
    }
    // Read only after the driver is set up, since the port family comes from the product the
    // driver now knows.
    m_nPortType = GetProductPortType();
    SetDlgItemText(IDC_PORT_FAMILY, IsUsbFamily(m_nPortType) ? L"USB" : L"Ethernet");
}

void CTallowDlg::OfferPorts(CComboBox& combo)
{
    // The USB family fills no device entries, so the combo holds at most the last entry that
    // AddLastEntry adds.
    if (IsUsbFamily(m_nPortType)) {
        // The USB option names no particular printer; an address option is
        // for the other family.
        if (m_bPortGiven && m_strGivenUsb.empty())
            throw BAD_COMMAND_PORT;
        if (CWnd* address = GetDlgItem(IDC_ADDRESS))
            address->ShowWindow(SW_HIDE);
        return;
    }
    // Only the network family needs sockets; the given-address check follows because 0 marks an -i
    // value that was missing or invalid.
    if (!m_bSocketsReady)
        throw SOCKETS_FAILED;
    if (m_bPortGiven && m_dwGivenAddress == 0)
        throw BAD_COMMAND_PORT;
    FillPortList(combo, *m_updater.Target());
}

void CTallowDlg::AddLastEntry(CComboBox& combo)
{
    // With a printer named on the command line, that printer is the only choice, so no "Automatic
    // Detection" or "User Input" entry is offered.
    if (m_bPortGiven)
        return;
    const unsigned lastEntry = IsUsbFamily(m_nPortType) ? ids::IDS_AUTOMATIC_DETECTION : ids::IDS_USER_INPUT;
    const std::optional<std::wstring> text = platform::LoadString(lastEntry);
    if (!text)
        throw FATAL_ERROR;
    // Inserted, not added: it stays last whatever the sorting.
    const int index = combo.InsertString(combo.GetCount(), *text);
    // Item data 0 is what OnPortSelChange reads as "no registered device", which leaves the
    // address field open for typing.
    combo.SetItemData(index, 0);
}

void CTallowDlg::WidenDropDown(CComboBox& combo)
{
    // As wide as the widest entry, never narrower than it was.
    int width = combo.GetDroppedWidth();
    for (int i = 0; i < combo.GetCount(); ++i) {
        std::wstring text;
        combo.GetLBText(i, text);
        width = std::max(width, combo.GetTextExtent(text).cx);
    }
    // The width is clamped at 0 before the cast, so a negative value cannot become a huge unsigned
    // width.
    combo.SetDroppedWidth(static_cast<UINT>(std::max(width, 0)));
}

int CTallowDlg::ReportStartupError(TallowError error)
{
    // FATAL_ERROR keeps this default and is reported as a missing configuration.
    UpdateOutcome outcome = UpdateOutcome::ConfigurationMissing;
    switch (error) {
    case BAD_COMMAND_PORT:
        outcome = UpdateOutcome::BadArguments;
        break;
    case SOCKETS_FAILED:
        outcome = UpdateOutcome::SocketsUnavailable;
        break;
    case IMAGE_NOT_LOADED:
    case IMAGE_MISMATCH:
        outcome = UpdateOutcome::ImageUnusable;
        break;
    case FATAL_ERROR:
        break;
    }
    const UpdateOutcomeRow& row = RowOf(outcome);
    AfxMessageBox(MessageIdOf(outcome, m_nPortType), MB_OK | IconOf(row.notice));
    // The dialog's result is the installer exit code from the outcome's row, and OnInitDialog
    // passes it to EndDialog.
    return *row.installerExitCode;
}

void CTallowDlg::ShowLogo()
{
    CStatic* logo = GetDlgItem<CStatic>(IDC_LOGO);
    if (logo == nullptr)
        return;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // The logo is composed against the button face colour so that it blends with the dialog; if
    // loading or composing fails, the template's bitmap stays.
    if (!m_bmpLogo.LoadImages() || !m_bmpLogo.Compose(face))
        return; // the template's bitmap stays
    const CBitmap composed = BitmapFromDib(*m_bmpLogo.GetBitmap());
    if (!composed.IsNull())
        logo->SetBitmap(composed);
}

void CTallowDlg::FillPortList(CComboBox& combo, const CTargetModel& target)
{
    // Only entries added by this call are walked. For example, if the list already holds 2 and
    // parsing adds 3, i runs from 2 to 4.
    const int first = m_portInfoList.GetSize();
    int count = 0;
    if (m_bPortGiven) {
        // A given address becomes one entry with no nickname, so count is 1 when Add succeeds and
        // 0 when it fails.
        count = m_portInfoList.Add(std::make_unique<CPortInfo>(std::wstring{}, m_dwGivenAddress)) >= 0 ? 1 : 0;
    } else {
        CDeviceInfoLocator locator;
        const std::wstring path = locator.GetDeviceInfoPath();
        count = ParseDeviceList(ReadUtf8TextFile(path), m_portInfoList);
    }

    for (int i = first; i < first + count; ++i) {
        const CPortInfo* info = m_portInfoList.GetAt(i);
        // Only network devices are offered; when the command line named the printer, its model is
        // not checked against the target.
        if (info == nullptr || info->m_nPortKind != PORT_KIND_NETWORK)
            continue;
        if (!m_bPortGiven && !target.MatchesModel(info->m_strModelName, true))
            continue;
        const int index = combo.AddString(DeviceEntryText(*info));
        if (index >= 0)
            combo.SetItemData(index, reinterpret_cast<DWORD_PTR>(info));
    }
}

void CTallowDlg::SetPage(PAGE page)
{
    const bool first = page == PAGE_FIRST;
    // Focus goes to OK on both pages before the controls are enabled or disabled for the page.
    GotoDlgCtrl(GetDlgItem(IDOK));
    if (CWnd* combo = GetDlgItem(IDC_PORT_COMBO))
        combo->EnableWindow(first);
    if (CWnd* address = GetDlgItem(IDC_ADDRESS))
        address->EnableWindow(first);
    if (CWnd* back = GetDlgItem(IDC_BACK))
        back->EnableWindow(!first);

    const std::optional<std::wstring> version = platform::LoadString(ids::IDS_FIRMWARE_VERSION);
    const std::optional<std::wstring> buttonText = platform::LoadString(first ? ids::IDS_NEXT : ids::IDS_INSTALL);
    // Without these texts the page is left as the controls say: enabled
    // for its page, the lines and the button as they were.
    if (!version || !buttonText)
        return;

    CUpdater& updater = m_updater;
    std::wstring modelText;
    std::wstring currentVersion;
    if (first) {
        // Releasing the printer empties the driver's port, so OnOkButton and OnCancel treat the
        // dialog as being on the first page again.
        updater.ReleasePrinter();
        // Without the series name the driver is back to its set-up state
        // (the first page's own), only the lines keep their old text.
        const std::optional<std::wstring> series = platform::LoadString(ids::IDS_SERIES_NAME);
        if (!series)
            return;
        modelText = *series;
        currentVersion = kNoPrinterVersion;
    } else {
        modelText = updater.PrinterModel();
        // On the second page the model and version come from the driver, which CheckPrinter filled
        // during Next.
        currentVersion = FormatVersion(updater.PrinterVersion());
    }

    SetDlgItemText(IDC_MODEL_LINE, modelText);
    SetDlgItemText(IDC_VERSION_LINE, platform::Format(kVersionLineFormat, {currentVersion, *version}));
    SetDlgItemText(IDOK, *buttonText);

    // Going back refreshes the address field from the current selection.
    if (first)
        OnPortSelChange();
}

void CTallowDlg::OnPortSelChange()
{
    CComboBox* combo = GetDlgItem<CComboBox>(IDC_PORT_COMBO);
    CIPAddressCtrl* address = GetDlgItem<CIPAddressCtrl>(IDC_ADDRESS);
    if (combo == nullptr || address == nullptr)
        return;
    // One entry or none leaves nothing to choose, so the combo is disabled.
    if (combo->GetCount() <= 1)
        combo->EnableWindow(FALSE);
    if (IsUsbFamily(m_nPortType))
        return;

    const int selection = combo->GetCurSel();
    if (selection >= 0 && selection < m_portInfoList.GetSize()) {
        // A registered device fixes the address and locks the field; the last entry's item data is
        // 0, so it falls through to typing.
        if (const auto* info = reinterpret_cast<const CPortInfo*>(combo->GetItemData(selection))) {
            address->SetAddress(info->m_dwAddress);
            address->EnableWindow(FALSE);
            return;
        }
    }
    // "User Input", or nothing selected: the user types the address.
    address->EnableWindow(TRUE);
    GotoDlgCtrl(address);
}

void CTallowDlg::OnSysCommand(UINT id, LPARAM param)
{
    // The low four bits of a system command are masked off before the About item's ID is compared.
    if ((id & 0xFFF0) != IDM_ABOUTBOX) {
        CDialog::OnSysCommand(id, param);
        return;
    }
    std::wstring line;
    const std::optional<std::wstring> series = platform::LoadString(ids::IDS_SERIES_NAME);
    const std::optional<std::wstring> version = platform::LoadString(ids::IDS_FIRMWARE_VERSION);
    if (series && version)
        line = platform::Format(kAboutLineFormat, {*series, *version});
    // If either string is missing, the About box gets an empty line.
    CAboutDlg about(line.c_str());
    about.DoModal();
}
