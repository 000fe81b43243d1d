/*
 * Builds the --version text from the program's version and the build's configured strings, each
 * loaded by resource id.
 */
#include "cli/Version.h"

#include "platform/resources/Resources.h"
#include "platform/text/Text.h"
#include "resources/ResourceIds.h"

namespace {

std::string Configured(unsigned id)
{
    const std::optional<std::wstring> text = platform::LoadString(id);
    // An empty string counts as missing and shows as ---; any other is converted to the narrow
    // encoding.
    return text && !text->empty() ? platform::WideToAnsi(*text) : std::string("---");
}

} // namespace

std::string VersionText()
{
    // TALLOW_PROGRAM_VERSION is joined to its neighbouring literals at compile time, before the
    // loaded strings are appended.
    return "tallowctl " TALLOW_PROGRAM_VERSION "\nfirmware " + Configured(ids::IDS_FIRMWARE_VERSION) + " for the " +
           Configured(ids::IDS_SERIES_NAME) + " (" + Configured(ids::IDS_MODEL_NAMES) + "), port type " +
           Configured(ids::IDS_PORT_TYPE) + "\n";
}
