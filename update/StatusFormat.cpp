/*
 * Maps a port type code to the STATUS_FORMAT its printers use for their status code.
 */
#include "update/StatusFormat.h"

#include "ports/PortType.h"

STATUS_FORMAT StatusFormatForPortType(int code)
{
    if (IsUsbFamily(code))
        return (code & 0x20) != 0 ? STATUS_FORMAT_WORD : STATUS_FORMAT_RECORDS;
    return code == PORT_TYPE_ETHERNET1 ? STATUS_FORMAT_WORD : STATUS_FORMAT_RECORDS;
}
