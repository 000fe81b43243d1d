// A stand-in for the controller library, for the cases the real one cannot
// show: another interface version, no API object, a device ID it cannot
// read. What it answers comes from the environment at each call, so one
// build serves every row; what it was asked is appended to the file named
// by TALLOW_FAKE_API_LOG, one line per call.
//
// Built twice: with every export, and (TALLOW_FAKE_NO_API_EXPORT) without
// "KX70ControllerAPI".

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controller/ControllerApi.h"
#include "controller/ControllerSlots.h"

namespace {

const char* Env(const char* name, const char* otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : otherwise;
}

// Not std::to_string: its digit table is a unique symbol, which would make
// the library one that cannot be unloaded.
std::string Number(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

void Log(const std::string& line)
{
    const char* path = std::getenv("TALLOW_FAKE_API_LOG");
    if (path == nullptr)
        return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

template <typename T>
T Nothing()
{
    return T{};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Every slot answers "nothing" unless the class below says otherwise.
#define FAKE_T(slot, result, name, params, args, kind, code, size, settle) \
    result name params override { return Nothing<result>(); }
#define FAKE_H(slot, result, name, params, code) \
    result name params override { return Nothing<result>(); }
class QuietApi : public CControllerApi {
public:
    KX70_CONTROLLER_SLOTS(FAKE_T, FAKE_H)
};
#undef FAKE_T
#undef FAKE_H
#pragma GCC diagnostic pop

class FakeApi final : public QuietApi {
public:
    bool Open() override
    {
        Log("Open");
        return std::strcmp(Env("TALLOW_FAKE_OPEN", "1"), "1") == 0;
    }

    int GetDeviceId(char* buffer, int size) override
    {
        Log("GetDeviceId " + Number(size));
        if (std::strcmp(Env("TALLOW_FAKE_DEVICE_ID_FAILS", "0"), "1") == 0) {
            // Breaks its own promise to leave the buffer alone: a port that
            // reads it after -1 then shows text where it must show none.
            std::memset(buffer, 'X', static_cast<std::size_t>(size));
            return -1;
        }
        const std::string text = Env("TALLOW_FAKE_DEVICE_ID", "MFG:Corvex;MDL:KX-70;");
        if (text.size() > static_cast<std::size_t>(size))
            return -1;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<int>(text.size());
    }

    DWORD GetStatus() override
    {
        Log("GetStatus");
        return static_cast<DWORD>(std::strtoul(Env("TALLOW_FAKE_STATUS", "0"), nullptr, 16));
    }

    bool RequestMode(int timeoutMs, BYTE mode) override
    {
        Log("RequestMode " + Number(timeoutMs) + " " + Number(mode));
        return true;
    }

    bool LeaveMode() override
    {
        Log("LeaveMode");
        return true;
    }
};

[[maybe_unused]] FakeApi g_api; // unreachable in the build without the API export

} // namespace

extern "C" {

[[gnu::visibility("default")]] const char* GetAPIVersion()
{
    return Env("TALLOW_FAKE_API_VERSION", "V110");
}

#ifndef TALLOW_FAKE_NO_API_EXPORT
[[gnu::visibility("default")]] CControllerApi* KX70ControllerAPI()
{
    if (std::strcmp(Env("TALLOW_FAKE_NULL_API", "0"), "1") == 0)
        return nullptr;
    return &g_api;
}
#endif

} // extern "C"
