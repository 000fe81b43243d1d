/*
 * Writes the spooler's queues into a registry as printer keys, by building one batch of registry
 * operations and applying it at the end.
 */
#include "platform/machine/PrinterKeys.h"

#include "platform/text/Unicode.h"

namespace platform::machine {
namespace {

const std::vector<std::wstring> kPrintersPath = {L"SYSTEM", L"CurrentControlSet", L"Control", L"Print", L"Printers"};

RegOperation SetString(const RegKeyPath& key, std::wstring_view name, std::wstring_view text)
{
    RegOperation operation;
    operation.kind = RegOperation::Kind::SetValue;
    operation.key = key;
    operation.valueName = name;
    // REG_SZ data ends with a null character, which in UTF-16 is two zero bytes, so a text of n
    // BMP characters takes 2n + 2 bytes.
    operation.value = RegValue{REG_SZ, WideToUtf16Le(text) + std::string(2, '\0')};
    return operation;
}

} // namespace

void AddPrinterKeys(Registry& registry, std::span<const spooler::PrinterInfo2> printers)
{
    RegFileContents contents;
    for (const spooler::PrinterInfo2& printer : printers) {
        // An empty name would be the Printers key itself and a backslash would split into subkeys,
        // so such queues get no key.
        if (printer.printerName.empty() || printer.printerName.find(L'\\') != std::wstring::npos)
            continue;
        RegKeyPath key{RegRoot::LocalMachine, kPrintersPath};
        key.names.push_back(printer.printerName);
        RegOperation create;
        create.kind = RegOperation::Kind::CreateKey;
        create.key = key;
        // The key is created before its three values are set.
        contents.operations.push_back(create);
        contents.operations.push_back(SetString(key, L"Printer Driver", printer.driverName));
        contents.operations.push_back(SetString(key, L"Port", printer.portName));
        contents.operations.push_back(SetString(key, L"Datatype", printer.datatype));
    }
    registry.Apply(contents);
}

} // namespace platform::machine
