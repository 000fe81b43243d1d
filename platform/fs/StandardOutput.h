#pragma once
// Standard output for a program whose result is what it writes there.
//
// A result lost on its way out (a full disk, a descriptor the caller
// closed) must not let the program end with the success it reports. This
// stream writes to descriptor 1 with write(2) and keeps the first failure,
// naming the call and its errno, for the program to report and end on;
// what comes after a failure is dropped.

#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/core/SystemError.h"

namespace platform {

class StandardOutput {
public:
    StandardOutput();
    // Flushes: what was written is not dropped for want of a Flush call.
    ~StandardOutput();
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    // Fails (fstat: EBADF) when descriptor 1 is not open: nothing written
    // there could arrive, and the next descriptor the program opened would
    // take its number and receive the result instead.
    static SystemResult<void> CheckOpen();

    std::ostream& Stream() { return m_stream; }

    // Hands everything written so far to the system; the first failure of
    // any write, if one failed.
    const std::optional<SystemError>& Flush();

private:
    class Buffer final : public std::streambuf {
    public:
        const std::optional<SystemError>& Error() const { return m_error; }

    protected:
        int_type overflow(int_type ch) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        static constexpr std::size_t kFlushAt = 4096;

        std::string m_pending;
        std::optional<SystemError> m_error;
    };

    Buffer m_buffer;
    std::ostream m_stream;
};

} // namespace platform
