#pragma once
// Slot numbers of CControllerApi read from the ABI, and operations reached
// by slot number, as the library's host reaches them.
//
// In the Itanium C++ ABI a pointer to a virtual member function holds
// 1 + the operation's offset in the table (in bytes) and an adjustment of 0
// for a class without bases; the compiler calls such a pointer through the
// object's table. So a declaration moved in ControllerApi.h changes the
// number read here, and a pointer built from a number calls whatever sits
// at that slot.

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "controller/ControllerApi.h"

namespace ctltest {

struct MemberPointerWords {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
};

template <typename R, typename... A>
std::ptrdiff_t SlotOf(R (CControllerApi::*member)(A...))
{
    static_assert(sizeof(member) == sizeof(MemberPointerWords));
    MemberPointerWords words;
    std::memcpy(&words, &member, sizeof words);
    if ((words.ptr & 1) == 0 || words.adj != 0)
        throw std::logic_error("not a virtual member of the table");
    return static_cast<std::ptrdiff_t>((words.ptr - 1) / sizeof(void*));
}

template <typename Member>
Member MemberAtSlot(int slot)
{
    static_assert(sizeof(Member) == sizeof(MemberPointerWords));
    const MemberPointerWords words{1 + static_cast<std::uintptr_t>(slot) * sizeof(void*), 0};
    Member member;
    std::memcpy(&member, &words, sizeof member);
    return member;
}

} // namespace ctltest
