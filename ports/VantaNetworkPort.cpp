/*
 * Serves the Vanta network port. Status comes from one SNMP GET of the Vanta status OID. Update
 * mode is entered by sending one boot frame to the boot port, and firmware data goes as raw bytes
 * to the image port. Each TCP operation opens its own connection inside Guarded, and the local
 * optional socket owns it, so it is closed on every way out of the lambda. Success is reported
 * only after FinishSending succeeds on that connection.
 */
#include "ports/VantaNetworkPort.h"

#include "platform/text/Text.h"
#include "ports/Wire.h"

#include <algorithm>
#include <optional>
#include <span>

BOOL CVantaNetworkPort::QueryStatus(std::wstring& statusText)
{
    return Guarded([&] { return QueryStatusByOid(platform::AnsiToWide(wire::kVantaStatusOid), statusText); });
}

BOOL CVantaNetworkPort::SendBootFrame(platform::TcpConnection& socket)
{
    const wire::BootFrameBytes frame = wire::MakeBootFrame();
    return Transferred(socket.SendAll(frame), socket) ? 1 : 0;
}

BOOL CVantaNetworkPort::EnterUpdateMode()
{
    return Guarded([&]() -> BOOL {
        std::optional<platform::TcpConnection> socket;
        if (!OpenConnection(socket, wire::kVantaBootPort))
            return 0;
        // The && skips FinishSending when the frame did not go out, so a failed send reports its
        // own error.
        return SendBootFrame(*socket) && Transferred(socket->FinishSending(), *socket) ? 1 : 0;
    });
}

BOOL CVantaNetworkPort::SendData(const std::uint8_t* data, DWORD length, DWORD chunkSize)
{
    return Guarded([&]() -> BOOL {
        std::optional<platform::TcpConnection> socket;
        if (!OpenConnection(socket, wire::kImagePort))
            return 0;
        // Chunk size 0 gives 102400. A length of 250000 then goes out as 102400, 102400 and 45200.
        const DWORD pieceSize = chunkSize == 0 ? kDefaultPieceSize : chunkSize;
        for (DWORD offset = 0; offset < length;) {
            const DWORD piece = std::min(length - offset, pieceSize);
            // The first piece that fails ends the operation, and its error is noted against the
            // image port.
            if (!Transferred(socket->SendAll(std::span(data + offset, piece)), *socket))
                return 0;
            offset += piece;
        }
        // The last piece is only in our system's buffers yet: the send is
        // done when the printer holds it.
        return Transferred(socket->FinishSending(), *socket) ? 1 : 0;
    });
}
