#pragma once
// The system calls behind the named objects that processes share (mutexes,
// events, file mappings), wrapped once. Each returns the call's result or a
// SystemError naming the call and its errno; the pthread calls, which
// return their error instead of setting errno, report it the same way.
// Descriptors come back owned and close-on-exec.

#include <pthread.h>
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <optional>

#include "platform/core/SystemError.h"
#include "platform/core/UniqueFd.h"
#include "platform/sync/SharedMapping.h"

namespace platform::sys {

// ftruncate(2).
SystemResult<void> Ftruncate(int fd, off_t size);

// fcntl(F_DUPFD_CLOEXEC): a second descriptor of the same open file, so it
// shares the first one's flock(2) and open-file-description locks.
SystemResult<UniqueFd> Dup(int fd);

// fcntl(F_OFD_SETLKW) on the file's first byte: a write lock (or, with
// `lock` false, its release) that belongs to the open file description.
// It is independent of flock(2) locks on the same file, and the kernel
// drops it when the last descriptor of that description closes, also when
// the process dies. EINTR is retried.
SystemResult<void> OfdLockFirstByte(int fd, bool lock);

// mmap(2) with PROT_READ | PROT_WRITE and MAP_SHARED at offset 0.
SystemResult<Mapping> MapShared(int fd, std::size_t size);

// The monotonic clock (clock_gettime(CLOCK_MONOTONIC)) `timeout` from now,
// as the absolute time the timed pthread waits take. A negative timeout is
// now.
SystemResult<timespec> MonotonicDeadline(std::chrono::milliseconds timeout);

// --- process-shared pthread objects in shared memory --------------------------

// pthread_mutex_init with PTHREAD_PROCESS_SHARED and PTHREAD_MUTEX_ROBUST;
// `recursive` makes it PTHREAD_MUTEX_RECURSIVE (the owning thread may take
// it again and must give it back as often).
SystemResult<void> InitSharedMutex(pthread_mutex_t& mutex, bool recursive);

// What taking a robust mutex came to, when the call itself worked.
enum class MutexTaken {
    Taken,     // the caller owns it
    OwnerDied, // the caller owns it; its previous owner died holding it and
               // the caller must make it consistent (MakeConsistent)
    TimedOut,  // the deadline passed (or, without one, it was busy)
};

// pthread_mutex_lock; with a deadline pthread_mutex_clocklock on the
// monotonic clock, and with `tryOnly` pthread_mutex_trylock.
SystemResult<MutexTaken> LockMutex(pthread_mutex_t& mutex, const std::optional<timespec>& deadline,
                                   bool tryOnly = false);

// pthread_mutex_consistent.
SystemResult<void> MakeConsistent(pthread_mutex_t& mutex);

// pthread_mutex_unlock. EPERM when the calling thread does not own it.
SystemResult<void> UnlockMutex(pthread_mutex_t& mutex);

// pthread_cond_init with PTHREAD_PROCESS_SHARED on the monotonic clock.
SystemResult<void> InitSharedCondition(pthread_cond_t& condition);

// What waiting on a condition variable came to, when the call itself
// worked; in every case the caller holds the mutex again.
enum class ConditionWoken {
    Woken,     // signalled (or woken spuriously: the caller checks its flag)
    OwnerDied, // as Woken, but the mutex's previous owner died holding it
    TimedOut,
};

// pthread_cond_wait; with a deadline pthread_cond_timedwait (the condition
// must be on the monotonic clock).
SystemResult<ConditionWoken> WaitCondition(pthread_cond_t& condition, pthread_mutex_t& mutex,
                                           const std::optional<timespec>& deadline);

// pthread_cond_broadcast.
SystemResult<void> BroadcastCondition(pthread_cond_t& condition);

} // namespace platform::sys
