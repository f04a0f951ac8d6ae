/*
 * Sends the loader image over a virtual COM port while a progress dialog is open. DoModal opens
 * the dialog, builds the port from the device links and runs DownloadHelperImage, which checks the
 * file before SendImage announces it and passes it on block by block through SendBlock. Once the
 * port is open, each exit of DownloadHelperImage closes it again.
 */
#include "auto_download_dlg.h"

#include <fstream>

#include "brantwick_dlg.h"
#include "brantwick_ids.h"
#include "firmware_image.h"
#include "updatepmp.h"

namespace brantwick {

namespace {

constexpr uint32_t kQueueSize = 2048;
constexpr uint32_t kReadTimeoutMs = 1000;
constexpr size_t kAnnounceSize = 8;

// An image of 9000 bytes goes as blocks of 4096, 4096 and 808, which gives 45, 91 and 100 percent;
// the bar is moved at 45 and 100.
void Progress(pc::UiServices& dialog, uint64_t percent) {
  if (percent % 5 == 0) dialog.SetProgress(kIdDownloadProgress, static_cast<int>(percent));
}

// Each block written whole, then its acknowledgement: a word equal to its
// length.
bool SendBlock(writer::CVcomPort& port, const uint8_t* data, uint32_t n) {
  uint32_t done = 0;
  if (port.Write(data, n, done, writer::kInfinite) != 0 || done != n) return false;
  uint8_t ack[4];
  if (port.Read(ack, sizeof ack, done, writer::kInfinite) != 0 || done != sizeof ack) return false;
  return writer::ReadLe32(ack) == n;
}

bool SendImage(writer::CVcomPort& port, std::istream& file, uint32_t length, uint32_t load_address,
               pc::UiServices& dialog, const pc::ManualResetEvent& cancel) {
  uint8_t announce[kAnnounceSize];
  writer::WriteLe32(announce, length);
  writer::WriteLe32(announce + 4, load_address);
  uint32_t done = 0;
  if (port.Write(announce, kAnnounceSize, done, writer::kInfinite) != 0 || done != kAnnounceSize) return false;
  // The checks before this used the same stream, so the position is set anew; the header itself is
  // not sent.
  file.seekg(writer::FW_IMAGE_HEAD::kSize);
  uint8_t block[kHelperBlock];
  for (uint64_t sent = 0; sent < length;) {
    if (cancel.IsSet()) return false;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kHelperBlock, length - sent));
    if (!file.read(reinterpret_cast<char*>(block), n) || !SendBlock(port, block, n)) return false;
    sent += n;
    Progress(dialog, std::min<uint64_t>(sent * 100 / length, 100));
  }
  return true;
}

}  // namespace

bool DownloadHelperImage(writer::CVcomPort& port, const std::string& port_name, const std::string& path,
                         pc::UiServices& dialog, std::string& version_text, const pc::ManualResetEvent& cancel) {
  if (port_name.empty()) return false;
  if (port.Open(port_name, kQueueSize, kQueueSize) != 0) {
    dialog.MessageBox("Failed to open " + port_name, kAppTitle);
    return false;
  }
  port.SetState(9600, 8, 0, 0);
  port.SetTimeouts(1, kReadTimeoutMs);
  // Serves the failures after Open and closes the port before any message; a null text, used when
  // sending failed or was cancelled, shows none.
  auto fail = [&](const char* text) {
    port.Close();
    if (text) dialog.MessageBox(text, kAppTitle);
    return false;
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(" xusb.bin File Open error \n");
  writer::FW_IMAGE_HEAD head;
  const bool has_head = writer::ReadFirmwareHead(file, head);
  // Set before the image is checked, so a refused image can still leave its version here.
  if (has_head) version_text = head.VersionText();
  const uint64_t file_length = writer::StreamLength(file);
  if (file_length == 0) return fail("File length is zero\n");
  // Subtracted only with a header, since the unsigned result would wrap for a file shorter than
  // one.
  const uint64_t length = has_head ? file_length - writer::FW_IMAGE_HEAD::kSize : 0;
  // Bytes beyond the named body are accepted and sent too; the upper limit is there because the
  // announce holds the length in 32 bits.
  if (writer::CheckHelperImage(file) < 0 || length < head.body_length || length > UINT32_MAX) {
    return fail("Invalid Image !");
  }
  if (!SendImage(port, file, static_cast<uint32_t>(length), head.load_address, dialog, cancel)) return fail(nullptr);
  port.Close();
  return true;
}

CAutoDownloadDlg::CAutoDownloadDlg(DialogHost& host, const pc::device::DeviceLinks& links, std::string exe_dir,
                                   const pc::ManualResetEvent& cancel)
    : host_(host), links_(links), exe_dir_(std::move(exe_dir)), cancel_(cancel) {}

int CAutoDownloadDlg::DoModal() {
  std::shared_ptr<pc::UiServices> dialog = host_.OpenDialog(kAutoDownloadDialog);
  if (!dialog) return -1;
  dialog->SetText(kIdDownloadText, "Initializing :");
  dialog->SetBarColour(kIdDownloadProgress, kAutoDownloadColour);
  dialog->SetProgress(kIdDownloadProgress, 0);
  writer::CVcomPort port(dialog.get(), links_.open_serial ? links_.open_serial() : nullptr, links_.flash_method);
  downloaded_ = DownloadHelperImage(port, m_port_name, exe_dir_ + "xusb.bin", *dialog, m_version_text, cancel_);
  // Reached after a failed download as well, because the main window takes no input until the
  // dialog ends.
  dialog->EndDialog(0);
  return 0;
}

}  // namespace brantwick
