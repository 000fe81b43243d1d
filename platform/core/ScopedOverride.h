#pragma once
// A process-wide backing that a scope may swap (the clock, the message box,
// the machine's registry view and so on): the facility keeps one seat, its
// accessor takes what sits there or else its own, and a scope installs
// another with ScopedOverride, putting back whatever sat there before, so
// scopes nest.
//
// The facility declares the seat's accessor in its header and keeps the seat
// itself in its own .cpp, so each program and each loaded library has its
// own; a name for the scope type follows:
//
//   OverrideSeat<Clock>& ClockSeat();
//   using ScopedClock = ScopedOverride<&ClockSeat>;

#include <type_traits>
#include <utility>

namespace platform {

template <auto Seat>
class ScopedOverride;

template <typename T>
class OverrideSeat {
public:
    using Value = T;

    // What a scope installed, or nullptr.
    T* Installed() const noexcept { return m_installed; }

private:
    template <auto>
    friend class ScopedOverride;

    T* m_installed = nullptr;
};

// `Seat` is the function that returns the seat (OverrideSeat<T>&). The
// value must outlive the scope.
template <auto Seat>
class ScopedOverride {
public:
    using Value = typename std::remove_reference_t<decltype(Seat())>::Value;

    explicit ScopedOverride(Value& value) : m_previous(std::exchange(Seat().m_installed, &value)) {}
    ~ScopedOverride() { Seat().m_installed = m_previous; }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    Value* m_previous;
};

} // namespace platform
