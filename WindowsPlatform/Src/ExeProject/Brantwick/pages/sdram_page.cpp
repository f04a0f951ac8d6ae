/*
 * Downloads a chosen file to an SDRAM address and, if asked, has the board run it. The window side
 * checks the address and copies the inputs, then a job does the transfer over the vendor commands
 * when the disk link is up and over the virtual COM port otherwise. One button both starts and
 * aborts the job, so BeginRun and EndRun have to stay paired around the transfer.
 */
#include "sdram_page.h"

#include "brantwick_ids.h"
#include "disk_transfers.h"
#include "page_fields.h"
#include "page_ids.h"
#include "vcom_transfers.h"

namespace brantwick {

namespace {

constexpr const char* kIdle = "Download";
// The order is the meaning: OnDownload takes index 1 as download and run, and OnInitDialog selects
// index 0.
constexpr std::initializer_list<int> kOption = {kIdSdramDownloadOnly, kIdSdramDownloadRun};

}  // namespace

void CSdramPage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  Ui().SetBarColour(kIdSdramProgress, kRed);
  Ui().SetText(kIdSdramFile, " ...");
  Ui().SetText(kIdSdramAddress, "8000");
  SetRadio(kOption, 0);
}

void CSdramPage::OnCommand(int id) {
  if (id == kIdSdramBrowse) OnBrowse();
  if (id == kIdSdramDownload) OnDownload();
}

void CSdramPage::OnBrowse() {
  // What the user typed in the address edit stays as it is: the chooser
  // changes only the file.
  if (auto path = ChooseImageFile("SDRAM")) {
    m_path = *path;
    Ui().SetText(kIdSdramFile, " " + m_path);
  }
}

void CSdramPage::OnDownload() {
  // This comes before the address check, so an abort works even if the address edit has since been
  // emptied.
  if (Running(kIdSdramDownload)) return AbortJob(kIdSdramDownload, kIdSdramProgress);
  const auto address = HexField(Text(kIdSdramAddress));
  if (!address) return Show("Please input execute address");
  const bool run = RadioIndex(kOption) == 1;
  // The job gets its own copies because m_path belongs to the window's thread and may change at
  // the next browse.
  StartJob(kIdSdramProgress, kRed, {kIdSdramBrowse},
           [this, path = m_path, address = *address, run](const ConnectionState& board) {
             // Tested ahead of BeginRun, so this early return leaves no run to end.
             if (path.empty()) {
               Show("Please choose image file !");
               return false;
             }
             BeginRun(kIdSdramDownload, {});
             const auto transfer = Transfer(kIdSdramProgress);
             if (board.disk_connected) {
               const bool done = writer::SdramDownloadDisk(board, transfer, path, address, run);
               Show(done ? "Download successfully" : run ? "Download and Run Failed" : "Download Failed");
               Ui().SetProgress(kIdSdramProgress, 0);
               // The board has left the writer to run the image: the window looks
               // for the writer again.
               if (done && run) Context().board_restarts();
             } else if (writer::SdramDownloadVcom(transfer, board.port_name, path, address, run)) {
               Show("Download successfully");
               Ui().SetProgress(kIdSdramProgress, 0);
             }
             EndRun(kIdSdramDownload, kIdle);
             // The board now runs the downloaded image.
             if (run) Context().main_ui.SetText(kIdStatusStatic, "Disconnect!");
             return false;
           });
}

}  // namespace brantwick
