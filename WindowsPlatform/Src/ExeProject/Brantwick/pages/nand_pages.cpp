/*
 * Lists, burns, verifies, retypes and erases the images on a board's NAND, and sets its reserved
 * size, from a list page and its sub-pages. A click is checked on the window's thread, where the
 * fields are read and questions asked; StartJob then gets a lambda holding copies of those values.
 * Burn, verify, modify and erase jobs use the drive when board.disk_connected is set and the
 * virtual COM port otherwise. A burn leaves its header in kept_, which a later verify on the same
 * page draws on. The list page stores the flash size in the shared ConnectionState before the
 * option page shows it.
 */
#include "nand_pages.h"

#include <cstdio>

#include "ddr_settings.h"
#include "disk_transfers.h"
#include "nand_id_table.h"
#include "page_fields.h"
#include "page_ids.h"
#include "rom_values.h"
#include "vcom_transfers.h"

namespace brantwick {

namespace {

constexpr const char* kNandHeadings = "No, 30; Name, 80; Type, 60;Start block, 80;End block, 80";
// OnBurn casts a button's place in this list to the image type, so the order is part of what is
// sent: Data is 0, System 3, Logo 4. Moving an entry would burn images under another type.
constexpr std::initializer_list<int> kTypes = {kIdNandTypeData,   kIdNandTypeExecute, kIdNandTypeRomFs,
                                               kIdNandTypeSystem, kIdNandTypeLogo,    kIdNandTypeUbi};
// The index of kIdNandTypeLogo in kTypes; the two have to change together.
constexpr int kLogo = 4;
// In the order of the first three entries of kTypes, so Data, Execute and RomFS have the numbers 0
// to 2 in a modify as in a burn.
constexpr std::initializer_list<int> kNewTypes = {kIdNandModifyData, kIdNandModifyExecute, kIdNandModifyRomFs};
// Has to keep the order of writer::NandErase, because the erase page casts the index straight to
// it.
constexpr std::initializer_list<int> kEraseChoice = {kIdNandEraseImage, kIdNandEraseAll, kIdNandEraseSystem};

// The NAND's size and its blocks' as the board reports them over the drive
// ('e' kind 4 in megabytes, kind 0 the block count); nothing over the
// virtual COM port, which does not tell them.
struct NandSize {
  uint64_t bytes, block_bytes;
};
// Both answers are needed. A failed query or a zero in either gives nothing, which also keeps the
// division away from a zero count. With 128 megabytes in 1024 blocks, bytes is 134217728 and a
// block 131072 bytes.
std::optional<NandSize> AskNandSize(const ConnectionState& state) {
  if (!state.disk_connected || !state.Drive()) return std::nullopt;
  writer::WRITER_STATUS megabytes{}, blocks{};
  if (!writer::WriterGetStatus(state.Drive(), megabytes.data(), writer::kStatusNandSize) ||
      !writer::WriterGetStatus(state.Drive(), blocks.data(), writer::kStatusNandBlocks))
    return std::nullopt;
  // Widened before the shift, because from 4096 megabytes on the byte count no longer fits in 32
  // bits.
  const uint64_t bytes = uint64_t{writer::ReadLe32(megabytes.data())} << 20;
  const uint32_t count = writer::ReadLe32(blocks.data());
  if (bytes == 0 || count == 0) return std::nullopt;
  return NandSize{bytes, bytes / count};
}

}  // namespace

CNandListPage::CNandListPage(PageContext& context)
    : ListPage(context, 136, kIdNandGroup, kIdNandTable, kNandHeadings,
               {{kNandAddPage, kIdNandAddNew, "Add New"},
                {kNandModifyPage, kIdNandModify, "Modify"},
                {kNandErasePage, kIdNandErase, "Erase"},
                {kNandOptionPage, kIdNandOption, "Option"}}) {}

// Option is caught before the base class handles it: the size has to be in state.nand_size before
// the sub-page is shown, as that is when the sub-page copies it into its field.
void CNandListPage::OnCommand(int id) {
  if (id == kIdNandOption) return OnOption();
  ListPage::OnCommand(id);
}

void CNandListPage::OnOption() {
  Ui().SetText(kIdNandGroup, "Option");
  // The size comes from the board only while it is free; the page shows
  // the last one meanwhile.
  if (BoardFree()) {
    ConnectionState& state = Context().state;
    if (!state.Drive()) Show("No Device Handle");
    writer::WRITER_STATUS reply{};
    uint32_t size = 0;
    if (writer::WriterGetStatus(state.Drive(), reply.data(), writer::kStatusNandSize)) {
      size = writer::ReadLe32(reply.data());
    } else {
      pc::LogLastError(Context().log, writer::LastDeviceError());
      Context().console.Print("XXX\n");
      Show("Can not Get NAND Flash Size");
    }
    Trace("Size=%d", static_cast<int>(size));
    // A failed query stores 0, and the option page then accepts no reserved size but 0.
    state.nand_size = size;
  }
  // The place of the Option entry in the constructor's list, counted from 0; it has to follow any
  // change to that list.
  ShowSubPage(3);
}

// With a known chip family the ID table is applied before the board is asked for its images, and
// the list is not read when that step fails. With an unknown family the images are read straight
// away.
void CNandListPage::Refresh() {
  PageContext& c = Context();
  c.console.Print("Enter UplateList Function...\n");
  if (c.state.family_known) {
    const writer::StepContext steps{Ui(), c.log, c.console, c.clock, c.shutdown, c.exe_dir, c.links};
    if (!writer::ApplyNandIdTable(c.state, steps)) return;
  }
  if (c.state.disk_connected) {
    RefreshImagesDisk(writer::kMediumNand, "NAND", "NORBOOT_NAND_HEAD", ImageTypeText);
  } else {
    RefreshImagesVcom(writer::kMethodReadNandTable, "Read NAND Image error !", ImageTypeText);
  }
}

void CNandAddPage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  Ui().SetBarColour(kIdNandAddProgress, kGreen);
  SetRadio(kTypes, 0);
  ApplyTypeRules();
}

// A negative index from RadioIndex is taken as 0, Data, so the result can be used as a type
// without another test.
int CNandAddPage::TypeIndex() { return std::max(RadioIndex(kTypes), 0); }

// Runs on init, on show and ahead of the commands, because both the checked type and the
// connection may have changed since the last call.
void CNandAddPage::ApplyTypeRules() {
  const bool positioned = TypeIndex() != static_cast<int>(writer::kSystemImage);
  for (int id : {kIdNandAddNumber, kIdNandAddStart, kIdNandAddExecute}) Ui().Enable(id, positioned);
  Ui().Enable(kIdNandTypeLogo, Context().state.disk_connected);
}

void CNandAddPage::OnShowWindow(bool show) {
  if (show) ApplyTypeRules();
}

void CNandAddPage::OnCommand(int id) {
  ApplyTypeRules();
  if (id == kIdNandAddBrowse) OnBrowse();
  if (id == kIdNandAddBurn) OnBurn();
  if (id == kIdNandAddVerify) OnVerify();
}

void CNandAddPage::OnBrowse() {
  auto path = ChooseImageFile("NAND");
  if (!path) return;
  m_path = *path;
  // The name is only proposed here. OnBurn reads it back from the field, so a name typed over it
  // is the one that is burnt.
  Ui().SetText(kIdNandAddName, ImageNameOf(m_path, Context().state.family_known));
}

// The button doubles as Abort: a click while its own job runs goes to AbortJob and starts nothing
// new. Otherwise the fields are checked first, then the board, the room in the flash and the
// user's consent, and only then is the job started.
void CNandAddPage::OnBurn() {
  if (Running(kIdNandAddBurn)) return AbortJob(kIdNandAddBurn, kIdNandAddProgress);
  Context().console.Print("Press Download\n");
  const int type = TypeIndex();
  const bool system = type == static_cast<int>(writer::kSystemImage);
  const std::string number_text = Text(kIdNandAddNumber), start_text = Text(kIdNandAddStart);
  const std::string execute_text = Text(kIdNandAddExecute);
  if (!system && (number_text.empty() || start_text.empty() || (type != kLogo && execute_text.empty())))
    return Show("Please input image information");
  // Checked in the bases they are sent in: the number decimal, the start
  // block and the execute address hexadecimal.
  writer::ImageFields fields{0, Text(kIdNandAddName), static_cast<uint32_t>(type), 0, 0};
  if (!system) {
    const auto number = DecimalField(number_text), start = HexField(start_text);
    // Only a Logo gets here with an empty execute address, which then counts as 0; text that is
    // not hexadecimal still gives nothing and is refused. Number and start block begin at 1, and a
    // start of "10" means block 16.
    const auto execute = execute_text.empty() ? std::optional<uint32_t>(0) : HexField(execute_text);
    if (!number || !start || !execute || *number < 1 || *start < 1) return Show("Please input correct information");
    fields.number = *number;
    fields.start = *start;
    fields.execute = *execute;
  }
  // The order matters: FitsTheNand queries the drive, which a running job may be using, so
  // BoardFree comes first. The user is asked last, about a burn that has passed the other checks.
  if (!BoardFree() || !FitsTheNand(fields) || !Confirm("Brantwick")) return;
  // The path and the fields are captured by value, so edits made in the window during the job do
  // not reach it; m_path itself belongs to the window's thread.
  StartJob(kIdNandAddProgress, kGreen, {kIdNandAddBrowse}, [this, path = m_path, fields](const ConnectionState& board) {
    Context().console.Print("Enter Thread\n");
    // This return comes before BeginRun, so no EndRun is due. Past BeginRun every way out has to
    // reach EndRun.
    if (path.empty()) {
      Show("Please choose image file !");
      return false;
    }
    BeginRun(kIdNandAddBurn, {kIdNandAddVerify});
    const auto transfer = Transfer(kIdNandAddProgress);
    const bool done = board.disk_connected
                          ? writer::NandImageBurnDisk(board, transfer, path, fields, kept_)
                          : writer::NandImageBurnVcom(transfer, board.port_name, path, fields, kept_);
    Show(done ? "Burn successfully" : "Burn Failed");
    Ui().Enable(kIdNandAddVerify, true);
    Ui().SetProgress(kIdNandAddProgress, 0);
    EndRun(kIdNandAddBurn, "Burn");
    return done;
  });
}

bool CNandAddPage::FitsTheNand(const writer::ImageFields& fields) {
  const auto nand = AskNandSize(Context().state);
  // An unknown size does not stop the burn; there is then nothing to check the file against.
  if (!nand) return true;
  // A System Image goes to the start of the flash, behind the boot header
  // that goes before it.
  const bool system = fields.type == writer::kSystemImage;
  const uint32_t block = system ? 0 : fields.start;
  const uint64_t prefix = system ? writer::BootHeaderPrefix(Context().state, 0).size() : 0;
  // The offset is worked out in 64 bits: block 16 of 131072 bytes starts at byte 2097152. For a
  // System Image the offset is 0 and the boot header's length is passed as the prefix, so that its
  // room is counted as well.
  return FileFits(m_path, uint64_t{block} * nand->block_bytes, "block " + HexText(block), nand->bytes, prefix);
}

void CNandAddPage::OnVerify() {
  if (Running(kIdNandAddVerify)) return AbortJob(kIdNandAddVerify, kIdNandAddProgress);
  const int type = TypeIndex();
  const auto number = DecimalField(Text(kIdNandAddNumber));
  // A missing number becomes 0 here, and the flag numbered carries the difference into the job, so
  // that an empty field is not mistaken for a typed 0. The addresses stay 0, as the verify page
  // code reads neither field.
  const writer::ImageFields fields{number.value_or(0), Text(kIdNandAddName), static_cast<uint32_t>(type), 0, 0};
  const bool system = type == static_cast<int>(writer::kSystemImage);
  StartJob(kIdNandAddProgress, std::nullopt, {kIdNandAddBrowse},
           [this, path = m_path, fields, numbered = number.has_value() || system](const ConnectionState& board) {
             if (path.empty()) {
               Show("Please choose comparing file !");
               return false;
             }
             BeginRun(kIdNandAddVerify, {kIdNandAddBurn});
             if (!numbered) {
               Show("Please input Image No !");
               Ui().Enable(kIdNandAddNumber, true);
             } else {
               const auto transfer = Transfer(kIdNandAddProgress);
               // A System Image has no number of its own: the kept one.
               const uint32_t number = fields.type == writer::kSystemImage ? kept_.number : fields.number;
               // The drive's verify is given the fields, the virtual COM port's the header kept
               // from the last burn together with the number chosen above.
               const bool same = board.disk_connected
                                     ? writer::NandImageVerifyDisk(board, transfer, path, fields)
                                     : writer::NandImageVerifyVcom(transfer, board.port_name, path, kept_, number);
               Show(same ? "Verify OK !" : "Verify Error !");
             }
             Ui().SetProgress(kIdNandAddProgress, 0);
             Ui().Enable(kIdNandAddBurn, true);
             EndRun(kIdNandAddVerify, "Verify");
             return false;
           });
}

void CNandModifyPage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  SetRadio(kNewTypes, 0);
}

void CNandModifyPage::OnCommand(int id) {
  if (id != kIdNandModifyApply) return;
  const auto number = DecimalField(Text(kIdNandModifyNumber));
  if (!number) return Show("Please input image number");
  const auto type = static_cast<uint32_t>(RadioIndex(kNewTypes));
  // No caption change and no Abort: the button stays disabled while the
  // job runs, so that it cannot start twice.
  StartJob(0, std::nullopt, [this, number = *number, type](const ConnectionState& board) {
    // The lock and the disabled button are both undone after the transfer, whether it went through
    // or not. A return added in between would leave them in place.
    LockBoard(true);
    Ui().Enable(kIdNandModifyApply, false);
    const auto transfer = Transfer(0);
    const bool done = board.disk_connected ? writer::NandImageModifyDisk(board, transfer, number, type)
                                           : writer::NandImageModifyVcom(transfer, board.port_name, number, type);
    Ui().Enable(kIdNandModifyApply, true);
    LockBoard(false);
    if (!done) Show("Modify Failed");
    return done;
  });
}

void CNandErasePage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  Ui().SetBarColour(kIdNandEraseProgress, kBlue);
  SetRadio(kEraseChoice, 0);
}

void CNandErasePage::OnCommand(int id) {
  if (id != kIdNandEraseApply) return;
  if (Running(kIdNandEraseApply)) return AbortJob(kIdNandEraseApply, kIdNandEraseProgress);
  const auto what = static_cast<writer::NandErase>(std::max(RadioIndex(kEraseChoice), 0));
  const auto number = DecimalField(Text(kIdNandEraseNumber));
  // Only the erase of one image needs a number; for the other choices an unreadable field goes on
  // as 0.
  if (what == writer::NandErase::kImage && !number) return Show("Please input image number");
  StartJob(kIdNandEraseProgress, kBlue, [this, what, number = number.value_or(0)](const ConnectionState& board) {
    BeginRun(kIdNandEraseApply, {});
    const auto transfer = Transfer(kIdNandEraseProgress);
    bool done;
    if (board.disk_connected) {
      done = writer::NandEraseDisk(board, transfer, what, number);
    } else {
      // The system area has its own number, as on the vendor commands (the
      // image number field means nothing for it).
      const uint32_t image = what == writer::NandErase::kSystemArea ? writer::kEraseSystemArea : number;
      // The whole flash is told by the flag and anything else by the number: image 5 goes as false
      // and 5, the system area as false and kEraseSystemArea.
      done = writer::NandEraseVcom(transfer, board.port_name, what == writer::NandErase::kAllFlash, image);
    }
    Show(done ? "Erase successfully" : "Erase Failed");
    Ui().SetProgress(kIdNandEraseProgress, 0);
    EndRun(kIdNandEraseApply, "Apply");
    return done;
  });
}

void CNandOptionPage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  Ui().SetBarColour(kIdNandOptionProgress, kRed);
}

void CNandOptionPage::OnShowWindow(bool show) {
  // Filled again on each show, since OnOption on the list page may just have stored a new size.
  // OnCommand takes its upper limit from this field, not from the state.
  if (show) Ui().SetText(kIdNandTotalSize, std::to_string(Context().state.nand_size));
}

void CNandOptionPage::OnCommand(int id) {
  if (id != kIdNandOptionApply) return;
  const auto reserved = DecimalField(Text(kIdNandReservedSize));
  if (!reserved) return Show("Please input system reserved size");
  // Both sizes are in megabytes. With a total of 128, a value of 128 is accepted and 129 is
  // refused and cleared; a total that cannot be read counts as 0.
  if (*reserved > DecimalField(Text(kIdNandTotalSize)).value_or(0)) {
    Show("The value can not larger than total size");
    Ui().SetText(kIdNandReservedSize, "");
    return;
  }
  StartJob(kIdNandOptionProgress, std::nullopt, [this, megabytes = *reserved](const ConnectionState& board) {
    LockBoard(true);
    Ui().Enable(kIdNandOptionApply, false);
    const bool done = writer::NandSetReservedSizeDisk(board, Transfer(kIdNandOptionProgress), megabytes);
    Show(done ? "Set successfully" : "Set Failed");
    Ui().SetProgress(kIdNandOptionProgress, 0);
    Ui().Enable(kIdNandOptionApply, true);
    Ui().SetText(kIdNandOptionApply, "Apply");
    LockBoard(false);
    return false;
  });
}

}  // namespace brantwick
