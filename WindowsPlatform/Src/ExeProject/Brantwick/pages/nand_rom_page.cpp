/*
 * Burns and verifies a whole NAND ROM file over the virtual COM port. A file comes in either
 * through OnBrowse, which accepts it only after its layout has been checked and matched to the
 * block size the board reports, or through OnMakeRom, which has it composed for that block size.
 * Both end in SetFile, and the jobs work on copies of the path and the image count set there. A
 * burn fills kept_, which the verify compares with, so a burn has to come first.
 */
#include "nand_rom_page.h"

#include <fstream>

#include "brantwick_dlg.h"
#include "brantwick_ids.h"
#include "make_rom_nand_dlg.h"
#include "nand_rom_convert.h"
#include "page_ids.h"
#include "rom_file.h"
#include "vcom_transfers.h"

namespace brantwick {

namespace {

constexpr uint8_t kMethodNandBlockSize = 4;
// BlockSizeOf gives 0 for this code as for any unknown one, so OnMakeRom tests it beforehand to
// show its own message.
constexpr uint8_t kBlockSizeError = 0xFF;

// The block size of the board's answer (1, 2, 3); 0 for any other.
uint32_t BlockSizeOf(uint8_t code) { return code >= 1 && code <= 3 ? kNandBlockSizes[code - 1] : 0; }

}  // namespace

CNandRomPage::CNandRomPage(PageContext& context, TargetPage* parent) : TargetPage(context, kNandRomPage, parent) {}

void CNandRomPage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  Ui().SetBarColour(kIdNandRomProgress, kGreen);
  SetFile("", 0);
}

// Sets the path and the count together with the texts that show them. An empty path with a count
// of 0 stands for no file, which both jobs refuse.
void CNandRomPage::SetFile(const std::string& path, int image_count) {
  m_path = path;
  m_image_count = image_count;
  Ui().SetText(kIdNandRomFile, path.empty() ? " ..." : " " + path);
  Ui().SetText(kIdNandRomCount, std::to_string(image_count));
}

void CNandRomPage::OnCommand(int id) {
  if (id == kIdNandRomBrowse) OnBrowse();
  if (id == kIdNandRomBurn) OnBurn();
  if (id == kIdNandRomVerify) OnVerify();
  if (id == kIdNandRomMakeRom) OnMakeRom();
}

// Holds the port for a single question and closes it again, so that it is free for the next job.
// The answer is the raw code; callers turn it into bytes with BlockSizeOf.
std::optional<uint8_t> CNandRomPage::AskBlockSizeCode() {
  const std::string& port_name = Context().state.port_name;
  // The port is a job's while one runs.
  if (!BoardFree() || !OpenPortForQuery(port_name)) return std::nullopt;
  const uint8_t code = Port().ChooseMethod(kMethodNandBlockSize);
  Port().Close();
  return code;
}

void CNandRomPage::OnBrowse() {
  auto path = ChooseImageFile("RAWNAND", false);
  if (!path) return;
  // CheckNandRomFile reads m_path, so it is set before the check. A refused file clears the page,
  // and a file accepted earlier is then no longer chosen either.
  m_path = *path;
  if (CheckNandRomFile() != 1) {
    SetFile("", 0);
    return Show("Invalidate NAND image !");
  }
  SetFile(m_path, m_image_count);
  // Reached only by an accepted file, so a refused one does not change the remembered folder.
  RememberFolder("RAWNAND", m_path);
}

// The file is checked by itself first, then the board is asked, and the file is changed only after
// the user agrees. The image count is taken over only when the result is 1.
int CNandRomPage::CheckNandRomFile() {
  // Read and write: a file that cannot be replaced is refused here.
  std::fstream file(m_path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) {
    Show(kTargetFileError);
    return -1;
  }
  file.seekg(0, std::ios::end);
  // A failed tellg gives -1, which would turn into a huge unsigned size; it counts as 0 instead.
  const auto size = static_cast<uint64_t>(std::max<std::streamoff>(file.tellg(), 0));
  const RomReader read = [&file](uint64_t at, uint8_t* out, size_t n) {
    // A read past the end leaves the stream in a failed state in which seekg does nothing.
    // Clearing it first keeps one short read from spoiling those after it.
    file.clear();
    file.seekg(static_cast<std::streamoff>(at));
    file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return static_cast<size_t>(file.gcount()) == n;
  };
  const auto head = ReadNandRomHead(read);
  // A file whose images do not fit in it is no NAND ROM either.
  if (!head || !NandRomImages(read, size, *head)) return 0;
  // Closed before the conversion, which works on the same path. The reader above refers to this
  // stream and cannot be used from here on.
  file.close();
  if (Context().state.port_name.empty()) return 0;
  const auto code = AskBlockSizeCode();
  if (!code) return 0;
  const uint32_t block_size = BlockSizeOf(*code);
  if (block_size == 0) {
    Show("Unknown NAND Block Size !");
    return 0;
  }
  // Cancel and a failed conversion both refuse the file, so a file that is accepted is laid out
  // for the board's block size.
  if (head->block_size != block_size) {
    const int answer = Ui().MessageBox("NAND Block size does not match, do you want to convert it automically ?",
                                       kAppTitle, pc::kMbOkCancel | pc::kMbIconWarning);
    if (answer != pc::kIdOk || ConvertNandRom(block_size) != 1) return 0;
  }
  m_image_count = static_cast<int>(head->count);
  return 1;
}

int CNandRomPage::ConvertNandRom(uint32_t block_size) { return ConvertNandRomFile(m_path, block_size, Ui()); }

void CNandRomPage::OnBurn() {
  if (Running(kIdNandRomBurn)) return AbortJob(kIdNandRomBurn, kIdNandRomProgress);
  if (!BoardFree() || !Confirm("Brantwick")) return;
  // The path and its count are copied together on the window's thread, so the job burns one
  // matching pair even if the members change later.
  StartJob(kIdNandRomProgress, kGreen, {kIdNandRomBrowse, kIdNandRomMakeRom},
           [this, path = m_path, count = static_cast<uint32_t>(m_image_count)](const ConnectionState& board) {
             if (path.empty()) {
               Show("Please choose image file !");
               return false;
             }
             BeginRun(kIdNandRomBurn, {kIdNandRomVerify});
             // Verify is enabled and the bar reset only when the burn went through; EndRun follows
             // in both cases.
             if (writer::NandRomBurnVcom(Transfer(kIdNandRomProgress), board.port_name, path, count, kept_)) {
               Ui().Enable(kIdNandRomVerify, true);
               Show("Burn successfully");
               Ui().SetProgress(kIdNandRomProgress, 0);
             }
             EndRun(kIdNandRomBurn, "Burn");
             return false;
           });
}

void CNandRomPage::OnVerify() {
  if (Running(kIdNandRomVerify)) return AbortJob(kIdNandRomVerify, kIdNandRomProgress);
  StartJob(kIdNandRomProgress, std::nullopt, {kIdNandRomBrowse, kIdNandRomMakeRom},
           [this, path = m_path](const ConnectionState& board) {
             if (path.empty()) {
               Show("Please choose comparing file !");
               return false;
             }
             BeginRun(kIdNandRomVerify, {kIdNandRomBurn});
             const bool same = writer::NandRomVerifyVcom(Transfer(kIdNandRomProgress), board.port_name, path, kept_);
             Show(same ? "Verify OK !" : "Verify Error !");
             Ui().SetProgress(kIdNandRomProgress, 0);
             Ui().Enable(kIdNandRomBurn, true);
             EndRun(kIdNandRomVerify, "Verify");
             return false;
           });
}

void CNandRomPage::OnMakeRom() {
  const ConnectionState& state = Context().state;
  // Without a port there is no board to ask, and the ROM is composed for the first block size in
  // the table. With a port the board has to answer with a known code, or nothing is composed.
  uint32_t block_size = kNandBlockSizes[0];
  if (!state.port_name.empty()) {
    const auto code = AskBlockSizeCode();
    if (!code) return;
    if (*code == kBlockSizeError) return Show("NAND Block Size error !");
    block_size = BlockSizeOf(*code);
    if (block_size == 0) return;
  }
  ComposerContext composer{Context().exe_dir, state.family_known, state.chip_family, state.ibr_revision,
                           state.disk_connected, state.port_name, state.ddr.boot_header, &Context().console};
  const auto rom = MakeNandRom(Window().Composers(), composer, block_size);
  // The composed file is taken without CheckNandRomFile, as it was made for the block size chosen
  // above. A cancelled or empty result leaves the earlier file in place.
  if (rom && !rom->path.empty()) SetFile(rom->path, rom->image_count);
}

}  // namespace brantwick
