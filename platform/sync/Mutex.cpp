/*
 * Backs a Windows-style named mutex with a pthread mutex in a shared-memory block. Get opens or
 * creates the block, sets up the mutex and writes the magic word, then rejects any block without
 * that word. Wait and Release keep a count of this object's holds in State. Drop reads that count
 * to decide whether the shared memory must stay mapped after the object goes.
 */
#include "platform/sync/Mutex.h"
#include "platform/sync/SharedMemoryCalls.h"

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>

#include "platform/text/Unicode.h"

namespace platform {
namespace {

// The shared memory of a mutex, as every process maps it.
struct MutexBlock {
    std::uint32_t magic;
    std::uint32_t reserved;
    pthread_mutex_t mutex;
};
// Written only after the mutex is set up; Get refuses with EPROTO any block that lacks it.
inline constexpr std::uint32_t kMutexMagic = 0x544D5458; // "XTMT"

MutexBlock& MutexBlockOf(const SharedObject& object)
{
    return *std::launder(reinterpret_cast<MutexBlock*>(object.Bytes().data()));
}

} // namespace

SystemResult<Mutex> Mutex::Create(std::wstring_view name)
{
    return Get(name, true);
}

SystemResult<Mutex> Mutex::Open(std::wstring_view name)
{
    return Get(name, false);
}

SystemResult<Mutex> Mutex::Get(std::wstring_view name, bool create)
{
    const std::string context = "mutex \"" + WideToUtf8(name) + "\"";
    auto object = create ? SharedObject::OpenOrCreate(name, ObjectKind::Mutex, sizeof(MutexBlock), sizeof(MutexBlock),
                                                      [](std::span<std::byte> bytes) -> SystemResult<void> {
                                                          // The empty braces zero every field before
                                                          // InitSharedMutex fills in the mutex.
                                                          auto* block = new (bytes.data()) MutexBlock{};
                                                          if (auto made = sys::InitSharedMutex(block->mutex, true);
                                                              !made)
                                                              return made;
                                                          block->magic = kMutexMagic;
                                                          return {};
                                                      })
                         : SharedObject::OpenExisting(name, ObjectKind::Mutex, sizeof(MutexBlock));
    if (!object)
        return object.Error().WithContext(context);
    if (MutexBlockOf(*object).magic != kMutexMagic)
        return SystemError("not a mutex", EPROTO).WithContext(context + ": " + object->Path());
    const DWORD lastError = object->Created() ? 0 : ERROR_ALREADY_EXISTS;
    // State sits on the heap because it holds an atomic, which cannot move; the pointer keeps
    // Mutex movable.
    auto state = std::unique_ptr<State>(new State{std::move(*object), context});
    return Mutex(std::move(state), lastError);
}

Mutex::~Mutex()
{
    Drop();
}

Mutex& Mutex::operator=(Mutex&& other) noexcept
{
    if (this != &other) {
        // Drop runs first, so our own state is leaked if this thread still owns its mutex.
        Drop();
        m_state = std::move(other.m_state);
        m_dwLastError = other.m_dwLastError;
    }
    return *this;
}

void Mutex::Drop()
{
    // holds above 0 means a thread of this object still owns the mutex. The mapping is then
    // leaked, so the kernel can still mark the mutex abandoned through it when that thread ends.
    if (m_state && m_state->holds.load() > 0)
        m_state->object.Leak();
    m_state.reset();
}

SystemResult<WaitResult> Mutex::Wait(std::chrono::milliseconds timeout)
{
    pthread_mutex_t& mutex = MutexBlockOf(m_state->object).mutex;
    std::optional<timespec> deadline;
    // A time-out of 0 or less only tries the lock and needs no deadline. For example, 0 ms sets
    // tryOnly and leaves deadline empty.
    const bool tryOnly = timeout <= std::chrono::milliseconds::zero();
    // kInfinite also leaves deadline empty, which waits with no limit.
    if (!tryOnly && timeout != kInfinite) {
        auto at = sys::MonotonicDeadline(timeout);
        if (!at)
            return at.Error().WithContext(m_state->context);
        deadline = *at;
    }
    auto taken = sys::LockMutex(mutex, deadline, tryOnly);
    if (!taken)
        return taken.Error().WithContext(m_state->context);
    switch (*taken) {
    case sys::MutexTaken::TimedOut:
        return WaitResult::Timeout;
    case sys::MutexTaken::OwnerDied:
        // Windows hands an abandoned mutex over as owned and usable; the
        // robust mutex wants to hear that first, or it is lost for good.
        if (auto consistent = sys::MakeConsistent(mutex); !consistent) {
            (void)sys::UnlockMutex(mutex);
            return consistent.Error().WithContext(m_state->context);
        }
        // An abandoned mutex is now owned by the caller, so it counts as a hold just as a normal
        // take does.
        ++m_state->holds;
        return WaitResult::Abandoned;
    case sys::MutexTaken::Taken:
        break;
    }
    ++m_state->holds;
    return WaitResult::Object0;
}

SystemResult<void> Mutex::Release()
{
    if (auto released = sys::UnlockMutex(MutexBlockOf(m_state->object).mutex); !released)
        return released.Error().WithContext(m_state->context);
    // Only a successful unlock lowers the count; an EPERM from a thread that does not own the
    // mutex leaves holds as it was.
    --m_state->holds;
    return {};
}

} // namespace platform
