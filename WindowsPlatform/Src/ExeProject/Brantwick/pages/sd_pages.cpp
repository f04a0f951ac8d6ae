/*
 * Fits the SD card into the shared list, add, modify and erase pages and adds a format page of its
 * own. The pages share sd_port and sd_size in the connection state: the list page reads the size
 * before it opens the format page, and the format page shows both and updates them when another
 * port is chosen. Jobs that write the card go through SelectSdPort first, so the port must be
 * settled before any write.
 */
#include "sd_pages.h"

#include "brantwick_ids.h"
#include "disk_transfers.h"
#include "page_fields.h"
#include "page_ids.h"

namespace brantwick {

namespace {

constexpr const char* kSdHeadings = "No, 30; Name, 80; Type, 60;Start sector, 80;End sector, 80";

// The board takes the port (while the family is known: older boards have
// one port and no such command); false stops the job.
bool SelectSdPort(const writer::BoardLink& board, const writer::TransferContext& context, int port) {
  // With the family unknown nothing is sent, and this counts as success so that the job goes on.
  if (!board.family_known) return true;
  const uint8_t value = static_cast<uint8_t>(port);
  uint32_t taken = 0;
  if (writer::WriterSetParameter(board.Drive(), &value, 1, taken, writer::kParamSdPort)) return true;
  context.LogFailure();
  context.Trace("SD format error\n");
  return false;
}

// The null slots are the virtual COM port variants, which the SPI table fills in; SD has vendor
// command routines only. SelectSdPort takes the last slot, which the SPI table leaves out.
const ImageRoutines kSdRoutines = {
    writer::SdImageBurnDisk,   nullptr, writer::SdImageVerifyDisk, nullptr,
    writer::SdImageModifyDisk, nullptr, writer::SdEraseDisk,       nullptr,
    SelectSdPort,
};

}  // namespace

std::optional<uint32_t> QuerySdSize(const ConnectionState& state) {
  writer::WRITER_STATUS reply{};
  // The size is the first four bytes of the reply, low byte first. A failed command gives nothing,
  // which keeps it apart from a size of 0.
  if (!writer::WriterGetStatus(state.Drive(), reply.data(), writer::kStatusSdSize)) return std::nullopt;
  return writer::ReadLe32(reply.data());
}

// The order of the sub-pages counts: OnOption opens the format page by its position, 3, so an
// entry put before it would shift that number.
CSdListPage::CSdListPage(PageContext& context)
    : ListPage(context, kSdListPage, kIdSdGroup, kIdSdTable, kSdHeadings,
               {{kSdAddPage, kIdSdAddNew, "Add New"},
                {kSdModifyPage, kIdSdModify, "Modify"},
                {kSdErasePage, kIdSdErase, "Erase"},
                {kSdFormatPage, kIdSdOption, "Option"}}) {}

void CSdListPage::OnCommand(int id) {
  // Option does not go on to the base class, because the card size has to be read before the
  // sub-page is shown.
  if (id == kIdSdOption) return OnOption();
  ListPage::OnCommand(id);
}

void CSdListPage::Refresh() {
  if (!Context().state.disk_connected) return;
  Context().console.Print("Enter UplateList Function...\n");
  RefreshImagesDisk(writer::kMediumSd, "SDCARD", "image_data", SdImageTypeText);
}

void CSdListPage::OnOption() {
  Ui().SetText(kIdSdGroup, "Option");
  // The size comes from the board only while it is free; the page shows
  // the last one meanwhile.
  if (BoardFree()) {
    ConnectionState& state = Context().state;
    if (!state.Drive()) Show("No Device Handle");
    const auto size = QuerySdSize(state);
    if (!size) {
      pc::LogLastError(Context().log, writer::LastDeviceError());
      Context().console.Print("XXX\n");
      Show("Can not Get SDCARD Size");
    }
    // A failed query stores 0, so the format page then shows a total of 0 and OnApply accepts no
    // reserved size above 0.
    state.sd_size = size.value_or(0);
  }
  ShowSubPage(3);
}

// The radio buttons are listed in the order of the type texts, data to logo. Their ids are not
// consecutive (1197, then 1250 to 1253), so the position in this list has to carry the order.
CSdAddPage::CSdAddPage(PageContext& context, TargetPage* parent)
    : ImageAddPage(context, kSdAddPage, parent,
                   {kIdSdAddNumber,
                    kIdSdAddName,
                    kIdSdAddStart,
                    kIdSdAddExecute,
                    kIdSdAddBrowse,
                    kIdSdAddBurn,
                    kIdSdAddVerify,
                    kIdSdAddProgress,
                    {kIdSdTypeData, kIdSdTypeExecute, kIdSdTypeRomFs, kIdSdTypeSystem, kIdSdTypeLogo},
                    "SD card"},
                   Medium::kSd, kSdRoutines) {}

CSdModifyPage::CSdModifyPage(PageContext& context, TargetPage* parent)
    : ImageModifyPage(context, kSdModifyPage, parent,
                      {kIdSdModifyNumber, kIdSdModifyApply, {kIdSdModifyData, kIdSdModifyExecute, kIdSdModifyRomFs},
                       0},
                      kSdRoutines) {}

CSdErasePage::CSdErasePage(PageContext& context, TargetPage* parent)
    : ImageErasePage(context, kSdErasePage, parent,
                     {kIdSdEraseImage, kIdSdEraseAll, kIdSdEraseNumber, kIdSdEraseProgress, kIdSdEraseApply},
                     kSdRoutines, true) {}

CSdFormatPage::CSdFormatPage(PageContext& context, TargetPage* parent)
    : TargetPage(context, kSdFormatPage, parent) {}

void CSdFormatPage::OnShowWindow(bool show) {
  if (!show) return;
  const ConnectionState& state = Context().state;
  // Filled in at each showing, since the size and the port can change while the page is hidden.
  Ui().SetText(kIdSdTotalSize, std::to_string(state.sd_size));
  SetRadio({kIdSdPort0, kIdSdPort0 + 1, kIdSdPort0 + 2}, state.sd_port);
}

void CSdFormatPage::OnCommand(int id) {
  // The flag starts false and flips on each click; the check box itself is not read, so code that
  // set the box would have to set m_format too.
  if (id == kIdSdFormatEnable) m_format = !m_format;
  if (id == kIdSdFormatApply) OnApply();
  if (id >= kIdSdPort0 && id <= kIdSdPort0 + 2) OnPort(id - kIdSdPort0);
}

void CSdFormatPage::OnApply() {
  const auto reserved = DecimalField(Text(kIdSdReservedSize));
  if (!reserved) return Show("Please input system reserved size");
  // The limit is the total shown on the page, and a total that is not a number counts as 0. With a
  // total of 1900, 1900 passes and 1901 is refused and cleared.
  if (*reserved > DecimalField(Text(kIdSdTotalSize)).value_or(0)) {
    Show("The value can not larger than total size");
    Ui().SetText(kIdSdReservedSize, "");
    return;
  }
  // A format wipes the card: it is asked for first.
  if (!BoardFree() || (m_format && !Confirm("Brantwick"))) return;
  // The size and the format choice are copied when the job starts, so a later click on the page
  // cannot change what was confirmed.
  StartJob(kIdSdFormatProgress, std::nullopt,
           [this, megabytes = *reserved, format = m_format](const ConnectionState& board) {
             LockBoard(true);
             Ui().Enable(kIdSdFormatApply, false);
             const auto transfer = Transfer(kIdSdFormatProgress);
             // The order protects the other ports' cards: if the board refuses the port, the &&
             // stops here and the card is not written. Both outcomes run on to the lines below,
             // which give the controls back.
             const bool done = SelectSdPort(board, transfer, board.sd_port) &&
                               writer::SdSetReservedSizeDisk(board, transfer, megabytes, format);
             Show(done ? "Set successfully" : "Set Failed");
             Ui().SetProgress(kIdSdFormatProgress, 0);
             Ui().Enable(kIdSdFormatApply, true);
             Ui().SetText(kIdSdFormatApply, "Apply");
             LockBoard(false);
             return false;
           });
}

void CSdFormatPage::OnPort(int port) {
  ConnectionState& state = Context().state;
  // The choice is kept even when the board is busy or its family unknown and nothing can be sent
  // now; a format job passes the stored port to SelectSdPort before it writes.
  state.sd_port = port;
  if (!state.family_known || !BoardFree()) return;
  const uint8_t value = static_cast<uint8_t>(port);
  uint32_t taken = 0;
  if (!writer::WriterSetParameter(state.Drive(), &value, 1, taken, writer::kParamSdPort))
    Context().console.Print("SD format error\n");
  uint8_t card[4];
  writer::WriterReadTable(state.Drive(), card, sizeof card, writer::kMediumSd, writer::kTableSdState,
                          writer::kMediumSelectorSd);
  // Another port means another card, so the parent's image table and the size are both read again.
  if (Parent()) Parent()->OnListRefresh();
  state.sd_size = QuerySdSize(state).value_or(0);
  Ui().SetText(kIdSdTotalSize, std::to_string(state.sd_size));
}

}  // namespace brantwick
