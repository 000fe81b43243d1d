#pragma once
// Reading what the programs print as JSON. A text that is not exactly one
// well-formed JSON value (trailing text included) gives nothing, so a test
// also checks that the output is valid.

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace testsupport {

using Json = nlohmann::json;

inline std::optional<Json> ParseJson(std::string_view text)
{
    Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

} // namespace testsupport
