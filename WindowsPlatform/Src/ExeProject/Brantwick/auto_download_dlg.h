// CAutoDownloadDlg: the dialog "Auto Downloading..." (140) that sends the
// loader image "xusb.bin" to a board showing a virtual COM port, with the
// progress bar 1002 following the blocks and the text 1000.
//
// DoModal opens the dialog over the main window, sends the image and ends
// the dialog; the caller (the connect thread) waits meanwhile, as it would
// for a modal dialog. Progress reaches the dialog only through its UI
// services, posted.
#pragma once

#include <string>

#include "board_connection.h"
#include "device_links.h"
#include "vcom_port.h"

namespace brantwick {

// The bar's colour.
constexpr pc::Colour kAutoDownloadColour{0xF5, 0x5C, 0x3D};
// Blocks of the loader image.
constexpr uint32_t kHelperBlock = 4096;

class CAutoDownloadDlg {
 public:
  CAutoDownloadDlg(DialogHost& host, const pc::device::DeviceLinks& links, std::string exe_dir,
                   const pc::ManualResetEvent& cancel);
  void SetPortName(const std::string& path) { m_port_name = path; }
  // 0 when the dialog ran (whatever the download did), -1 when it could
  // not open.
  int DoModal();
  const std::string& GetVersionText() const { return m_version_text; }
  bool Downloaded() const { return downloaded_; }

 private:
  DialogHost& host_;
  pc::device::DeviceLinks links_;
  std::string exe_dir_;
  const pc::ManualResetEvent& cancel_;
  std::string m_port_name;
  std::string m_version_text;
  bool downloaded_ = false;
};

// DownloadHelperImage: opens the port, sends the 8-byte announce {length
// after the header, load address} and the image after its header in blocks
// of 4096, each answered with its length; posts the percent to the dialog's
// bar when it is a multiple of 5. Failures show their message and close the
// port; true when every block was taken. A file shorter than the body its
// header names is refused before anything is sent. Stops between blocks
// when `cancel` is set.
bool DownloadHelperImage(writer::CVcomPort& port, const std::string& port_name, const std::string& path,
                         pc::UiServices& dialog, std::string& version_text, const pc::ManualResetEvent& cancel);

}  // namespace brantwick
