#include "ports/KX70Port.h"

#include "platform/core/LibraryError.h"
#include "platform/fs/File.h"
#include "platform/fs/FileException.h"
#include "platform/fs/Path.h"
#include "platform/fs/PrivateFile.h"
#include "platform/fs/TempFolder.h"
#include "platform/machine/Current.h"
#include "platform/resources/Resources.h"
#include "platform/spooler/Spooler.h"
#include "platform/text/Text.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>
#include <optional>
#include <utility>

namespace {

// Whether the file at `path` holds exactly `bytes`.
bool HoldsTheResource(const std::string& path, std::span<const std::uint8_t> bytes)
{
    auto held = platform::ReadWholeFile(path, bytes.size() + 1);
    return held && held->size() == bytes.size() && std::equal(bytes.begin(), bytes.end(),
                                                              reinterpret_cast<const std::uint8_t*>(held->data()));
}

namespace spooler = platform::spooler;

constexpr DWORD kStatusUnreadable = 0xFFFFFFFFu;
constexpr DWORD kStatusModeBit = 0x80000000u;
constexpr DWORD kStateLeaveMode = 6;

DWORD StateOf(DWORD statusWord)
{
    return (statusWord >> 24) & 0xFu;
}

} // namespace

CKX70Port::CKX70Port()
{
    if (ExtractLibrary())
        (void)BindLibrary();
}

BOOL CKX70Port::ExtractLibrary()
{
    auto folder = platform::TempFolder();
    if (!folder) {
        // The error names the folder refused and why: without it the user
        // sees only that no printer was found.
        NoteSystemError(folder.Error());
        return 0;
    }
    // The folder with its separator, as GetTempPathW hands it, must fit the
    // buffer the path is read into.
    if (folder->size() + 1 >= kTempPathChars)
        return 0;
    m_strLibraryPath = platform::JoinPath(*folder, kLibraryFileName);

    auto bytes = platform::FindResource(ids::RT_DLL, ids::IDR_CONTROLLER_DLL);
    if (!bytes || bytes->empty())
        return 0;

    if (platform::NameExists(m_strLibraryPath)) {
        // A file left by an earlier operation, or another port's that is
        // still loaded, is used unchanged when it is this build's library:
        // our own file (the folder is private) holding the resource's very
        // bytes. Anything else there (a link, a file another user owns or
        // may change, a leftover of another build or a damaged copy) would
        // otherwise be loaded, or fail the version check, on every run from
        // now on: it makes way for the resource's bytes.
        if (platform::CheckOwnFile(m_strLibraryPath) && HoldsTheResource(m_strLibraryPath, *bytes))
            return 1;
        if (!platform::CheckOwnFile(m_strLibraryPath)) {
            if (auto removed = platform::RemoveFile(m_strLibraryPath); !removed) {
                platform::FileException(m_strLibraryPath, removed.Error()).ReportError();
                return 0;
            }
        }
    }

    if (auto written = platform::WriteFileOnce(m_strLibraryPath, *bytes); !written) {
        platform::FileException(m_strLibraryPath, written.Error()).ReportError();
        return 0;
    }
    return 1;
}

BOOL CKX70Port::BindLibrary()
{
    if (!m_hLibrary) {
        auto loaded = platform::DynamicLibrary::Load(m_strLibraryPath);
        if (!loaded) {
            m_lastLoadError = loaded.Error().text;
            return 0;
        }
        m_lastLoadError.clear();
        m_hLibrary.emplace(std::move(*loaded));
    }

    auto versionSymbol = m_hLibrary->Symbol(kVersionExport);
    if (!versionSymbol || *versionSymbol == nullptr)
        return 0;
    const char* version = reinterpret_cast<const char* (*)()>(*versionSymbol)();
    // Five bytes, terminator included: "V1100" and "V11" differ from "V110".
    // The comparison stops at the library's terminator, so a shorter text
    // is never read past its end.
    if (version == nullptr || std::strncmp(version, kApiVersion, sizeof kApiVersion) != 0)
        return 0;

    auto apiSymbol = m_hLibrary->Symbol(kApiExport);
    if (!apiSymbol || *apiSymbol == nullptr)
        return 0;
    CControllerApi* api = reinterpret_cast<CControllerApi* (*)()>(*apiSymbol)();
    if (api == nullptr)
        return 0;
    m_pApi = api;
    return m_pApi->Open() ? 1 : 0;
}

void CKX70Port::ReleaseLibrary()
{
    // The API object lives in the library: it goes with it, before anything
    // here can throw.
    m_pApi = nullptr;
    if (m_hLibrary) {
        (void)m_hLibrary->Unload();
        m_hLibrary.reset();
    }
    if (!m_strLibraryPath.empty()) {
        const std::string path = std::exchange(m_strLibraryPath, std::string());
        // Gone already is what deleting wanted: another port that shared the
        // file deleted it at the end of its own operation.
        if (auto removed = platform::RemoveFile(path); !removed && removed.Error().Code() != ENOENT)
            throw platform::FileException(path, removed.Error());
    }
}

BOOL CKX70Port::Guard()
{
    ForgetSystemError();
    (void)platform::TakeLibraryError(); // another operation's
    if (m_hLibrary && m_pApi != nullptr)
        return 1;
    if (ExtractLibrary() && BindLibrary())
        return 1;
    NoteLibraryError();
    return 0;
}

void CKX70Port::NoteLibraryError()
{
    if (std::optional<platform::SystemError> error = platform::TakeLibraryError())
        NoteSystemError(std::move(*error));
}

BOOL CKX70Port::QueryStatus(std::wstring& statusText)
{
    if (!Guard())
        return 0;
    if (!m_pApi->Open()) {
        NoteLibraryError();
        return 0;
    }

    {
        // Zeroed and one byte longer than offered: whatever the library
        // writes, the text ends inside the buffer.
        std::array<char, kDeviceIdBufferBytes> buffer{};
        const int length = m_pApi->GetDeviceId(buffer.data(), kDeviceIdOffered);
        // -1: too long or unreadable, and the buffer was not written.
        statusText = length < 0 ? std::wstring() : platform::AnsiToWide(std::string_view(buffer.data()));
    }

    const DWORD status = m_pApi->GetStatus();
    if (status == kStatusUnreadable) {
        statusText.clear();
    } else if ((status & kStatusModeBit) != 0) {
        if (StateOf(status) == kStateLeaveMode)
            (void)m_pApi->LeaveMode();
        else
            statusText.clear();
    }

    ReleaseLibrary();
    return statusText.empty() ? 0 : 1;
}

BOOL CKX70Port::EnterUpdateMode()
{
    if (!Guard())
        return 0;
    const BOOL entered = m_pApi->RequestMode(kModeTimeoutMs, kUpdateMode) ? 1 : 0;
    if (!entered)
        NoteLibraryError();
    ReleaseLibrary();
    return entered;
}

BOOL CKX70Port::SendData(const std::uint8_t* data, DWORD length, DWORD /*chunkSize*/)
{
    // The library does not carry the image: the spooler's port for the
    // queue does. Binding only makes sure the printer is there first.
    if (!Guard())
        return 0;
    auto printer = spooler::OpenPrinter(platform::machine::CurrentSpooler(), kQueueName);
    if (!printer)
        return 0;

    (void)spooler::StartDocPrinter(*printer, 1, spooler::DocInfo1{kDocumentName, L"", kDataType});
    (void)spooler::StartPagePrinter(*printer);
    // The whole image in one write, whatever piece size was asked for.
    auto written = spooler::WritePrinter(*printer, std::span(data, length));
    (void)spooler::EndPagePrinter(*printer);
    // The end of the document is where the job is committed: the device
    // answers once it holds the job whole, CUPS once it has spooled it. A
    // job refused there never reaches the printer, however well the write
    // went, and counting it as sent would leave the user waiting through
    // every poll for an image that is not coming.
    const bool committed = static_cast<bool>(spooler::EndDocPrinter(*printer));
    (void)spooler::ClosePrinter(*printer);

    ReleaseLibrary();
    return written && *written == length && committed ? 1 : 0;
}
