#pragma once
// Finds the print server's device list through the print server's registry
// entry.

#include <string>

class CDeviceInfoLocator {
public:
    // Without an install folder, the device list is looked for in the
    // program's own folder (the one the program's file is in).
    CDeviceInfoLocator();
    // The same with `programFolder` standing for the program's own folder.
    explicit CDeviceInfoLocator(std::wstring programFolder);

    // The print server's install folder as the registry gives it; empty
    // when neither registry location holds a usable value. Read once: a
    // non-empty result is kept.
    std::wstring GetInstallPath();

    // The path of the device list; empty when no file (or folder) exists at
    // either place. Searched until found, then kept. Without an install
    // folder the places are looked for from the program's own folder, never
    // from the current directory: whoever can write a file where the
    // installer is started from must not be able to offer it a printer.
    std::wstring GetDeviceInfoPath();

private:
    std::wstring m_strProgramFolder;
    std::wstring m_strInstallPath;
    std::wstring m_strDeviceInfoPath;
};
