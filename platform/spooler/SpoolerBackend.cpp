#include "platform/spooler/SpoolerBackend.h"

#include "platform/fs/HostFolder.h"
#include "platform/spooler/CupsSpooler.h"
#include "platform/spooler/HostFolderSpooler.h"

namespace platform::spooler {
namespace {

SpoolerBackend* g_installed = nullptr;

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
    if (g_installed)
        return *g_installed;
    return HostFolder() ? HostFolderSpoolerBackend() : CupsSpoolerBackend();
}

ScopedSpoolerBackend::ScopedSpoolerBackend(SpoolerBackend& backend) : m_previous(g_installed)
{
    g_installed = &backend;
}

ScopedSpoolerBackend::~ScopedSpoolerBackend()
{
    g_installed = m_previous;
}

} // namespace platform::spooler
