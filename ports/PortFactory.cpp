/*
 * Turns port-type codes into port objects through the port-type table. Each public creator first
 * checks which codes it accepts, by index range or by family. CreatePortOfType then calls the
 * row's create function and copies the row's status format into the port; it can set that private
 * member because it is a friend of CPort. Network ports take their address in network byte order,
 * which HostToNetworkAddress produces from the address field's host order.
 */
#include "ports/PortFactory.h"

#include <array>
#include <bit>

std::unique_ptr<CPort> CreatePortOfType(const PortType& type, DWORD networkAddress)
{
    if (!type.create)
        return nullptr;
    std::unique_ptr<CPort> port = type.create(networkAddress);
    if (port)
        port->m_statusFormat = type.statusFormat;
    return port;
}

std::unique_ptr<CPort> CreateNetworkPort(int index, DWORD address)
{
    // Index 0 to 3 maps to codes 0x11 to 0x14.
    if (index < 0 || index > 3)
        return nullptr;
    const PortType type = PortTypeOf(PORT_TYPE_ETHERNET1 + index);
    if (type.family != PortFamily::Network)
        return nullptr;
    return CreatePortOfType(type, address);
}

std::unique_ptr<CPort> CreateUsbPort(int portType)
{
    const PortType type = PortTypeOf(portType);
    if (type.family != PortFamily::Usb)
        return nullptr;
    return CreatePortOfType(type, 0);
}

DWORD HostToNetworkAddress(DWORD hostAddress)
{
    const std::array<std::uint8_t, 4> octets{
        static_cast<std::uint8_t>(hostAddress >> 24),
        static_cast<std::uint8_t>(hostAddress >> 16),
        static_cast<std::uint8_t>(hostAddress >> 8),
        static_cast<std::uint8_t>(hostAddress),
    };
    return std::bit_cast<DWORD>(octets);
}

std::unique_ptr<CPort> CreatePortForInstall(int portType, DWORD hostAddress)
{
    const PortType type = PortTypeOf(portType);
    // The USB family needs no address, so 0 is passed.
    if (type.family == PortFamily::Usb)
        return CreatePortOfType(type, 0);
    return CreatePortOfType(type, HostToNetworkAddress(hostAddress));
}
