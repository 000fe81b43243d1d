// CControllerDevice::OpenSimulator: the switch to the simulator channel.

#include "controller/ControllerDevice.h"

bool CControllerDevice::OpenSimulator(std::uint32_t window)
{
    CUsbPrinterChannel* previous = m_current;
    if (previous != &m_simulator)
        previous->Close();
    m_simulator.SetWindow(window);
    m_current = &m_simulator;
    // The simulator plays the printer under the driver's name.
    if (Connect(m_driverName))
        return true;
    // A host that gave a window hears from the simulator when it attaches,
    // and keeps the channel; one without (the export's) goes back.
    if (window == 0)
        m_current = previous;
    return false;
}
