/*
 * Sends file data to the board's drive as one header command followed by data pieces.
 * DownloadFirmwareTail checks the file's length, announces the transfer, moves to the first unsent
 * byte and leaves the rest to SendFilePieces, which stops at the first failure and shows a
 * message.
 */
#include "disk_transfers.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "firmware_image.h"
#include "updatepmp.h"

namespace writer {

namespace {

void Show(pc::UiServices& ui, const char* text) { ui.MessageBox(text, ProgramTitle()); }

}  // namespace

// The prefix must fit into one piece. With a 16-byte prefix, 70000 file bytes and 65536-byte
// pieces, the first piece holds 16 + 65520 bytes and the second the remaining 4480.
bool SendFilePieces(pc::device::ScsiDevice* h, std::istream& file, uint64_t length, const std::vector<uint8_t>& prefix,
                    uint8_t medium_selector, pc::UiServices& ui, const PieceProgress& on_piece) {
  const uint64_t total = length + prefix.size();
  std::vector<uint8_t> piece(kMaxTransferBytes);
  size_t lead = std::min(prefix.size(), piece.size());
  std::copy_n(prefix.begin(), lead, piece.begin());
  for (uint64_t sent = 0; sent < total;) {
    const uint64_t room = std::min<uint64_t>(piece.size() - lead, total - sent - lead);
    file.read(reinterpret_cast<char*>(piece.data() + lead), static_cast<std::streamsize>(room));
    // Uses the count really read: a file that ends early gives one shorter piece, then n is 0 and
    // the loop fails instead of running forever.
    const auto n = static_cast<uint32_t>(lead + static_cast<uint64_t>(file.gcount()));
    lead = 0;
    uint32_t taken = 0;
    if (n == 0 || !WriterSendData(h, piece.data(), n, taken, medium_selector)) {
      Show(ui, "Update error !");
      return false;
    }
    if (taken != n) {
      Show(ui, "Update length error !");
      return false;
    }
    sent += n;
    if (on_piece) on_piece(sent, total);
  }
  return true;
}

bool DownloadFirmwareTail(const BoardLink& link, const StepContext& context, const std::string& path) {
  pc::device::ScsiDevice* h = link.Drive();
  if (!h) {
    Show(context.ui, "No Device Handle");
    return false;
  }
  if (path.empty()) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    Show(context.ui, "Open file failed in write file(3)");
    return false;
  }
  const uint64_t file_length = StreamLength(file);
  const uint64_t skipped = FW_IMAGE_HEAD::kSize + uint64_t{link.firmware_length};
  if (file_length == skipped || file_length == 0) {
    Show(context.ui, "File length is zero\n");
    return false;
  }
  // A shorter file would make the unsigned subtraction wrap around, and a longer tail would not
  // fit the header's 32-bit length.
  if (file_length < skipped || file_length - skipped > UINT32_MAX) {
    Show(context.ui, "Invalid Image !");
    return false;
  }
  const uint64_t length = file_length - skipped;
  const auto head = RAW_TRANSFER_HEAD{1, static_cast<uint32_t>(length), kFirmwareTailAddress}.ToBytes();
  auto bytes = head;
  context.console.Print("Send Write SDRAM CMD\n");
  if (!WriterSendHeader(h, bytes.data(), kTargetSdram, RAW_TRANSFER_HEAD::kSize, 0)) {
    pc::LogLastError(context.log, LastDeviceError());
    return false;
  }
  // SendFilePieces reads from the current position, so the seek must come first.
  file.seekg(static_cast<std::streamoff>(skipped));
  if (!SendFilePieces(h, file, length, {}, 0, context.ui)) return false;
  context.console.Print("Send Data finished !\n");
  return true;
}

}  // namespace writer
