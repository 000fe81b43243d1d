/*
 * A DeviceFile owns one DeviceChannel opened through a DeviceBackend, together with the device
 * path in UTF-8. Each call is passed on to the channel, and a failure gets the path added as
 * context. A file with no channel (default-built, moved from or closed) answers every call with
 * EBADF. The channel is closed when the file is destroyed or assigned over, and that result is
 * dropped; Close is the only call that reports it.
 */
#include "platform/devices/DeviceFile.h"

#include <cerrno>

#include "platform/text/Unicode.h"

namespace platform::devices {

DeviceFile::~DeviceFile()
{
    if (m_channel)
        (void)m_channel->Close();
}

DeviceFile::DeviceFile(DeviceFile&& other) noexcept
    : m_channel(std::move(other.m_channel)), m_context(std::move(other.m_context))
{
}

DeviceFile& DeviceFile::operator=(DeviceFile&& other) noexcept
{
    if (this != &other) {
        // The channel held before the assignment is closed, its result ignored, before the other
        // file's channel is taken over.
        if (m_channel)
            (void)m_channel->Close();
        m_channel = std::move(other.m_channel);
        m_context = std::move(other.m_context);
    }
    return *this;
}

SystemResult<DeviceFile> DeviceFile::Open(DeviceBackend& devices, std::wstring_view path, DWORD access,
                                          DWORD shareMode)
{
    // The path is converted before opening so that an open failure can name it as well.
    std::string context = WideToUtf8(path);
    auto channel = devices.Open(path, access, shareMode);
    if (!channel)
        return channel.Error().WithContext(context);
    return DeviceFile(std::move(*channel), std::move(context));
}

SystemResult<DWORD> DeviceFile::Write(std::span<const std::uint8_t> bytes)
{
    if (!m_channel)
        return SystemError("WriteFile", EBADF);
    auto written = m_channel->Write(bytes);
    if (!written)
        return written.Error().WithContext(m_context);
    return written;
}

SystemResult<DWORD> DeviceFile::Read(std::span<std::uint8_t> buffer)
{
    if (!m_channel)
        return SystemError("ReadFile", EBADF);
    auto read = m_channel->Read(buffer);
    if (!read)
        return read.Error().WithContext(m_context);
    return read;
}

SystemResult<DWORD> DeviceFile::IoControl(DWORD code, std::span<const std::uint8_t> input,
                                          std::span<std::uint8_t> output)
{
    if (!m_channel)
        return SystemError("DeviceIoControl", EBADF);
    auto returned = m_channel->IoControl(code, input, output);
    if (!returned)
        return returned.Error().WithContext(m_context);
    return returned;
}

SystemResult<void> DeviceFile::Close()
{
    if (!m_channel)
        return SystemError("CloseHandle", EBADF);
    auto closed = m_channel->Close();
    // The channel is released even when Close fails, so the file counts as closed whatever the
    // result, and a second Close gives EBADF.
    m_channel.reset();
    if (!closed)
        return closed.Error().WithContext(m_context);
    return {};
}

} // namespace platform::devices
