#pragma once
// What `tallowctl discover` reports of one device that answered, and how an
// answer is judged: by the installer's own rules (the status parser, the
// target model's names, the check's port type hint, the readiness and
// version rules), so discover says what check would say.

#include "update/TargetModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A family of printers that share one status object (or one way of being
// found locally) and the port types that reach them.
struct DeviceFamily {
    std::string_view name; // "lpr", "vanta-quill", "usb", "spooler"
    std::vector<int> portTypes;
};

const DeviceFamily& LprFamily();
const DeviceFamily& VantaQuillFamily();
const DeviceFamily& UsbFamily();
const DeviceFamily& SpoolerFamily();

struct DiscoveredDevice {
    // Host byte order; nothing for a local printer, which has `device`.
    std::optional<std::uint32_t> address;
    std::optional<std::string> device;
    const DeviceFamily* family = nullptr; // null for an answer without our objects
    std::optional<int> portType;          // the one the answer shows
    std::optional<std::wstring> model;
    std::optional<std::wstring> version; // "1.10"
    bool ipl = false;
    std::optional<bool> ready;
    std::optional<bool> update;
    std::optional<std::wstring> status;
    // A printer of one of this build's model names; else "other".
    bool printer = false;
    // Why an answer is "other" without a status text, for the table.
    std::string detail;
};

// The status text `status` as the printer of `family` reported it. `ownPortType`
// is this build's: it names the port type where the status cannot tell.
DiscoveredDevice JudgeStatus(const DeviceFamily& family, const std::wstring& status, const CTargetModel& target,
                             int ownPortType);
