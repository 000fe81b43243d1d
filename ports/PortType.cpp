#include "ports/PortType.h"

#include "platform/resources/Resources.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Text.h"
#include "resources/ResourceIds.h"

#include <optional>
#include <string>

int PortTypeFromName(std::wstring_view name)
{
    // The name is configuration text: compared as the narrow bytes of a
    // 16-byte buffer, so anything that does not fit matches no row.
    char buffer[16];
    if (!platform::WideToAnsi(name, buffer))
        return PORT_TYPE_NONE;
    std::string_view narrow(buffer);
    for (const PortTypeName& row : kPortTypeTable) {
        if (platform::EqualsIgnoringAsciiCase(narrow, row.name))
            return row.code;
    }
    return PORT_TYPE_NONE;
}

int GetProductPortType()
{
    std::optional<std::wstring> name = platform::LoadString(ids::IDS_PORT_TYPE);
    if (!name)
        return PORT_TYPE_NONE;
    return PortTypeFromName(*name);
}
