/*
 * Burns a raw file to NOR flash at an offset and verifies it, over the drive or the virtual COM
 * port. Showing the page posts a query for the flash type, from which the size is kept to check a
 * file before a burn. The two connections verify differently: the drive's compares at the offset
 * now in the field, the port's repeats the last burn from kept_. Make Rom is offered only without
 * a drive and while no job has the board, which is tested again on init, on show and before the
 * commands.
 */
#include "nor_raw_page.h"

#include "disk_transfers.h"
#include "make_rom_nor_dlg.h"
#include "nor_pages.h"
#include "page_fields.h"
#include "page_ids.h"
#include "vcom_transfers.h"

namespace brantwick {

void CNorRawPage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  Ui().SetBarColour(kIdNorRawProgress, kGreen);
  Ui().SetText(kIdNorRawFile, " ...");
  Ui().SetText(kIdNorRawOffset, "0");
  EnableMakeRom();
}

void CNorRawPage::EnableMakeRom() { Ui().Enable(kIdNorRawMakeRom, !Context().state.disk_connected && BoardFree()); }

// Over the drive EnableMakeRom has already disabled Make Rom, so it is named only for the virtual
// COM port.
std::vector<int> CNorRawPage::JobLocks() {
  if (Context().state.disk_connected) return {kIdNorRawBrowse};
  return {kIdNorRawBrowse, kIdNorRawMakeRom};
}

void CNorRawPage::OnShowWindow(bool show) {
  if (!show) return;
  EnableMakeRom();
  // The query is posted and not called, so the state may have changed by the time it runs;
  // OnTypeQuery tests the port and the board for itself.
  Ui().Post([this] { OnTypeQuery(); });
}

void CNorRawPage::OnTypeQuery() {
  const std::string& port_name = Context().state.port_name;
  if (port_name.empty() || !BoardFree() || !OpenPortForQuery(port_name)) return;
  // When no type can be read, the text and flash_bytes_ keep their earlier values. The port is
  // closed either way.
  if (auto type = ReadNorType(Port())) {
    Ui().SetText(kIdNorRawType, *type);
    flash_bytes_ = FlashBytesOfType(*type);
  }
  Port().Close();
}

void CNorRawPage::OnCommand(int id) {
  EnableMakeRom();
  if (id == kIdNorRawBrowse) OnBrowse();
  if (id == kIdNorRawBurn) OnBurn();
  if (id == kIdNorRawVerify) OnVerify();
  if (id == kIdNorRawMakeRom) OnMakeRom();
}

void CNorRawPage::OnBrowse() {
  // A cancelled choice leaves the earlier file and its text as they were.
  if (auto path = ChooseImageFile("RAWNOR")) {
    m_path = *path;
    Ui().SetText(kIdNorRawFile, " " + m_path);
  }
}

// The size check needs nothing from the board at this point, as it uses the size kept by
// OnTypeQuery, so it can come before BoardFree. The user is asked last.
void CNorRawPage::OnBurn() {
  if (Running(kIdNorRawBurn)) return AbortJob(kIdNorRawBurn, kIdNorRawProgress);
  const auto offset = HexField(Text(kIdNorRawOffset));
  if (!offset) return Show("Please input execute address");
  // The board's size is known over the virtual COM port only (its type).
  const auto flash = Context().state.disk_connected ? std::nullopt : flash_bytes_;
  // The offset is hexadecimal, so "10000" puts the file at byte 65536, and the file has to end
  // within the flash from there. An empty optional means that the size is unknown.
  if (!FileFits(m_path, *offset, "offset " + HexText(*offset), flash)) return;
  if (!BoardFree() || !Confirm("Brantwick")) return;
  StartJob(kIdNorRawProgress, kGreen, JobLocks(),
           [this, path = m_path, offset = *offset](const ConnectionState& board) {
             if (path.empty()) {
               Show("Please choose image file !");
               return false;
             }
             BeginRun(kIdNorRawBurn, {kIdNorRawVerify});
             const auto transfer = Transfer(kIdNorRawProgress);
             if (board.disk_connected) {
               const bool done = writer::NorRawBurnDisk(board, transfer, path, offset, kept_);
               Show(done ? "Download successfully" : "Download Faild");
               // Verify is enabled whatever the result, as the drive's verify works from the path
               // and the offset and not from kept_.
               Ui().Enable(kIdNorRawVerify, true);
               Ui().SetProgress(kIdNorRawProgress, 0);
             } else if (writer::NorRawBurnVcom(transfer, board.port_name, path, offset, kept_)) {
               Show("Burn successfully");
               // Here only a burn that went through enables Verify, because the port's verify
               // depends on the header it left in kept_.
               Ui().Enable(kIdNorRawVerify, true);
               Ui().SetProgress(kIdNorRawProgress, 0);
             }
             EndRun(kIdNorRawBurn, "Burn");
             return false;
           });
}

void CNorRawPage::OnVerify() {
  if (Running(kIdNorRawVerify)) return AbortJob(kIdNorRawVerify, kIdNorRawProgress);
  // The vendor commands' verify reads the offset as it is now; the virtual
  // COM port's repeats the last burn.
  const auto offset = HexField(Text(kIdNorRawOffset));
  if (Context().state.disk_connected && !offset) return Show("Please input execute address");
  StartJob(kIdNorRawProgress, std::nullopt, JobLocks(), [this, path = m_path, offset](const ConnectionState& board) {
    if (path.empty()) {
      Show("Please choose comparing file !");
      return false;
    }
    BeginRun(kIdNorRawVerify, {kIdNorRawBurn});
    const auto transfer = Transfer(kIdNorRawProgress);
    // Over the drive an unreadable offset was already turned away before the job; value_or gives
    // the optional a value without a further test, and the port's verify does not take the offset.
    const bool same = board.disk_connected ? writer::NorRawVerifyDisk(board, transfer, path, offset.value_or(0))
                                           : writer::NorRawVerifyVcom(transfer, board.port_name, path, kept_);
    Show(same ? "Verify OK !" : "Verify Error !");
    Ui().SetProgress(kIdNorRawProgress, 0);
    Ui().Enable(kIdNorRawBurn, true);
    EndRun(kIdNorRawVerify, "Verify");
    return false;
  });
}

void CNorRawPage::OnMakeRom() {
  const ConnectionState& state = Context().state;
  if (state.disk_connected) return;
  ComposerContext composer{Context().exe_dir, state.family_known, state.chip_family, state.ibr_revision,
                           state.disk_connected, state.port_name, state.ddr.boot_header, &Context().console};
  const auto rom = MakeNorRom(Window().Composers(), composer);
  // A cancelled or empty result changes nothing. Otherwise the composed file becomes the chosen
  // one, just as if it had been browsed for, and the next burn takes it.
  if (!rom || rom->empty()) return;
  m_path = *rom;
  Ui().SetText(kIdNorRawFile, " " + m_path);
}

}  // namespace brantwick
