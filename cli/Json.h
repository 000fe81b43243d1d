#pragma once
// tallowctl's result object is written by the programs' one JSON writer;
// its names stay the ones the commands use.

#include "platform/text/JsonWriter.h"

using platform::JsonObject;
using platform::JsonQuote;
