/*
 * Shows a board's NOR image table and burns, verifies, reflags or erases its images over the
 * virtual COM port. The list page opens the port itself for a short query, while the sub-pages
 * read their fields on the window's thread and hand copies to a job, which gets the port by name.
 * The flags of an image come from a row of six check boxes that the add and modify pages read in
 * the same way. A burn fills kept_, and the verify on the same page compares the file with that
 * header.
 */
#include "nor_pages.h"

#include <cstdio>

#include "page_fields.h"
#include "page_ids.h"
#include "rom_values.h"
#include "vcom_transfers.h"

namespace brantwick {

namespace {

// Refresh adds its cells in this order, six to a row, so a column added or moved here needs the
// same change there.
constexpr const char* kNorHeadings = "No, 30; Name, 80; Type, 60;Flash address, 75;End address, 72;Exec address, 75";
constexpr size_t kNorTypeBytes = 16;

// The six flag check boxes from `first` on: Active, Copy2RAM, Exec, File,
// Compressed, RomFS.
uint32_t NorFlags(pc::UiServices& ui, int first) {
  // Bit n belongs to the control first + n, so the six ids have to be consecutive. With Active and
  // Exec checked, bits 0 and 2 are set and the result is 5.
  uint32_t flags = 0;
  for (int bit = 0; bit < 6; ++bit) {
    if (ui.GetCheck(first + bit)) flags |= 1u << bit;
  }
  return flags;
}

}  // namespace

std::optional<std::string> ReadNorType(writer::CVcomPort& port) {
  port.ChooseMethod(writer::kMethodReadNorType);
  // One byte longer than the read and zeroed, so that the text ends even when all 16 bytes are
  // used.
  char type[kNorTypeBytes + 1] = {};
  uint32_t done = 0;
  // The wait has no time limit. Both an error and a short answer give nothing, so a caller does
  // not see half a type.
  if (port.Read(type, kNorTypeBytes, done, writer::kInfinite) != 0 || done < kNorTypeBytes) return std::nullopt;
  return std::string(type);
}

CNorListPage::CNorListPage(PageContext& context)
    : ListPage(context, 130, kIdNorGroup, kIdNorTable, kNorHeadings,
               {{kNorAddPage, kIdNorAddNew, "Add New"},
                {kNorModifyPage, kIdNorModify, "Modify"},
                {kNorErasePage, kIdNorErase, "Erase"}}) {}

void CNorListPage::Refresh() {
  const std::string& port_name = Context().state.port_name;
  // No port, a busy board or a port that does not open ends the refresh before anything is asked.
  if (port_name.empty() || !OpenPortForQuery(port_name)) return;
  std::vector<writer::NORBOOT_NAND_HEAD> table;
  // The type is asked for before the table, and when it does not come the table is not requested;
  // the list then gets no rows.
  const auto type = ReadNorType(Port());
  if (!type) {
    Show("Read NOR Type error");
  } else {
    Ui().SetText(kIdNorType, *type);
    Port().ChooseMethod(writer::kMethodReadNorTable);
    // A count the board gives is bounded before it sizes the read.
    if (writer::ReadImageTableVcom(Port(), table) == writer::VcomTableRead::kShortTable)
      Show("Read NOR Image error !");
  }
  // Closed on both ways through, before the rows are added, since the records are already in
  // memory and the port is needed by the jobs.
  Port().Close();
  for (const auto& record : table) {
    // The addresses are not in the order of their names: address2 is the flash address, address3
    // the end and address1 the execute address, as the headings show.
    Table().AddItem(Table().GetItemCount(),
                    {std::to_string(record.number), RecordName(record), NorTypeLetters(record.type),
                     HexText(record.address2), HexText(record.address3), HexText(record.address1)});
  }
}

void CNorAddPage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  Ui().SetBarColour(kIdNorAddProgress, kGreen);
}

void CNorAddPage::OnCommand(int id) {
  if (id == kIdNorAddBrowse) OnBrowse();
  if (id == kIdNorAddBurn) OnBurn();
  if (id == kIdNorAddVerify) OnVerify();
}

void CNorAddPage::OnBrowse() {
  auto path = ChooseImageFile("NOR");
  if (!path) return;
  m_path = *path;
  Ui().SetText(kIdNorAddName, ImageNameOf(m_path, Context().state.family_known));
}

// A click while this page's burn runs aborts it. Otherwise all three numbers have to be readable
// before the board is checked and the user asked.
void CNorAddPage::OnBurn() {
  if (Running(kIdNorAddBurn)) return AbortJob(kIdNorAddBurn, kIdNorAddProgress);
  const auto execute = HexField(Text(kIdNorAddExecute));
  const auto offset = HexField(Text(kIdNorAddOffset));
  const auto number = DecimalField(Text(kIdNorAddNumber));
  if (!execute || !offset || !number) return Show("Please input image information");
  if (!BoardFree() || !Confirm("Brantwick Burn")) return;
  // The flags take the place that holds the image type on the NAND pages. The addresses are read
  // as hexadecimal and the number as decimal: "100" is 256 in the offset field but 100 as a
  // number.
  const writer::ImageFields fields{*number, Text(kIdNorAddName), NorFlags(Ui(), kIdNorAddActive), *execute, *offset};
  StartJob(kIdNorAddProgress, kGreen, {kIdNorAddBrowse}, [this, path = m_path, fields](const ConnectionState& board) {
    if (path.empty()) {
      Show("Please choose image file !");
      return false;
    }
    BeginRun(kIdNorAddBurn, {kIdNorAddVerify});
    const bool done =
        writer::NorImageBurnVcom(Transfer(kIdNorAddProgress), board.port_name, path, fields, kept_);
    if (done) {
      Show("Burn successfully");
      // A verify repeats the last burn that went through.
      Ui().Enable(kIdNorAddVerify, true);
      Ui().SetProgress(kIdNorAddProgress, 0);
    }
    EndRun(kIdNorAddBurn, "Burn");
    return done;
  });
}

void CNorAddPage::OnVerify() {
  if (Running(kIdNorAddVerify)) return AbortJob(kIdNorAddVerify, kIdNorAddProgress);
  // Only whether a number is there goes into the job. Its value is not used, as the comparison
  // runs on the header in kept_.
  const bool numbered = DecimalField(Text(kIdNorAddNumber)).has_value();
  StartJob(kIdNorAddProgress, std::nullopt, {kIdNorAddBrowse},
           [this, path = m_path, numbered](const ConnectionState& board) {
             if (path.empty()) {
               Show("Please choose comparing file !");
               return false;
             }
             BeginRun(kIdNorAddVerify, {kIdNorAddBurn});
             // Tested after BeginRun, so this case too runs on to EndRun below instead of
             // returning.
             if (!numbered) {
               Show("Please input Image No !");
             } else {
               const bool same = writer::NorImageVerifyVcom(Transfer(kIdNorAddProgress), board.port_name, path, kept_);
               Show(same ? "Verify OK !" : "Verify Error !");
             }
             Ui().SetProgress(kIdNorAddProgress, 0);
             Ui().Enable(kIdNorAddBurn, true);
             EndRun(kIdNorAddVerify, "Verify");
             return false;
           });
}

void CNorModifyPage::OnCommand(int id) {
  if (id != kIdNorModifyApply) return;
  const auto number = DecimalField(Text(kIdNorModifyNumber));
  if (!number) return Show("Please input image number");
  // All six flags are sent, so the boxes have to show the full set wanted for the image and not
  // just the flag to change.
  const uint32_t flags = NorFlags(Ui(), kIdNorModifyActive);
  // No caption change and no Abort: the button stays disabled while the
  // job runs, so that it cannot start twice.
  StartJob(0, std::nullopt, [this, number = *number, flags](const ConnectionState& board) {
    // The job has neither a bar nor an Abort, so the lock and the button are handled here in place
    // of BeginRun and EndRun, and both have to be undone on every way out.
    LockBoard(true);
    Ui().Enable(kIdNorModifyApply, false);
    const bool done = writer::NorImageModifyVcom(Transfer(0), board.port_name, number, flags);
    Ui().Enable(kIdNorModifyApply, true);
    LockBoard(false);
    return done;
  });
}

void CNorErasePage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  Ui().SetBarColour(kIdNorEraseProgress, kBlue);
  SetRadio({kIdNorEraseImage, kIdNorEraseAll}, 0);
}

void CNorErasePage::OnCommand(int id) {
  if (id != kIdNorEraseApply) return;
  if (Running(kIdNorEraseApply)) return AbortJob(kIdNorEraseApply, kIdNorEraseProgress);
  // Index 1 is kIdNorEraseAll in the list given here, which has to match the one in OnInitDialog.
  // Any other index means one image, so the whole flash is erased only when that button is
  // checked.
  const bool all = RadioIndex({kIdNorEraseImage, kIdNorEraseAll}) == 1;
  const auto number = DecimalField(Text(kIdNorEraseNumber));
  if (!all && !number) return Show("Please input image number");
  // For the whole flash an empty number field goes on as 0, beside the flag that is set.
  StartJob(kIdNorEraseProgress, kBlue, [this, all, number = number.value_or(0)](const ConnectionState& board) {
    BeginRun(kIdNorEraseApply, {});
    const bool done = writer::NorEraseVcom(Transfer(kIdNorEraseProgress), board.port_name, all, number);
    if (done) {
      Show("Erase successfully");
      Ui().SetProgress(kIdNorEraseProgress, 0);
    }
    EndRun(kIdNorEraseApply, "Apply");
    return done;
  });
}

}  // namespace brantwick
