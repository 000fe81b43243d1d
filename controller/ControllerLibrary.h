#pragma once
// The controller library's API object: the 152 operations of
// CControllerApi over one CControllerDevice.
//
// The many getters and commands come from the slot table (controller/
// ControllerSlots.h) through one function per shape; the rest have bodies of
// their own. The library's one object (controller/Exports.cpp) is built on
// the machine's seams; tests build others on scripted ones.

#include <chrono>
#include <cstdint>
#include <deque>
#include <type_traits>
#include <span>
#include <string>
#include <vector>

#include "controller/ControllerApi.h"
#include "controller/ControllerDevice.h"
#include "controller/ControllerSlots.h"
#include "controller/StatusRecords.h"

class CControllerLibrary final : public CControllerApi {
public:
    static constexpr const wchar_t* kDriverName = L"Corvex KX-70";
    // The mode request's poll interval.
    static constexpr std::chrono::milliseconds kModePoll{100};
    // At most this many event-log entries in one call of slot 57.
    static constexpr int kMaxEvents = 1000;
    // The longest block slot 123 reads.
    static constexpr std::uint32_t kMaxBlock = 1u << 20;

    CControllerLibrary(controller::PrinterListSource& printers, controller::CrossProcessLocks& locks);
    // Unloading the library ends here: the device handle and the lock go.
    ~CControllerLibrary();

#define KX70_DECLARE_T(slot, result, name, params, args, shape, code, size, settle) result name params override;
#define KX70_DECLARE_H(slot, result, name, params, code) result name params override;
    KX70_CONTROLLER_SLOTS(KX70_DECLARE_T, KX70_DECLARE_H)
#undef KX70_DECLARE_T
#undef KX70_DECLARE_H

    CControllerDevice& Device() { return m_device; }

private:
    template <controller::Shape S>
    using ShapeTag = std::integral_constant<controller::Shape, S>;
    using Row = controller::SlotRow;
    using Shape = controller::Shape;

    // One function per shape of the table.
    bool Run(ShapeTag<Shape::Command>, const Row& row);
    bool Run(ShapeTag<Shape::CommandSwitch>, const Row& row, bool on);
    bool Run(ShapeTag<Shape::CommandByte>, const Row& row, BYTE value);
    bool Run(ShapeTag<Shape::CommandTenths>, const Row& row, int tenths);
    bool Run(ShapeTag<Shape::Command16>, const Row& row, WORD value);
    bool Run(ShapeTag<Shape::Command16Pair>, const Row& row, WORD first, WORD second);
    bool Run(ShapeTag<Shape::Command32>, const Row& row, DWORD value);
    bool Run(ShapeTag<Shape::CommandBytes>, const Row& row, const BYTE* data, int size);
    bool Run(ShapeTag<Shape::CommandCounted>, const Row& row, const BYTE* data, int size);
    bool Run(ShapeTag<Shape::CommandText>, const Row& row, const char* text);
    bool Run(ShapeTag<Shape::CommandCountedText>, const Row& row, const char* text);
    bool Run(ShapeTag<Shape::CommandByCode>, const Row& row, WORD code);
    bool Run(ShapeTag<Shape::Command16ByCode>, const Row& row, WORD code, WORD value);
    int Run(ShapeTag<Shape::Get16>, const Row& row);
    int Run(ShapeTag<Shape::Get16ByCode>, const Row& row, WORD code);
    bool Run(ShapeTag<Shape::Get32>, const Row& row, DWORD* value);
    int Run(ShapeTag<Shape::GetBytes>, const Row& row, BYTE* buffer, int size);
    int Run(ShapeTag<Shape::GetBytesByCode>, const Row& row, WORD code, BYTE* buffer, int size);
    int Run(ShapeTag<Shape::GetText>, const Row& row, char* buffer, int size);
    int Run(ShapeTag<Shape::GetCountedText>, const Row& row, char* buffer, int size);
    int Run(ShapeTag<Shape::CommandThenBulkIn>, const Row& row, BYTE* buffer, int size);
    int Run(ShapeTag<Shape::CommandThenControlIn>, const Row& row, BYTE* buffer, int size);

    // A command, then the settling wait when the row asks for one.
    bool Send(const Row& row, WORD code, std::span<const std::uint8_t> data);
    int Record(const controller::records::Record& record, BYTE* buffer, int size);

    CControllerDevice m_device;
    KX70InfoBlock m_info{};
    std::deque<std::string> m_names; // PrinterName's texts in the ANSI code page; growing keeps them in place
};
