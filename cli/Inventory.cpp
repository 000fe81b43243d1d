/*
 * Turns an inventory file's text into fleet printers line by line, stopping at the first bad line.
 * ReadInventory reads the file under kMaxInventoryBytes and hands the content to ParseInventory,
 * which drops a leading UTF-8 mark, refuses UTF-16, checks each line with NotText and splits it
 * with Fields. Each printer gets a port type, an address checked by AddressProblem and its host
 * address; a second line with the same host address is refused naming the first. On an error the
 * printer list is empty and error names the file, the line and the reason.
 */
#include "cli/Inventory.h"

#include "cli/Arguments.h"
#include "platform/fs/File.h"
#include "platform/text/Text.h"
#include "platform/text/Unicode.h"
#include "ports/PortType.h"

#include <cerrno>
#include <cstdio>
#include <sstream>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Why `line` is no line of text, or nothing when it is one: a control
// character (a tab is a blank) or bytes that are not UTF-8. Says where,
// never what: the bytes would reach the terminal as they are.
std::optional<std::string> NotText(std::string_view line)
{
    // Control bytes are looked at first so the message can give a column; a tab passes because
    // Fields treats it as a blank, and DEL (0x7F) counts as a control byte.
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", byte);
            return std::string("not text: a control character (byte 0x") + hex + ") in column " +
                   std::to_string(i + 1);
        }
    }
    if (!platform::Utf8ToWideStrict(line))
        return "not text: bytes that are not UTF-8";
    // The mark is valid UTF-8, so the strict check lets it through and it needs its own search; a
    // mark at the very start of the file was already removed before lines were split.
    if (const std::size_t bom = line.find(kUtf8Bom); bom != std::string_view::npos)
        return "a byte-order mark (EF BB BF) in column " + std::to_string(bom + 1) +
               "; only the file may start with one";
    return std::nullopt;
}

std::vector<std::string> Fields(std::string_view line)
{
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    std::vector<std::string> fields;
    std::istringstream words{std::string(line)};
    // Stream extraction splits on any run of whitespace, tabs included, and yields no empty
    // fields.
    for (std::string word; words >> word;)
        fields.push_back(word);
    return fields;
}

} // namespace

Inventory ParseInventory(std::string_view text, std::string_view fileName, int defaultPortType)
{
    Inventory inventory;
    // Notepad saves UTF-8 with this mark; it says only what we assume.
    if (text.starts_with(kUtf8Bom))
        text.remove_prefix(kUtf8Bom.size());
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        inventory.error = std::string(fileName) + ": UTF-16 text (it starts with the byte-order mark " +
                          (text[0] == '\xFF' ? "FF FE" : "FE FF") + "); save it as UTF-8";
        return inventory;
    }
    std::vector<std::size_t> lineOf; // the line each printer came from
    std::size_t lineNumber = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        // begin moves past the '\n'; a text ending in '\n' gives no extra empty line, since the
        // loop stops once begin reaches the size.
        begin = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        const std::string where = std::string(fileName) + ":" + std::to_string(lineNumber) + ": ";
        // Clearing the printers means a caller never gets a partial list together with an error.
        auto refuse = [&](const std::string& reason) {
            inventory.printers.clear();
            inventory.error = where + reason;
            return inventory;
        };
        if (std::optional<std::string> problem = NotText(line))
            return refuse(*problem);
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
        // Checked before the address, so a USB port type is refused for what it is rather than for
        // its address.
        if (IsUsbFamily(printer.portType))
            return refuse("the port type " + std::string(PortTypeText(printer.portType)) +
                          " has no address; give the printer's network port type");
        if (std::optional<std::string> problem = AddressProblem(fields[0]))
            return refuse(*problem);
        printer.address = fields[0];
        printer.hostAddress = HostAddressFromText(fields[0]);
        if (fields.size() == 3)
            printer.name = fields[2];
        // lineOf runs parallel to printers, so lineOf[i] is the line of printers[i]; the search is
        // linear over the printers kept so far.
        for (std::size_t i = 0; i < inventory.printers.size(); ++i) {
            if (inventory.printers[i].hostAddress == printer.hostAddress)
                return refuse("the printer at " + printer.address + " is on line " + std::to_string(lineOf[i]) +
                              " already");
        }
        inventory.printers.push_back(printer);
        lineOf.push_back(lineNumber);
    }
    // A file of only comments and blank lines is an error as well.
    if (inventory.printers.empty())
        inventory.error = std::string(fileName) + ": no printers in it";
    return inventory;
}

Inventory ReadInventory(const std::string& path, int defaultPortType)
{
    platform::SystemResult<std::string> text = platform::ReadWholeFile(path, kMaxInventoryBytes);
    if (!text) {
        Inventory inventory;
        // The reader refuses anything but a regular file as EINVAL, which
        // would say nothing to the user.
        const platform::SystemError& error = text.Error();
        const bool irregular = error.Call() == "open" && error.Code() == EINVAL;
        inventory.error = path + ": cannot be read: " +
                          (irregular ? std::string("not a regular file (a device, a pipe or a socket)")
                                     : error.Message());
        return inventory;
    }
    return ParseInventory(*text, path, defaultPortType);
}
