#pragma once
// The controller library's link to a printer simulator in another process:
// the file mapping "IPC Memory for <printer>" that the simulator owns and
// the nine manual-reset named events (controller/SimulatorBlock.h), through
// the platform's sync facility.
//
// Every wait for an acknowledge is bounded (kAcknowledgeTimeout); a
// simulator that does not answer in time fails the transfer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

class CSimulatorLink {
public:
    static constexpr std::chrono::milliseconds kAcknowledgeTimeout{500};

    CSimulatorLink();
    ~CSimulatorLink();
    CSimulatorLink(const CSimulatorLink&) = delete;
    CSimulatorLink& operator=(const CSimulatorLink&) = delete;

    // Maps the block of the simulator playing `printerName` and hands it the
    // notification window; false when there is none, or it is not attached.
    bool Open(std::wstring_view printerName, std::uint32_t window);
    // Tells an attached simulator that the library leaves, and unmaps.
    bool Close();
    bool IsOpen() const;
    // Mapped, and the simulator says it plays a printer.
    bool Attached() const;

    bool ControlOut(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                    std::span<const std::uint8_t> data);
    int ControlIn(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::span<std::uint8_t> buffer);
    int BulkWrite(std::span<const std::uint8_t> data);
    int BulkRead(std::span<std::uint8_t> buffer);
    bool OutputFile(std::string_view path);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
