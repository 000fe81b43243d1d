#pragma once
// The run report's reader for a report inside a larger JSON value (a fleet
// child's channel line), for the files that already hold the parsed value.

#include "cli/RunReport.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

std::optional<RunReport> RunReportFromJson(const nlohmann::json& value);
