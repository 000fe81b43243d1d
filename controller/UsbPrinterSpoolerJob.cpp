// CUsbPrinterChannel::SendFileToSpooler: a file to the printer's queue as
// one raw job, through the platform's spooler.

#include <fstream>
#include <vector>

#include "controller/UsbPrinterChannel.h"
#include "platform/machine/Current.h"
#include "platform/spooler/Spooler.h"
#include "platform/text/Unicode.h"

namespace spooler = platform::spooler;

namespace {

constexpr DWORD kDocLevel1 = 1;

// Every byte of `piece`: the spooler may take a write in part, and the rest
// is offered again. A write that takes nothing would be offered for ever:
// it fails.
bool WriteAll(spooler::PrinterHandle& printer, std::span<const std::uint8_t> piece)
{
    while (!piece.empty()) {
        auto written = spooler::WritePrinter(printer, piece);
        if (!written || *written == 0)
            return false;
        piece = piece.subspan(std::min<std::size_t>(*written, piece.size()));
    }
    return true;
}

} // namespace

bool CUsbPrinterChannel::SendFileToSpooler(std::wstring_view file, const wchar_t* documentName)
{
    std::ifstream in(platform::WideToUtf8(file), std::ios::binary);
    if (!in)
        return false;
    auto printer = spooler::OpenPrinter(platform::machine::CurrentSpooler(), m_printerName);
    if (!printer)
        return false;
    const spooler::DocInfo1 doc{documentName ? std::wstring(documentName) : std::wstring(kDefaultDocumentName),
                                std::wstring(), L"RAW"};
    if (!spooler::StartDocPrinter(*printer, kDocLevel1, doc)) {
        (void)spooler::ClosePrinter(*printer);
        return false;
    }
    bool sent = spooler::StartPagePrinter(*printer).HasValue();
    std::vector<std::uint8_t> piece(kSpoolPieceBytes);
    while (sent) {
        in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        if (count > 0)
            sent = WriteAll(*printer, std::span(piece).first(count));
        if (!in) {
            // The end of the file, or a read that failed part-way: the
            // latter must not pass for the whole file.
            sent = sent && in.eof();
            break;
        }
    }
    // The page and the document end even after a failure, so the queue is
    // ready for the next job; a job that did not end well is no success.
    sent = spooler::EndPagePrinter(*printer).HasValue() && sent;
    sent = spooler::EndDocPrinter(*printer).HasValue() && sent;
    sent = spooler::ClosePrinter(*printer).HasValue() && sent;
    return sent;
}
