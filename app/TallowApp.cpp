#include "app/TallowApp.h"

#include <future>
#include <iostream>
#include <system_error>

#include "app/DialogTemplates.h"
#include "app/ProgramPictures.h"
#include "app/Startup.h"
#include "app/TallowDlg.h"
#include "app/templates/SendStatusTemplate.h"
#include "platform/text/Unicode.h"
#include "platform/ui/MessageBox.h"
#include "resources/ResourceIds.h"
#include "update/UpdaterSetup.h"

BOOL CTallowApp::InitInstance()
{
    StartupHooks hooks;
    hooks.showAlreadyRunning = [](const platform::SystemError* failure) {
        // The user sees the same message either way; a mutex that cannot be
        // made (a per-user folder that is not private, say) is a setup
        // fault that the message does not explain, so say it here too.
        if (failure != nullptr)
            std::cerr << "tallow: " << failure->Message() << '\n';
        AfxMessageBox(ids::IDS_ALREADY_RUNNING, MB_OK | MB_ICONHAND);
    };
    hooks.commandLineRefused = [](std::span<const std::wstring> arguments) {
        // No box says it (the grammar's refusal is silent), so a user who
        // typed `tallow --help` at a terminal would otherwise get nothing.
        std::string given;
        for (std::size_t i = 1; i < arguments.size(); ++i)
            given += (i > 1 ? " " : "") + platform::WideToUtf8(arguments[i]);
        std::cerr << "tallow: refused command line: " << given << "\n"
                  << "usage: tallow [-i ADDRESS | -u TEXT]\n";
    };
    hooks.prepareWindowing = [] {
        RegisterDialogTemplates();
        RegisterSendStatusTemplate();
        RegisterProgramPictures();
    };
    hooks.runMainDialog = [this](const DialogHandOff& handOff) {
        CTallowDlg dialog(m_updater);
        dialog.m_bSocketsReady = handOff.bSocketsReady;
        dialog.m_bPortGiven = handOff.bPortGiven;
        dialog.m_dwGivenAddress = handOff.dwGivenAddress;
        dialog.m_strGivenUsb = handOff.strGivenUsb;
        // Unscrambling the image takes a core's worth of milliseconds that
        // the window, which is built meanwhile, does not need; a program
        // that cannot start a thread loads it when the dialog asks.
        try {
            dialog.m_pendingImage = std::async(std::launch::async, LoadFirmwareImage);
        } catch (const std::system_error&) {
        }
        m_pMainWnd = &dialog;
        const int result = dialog.DoModal();
        m_pMainWnd = nullptr;
        return result;
    };

    StartupOutcome outcome = RunStartup(m_arguments, hooks);
    m_nExitCode = outcome.nExitCode;
    m_instanceMutex = std::move(outcome.instanceMutex);
    return FALSE;
}

int CTallowApp::ExitInstance()
{
    return m_nExitCode;
}
