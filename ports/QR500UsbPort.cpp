#include "ports/QR500UsbPort.h"

#include "accesscodes/AccessCodes.h"
#include "platform/text/AsciiCase.h"

const char* CQR500USBPort::GetAccessCode() const
{
    return accesscodes::MessageA();
}

BOOL CQR500USBPort::IsSupportedDeviceInstance(const wchar_t* deviceInstance) const
{
    if (deviceInstance == nullptr)
        return 0;
    for (const wchar_t* prefix : kHardwareIdPrefixes) {
        // _wcsnicmp over the prefix's length: a shorter text differs at its end.
        if (platform::StartsWithIgnoringAsciiCase(deviceInstance, prefix))
            return 1;
    }
    return 0;
}
