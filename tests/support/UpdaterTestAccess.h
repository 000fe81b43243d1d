#pragma once
// Puts an update driver into states that only a printer could lead it to,
// so that a test can start from the second page or from a driver emptied
// of its image without scripting the exchanges that would get it there.

#include "update/Updater.h"

#include <memory>
#include <utility>

struct CUpdaterTestAccess {
    // The port as if CheckPrinter had accepted it; the status format stays.
    static void Accept(CUpdater& updater, std::unique_ptr<CPort> port) { updater.m_pPort = std::move(port); }

    // Drops the image and the target model, as before start-up set them.
    static void ForgetImage(CUpdater& updater)
    {
        updater.m_pTarget.reset();
        updater.m_pImage.reset();
    }
};
