#include "platform/sync/Event.h"
#include "platform/sync/SharedMemoryCalls.h"

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>

#include "platform/text/Unicode.h"

namespace platform {
namespace {

// The shared memory of an event, as every process maps it.
struct EventBlock {
    std::uint32_t magic;
    std::uint32_t set; // 1 while the event is set
    pthread_mutex_t mutex;
    pthread_cond_t changed; // on the monotonic clock
};
inline constexpr std::uint32_t kEventMagic = 0x54564558; // "XEVT"

EventBlock& EventBlockOf(const SharedObject& object)
{
    return *std::launder(reinterpret_cast<EventBlock*>(object.Bytes().data()));
}

// Holds the event's mutex for one step. A process that died holding it
// was inside Set, Reset or Wait, none of which leaves the flag half
// written, so the state is consistent as it stands.
class Locked {
public:
    explicit Locked(pthread_mutex_t& mutex) : m_mutex(mutex) {}
    ~Locked()
    {
        if (m_held)
            (void)sys::UnlockMutex(m_mutex);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    SystemResult<void> Take()
    {
        auto taken = sys::LockMutex(m_mutex, std::nullopt);
        if (!taken)
            return taken.Error();
        m_held = true;
        if (*taken == sys::MutexTaken::OwnerDied)
            return Recover();
        return {};
    }

    SystemResult<void> Recover() { return sys::MakeConsistent(m_mutex); }

    // After a failed wait the mutex may or may not be held again; only a
    // few errors are possible there, and none leaves it held.
    void Forget() { m_held = false; }

private:
    pthread_mutex_t& m_mutex;
    bool m_held = false;
};

} // namespace

SystemResult<Event> Event::Create(std::wstring_view name, bool initiallySet)
{
    return Get(name, true, initiallySet);
}

SystemResult<Event> Event::Open(std::wstring_view name)
{
    return Get(name, false, false);
}

SystemResult<Event> Event::Get(std::wstring_view name, bool create, bool initiallySet)
{
    std::string context = "event \"" + WideToUtf8(name) + "\"";
    auto initialize = [initiallySet](std::span<std::byte> bytes) -> SystemResult<void> {
        auto* block = new (bytes.data()) EventBlock{};
        if (auto made = sys::InitSharedMutex(block->mutex, false); !made)
            return made;
        if (auto made = sys::InitSharedCondition(block->changed); !made)
            return made;
        block->set = initiallySet ? 1 : 0;
        block->magic = kEventMagic;
        return {};
    };
    auto object = create ? SharedObject::OpenOrCreate(name, ObjectKind::Event, sizeof(EventBlock),
                                                      sizeof(EventBlock), initialize)
                         : SharedObject::OpenExisting(name, ObjectKind::Event, sizeof(EventBlock));
    if (!object)
        return object.Error().WithContext(context);
    if (EventBlockOf(*object).magic != kEventMagic)
        return SystemError("not an event", EPROTO).WithContext(context + ": " + object->Path());
    const DWORD lastError = object->Created() ? 0 : ERROR_ALREADY_EXISTS;
    return Event(std::move(*object), std::move(context), lastError);
}

SystemResult<void> Event::Set()
{
    EventBlock& block = EventBlockOf(m_object);
    Locked locked(block.mutex);
    if (auto taken = locked.Take(); !taken)
        return taken.Error().WithContext(m_context);
    block.set = 1;
    if (auto woken = sys::BroadcastCondition(block.changed); !woken)
        return woken.Error().WithContext(m_context);
    return {};
}

SystemResult<void> Event::Reset()
{
    EventBlock& block = EventBlockOf(m_object);
    Locked locked(block.mutex);
    if (auto taken = locked.Take(); !taken)
        return taken.Error().WithContext(m_context);
    block.set = 0;
    return {};
}

SystemResult<WaitResult> Event::Wait(std::chrono::milliseconds timeout)
{
    std::optional<timespec> deadline;
    if (timeout != kInfinite) {
        auto at = sys::MonotonicDeadline(timeout);
        if (!at)
            return at.Error().WithContext(m_context);
        deadline = *at;
    }
    EventBlock& block = EventBlockOf(m_object);
    Locked locked(block.mutex);
    if (auto taken = locked.Take(); !taken)
        return taken.Error().WithContext(m_context);
    while (block.set == 0) {
        if (timeout <= std::chrono::milliseconds::zero())
            return WaitResult::Timeout;
        auto woken = sys::WaitCondition(block.changed, block.mutex, deadline);
        if (!woken) {
            locked.Forget();
            return woken.Error().WithContext(m_context);
        }
        if (*woken == sys::ConditionWoken::OwnerDied) {
            if (auto recovered = locked.Recover(); !recovered)
                return recovered.Error().WithContext(m_context);
        }
        // A set that came with the time-out still counts.
        if (*woken == sys::ConditionWoken::TimedOut && block.set == 0)
            return WaitResult::Timeout;
    }
    return WaitResult::Object0;
}

} // namespace platform
