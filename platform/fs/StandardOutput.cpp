/*
 * Routes stream output to descriptor 1 through a streambuf that gathers text in m_pending and
 * hands it to write(2) at 4096 bytes, on Flush, or on destruction. The first failure stays in
 * m_error, after which every put fails and gathered text is dropped.
 */
#include "platform/fs/StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <span>

#include "platform/fs/FileCalls.h"

namespace platform {

// m_buffer is declared before m_stream, so it already exists when the stream takes its address.
StandardOutput::StandardOutput() : m_stream(&m_buffer) {}

StandardOutput::~StandardOutput()
{
    m_stream.flush();
}

SystemResult<void> StandardOutput::CheckOpen()
{
    if (auto status = sys::Fstat(STDOUT_FILENO); !status)
        return status.Error();
    return {};
}

const std::optional<SystemError>& StandardOutput::Flush()
{
    m_stream.flush();
    return m_buffer.Error();
}

StandardOutput::Buffer::int_type StandardOutput::Buffer::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return sync() == 0 ? traits_type::not_eof(ch) : traits_type::eof();
    const char byte = traits_type::to_char_type(ch);
    return xsputn(&byte, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize StandardOutput::Buffer::xsputn(const char* text, std::streamsize count)
{
    if (m_error)
        return 0;
    m_pending.append(text, static_cast<std::size_t>(count));
    // Example: 4000 bytes pending plus 200 more makes 4200, at least kFlushAt, so all 4200 are
    // written at once.
    if (m_pending.size() >= kFlushAt && sync() != 0)
        return 0;
    return count;
}

int StandardOutput::Buffer::sync()
{
    if (m_error)
        return -1;
    std::span<const char> left(m_pending);
    while (!left.empty()) {
        auto written = sys::Write(STDOUT_FILENO, left);
        if (!written) {
            m_error = written.Error();
            // Clearing keeps text that will never be written from piling up after a failure.
            m_pending.clear();
            return -1;
        }
        if (*written == 0) {
            // write(2) took nothing without an error: nothing will arrive.
            m_error = SystemError("write", EIO);
            m_pending.clear();
            return -1;
        }
        left = left.subspan(*written);
    }
    m_pending.clear();
    return 0;
}

} // namespace platform
