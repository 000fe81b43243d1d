#pragma once
// Filling the update driver from the build itself: the target model from the
// configuration strings and the firmware image from the embedded resource.
// The main dialog's start-up and the command-line tool set the driver up the
// same way, so a build that one of them refuses the other refuses too.

#include <memory>

#include "update/Updater.h"

class CPufImage;

enum class UpdaterSetup {
    Ready,
    ConfigurationMissing, // string 201, 202 or 203 is missing
    ImageNotLoaded,       // the firmware resource is missing or damaged
    ImageMismatch,        // its header names another model code or version
};

// String 204 as the model code: its leading decimal digits, -1 when the
// string is missing or longer than 10 characters in the ANSI code page.
int ModelCodeFromResource();

// The build's firmware image, unscrambled and its sum checked: the longest
// step of setting up that needs no window. Null when the resource is
// missing or damaged. It reads only the program's resources, so it may run
// on a thread of its own while the window is being built.
std::unique_ptr<CPufImage> LoadFirmwareImage();

// The target model from the configuration strings (model names, firmware
// version, model code); null when string 201, 202 or 203 is missing.
std::unique_ptr<CTargetModel> LoadTargetModel();

// Builds the target model and loads the image, then hands both to `updater`.
UpdaterSetup SetUpUpdater(CUpdater& updater);
// The same with the image loaded beforehand (LoadFirmwareImage's result).
UpdaterSetup SetUpUpdater(CUpdater& updater, std::unique_ptr<CPufImage> image);
