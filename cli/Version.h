#pragma once
// What `tallowctl --version` says: the program's version, and the firmware
// this build carries and the printer it is for, which is what a user
// comparing two builds wants to know.

#include <string>

// "tallowctl 0.1.0\nfirmware 1.20 for the Lumetra Series (KX-70), port type DLL_USB\n";
// "---" for a configuration string the build lacks.
std::string VersionText();
