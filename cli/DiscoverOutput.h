#pragma once
// The three forms of discover's list: a table for people, one JSON object
// a line for programs, and inventory lines that `tallowctl --inventory`
// reads as they are.

#include "cli/DiscoveredDevice.h"

#include <iosfwd>
#include <string>
#include <vector>

// The header and a row per device; `withKind` adds whether each is a
// printer of ours (for --all).
void WriteDiscoverTable(const std::vector<DiscoveredDevice>& devices, bool withKind, std::ostream& out);

// One JSON object, without a line end.
std::string DiscoverJson(const DiscoveredDevice& device);

// "ADDRESS PORT_TYPE NAME", or a comment line where the port type cannot
// be told; nothing for a device that is no network printer of ours.
std::optional<std::string> InventoryLine(const DiscoveredDevice& device);
