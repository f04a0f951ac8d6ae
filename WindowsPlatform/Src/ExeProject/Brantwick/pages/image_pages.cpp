/*
 * Reads and checks a page's fields when a button is clicked, then hands a job to the worker with
 * copies of what it needs. The job chooses between the disk routine and the virtual COM one from
 * the connection state it receives, and restores the buttons when it ends. Burn and verify on the
 * Add page share the header in kept_, which a burn passes to its routine and a later verify reads.
 * Where a button also serves as Abort, the running check comes before any field is looked at, so a
 * job can be stopped whatever the fields now hold.
 */
#include "image_pages.h"

#include <algorithm>

#include "page_fields.h"
#include "rom_values.h"

namespace brantwick {

namespace {

constexpr int kLogo = 4;
constexpr uint32_t kSpiBank = 0x10000;
// The SD card's first sectors hold what the board boots from.
constexpr uint32_t kSdFirstImageSector = 0x22;

bool IsSystem(int type) { return type == static_cast<int>(writer::kSystemImage); }

}  // namespace

ImageAddPage::ImageAddPage(PageContext& context, int dialog_id, TargetPage* parent, Controls controls,
                           Medium medium, const ImageRoutines& routines)
    : TargetPage(context, dialog_id, parent), c_(std::move(controls)), medium_(medium), routines_(routines) {}

void ImageAddPage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  Ui().SetBarColour(c_.progress, kGreen);
  SetRadio(c_.types, 0);
  ApplyTypeRules();
}

// RadioIndex gives -1 when no button is chosen; that counts as the first type here, so the result
// is a valid index.
int ImageAddPage::TypeIndex() { return std::max(RadioIndex(c_.types), 0); }

// A System Image takes no number, start or execute address, so those three fields are greyed out
// for it and enabled for the other types.
void ImageAddPage::ApplyTypeRules() {
  const bool positioned = !IsSystem(TypeIndex());
  for (int id : {c_.number, c_.start, c_.execute}) Ui().Enable(id, positioned);
}

void ImageAddPage::OnShowWindow(bool show) {
  if (show) ApplyTypeRules();
}

void ImageAddPage::OnCommand(int id) {
  // The rule is applied on each command, whatever its id, so a click on a type button needs no
  // branch of its own.
  ApplyTypeRules();
  if (id == c_.browse) OnBrowse();
  if (id == c_.burn) OnBurn();
  if (id == c_.verify) OnVerify();
}

void ImageAddPage::OnBrowse() {
  auto path = ChooseImageFile(c_.path_section);
  if (!path) return;
  m_path = *path;
  // The path is kept whole in m_path for the jobs, while the name field gets only the name derived
  // from it.
  Ui().SetText(c_.name, ImageNameOf(m_path, Context().state.family_known));
}

std::optional<writer::ImageFields> ImageAddPage::BurnFields() {
  const int type = TypeIndex();
  const std::string number_text = Text(c_.number), start_text = Text(c_.start), execute_text = Text(c_.execute);
  writer::ImageFields fields{0, Text(c_.name), static_cast<uint32_t>(type), 0, 0};
  // A System Image leaves before the checks, with number, start and execute at 0, so old text in
  // its disabled fields cannot block the burn.
  if (IsSystem(type)) return fields;
  // A logo is not executed, so it is the one positioned type that may leave the execute address
  // empty; that then counts as 0.
  if (number_text.empty() || start_text.empty() || (type != kLogo && execute_text.empty())) {
    Show("Please input image information");
    return std::nullopt;
  }
  // Checked in the bases they are sent in: the number decimal, the start
  // and the execute address hexadecimal.
  const auto number = DecimalField(number_text), start = HexField(start_text);
  const auto execute = execute_text.empty() ? std::optional<uint32_t>(0) : HexField(execute_text);
  const bool start_counted = medium_ == Medium::kSd;  // an SPI image may start at offset 0
  // The optionals are tested before they are dereferenced. Image number 0 is refused on both
  // media, start 0 only on the SD card.
  if (!number || !start || !execute || *number < 1 || (start_counted && *start < 1)) {
    Show("Please input correct information");
    return std::nullopt;
  }
  // The boundary applies only to SPI without a disk connection: 0x20000 passes, while 0x18000
  // leaves 0x8000 and is refused.
  if (medium_ == Medium::kSpi && !Context().state.disk_connected && *start % kSpiBank != 0) {
    Show("Start offset must be 64K boundary !");
    return std::nullopt;
  }
  fields.number = *number;
  fields.start = *start;
  fields.execute = *execute;
  return fields;
}

void ImageAddPage::OnBurn() {
  if (Running(c_.burn)) return AbortJob(c_.burn, c_.progress);
  const auto fields = BurnFields();
  if (!fields) return;
  // The SD start is checked before the confirmation is asked for, which a
  // start the board would refuse makes no sense of (an empty one, a System
  // Image's, passes).
  const auto start = HexField(Text(c_.start));
  // The text is read as hexadecimal, so "21" is refused and "22" is the first start accepted.
  if (medium_ == Medium::kSd && start && *start < kSdFirstImageSector)
    return Show("Image start sector should be larger than 21h");
  // The board is looked at first, so the user is not asked to confirm a burn that could not start.
  if (!BoardFree() || !Confirm("Brantwick")) return;
  // Path and fields are captured by value: m_path belongs to the window's thread, and the user may
  // change the fields while the worker runs.
  StartJob(c_.progress, kGreen, {c_.browse},
           [this, path = m_path, fields = *fields](const ConnectionState& board) {
             if (path.empty()) {
               Show("Please choose image file !");
               return false;
             }
             BeginRun(c_.burn, {c_.verify});
             const auto transfer = Transfer(c_.progress);
             // A failed prepare skips the burn through the && below and is reported as "Burn
             // Failed". A medium without a prepare routine goes straight on.
             bool done = !routines_.prepare || routines_.prepare(board, transfer, board.sd_port);
             // The disk routine is also taken when the medium has no virtual COM routine, so the
             // empty pointer is not called.
             done = done && (board.disk_connected || !routines_.burn_vcom
                                 ? routines_.burn_disk(board, transfer, path, fields, kept_)
                                 : routines_.burn_vcom(transfer, board.port_name, path, fields, kept_));
             Show(done ? "Burn successfully" : "Burn Failed");
             // Reached after success and failure alike, so Verify does not stay disabled after a
             // failed burn.
             Ui().Enable(c_.verify, true);
             Ui().SetProgress(c_.progress, 0);
             EndRun(c_.burn, "Burn");
             return done;
           });
}

void ImageAddPage::OnVerify() {
  if (Running(c_.verify)) return AbortJob(c_.verify, c_.progress);
  const int type = TypeIndex();
  const auto number = DecimalField(Text(c_.number));
  // Only number, name and type matter to a verify. A number that does not parse becomes 0 here,
  // and numbered tells the job whether that 0 may be used.
  const writer::ImageFields fields{number.value_or(0), Text(c_.name), static_cast<uint32_t>(type), 0, 0};
  StartJob(c_.progress, std::nullopt, {c_.browse},
           [this, path = m_path, fields,
            numbered = number.has_value() || IsSystem(type)](const ConnectionState& board) {
             if (path.empty()) {
               Show("Please choose comparing file !");
               return false;
             }
             BeginRun(c_.verify, {c_.burn});
             // Without a number only the message is shown; the clean-up below still runs, because
             // BeginRun has already changed the buttons.
             if (!numbered) {
               Show("Please input Image No !");
             } else {
               const auto transfer = Transfer(c_.progress);
               // A System Image has no number of its own: the kept one.
               const uint32_t number = IsSystem(static_cast<int>(fields.type)) ? kept_.number : fields.number;
               const bool same = board.disk_connected || !routines_.verify_vcom
                                     ? routines_.verify_disk(board, transfer, path, fields)
                                     : routines_.verify_vcom(transfer, board.port_name, path, kept_, number);
               Show(same ? "Verify OK !" : "Verify Error !");
             }
             Ui().SetProgress(c_.progress, 0);
             Ui().Enable(c_.burn, true);
             EndRun(c_.verify, "Verify");
             // A verify returns false even on a match, unlike the burn, modify and erase jobs,
             // which return whether they succeeded.
             return false;
           });
}

ImageModifyPage::ImageModifyPage(PageContext& context, int dialog_id, TargetPage* parent, Controls controls,
                                 const ImageRoutines& routines)
    : TargetPage(context, dialog_id, parent), c_(std::move(controls)), routines_(routines) {}

void ImageModifyPage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  SetRadio(c_.types, c_.initial_type);
}

void ImageModifyPage::OnCommand(int id) {
  if (id != c_.apply) return;
  const auto number = DecimalField(Text(c_.number));
  if (!number) return Show("Please input image number");
  // None chosen sends -1, as the board has always been sent.
  const auto type = static_cast<uint32_t>(RadioIndex(c_.types));
  // No caption change and no Abort: the button stays disabled while the
  // job runs, so that it cannot start twice.
  StartJob(0, std::nullopt, [this, number = *number, type](const ConnectionState& board) {
    // BeginRun and EndRun are not used here, so the job locks the board and disables the button
    // itself, and must undo both on its way out.
    LockBoard(true);
    Ui().Enable(c_.apply, false);
    const auto transfer = Transfer(0);
    const bool done = board.disk_connected || !routines_.modify_vcom
                          ? routines_.modify_disk(board, transfer, number, type)
                          : routines_.modify_vcom(transfer, board.port_name, number, type);
    Ui().Enable(c_.apply, true);
    LockBoard(false);
    return done;
  });
}

ImageErasePage::ImageErasePage(PageContext& context, int dialog_id, TargetPage* parent, Controls controls,
                               const ImageRoutines& routines, bool confirm)
    : TargetPage(context, dialog_id, parent), c_(controls), routines_(routines), confirm_(confirm) {}

void ImageErasePage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  Ui().SetBarColour(c_.progress, kBlue);
  SetRadio({c_.image, c_.all}, 0);
}

void ImageErasePage::OnCommand(int id) {
  if (id != c_.apply) return;
  if (Running(c_.apply)) return AbortJob(c_.apply, c_.progress);
  // The order of the list gives the meaning: index 0 is one image, index 1 the whole medium.
  const bool all = RadioIndex({c_.image, c_.all}) == 1;
  const auto number = DecimalField(Text(c_.number));
  // A number is needed only to erase one image. For the whole medium an empty field passes and
  // goes to the routine as 0.
  if (!all && !number) return Show("Please input image number");
  if (!BoardFree() || (confirm_ && !Confirm("Brantwick"))) return;
  StartJob(c_.progress, kBlue, [this, all, number = number.value_or(0)](const ConnectionState& board) {
    BeginRun(c_.apply, {});
    const auto transfer = Transfer(c_.progress);
    // As in the burn, a failed prepare keeps the erase from being called and ends in "Erase
    // Failed".
    bool done = !routines_.prepare || routines_.prepare(board, transfer, board.sd_port);
    done = done && (board.disk_connected || !routines_.erase_vcom
                        ? routines_.erase_disk(board, transfer, all, number)
                        : routines_.erase_vcom(transfer, board.port_name, all, number));
    Show(done ? "Erase successfully" : "Erase Failed");
    Ui().SetProgress(c_.progress, 0);
    EndRun(c_.apply, "Apply");
    return done;
  });
}

}  // namespace brantwick
