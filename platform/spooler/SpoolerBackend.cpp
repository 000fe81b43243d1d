/*
 * Chooses the spooler backing for the process: a backing installed by a live ScopedSpoolerBackend
 * wins, else the host-folder backing when HostFolder() tests true, else CUPS. Each backing is a
 * function-local static, built on first use and shared by every caller.
 */
#include "platform/spooler/SpoolerBackend.h"

#include "platform/fs/HostFolder.h"
#include "platform/spooler/CupsSpooler.h"
#include "platform/spooler/HostFolderSpooler.h"

namespace platform::spooler {
namespace {

SpoolerBackend* g_installedSpooler = nullptr;

} // namespace

SpoolerBackend& HostFolderSpoolerBackend()
{
    static HostFolderSpooler backend;
    return backend;
}

SpoolerBackend& CupsSpoolerBackend()
{
    static CupsSpooler backend;
    return backend;
}

SpoolerBackend& CurrentSpoolerBackend()
{
    if (g_installedSpooler)
        return *g_installedSpooler;
    return HostFolder() ? HostFolderSpoolerBackend() : CupsSpoolerBackend();
}

// Keeps the backing that was installed before, so nested scopes restore one another; they must end
// in the reverse order they began.
ScopedSpoolerBackend::ScopedSpoolerBackend(SpoolerBackend& backend) : m_previous(g_installedSpooler)
{
    g_installedSpooler = &backend;
}

ScopedSpoolerBackend::~ScopedSpoolerBackend()
{
    g_installedSpooler = m_previous;
}

} // namespace platform::spooler
