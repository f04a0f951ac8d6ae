/*
 * Burns, verifies and reads the raw SPI flash from a dialog page. Each job handler runs on the
 * window's thread, checks what it can there and hands copies of its inputs to StartJob, whose
 * lambda then runs on the page's worker. Burn and Verify choose the vendor-command or COM-port
 * routine by the board state copied for that job. BeginRun and EndRun bracket the transfer, so a
 * job that gives up early does so before BeginRun.
 */
#include "spi_raw_page.h"

#include "brantwick_ids.h"
#include "choose_file_dialog.h"
#include "disk_transfers.h"
#include "make_rom_spi_dlg.h"
#include "page_fields.h"
#include "page_ids.h"
#include "vcom_transfers.h"

namespace brantwick {

namespace {

// The 64-bit type makes products with a block count 64-bit too: 65536 blocks give 0x100000000
// bytes, which would wrap to 0 in 32 bits.
constexpr uint64_t kSpiBlock = 0x10000;
// What a job locks out until it has ended: Burn and Verify the read side
// and the burn file's choice, Read the burn side and the save file's choice.
const std::vector<int> kBurnVerifyLocks = {kIdSpiRawSaveBrowse, kIdSpiRawRead, kIdSpiRawMakeRom, kIdSpiRawBrowse};
// Read's own button is not listed, because it must stay usable as "Abort" while the job runs.
const std::vector<int> kReadLocks = {kIdSpiRawVerify, kIdSpiRawBurn, kIdSpiRawMakeRom, kIdSpiRawBrowse,
                                     kIdSpiRawSaveBrowse};

}  // namespace

CSpiRawPage::CSpiRawPage(PageContext& context, TargetPage* parent) : TargetPage(context, kSpiRawPage, parent) {}

void CSpiRawPage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  // Verify and Read start without a colour, so they keep the one set here or by the last burn, and
  // StartJob leaves their bar where it stands.
  Ui().SetBarColour(kIdSpiRawProgress, kGreen);
  pc::CIniFile& paths = Context().path_ini;
  m_save_path = paths.GetValue("ReadImage", "Image");
  Ui().SetText(kIdSpiRawSaveFile, m_save_path);
  m_path = paths.GetValue("WriteImage", "Image");
  Ui().SetText(kIdSpiRawFile, m_path);
}

void CSpiRawPage::OnCommand(int id) {
  if (id == kIdSpiRawBrowse) OnBrowse();
  if (id == kIdSpiRawSaveBrowse) OnSaveBrowse();
  if (id == kIdSpiRawMakeRom) OnMakeRom();
  if (id == kIdSpiRawBurn) OnBurn();
  if (id == kIdSpiRawVerify) OnVerify();
  if (id == kIdSpiRawRead) OnRead();
}

// The label text and the real path are kept apart: jobs copy m_path and do not read the label
// back.
void CSpiRawPage::SetBurnFile(const std::string& path, const std::string& text) {
  m_path = path;
  Context().path_ini.SetValue("WriteImage", "Image", path, true);
  Context().path_ini.WriteFile();
  Ui().SetText(kIdSpiRawFile, text);
}

void CSpiRawPage::OnBrowse() {
  // Two path.ini entries result from one choice: the folder under RAWSPI, written by
  // ChooseImageFile, and the file itself under WriteImage.
  if (auto path = ChooseImageFile("RAWSPI")) SetBurnFile(*path, *path);
}

void CSpiRawPage::OnSaveBrowse() {
  pc::CChooseFileDialog chooser(false, ".bin", "", "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||");
  chooser.Choice().title = "Choose Saving file...";
  chooser.Choice().overwrite_prompt = true;
  auto path = chooser.DoModal(Ui());
  if (!path) return;
  m_save_path = *path;
  Ui().SetText(kIdSpiRawSaveFile, m_save_path);
  Context().path_ini.SetValue("ReadImage", "Image", m_save_path, true);
  Context().path_ini.WriteFile();
}

void CSpiRawPage::OnMakeRom() {
  const ConnectionState& state = Context().state;
  ComposerContext composer{Context().exe_dir, state.family_known, state.chip_family, state.ibr_revision,
                           state.disk_connected, state.port_name, state.ddr.boot_header, &Context().console};
  // The composer works in 64 KB blocks.
  const auto rom = MakeSpiRom(Window().Composers(), composer);
  // A missing result and an empty path both leave the current burn file alone. For "a.bin" the
  // label shows " a.bin" while m_path stays "a.bin".
  if (rom && !rom->empty()) SetBurnFile(*rom, " " + *rom);
}

void CSpiRawPage::OnBurn() {
  // This test comes first because the running job holds the gate: after the BoardFree check below,
  // an abort click would be dropped.
  if (Running(kIdSpiRawBurn)) return AbortJob(kIdSpiRawBurn, kIdSpiRawProgress);
  // The flash's size is known once the drive's target step asked for it.
  const ConnectionState& state = Context().state;
  // With 256 blocks reported this is 16777216 bytes. Over the COM port, or with no blocks
  // reported, it stays empty and FileFits refuses nothing.
  const auto flash = state.disk_connected && state.spi_blocks > 0
                         ? std::optional<uint64_t>(static_cast<uint64_t>(state.spi_blocks) * kSpiBlock)
                         : std::nullopt;
  if (!FileFits(m_path, 0, "offset 0x0", flash)) return;
  // A busy board ends the click before the question is asked. StartJob still takes the gate
  // itself, and that attempt decides.
  if (!BoardFree() || !Confirm("Brantwick Burn")) return;
  StartJob(kIdSpiRawProgress, kGreen, kBurnVerifyLocks, [this, path = m_path](const ConnectionState& board) {
    if (path.empty()) {
      Show("Please choose image file !");
      return false;
    }
    BeginRun(kIdSpiRawBurn, {kIdSpiRawVerify});
    const auto transfer = Transfer(kIdSpiRawProgress);
    if (board.disk_connected) {
      const bool done = writer::SpiRawBurnDisk(board, transfer, path);
      Show(done ? "Burn successfully" : "Burn Failed");
      Ui().Enable(kIdSpiRawVerify, true);
      Ui().SetProgress(kIdSpiRawProgress, 0);
    } else if (writer::SpiRawBurnVcom(transfer, board.port_name, path, kept_)) {
      Show("Burn successfully");
      Ui().Enable(kIdSpiRawVerify, true);
      Ui().SetProgress(kIdSpiRawProgress, 0);
    }
    EndRun(kIdSpiRawBurn, "Burn");
    // False means the worker posts no table refresh to the parent page.
    return false;
  });
}

void CSpiRawPage::OnVerify() {
  if (Running(kIdSpiRawVerify)) return AbortJob(kIdSpiRawVerify, kIdSpiRawProgress);
  StartJob(kIdSpiRawProgress, std::nullopt, kBurnVerifyLocks, [this, path = m_path](const ConnectionState& board) {
    if (path.empty()) {
      Show("Please choose comparing file !");
      return false;
    }
    BeginRun(kIdSpiRawVerify, {kIdSpiRawBurn});
    const auto transfer = Transfer(kIdSpiRawProgress);
    // Over the COM port the compare gets the same kept_ object as the burn. One job at a time is
    // what lets the two share it without a lock.
    const bool same = board.disk_connected ? writer::SpiRawVerifyDisk(board, transfer, path)
                                           : writer::SpiRawVerifyVcom(transfer, board.port_name, path, kept_);
    Show(same ? "Verify OK !" : "Verify Error !");
    Ui().SetProgress(kIdSpiRawProgress, 0);
    Ui().Enable(kIdSpiRawBurn, true);
    EndRun(kIdSpiRawVerify, "Verify");
    return false;
  });
}

void CSpiRawPage::OnRead() {
  if (Running(kIdSpiRawRead)) return AbortJob(kIdSpiRawRead, kIdSpiRawProgress);
  // The count: the decimal value of the first 9 characters.
  const auto blocks = DecimalField(Text(kIdSpiRawBlocks).substr(0, 9));
  // A negative block count is raised to 0 before the cast, since -1 would turn into 4294967295 and
  // let any number through. At 0 blocks each entry is refused.
  if (!blocks || *blocks < 1 || *blocks > static_cast<uint32_t>(std::max(Context().state.spi_blocks, 0)))
    return Show("Set the wrong blocks!");
  if (m_save_path.empty()) return Show("Please choose exported file !");
  // The size is worked out before the worker starts, so later edits of the field do not matter: 3
  // blocks give 196608 bytes.
  StartJob(kIdSpiRawProgress, std::nullopt, kReadLocks,
           [this, save = m_save_path, bytes = *blocks * kSpiBlock](const ConnectionState& board) {
             BeginRun(kIdSpiRawRead, {});
             const bool done = writer::SpiRawReadDisk(board, Transfer(kIdSpiRawProgress), save, bytes);
             Show(done ? "Read OK !" : "Read Error !");
             Ui().SetProgress(kIdSpiRawProgress, 0);
             EndRun(kIdSpiRawRead, "Read");
             return false;
           });
}

}  // namespace brantwick
