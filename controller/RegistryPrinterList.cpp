/*
 * Lists local printers by reading the registry under HKLM at kPrintersKey, where each subkey is
 * one queue. Describe turns an opened queue key into a LocalPrinter. EnumLocalPrinters and
 * GetPrinter each open the root key afresh on every call, so the class holds no state between
 * calls.
 */
#include "controller/RegistryPrinterList.h"

#include "platform/registry/HostRegistry.h"

namespace controller {

namespace {

// Driver and port names are short; a longer value is not a printer's.
constexpr std::size_t kValueBytes = 1024 * 2;

LocalPrinter Describe(const platform::RegistryKey& queue)
{
    // The key's own name becomes the queue name. A value that QueryString does not return leaves
    // its field empty, and the printer is still described rather than dropped.
    LocalPrinter printer{queue.Name(), {}, {}};
    if (auto driver = queue.QueryString(L"Printer Driver", kValueBytes))
        printer.driverName = std::move(*driver);
    if (auto port = queue.QueryString(L"Port", kValueBytes))
        printer.portName = std::move(*port);
    return printer;
}

} // namespace

std::optional<std::vector<LocalPrinter>> RegistryPrinterList::EnumLocalPrinters()
{
    std::optional<platform::RegistryKey> printers =
        platform::OpenRegistryKey(platform::RegRoot::LocalMachine, kPrintersKey);
    if (!printers)
        return std::nullopt;
    std::vector<LocalPrinter> list;
    for (const std::wstring& name : printers->SubKeyNames()) {
        // A subkey that is listed but then fails to open is skipped, so the list can be shorter
        // than SubKeyNames. A root key with no queues still gives an empty list, which differs
        // from nullopt.
        if (std::optional<platform::RegistryKey> queue = printers->OpenSubKey(name))
            list.push_back(Describe(*queue));
    }
    return list;
}

std::optional<LocalPrinter> RegistryPrinterList::GetPrinter(std::wstring_view queueName)
{
    // A queue name holding a backslash would name a key further down.
    if (queueName.empty() || queueName.find(L'\\') != std::wstring_view::npos)
        return std::nullopt;
    std::optional<platform::RegistryKey> printers =
        platform::OpenRegistryKey(platform::RegRoot::LocalMachine, kPrintersKey);
    if (!printers)
        return std::nullopt;
    // The queue is opened directly by name, with no enumeration.
    std::optional<platform::RegistryKey> queue = printers->OpenSubKey(queueName);
    if (!queue)
        return std::nullopt;
    return Describe(*queue);
}

} // namespace controller
