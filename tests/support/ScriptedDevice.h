#pragma once
// A USB printer as the device layer sees it, played in-process: the present
// interfaces of a class, and a device that records every open, write and
// I/O-control request and answers them from a script (short writes, a write
// that fails after N bytes, writes that report success with nothing taken,
// a failing device-ID request). Installed for a scope with
// ScopedDeviceBackend, it lets the port's loops be checked piece by piece.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/devices/DeviceBackend.h"

namespace testsupport {

struct DeviceScript {
    // The class's interfaces, in enumeration order.
    std::map<std::wstring, std::vector<std::wstring>> interfaces; // class text -> paths
    // Paths that refuse to open (the device went away, or sharing refused).
    std::vector<std::wstring> refusing;
    // The device ID the I/O-control request returns; nothing fails it.
    std::optional<std::string> deviceId = "MFG:Corvex;MDL:KX-70;VER:1.10;STATUS:80000000;";
    // Each write takes at most this many bytes.
    std::size_t maxPerWrite = SIZE_MAX;
    // Once this many bytes were taken, writes fail...
    std::optional<std::size_t> failAfter;
    // ... or report success with 0 bytes taken.
    std::optional<std::size_t> zeroAfter;
};

struct DeviceJournal {
    struct Open {
        std::wstring path;
        DWORD access;
        DWORD share;
    };
    std::vector<Open> opens;
    std::size_t closes = 0;
    std::size_t ioControls = 0;
    std::vector<std::size_t> writes; // bytes taken by each successful write
    std::vector<std::uint8_t> bytes; // everything taken, in order
    std::size_t failedWrites = 0;
};

class ScriptedDevice : public platform::devices::DeviceBackend {
public:
    explicit ScriptedDevice(DeviceScript script) : m_script(std::move(script)) {}

    DeviceJournal& Journal() { return m_journal; }
    DeviceScript& Script() { return m_script; }

    std::vector<std::wstring> PresentInterfaces(const platform::devices::Guid& interfaceClass) override
    {
        auto found = m_script.interfaces.find(platform::devices::FormatGuid(interfaceClass));
        return found == m_script.interfaces.end() ? std::vector<std::wstring>{} : found->second;
    }

    platform::SystemResult<std::unique_ptr<platform::devices::DeviceChannel>> Open(std::wstring_view path,
                                                                                   DWORD access,
                                                                                   DWORD share) override
    {
        if (std::ranges::find(m_script.refusing, path) != m_script.refusing.end())
            return platform::SystemError("CreateFile", ECONNREFUSED);
        m_journal.opens.push_back({std::wstring(path), access, share});
        return std::unique_ptr<platform::devices::DeviceChannel>(std::make_unique<Channel>(*this));
    }

private:
    class Channel : public platform::devices::DeviceChannel {
    public:
        explicit Channel(ScriptedDevice& device) : m_device(device) {}

        platform::SystemResult<DWORD> Write(std::span<const std::uint8_t> bytes) override
        {
            DeviceJournal& journal = m_device.m_journal;
            const DeviceScript& script = m_device.m_script;
            if (script.failAfter && journal.bytes.size() >= *script.failAfter) {
                ++journal.failedWrites;
                return platform::SystemError("WriteFile", EIO);
            }
            if (script.zeroAfter && journal.bytes.size() >= *script.zeroAfter) {
                journal.writes.push_back(0);
                return DWORD{0};
            }
            const std::size_t taken = std::min(bytes.size(), script.maxPerWrite);
            journal.writes.push_back(taken);
            journal.bytes.insert(journal.bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
            return static_cast<DWORD>(taken);
        }

        platform::SystemResult<DWORD> Read(std::span<std::uint8_t>) override { return DWORD{0}; }

        platform::SystemResult<DWORD> IoControl(DWORD, std::span<const std::uint8_t>,
                                                std::span<std::uint8_t> output) override
        {
            ++m_device.m_journal.ioControls;
            const auto& id = m_device.m_script.deviceId;
            if (!id)
                return platform::SystemError("DeviceIoControl", EIO);
            const std::size_t count = std::min(id->size(), output.size());
            std::copy_n(id->begin(), count, output.begin());
            return static_cast<DWORD>(count);
        }

        platform::SystemResult<void> Close() override
        {
            ++m_device.m_journal.closes;
            return {};
        }

    private:
        ScriptedDevice& m_device;
    };

    DeviceScript m_script;
    DeviceJournal m_journal;
};

} // namespace testsupport
