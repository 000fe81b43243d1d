/*
 * Formats DiscoveredDevice values in three ways. WriteDiscoverTable builds one text row per device
 * from small cell helpers and hands all rows to WriteTextColumns. DiscoverJson writes its keys in
 * a fixed order, with JSON null for an unknown address, family, port type, readiness or update.
 * InventoryLine yields a line only for a network printer with a family. In the cells, "-" means
 * there is no value, and "?" marks a port type or yes/no that could not be told.
 */
#include "cli/DiscoverOutput.h"

#include "cli/Json.h"
#include "cli/TextColumns.h"
#include "platform/net/AddressRanges.h"
#include "platform/text/Text.h"
#include "ports/PortType.h"

#include <array>
#include <ostream>

namespace {

// A network device shows its address, a local one its device path, and "-" stands where there is
// neither.
std::string AddressCell(const DiscoveredDevice& device)
{
    if (device.address)
        return platform::FormatHostAddress(*device.address);
    return device.device.value_or("-");
}

std::string WideCell(const std::optional<std::wstring>& text)
{
    return text ? platform::WideToAnsi(*text) : "-";
}

std::string BoolCell(const std::optional<bool>& value)
{
    if (!value)
        return "?";
    return *value ? "yes" : "no";
}

std::string PortTypeCell(const DiscoveredDevice& device)
{
    if (device.portType)
        return std::string(PortTypeOf(*device.portType).name);
    // "?" marks an answer whose family is known but whose port type could not be told; "-" marks
    // an answer without a family.
    return device.family ? "?" : "-";
}

std::vector<std::string> PortTypeNames(const DiscoveredDevice& device)
{
    std::vector<std::string> names;
    if (device.family) {
        for (const int type : device.family->portTypes)
            names.emplace_back(PortTypeOf(type).name);
    }
    return names;
}

// A name the inventory reads as one word: what is not a letter, digit,
// dot, dash or underscore becomes an underscore.
std::string InventoryName(const DiscoveredDevice& device)
{
    std::string name = device.model ? platform::WideToAnsi(*device.model) : "printer";
    for (char& ch : name) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           ch == '.' || ch == '-' || ch == '_';
        if (!plain)
            ch = '_';
    }
    return name + "-" + platform::FormatHostAddress(*device.address);
}

} // namespace

void WriteDiscoverTable(const std::vector<DiscoveredDevice>& devices, bool withKind, std::ostream& out)
{
    std::vector<TextRow> rows{{"ADDRESS", "FAMILY", "PORT TYPE", "MODEL", "VERSION", "IPL", "READY", "UPDATE"}};
    // KIND is appended both to the header and to each row, so the columns stay aligned.
    if (withKind)
        rows.front().push_back("KIND");
    for (const DiscoveredDevice& device : devices) {
        TextRow row{AddressCell(device),
                device.family ? std::string(device.family->name) : "-",
                PortTypeCell(device),
                WideCell(device.model),
                WideCell(device.version),
                device.ipl ? "yes" : "no",
                BoolCell(device.ready),
                BoolCell(device.update)};
        if (withKind)
            row.push_back(device.printer ? "printer" : device.detail.empty() ? "other" : "other: " + device.detail);
        rows.push_back(std::move(row));
    }
    WriteTextColumns(rows, out);
}

std::string DiscoverJson(const DiscoveredDevice& device)
{
    JsonObject object;
    if (device.address)
        object.Text("address", platform::FormatHostAddress(*device.address));
    else
        object.Null("address");
    if (device.device)
        object.Text("device", *device.device);
    if (device.family)
        object.Text("family", device.family->name);
    else
        object.Null("family");
    // An empty array is written when the device has no family.
    const std::vector<std::string> portTypes = PortTypeNames(device);
    object.TextArray("port_types", portTypes);
    if (device.portType)
        object.Text("port_type", PortTypeOf(*device.portType).name);
    else
        object.Null("port_type");
    object.OptionalText("model", device.model);
    object.OptionalText("version", device.version);
    object.Bool("ipl", device.ipl);
    const auto optionalBool = [&object](std::string_view key, const std::optional<bool>& value) {
        if (value)
            object.Bool(key, *value);
        else
            object.Null(key);
    };
    optionalBool("ready", device.ready);
    optionalBool("update", device.update);
    object.OptionalText("status", device.status);
    object.Text("kind", device.printer ? "printer" : "other");
    return object.Str();
}

std::optional<std::string> InventoryLine(const DiscoveredDevice& device)
{
    // Local devices, which have no address, non-printers and family-less answers give nothing.
    if (!device.printer || !device.address || !device.family)
        return std::nullopt;
    const std::string address = platform::FormatHostAddress(*device.address);
    if (!device.portType) {
        std::string types;
        const std::vector<std::string> names = PortTypeNames(device);
        for (std::size_t i = 0; i < names.size(); ++i)
            types += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
        return "# " + address + ": " + types + ": cannot tell which";
    }
    return address + " " + std::string(PortTypeOf(*device.portType).name) + " " + InventoryName(device);
}
