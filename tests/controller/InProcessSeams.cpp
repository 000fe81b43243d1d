/*
 * Serves a fixed printer list and a table of named locks from the process's own memory.
 * FixedPrinterList answers from its vector and fails both calls while set failing. InProcessLocks
 * maps each name to one shared State, and every object that Create hands out for that name points
 * at it. An object takes the lock when the lock is free or already its own, counting depth, and
 * otherwise sleeps the whole time-out and reports TimedOut. HoldElsewhere and AbandonElsewhere set
 * a name's State directly, creating it if needed, so tests can stage a holder in another process.
 */
#include "tests/controller/InProcessSeams.h"

#include "platform/text/CaseFold.h"
#include "platform/time/Clock.h"

namespace controller {

std::optional<std::vector<LocalPrinter>> FixedPrinterList::EnumLocalPrinters()
{
    if (m_failing)
        return std::nullopt;
    return m_printers;
}

std::optional<LocalPrinter> FixedPrinterList::GetPrinter(std::wstring_view queueName)
{
    if (m_failing)
        return std::nullopt;
    for (const LocalPrinter& printer : m_printers) {
        // With duplicate queue names that differ only in case, the first in the vector wins.
        if (platform::EqualIgnoringCase(printer.queueName, queueName))
            return printer;
    }
    return std::nullopt;
}

// The holder is an object of the name, or "elsewhere" (another process).
struct InProcessLocks::State {
    const void* holder = nullptr;
    int depth = 0;
    bool abandoned = false;
    int open = 0;
};

namespace {

// Pointing at itself makes this a non-null address that no lock object can have, so a lock held
// elsewhere is never mistaken for free or for an object's own.
const void* const kElsewhere = &kElsewhere;

class InProcessLock final : public CrossProcessLock {
public:
    explicit InProcessLock(std::shared_ptr<InProcessLocks::State> state) : m_state(std::move(state))
    {
        ++m_state->open;
    }

    ~InProcessLock() override
    {
        // Destroying the holder frees the lock at any depth, so the next object's Lock acquires at
        // once.
        if (m_state->holder == this) {
            m_state->holder = nullptr;
            m_state->depth = 0;
        }
        --m_state->open;
    }

    LockWait Lock(std::chrono::milliseconds timeout) override
    {
        InProcessLocks::State& state = *m_state;
        if (state.holder == nullptr || state.holder == this) {
            // The abandoned mark is reported to the first taker only and then cleared. Taking the
            // lock again deepens it: two Locks give depth 2, and one Unlock leaves it held at
            // depth 1.
            const bool abandoned = state.abandoned;
            state.abandoned = false;
            state.holder = this;
            ++state.depth;
            return abandoned ? LockWait::Abandoned : LockWait::Acquired;
        }
        platform::CurrentClock().Sleep(timeout);
        return LockWait::TimedOut;
    }

    void Unlock() override
    {
        // An Unlock by an object that does not hold the lock changes nothing.
        if (m_state->holder != this)
            return;
        if (--m_state->depth == 0)
            m_state->holder = nullptr;
    }

private:
    std::shared_ptr<InProcessLocks::State> m_state;
};

} // namespace

InProcessLocks::InProcessLocks() = default;
InProcessLocks::~InProcessLocks() = default;

std::unique_ptr<CrossProcessLock> InProcessLocks::Create(std::wstring_view name)
{
    if (m_refusing)
        return nullptr;
    // The std::less<> comparator lets find take the wstring_view without building a std::wstring.
    auto found = m_states.find(name);
    if (found == m_states.end())
        found = m_states.emplace(std::wstring(name), std::make_shared<State>()).first;
    return std::make_unique<InProcessLock>(found->second);
}

int InProcessLocks::OpenCount(std::wstring_view name) const
{
    auto found = m_states.find(name);
    return found == m_states.end() ? 0 : found->second->open;
}

int InProcessLocks::Depth(std::wstring_view name) const
{
    auto found = m_states.find(name);
    return found == m_states.end() ? 0 : found->second->depth;
}

void InProcessLocks::HoldElsewhere(std::wstring_view name)
{
    auto found = m_states.find(name);
    if (found == m_states.end())
        found = m_states.emplace(std::wstring(name), std::make_shared<State>()).first;
    found->second->holder = kElsewhere;
    found->second->depth = 1;
    found->second->abandoned = false;
}

void InProcessLocks::AbandonElsewhere(std::wstring_view name)
{
    HoldElsewhere(name);
    // HoldElsewhere has just made sure the name is in the table, so this find cannot miss.
    State& state = *m_states.find(name)->second;
    state.holder = nullptr;
    state.depth = 0;
    state.abandoned = true;
}

} // namespace controller
