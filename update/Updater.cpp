/*
 * Implements the update driver's set-up and its three status checks. SetImage must succeed first;
 * CheckPrinter then accepts a port, and CheckReady and CheckInstalled reuse that port and its
 * status format. Every check goes through QueryReply, which clears m_lastReply before asking, so a
 * failed query never leaves an older reply visible. The free functions FirmwareIsNewer and
 * JudgeReadiness hold the version and readiness rules, so a caller with an already parsed reply
 * can apply them.
 */
#include "update/Updater.h"

#include "image/PufImage.h"
#include "platform/text/Crt.h"
#include "update/StatusReply.h"

#include <optional>
#include <utility>

namespace {

// The ready flag is the highest of 32 bits of the status code read as hex. Example: code
// "80000000" reads as ready, "00000001" as not ready.
constexpr std::uint32_t kReadyBit = 0x80000000u;

} // namespace

CHECK_RESULT CUpdater::QueryReply(CPort& port)
{
    // Cleared first, so that LastReply is empty whenever this query fails.
    m_lastReply.reset();
    std::wstring text;
    if (!port.QueryStatus(text))
        return CHECK_NO_REPLY;
    CStatusReply reply;
    if (!reply.Parse(text))
        return CHECK_UNREADABLE;
    m_lastReply = std::move(reply);
    return CHECK_OK;
}

CUpdater::CUpdater() = default;

CUpdater::~CUpdater() = default;

bool CUpdater::SetImage(std::unique_ptr<CTargetModel>&& target, std::unique_ptr<CPufImage>&& image)
{
    // A second call is refused, so an accepted port is never paired with a different image. Target
    // and image are moved only after every test, so on any refusal they stay with the caller.
    if (m_pTarget || m_pImage || m_pPort || !target || !image)
        return false;
    // GetHeaderInfo fills header[0] with the model code and header[1] with the version, as read
    // below.
    int header[2] = {0, 0};
    if (!image->GetHeaderInfo(header))
        return false;
    const int modelCode = header[0];
    const int version = header[1];
    // -1 stands for "unreadable" on either side; two unreadable values are
    // no proof that the image is the one this build was made for.
    constexpr int kUnreadable = -1;
    if (version == kUnreadable || modelCode == kUnreadable)
        return false;
    // Example: a target at version 120 with model code 7 accepts only an image whose header says 7
    // and 120.
    if (modelCode != target->m_nModelCode || version != target->m_nVersion)
        return false;
    m_pImage = std::move(image);
    m_pTarget = std::move(target);
    return true;
}

CHECK_RESULT CUpdater::CheckPrinter(std::unique_ptr<CPort>&& port)
{
    // Without SetImage there is nothing to compare against; the port stays with the caller.
    if (!m_pTarget || !m_pImage || !port)
        return CHECK_UNREADABLE;
    if (const CHECK_RESULT failure = QueryReply(*port); failure != CHECK_OK)
        return failure;
    const CStatusReply& reply = *m_lastReply;

    std::optional<std::wstring> model = reply.Lookup(L"MDL");
    if (!model)
        return CHECK_WRONG_MODEL;
    // The model is stored before it is tested, so a wrong-model message can name what the printer
    // reported.
    m_strPrinterModel = std::move(*model);
    if (!m_pTarget->MatchesModel(m_strPrinterModel, false))
        return CHECK_WRONG_MODEL;

    // The version is stored even when it rules the update out, so OutcomeOfPrinterCheck can tell
    // -1 (unreadable) from a real version.
    const int version = reply.GetVersion();
    m_nPrinterVersion = version;
    if (!FirmwareIsNewer(*m_pTarget, version, reply.IsIplMode()))
        return CHECK_VERSION;

    // The format is read before the port moves into m_pPort. That move assignment releases any
    // port accepted earlier.
    m_nStatusFormat = port->StatusFormat();
    m_pPort = std::move(port);
    return CHECK_OK;
}

// Example with a target at 120: a printer at 110 gives true, one at 120 gives true only in IPL
// mode, and 130 or -1 gives false.
bool FirmwareIsNewer(const CTargetModel& target, int printerVersion, bool iplMode)
{
    if (printerVersion < 0)
        return false;
    // The same version is reinstalled only to a printer stuck in its boot
    // mode, whose firmware is not running.
    const bool older = printerVersion < target.m_nVersion;
    const bool sameInIpl = printerVersion == target.m_nVersion && iplMode;
    return older || sameInIpl;
}

CHECK_RESULT CUpdater::CheckReady()
{
    // Needs a printer accepted by CheckPrinter, which is also what sets the status format.
    if (!m_pTarget || !m_pImage || !m_pPort || m_nStatusFormat == STATUS_FORMAT_NONE)
        return CHECK_UNREADABLE;
    if (const CHECK_RESULT failure = QueryReply(*m_pPort); failure != CHECK_OK)
        return failure;
    return JudgeReadiness(*m_lastReply, m_nStatusFormat);
}

// The order matters: GetStatusCode returns true without cutting a code in IPL mode, so IPL is
// tested before the code text is read.
CHECK_RESULT JudgeReadiness(CStatusReply& reply, int statusFormat)
{
    if (!reply.GetStatusCode(statusFormat))
        return CHECK_UNREADABLE;
    if (reply.IsIplMode())
        return CHECK_IPL_MODE;
    const std::wstring& code = reply.GetStatusCodeText();
    // Wcstoul reads the code as hex. An empty code means none was cut, for example with
    // STATUS_FORMAT_NONE, and counts as not ready rather than unreadable.
    if (!code.empty() && (platform::Wcstoul(code.c_str(), 16) & kReadyBit) != 0)
        return CHECK_OK;
    return CHECK_NOT_READY;
}

CHECK_RESULT CUpdater::CheckInstalled()
{
    if (!m_pTarget || !m_pImage || !m_pPort)
        return CHECK_UNREADABLE;
    if (const CHECK_RESULT failure = QueryReply(*m_pPort); failure != CHECK_OK)
        return failure;
    const CStatusReply& reply = *m_lastReply;

    // While installing, the printer may answer in boot mode or without its
    // identity; only another model is a definite failure.
    if (reply.IsIplMode())
        return CHECK_IPL_MODE;
    std::optional<std::wstring> model = reply.Lookup(L"MDL");
    if (!model)
        return CHECK_UNREADABLE;
    if (!m_pTarget->MatchesModel(*model, false))
        return CHECK_WRONG_MODEL;
    const int version = reply.GetVersion();
    // A missing version while installing is reported as CHECK_UNREADABLE, not as CHECK_VERSION.
    if (version < 0)
        return CHECK_UNREADABLE;
    // Only the exact image version counts as installed. Example: a target at 120 and a printer
    // reporting 110 give CHECK_VERSION.
    return version == m_pTarget->m_nVersion ? CHECK_OK : CHECK_VERSION;
}

// m_nStatusFormat is left as it was. CheckReady cannot use it meanwhile, since m_pPort is null
// until the next accepting CheckPrinter overwrites the format.
void CUpdater::ReleasePrinter()
{
    m_pPort.reset();
    m_lastReply.reset();
    m_strPrinterModel.clear();
    m_nPrinterVersion = 0;
}
