#pragma once
// The USB port of the printer this installer updates: its access code and
// the hardware IDs it answers to.

#include "ports/UsbPort.h"

#include <array>

class CQR500USBPort : public CUSBPort {
public:
    // Tried in this order, each ignoring letter case.
    static constexpr std::array<const wchar_t*, 3> kHardwareIdPrefixes{
        L"USB\\VID_1D6F&PID_0A01",
        L"USB\\VID_1D6F&PID_0A02",
        L"USB\\VID_1D6F&PID_0A03",
    };

    const char* GetAccessCode() const override;
    BOOL IsSupportedDeviceInstance(const wchar_t* deviceInstance) const override;
};
