/*
 * Wraps each system and pthread call that the shared named objects rest on, returning a
 * SystemResult for each. Calls that set errno report through SystemError::FromErrno, and pthread
 * calls, which return their error code, go through Checked. MapShared creates each Mapping, and
 * its move operations and destructor leave exactly one owner to unmap the region. The mutex and
 * condition helpers set up process-shared objects, and the condition runs on CLOCK_MONOTONIC, so
 * one deadline from MonotonicDeadline serves both pthread_mutex_clocklock and
 * pthread_cond_timedwait.
 */
#include "platform/sync/SharedMemoryCalls.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::sys {
namespace {

// The pthread calls return their error; 0 is success.
SystemResult<void> Checked(const char* call, int result)
{
    if (result != 0)
        return SystemError(call, result);
    return {};
}

} // namespace

SystemResult<void> Ftruncate(int fd, off_t size)
{
    if (::ftruncate(fd, size) != 0)
        return SystemError::FromErrno("ftruncate");
    return {};
}

SystemResult<UniqueFd> Dup(int fd)
{
    // F_DUPFD_CLOEXEC sets close-on-exec in the same call, so an exec in another thread cannot
    // inherit the copy between a dup and a separate fcntl.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return SystemError::FromErrno("fcntl(F_DUPFD_CLOEXEC)");
    return UniqueFd(copy);
}

SystemResult<void> OfdLockFirstByte(int fd, bool lock)
{
    struct flock range {};
    range.l_type = lock ? F_WRLCK : F_UNLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    // Start 0 and length 1 cover byte 0 alone; a length of 0 would mean up to end of file and
    // beyond.
    range.l_len = 1;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLKW, &range) == 0)
            return {};
        // A signal interrupts the blocking wait with EINTR, and the loop waits again rather than
        // report it.
        if (errno != EINTR)
            return SystemError::FromErrno("fcntl(F_OFD_SETLKW)");
    }
}

Mapping::~Mapping()
{
    // A default-built, moved-from or leaked Mapping has null data and nothing to unmap.
    if (m_data)
        ::munmap(m_data, m_size);
}

Mapping::Mapping(Mapping&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

Mapping& Mapping::operator=(Mapping&& other) noexcept
{
    // Without this check, a self-move would unmap its own region and then keep the dangling
    // pointer.
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SystemResult<Mapping> MapShared(int fd, std::size_t size)
{
    // mmap of zero bytes fails with EINVAL, which comes back as the error.
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
        return SystemError::FromErrno("mmap");
    return Mapping(static_cast<std::byte*>(data), size);
}

SystemResult<timespec> MonotonicDeadline(std::chrono::milliseconds timeout)
{
    timespec now {};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return SystemError::FromErrno("clock_gettime");
    // A negative timeout gives a deadline already past, so a timed wait returns ETIMEDOUT at once.
    if (timeout.count() < 0)
        return now;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout - seconds);
    timespec deadline = now;
    deadline.tv_sec += static_cast<time_t>(seconds.count());
    // Example: 1500 ms adds 1 s and 500,000,000 ns; with now at 700,000,000 ns that makes
    // 1,200,000,000, which the carry below turns into one more second and 200,000,000 ns. Both
    // parts start below one second, so one carry is enough.
    deadline.tv_nsec += static_cast<long>(rest.count());
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_nsec -= 1'000'000'000L;
        ++deadline.tv_sec;
    }
    return deadline;
}

SystemResult<void> InitSharedMutex(pthread_mutex_t& mutex, bool recursive)
{
    pthread_mutexattr_t attributes;
    if (auto made = Checked("pthread_mutexattr_init", ::pthread_mutexattr_init(&attributes)); !made)
        return made;
    SystemResult<void> result = Checked("pthread_mutexattr_setpshared",
                                        ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED));
    // Robust: when an owner dies holding the mutex, the next locker gets EOWNERDEAD instead of
    // waiting forever.
    if (result)
        result = Checked("pthread_mutexattr_setrobust", ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST));
    if (result && recursive)
        result = Checked("pthread_mutexattr_settype", ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE));
    // Each step runs only after the previous one worked, so the first error is the one returned,
    // and the attributes are destroyed on every path once initialised.
    if (result)
        result = Checked("pthread_mutex_init", ::pthread_mutex_init(&mutex, &attributes));
    ::pthread_mutexattr_destroy(&attributes);
    return result;
}

SystemResult<MutexTaken> LockMutex(pthread_mutex_t& mutex, const std::optional<timespec>& deadline, bool tryOnly)
{
    // tryOnly wins over a deadline.
    const char* call = tryOnly ? "pthread_mutex_trylock" : deadline ? "pthread_mutex_clocklock" : "pthread_mutex_lock";
    const int result = tryOnly     ? ::pthread_mutex_trylock(&mutex)
                       : deadline ? ::pthread_mutex_clocklock(&mutex, CLOCK_MONOTONIC, &*deadline)
                                  : ::pthread_mutex_lock(&mutex);
    switch (result) {
    case 0: return MutexTaken::Taken;
    // The lock is held; unlocking before pthread_mutex_consistent makes the mutex unrecoverable,
    // so later lockers get ENOTRECOVERABLE through the default case.
    case EOWNERDEAD: return MutexTaken::OwnerDied;
    case EBUSY:
    // Busy from trylock and expiry from clocklock both mean not taken, so callers handle them
    // alike.
    case ETIMEDOUT: return MutexTaken::TimedOut;
    default: return SystemError(call, result);
    }
}

SystemResult<void> MakeConsistent(pthread_mutex_t& mutex)
{
    return Checked("pthread_mutex_consistent", ::pthread_mutex_consistent(&mutex));
}

SystemResult<void> UnlockMutex(pthread_mutex_t& mutex)
{
    return Checked("pthread_mutex_unlock", ::pthread_mutex_unlock(&mutex));
}

SystemResult<void> InitSharedCondition(pthread_cond_t& condition)
{
    pthread_condattr_t attributes;
    if (auto made = Checked("pthread_condattr_init", ::pthread_condattr_init(&attributes)); !made)
        return made;
    SystemResult<void> result = Checked("pthread_condattr_setpshared",
                                        ::pthread_condattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED));
    if (result)
        result = Checked("pthread_condattr_setclock", ::pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC));
    if (result)
        result = Checked("pthread_cond_init", ::pthread_cond_init(&condition, &attributes));
    ::pthread_condattr_destroy(&attributes);
    return result;
}

SystemResult<ConditionWoken> WaitCondition(pthread_cond_t& condition, pthread_mutex_t& mutex,
                                           const std::optional<timespec>& deadline)
{
    const int result = deadline ? ::pthread_cond_timedwait(&condition, &mutex, &*deadline)
                                : ::pthread_cond_wait(&condition, &mutex);
    switch (result) {
    case 0: return ConditionWoken::Woken;
    case EOWNERDEAD: return ConditionWoken::OwnerDied;
    case ETIMEDOUT: return ConditionWoken::TimedOut;
    default: return SystemError(deadline ? "pthread_cond_timedwait" : "pthread_cond_wait", result);
    }
}

SystemResult<void> BroadcastCondition(pthread_cond_t& condition)
{
    return Checked("pthread_cond_broadcast", ::pthread_cond_broadcast(&condition));
}

} // namespace platform::sys
