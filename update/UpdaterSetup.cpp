/*
 * Builds the target model from string resources and loads the embedded firmware image, then hands
 * both to CUpdater::SetImage. Each failing step maps to its own UpdaterSetup value. The
 * one-argument SetUpUpdater loads the image itself; the two-argument one takes an image loaded
 * earlier.
 */
#include "update/UpdaterSetup.h"

#include "image/PufImage.h"
#include "platform/resources/Resources.h"
#include "platform/text/Crt.h"
#include "platform/text/Text.h"
#include "resources/ResourceIds.h"
#include "update/StatusReply.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>

int ModelCodeFromResource()
{
    constexpr std::size_t kMaxDigits = 10;
    const std::optional<std::wstring> text = platform::LoadString(ids::IDS_MODEL_CODE);
    if (!text)
        return -1;
    char buffer[16];
    // Text longer than kMaxDigits gives -1 like a missing string. SetImage then refuses the
    // target, since it never accepts a header code of -1.
    if (!platform::WideToAnsi(*text, buffer) || std::strlen(buffer) > kMaxDigits)
        return -1;
    return platform::Atoi(buffer);
}

std::unique_ptr<CPufImage> LoadFirmwareImage()
{
    auto image = std::make_unique<CPufImage>();
    if (!image->Load(ids::IDR_FIRMWARE, ids::RT_FIRMWARE))
        return nullptr;
    return image;
}

UpdaterSetup SetUpUpdater(CUpdater& updater)
{
    return SetUpUpdater(updater, LoadFirmwareImage());
}

std::unique_ptr<CTargetModel> LoadTargetModel()
{
    const std::optional<std::wstring> series = platform::LoadString(ids::IDS_SERIES_NAME);
    const std::optional<std::wstring> version = platform::LoadString(ids::IDS_FIRMWARE_VERSION);
    const std::optional<std::wstring> names = platform::LoadString(ids::IDS_MODEL_NAMES);
    if (!series || !version || !names)
        return nullptr;
    // The series name is only tested for presence. A -1 model code still builds a target, which
    // SetImage then refuses.
    return std::make_unique<CTargetModel>(VersionToHundredths(*version), ModelCodeFromResource(), *names);
}

UpdaterSetup SetUpUpdater(CUpdater& updater, std::unique_ptr<CPufImage> image)
{
    std::unique_ptr<CTargetModel> target = LoadTargetModel();
    // Configuration is tested before the image, so a build missing both reports
    // ConfigurationMissing.
    if (!target)
        return UpdaterSetup::ConfigurationMissing;
    if (!image)
        return UpdaterSetup::ImageNotLoaded;
    if (!updater.SetImage(std::move(target), std::move(image)))
        return UpdaterSetup::ImageMismatch;
    return UpdaterSetup::Ready;
}
