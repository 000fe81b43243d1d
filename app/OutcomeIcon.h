#pragma once
// The icon of the box that tells the user how an attempt ended.

#include "platform/ui/WinUser.h"
#include "update/UpdateOutcome.h"

constexpr UINT IconOf(OutcomeNotice notice)
{
    switch (notice) {
    case OutcomeNotice::Information:
        return MB_ICONINFORMATION;
    case OutcomeNotice::Warning:
        return MB_ICONEXCLAMATION;
    case OutcomeNotice::Error:
        return MB_ICONHAND;
    case OutcomeNotice::None:
        break;
    }
    return 0;
}
