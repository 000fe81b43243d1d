// The slot numbers the library's host relies on, read from the ABI.
#include <gtest/gtest.h>

#include "controller/ControllerApi.h"
#include "controller/ControllerSlots.h"
#include "tests/controller/ApiSlots.h"

namespace {

using ctltest::SlotOf;

TEST(ControllerApiSlots, TheHostsSlotsSitWhereItCallsThem)
{
    struct Row {
        const char* name;
        std::ptrdiff_t expected;
        std::ptrdiff_t actual;
    };
    const Row rows[] = {
        {"Open", 0, SlotOf(&CControllerApi::Open)},
        {"OpenSimulator", 1, SlotOf(&CControllerApi::OpenSimulator)},
        {"Close", 7, SlotOf(&CControllerApi::Close)},
        {"GetDeviceId", 9, SlotOf(&CControllerApi::GetDeviceId)},
        {"GetStatus", 10, SlotOf(&CControllerApi::GetStatus)},
        {"RequestMode", 24, SlotOf(&CControllerApi::RequestMode)},
        {"LeaveMode", 25, SlotOf(&CControllerApi::LeaveMode)},
        {"GetReplotCount", 63, SlotOf(&CControllerApi::GetReplotCount)},
        {"GetInkMode", 80, SlotOf(&CControllerApi::GetInkMode)},
        {"GetSheetSize", 82, SlotOf(&CControllerApi::GetSheetSize)},
        // The last: nothing was added or lost on the way.
        {"RunCommand151", kControllerApiSlots - 1, SlotOf(&CControllerApi::RunCommand151)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.name;
}

TEST(ControllerApiSlots, TheTableIsTheObjectsFirstWordAndTheLibrarysListMatchesTheHeader)
{
    // No data member before the table: the object is its table pointer.
    static_assert(std::is_polymorphic_v<CControllerApi>);
    static_assert(!std::has_virtual_destructor_v<CControllerApi>);
    static_assert(sizeof(CControllerApi) == sizeof(void*));
    // The library's list names the header's operations in the header's
    // order: each name's slot is the row's.
#define KX70_CHECK_T(slot, result, name, params, args, kind, code, size, settle) \
    EXPECT_EQ(SlotOf(&CControllerApi::name), slot) << #name;
#define KX70_CHECK_H(slot, result, name, params, code) EXPECT_EQ(SlotOf(&CControllerApi::name), slot) << #name;
    KX70_CONTROLLER_SLOTS(KX70_CHECK_T, KX70_CHECK_H)
#undef KX70_CHECK_T
#undef KX70_CHECK_H
}

} // namespace
