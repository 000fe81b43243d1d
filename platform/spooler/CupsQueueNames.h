#pragma once
// CUPS queue names cannot hold a blank, Windows queue names often do: the
// program looks for the queue "Corvex KX-70". One rule maps the two, as
// CUPS itself suggests when it refuses a blank: a blank in the spooler's
// name is an underscore in the CUPS queue's, and every underscore of a CUPS
// name shows as a blank. So the CUPS queue "Corvex_KX-70" is the spooler's
// "Corvex KX-70", and opening either spelling finds it.

#include <string>
#include <string_view>

namespace platform::spooler {

// The CUPS queue "Corvex_KX-70" (UTF-8) as the spooler lists it.
std::wstring SpoolerQueueName(std::string_view cupsName);

// The CUPS queue (UTF-8) that a spooler name stands for.
std::string CupsQueueName(std::wstring_view spoolerName);

} // namespace platform::spooler
