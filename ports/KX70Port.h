#pragma once
// The controller-library port (port type DLL_USB): for each operation the
// library is written from the program's "DLL" 146 resource into the private
// temporary folder, loaded, its interface version checked and its API object
// taken; the printer is then asked through the library, or the image goes to
// the printer's spooler queue as one raw job. Afterwards the library is
// unloaded and its file deleted again.
//
// The port is the one exception to "a port holds nothing between
// operations": its constructor leaves the library loaded and bound, and an
// operation that fails part-way leaves it so for the next one.

#include "controller/ControllerApi.h"
#include "platform/core/WinTypes.h"
#include "platform/dynlib/DynamicLibrary.h"
#include "ports/DllPort.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class CKX70Port : public CDllPort {
public:
    static constexpr const char* kLibraryFileName = "KX70CTR110.DLL";
    // Four characters and the terminating zero, compared as five bytes.
    static constexpr char kApiVersion[] = "V110";
    static constexpr const char* kVersionExport = "GetAPIVersion";
    static constexpr const char* kApiExport = "KX70ControllerAPI";
    static constexpr const wchar_t* kQueueName = L"Corvex KX-70";
    static constexpr const wchar_t* kDocumentName = L"firmware";
    static constexpr const wchar_t* kDataType = L"RAW";
    // One byte more than offered, so the text always ends inside it.
    static constexpr std::size_t kDeviceIdBufferBytes = 301;
    static constexpr int kDeviceIdOffered = 300;
    static constexpr int kModeTimeoutMs = 3000;
    static constexpr BYTE kUpdateMode = 1;
    // GetTempPathW's buffer: the folder with its separator must fit.
    static constexpr std::size_t kTempPathChars = 260;

    // Extracts, then binds; the results are not kept, since each operation
    // repeats what is missing.
    CKX70Port();

    // A platform::FileException rises from QueryStatus, EnterUpdateMode and
    // SendData when the library's file cannot be deleted afterwards.
    BOOL QueryStatus(std::wstring& statusText) override;
    BOOL EnterUpdateMode() override;
    // One spooler write of the whole image: chunkSize is not used.
    BOOL SendData(const std::uint8_t* data, DWORD length, DWORD chunkSize) override;
    // This printer takes no access code.
    const char* GetAccessCode() const override { return nullptr; }

    // The library file in the temporary folder: one already there is used
    // unchanged when it is the user's own regular file that nobody else may
    // write; anything else of that name is replaced by the resource's bytes.
    // A file error is shown in the standard error box.
    BOOL ExtractLibrary();
    // Loads the file (unless loaded), checks the interface version, takes the
    // API object and opens the printer: the result of Open.
    BOOL BindLibrary();
    // Unloads the library and deletes its file; platform::FileException
    // when the file cannot be deleted.
    void ReleaseLibrary();

    // Why the last load failed (dlerror's text, or the file check's), empty
    // after a load that succeeded.
    const std::string& LastLoadError() const { return m_lastLoadError; }

    // Destroying a bound port unloads the library, which closes the printer
    // and its lock; the file stays for the next port to find.
    ~CKX70Port() override = default;

private:
    BOOL Guard();
    // The reason the library reported for its last failure, if it gave one
    // (platform/core/LibraryError.h), as the port's system error.
    void NoteLibraryError();

    std::optional<platform::DynamicLibrary> m_hLibrary; // empty when not loaded
    std::string m_strLibraryPath;                       // empty when there is no file to delete
    CControllerApi* m_pApi = nullptr;                   // null when not bound
    std::string m_lastLoadError;
};
