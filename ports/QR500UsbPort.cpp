#include "ports/QR500UsbPort.h"

#include "accesscodes/AccessCodes.h"

#include <cwchar>

namespace {

wchar_t FoldAscii(wchar_t ch)
{
    return (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch - L'A' + L'a') : ch;
}

// _wcsnicmp over the prefix's length: a shorter text differs at its end.
bool StartsWithIgnoringCase(const wchar_t* text, const wchar_t* prefix)
{
    for (; *prefix != L'\0'; ++text, ++prefix) {
        if (*text == L'\0' || FoldAscii(*text) != FoldAscii(*prefix))
            return false;
    }
    return true;
}

} // namespace

const char* CQR500USBPort::GetAccessCode() const
{
    return accesscodes::MessageA();
}

BOOL CQR500USBPort::IsSupportedDeviceInstance(const wchar_t* deviceInstance) const
{
    if (deviceInstance == nullptr)
        return 0;
    for (const wchar_t* prefix : kHardwareIdPrefixes) {
        if (StartsWithIgnoringCase(deviceInstance, prefix))
            return 1;
    }
    return 0;
}
