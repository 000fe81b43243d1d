#include "cli/Inventory.h"

#include "cli/Arguments.h"
#include "platform/text/Text.h"
#include "ports/PortType.h"

#include <sstream>

namespace {

std::vector<std::string> Fields(std::string_view line)
{
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    std::vector<std::string> fields;
    std::istringstream words{std::string(line)};
    for (std::string word; words >> word;)
        fields.push_back(word);
    return fields;
}

} // namespace

Inventory ParseInventory(std::string_view text, std::string_view fileName, int defaultPortType)
{
    Inventory inventory;
    std::vector<std::size_t> lineOf; // the line each printer came from
    std::size_t lineNumber = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        const std::string where = std::string(fileName) + ":" + std::to_string(lineNumber) + ": ";
        auto refuse = [&](const std::string& reason) {
            inventory.printers.clear();
            inventory.error = where + reason;
            return inventory;
        };
        const std::vector<std::string> fields = Fields(line);
        if (fields.empty())
            continue;
        if (fields.size() > 3)
            return refuse("more than an address, a port type and a name: " + std::string(line));

        FleetPrinter printer;
        printer.portType = defaultPortType;
        if (fields.size() >= 2) {
            printer.portType = PortTypeFromName(platform::AnsiToWide(fields[1]));
            if (printer.portType == PORT_TYPE_NONE)
                return refuse("unknown port type " + fields[1]);
        }
        if (IsUsbFamily(printer.portType))
            return refuse("the port type " + std::string(PortTypeText(printer.portType)) +
                          " has no address; give the printer's network port type");
        if (std::optional<std::string> problem = AddressProblem(fields[0]))
            return refuse(*problem);
        printer.address = fields[0];
        printer.hostAddress = HostAddressFromText(fields[0]);
        if (fields.size() == 3)
            printer.name = fields[2];
        for (std::size_t i = 0; i < inventory.printers.size(); ++i) {
            if (inventory.printers[i].hostAddress == printer.hostAddress)
                return refuse("the printer at " + printer.address + " is on line " + std::to_string(lineOf[i]) +
                              " already");
        }
        inventory.printers.push_back(printer);
        lineOf.push_back(lineNumber);
    }
    if (inventory.printers.empty())
        inventory.error = std::string(fileName) + ": no printers in it";
    return inventory;
}
