/*
 * Brings a plugged-in board from first contact to a state where the target list can be used. A
 * ConnectRun lives for one Connect call and walks through stages: the family search, the virtual
 * COM port, then the boot ROM and writer paths, each ending in a ConnectOutcome that tells the
 * window what to enable. The stages share the ConnectionState and one round counter, so time spent
 * in the family search shortens the port search. Each wait goes through Pause, and a false from it
 * ends the run at once. PrepareTarget and FindWriter work on the same state but hold no run of
 * their own.
 */
#include "usb_board_connection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "auto_download_dlg.h"
#include "board_steps.h"
#include "brantwick_dlg.h"
#include "brantwick_ids.h"
#include "com_port_lookup.h"
#include "ddr_settings.h"
#include "disk_transfers.h"
#include "updatepmp.h"

namespace brantwick {

namespace {

constexpr const char* kResetText = "Please reset chip and retry!";
constexpr const char* kResetTextSpaced = "Please reset chip and retry !";
constexpr const char* kTryText = "Detect Mass Storage...(%d)\n";

constexpr int kFamilyRounds = 4;
constexpr uint32_t kRoundPauseMs = 300;
// A limit on the shared round counter, not on the port search alone; see FindPort.
constexpr int kVcomCalls = 5;
constexpr uint32_t kTryPauseMs = 100;
constexpr uint32_t kSecondStagePauseMs = 200;
constexpr uint32_t kFailurePauseMs = 1000;
constexpr uint32_t kEndPauseMs = 500;

// The format must take exactly one int. A result longer than 63 characters would be cut, not
// overrun the buffer.
std::string Numbered(const char* format, int n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

std::string Upper(std::string text) {
  // The lambda takes an unsigned char because toupper is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Brantwick's words for the boot-ROM connect's failures (a box), or none.
const char* IbrFailureText(writer::IbrResult result) {
  // A null result means no box: kOk and each result not listed here fall to the default.
  switch (result) {
    case writer::IbrResult::kNoHandle:
      return "No Device Handle";
    case writer::IbrResult::kProbeFailed:
      return "Failed IbrConnect";
    case writer::IbrResult::kNoWriterFile:
      return "File Open error\n";
    case writer::IbrResult::kBadWriterFile:
      return "Invalid Image !";
    case writer::IbrResult::kReopenFailed:
      return "Open file failed in write file(1)";
    default:
      return nullptr;
  }
}

// One run of the connect thread over its own copy of the state.
class ConnectRun {
 public:
  ConnectRun(ConnectionState& state, BoardContext& context, UsbBoardConnection& connection)
      : s_(state), c_(context), connection_(connection), steps_(connection.Steps(context)) {}

  // Picks the path by what answered. A found family is stored before LoadDdrSettings is called
  // with the state. With no family and an IBR revision of 0 the run stops here; with a revision
  // other than 0 it goes on to the port search and, without a port, to Older. A port wins over the
  // mass storage paths even when a family was found.
  ConnectOutcome Run() {
    c_.log.Append("\n\nEnter Connect thread\n\n");
    s_.vcom_connected = s_.disk_connected = false;
    connection_.Numbering().ResetReport();
    const BoardProduct* found = nullptr;
    if (!FamilySearch(found)) return kCancelled;
    if (found) {
      s_.family_known = true;
      s_.chip_family = found->chip_family;
      writer::LoadDdrSettings(s_, c_.exe_dir);
    } else {
      s_.family_known = false;
      if (s_.ibr_revision == 0) {
        Show(kResetText);
        return ConnectOutcome::kEnableBoth;
      }
    }
    bool port = false;
    if (!FindPort(port)) return kCancelled;
    if (port) return Vcom();

    c_.log.Append("Failed\n");
    s_.port_name.clear();
    s_.vcom_connected = s_.disk_connected = false;
    Show("Detect Mass Storage ... ");
    c_.log.Append("Detect IBR_MASSSTOR ... \n");
    // Set before the paths split, so that each boot-ROM connect below starts from the recovery
    // address, whatever an earlier run left in the state.
    s_.ibr_address = writer::kRecoveryAddress;
    if (!found) return Older();
    return found->writer ? Writer() : Recovery();
  }

 private:
  // A run that the window's closing ended: nothing more is shown.
  static constexpr ConnectOutcome kCancelled = ConnectOutcome::kEnableReconnect;
  // Try needs three answers, since a cancelled wait must end the run silently while a plain miss
  // shows a failure text. Found::kCancelled is the answer of a Try; the class constant of the same
  // name is the outcome of the run.
  enum class Found { kYes, kNo, kCancelled };

  void Show(const std::string& text) {
    c_.ui.SetText(kIdStatusStatic, text);
    c_.log.Append(text);
  }
  bool Pause(uint32_t ms) { return steps_.Pause(ms); }

  // Tries of one product: AddPMPdevice, the pause, the count; found on any
  // allowed try, the last included.
  Found Try(const char* pid, uint32_t pause_ms, int tries, const char* text, bool numbering = false) {
    // The count rises only after a failed try and its pause, so the text shows finished tries.
    // With 30 tries and 100 ms the pauses alone add up to 3 seconds, and the last text shows 30.
    for (int n = 0; n < tries;) {
      // Registered anew before each try, and only on the paths that ask for numbering, which are
      // those of Older.
      if (numbering) connection_.Numbering().RegisterDeviceNumber(pid, c_.ui);
      if (writer::AddPMPdevice(s_, steps_, pid)) return Found::kYes;
      if (!Pause(pause_ms)) return Found::kCancelled;
      Show(Numbered(text, ++n));
    }
    return Found::kNo;
  }

  // Up to four rounds over the family products; `found` stays null when no
  // board answered (or a writer answered before any revision was known).
  bool FamilySearch(const BoardProduct*& found) {
    // False means cancelled, not "nothing found"; the caller tells a miss by the null `found`. The
    // first product that answers ends the search, so the order of kFamilyProducts decides between
    // two boards.
    while (round_ < kFamilyRounds) {
      for (const BoardProduct& product : kFamilyProducts) {
        if (!writer::AddPMPdevice(s_, steps_, product.pid)) continue;
        // A writer that answers while the revision is still 0 ends the search with `found` null,
        // and Run then asks for a reset.
        if (!product.writer || s_.ibr_revision != 0) found = &product;
        return true;
      }
      Show(Numbered(kTryText, ++round_));
      if (!Pause(kRoundPauseMs)) return false;
    }
    return true;
  }

  // The virtual COM port, on the rounds the family search left.
  bool FindPort(bool& port) {
    c_.ui.SetText(kIdStatusStatic, "Detect VCOM... ");
    c_.log.Append("Detect VCOM...");
    // round_ carries on from the family search. A board found in the first round leaves it at 0,
    // which allows five looks for a port; four empty rounds leave it at 4, which allows one. It
    // can't be above 4 here, so the body would run once in either form of loop.
    do {
      port = writer::FindBoardComPort(*steps_.links.devices, c_.console, s_.port_name, s_.status_text);
      // The pause also follows a successful look, so a cancel at this point ends the run even
      // though a port was found.
      if (!Pause(kTryPauseMs)) return false;
      ++round_;
    } while (!port && round_ < kVcomCalls);
    return true;
  }

  // Sets no status text of its own: Finish shows what s_.status_text holds after the port search.
  ConnectOutcome Vcom() {
    s_.vcom_connected = true;
    s_.disk_connected = false;
    c_.ui.SetText(kIdVersionStatic, connection_.AutoDownload(s_.port_name, c_));
    return Finish();
  }

  // IbrConnect with Brantwick's messages and the version text.
  bool BootRomConnect() {
    const writer::IbrResult result = writer::IbrConnect(s_, steps_);
    // The version is shown before the result is judged, so a version known by then appears even
    // when the connect failed.
    if (!s_.firmware_version.empty()) c_.ui.SetText(kIdVersionStatic, s_.firmware_version);
    if (const char* text = IbrFailureText(result)) c_.ui.MessageBox(text, kAppTitle);
    return result == writer::IbrResult::kOk;
  }

  // A failed boot-ROM connect still fills the target list.
  ConnectOutcome BootRomFailed() {
    // Ends through Finish, so the outcome is kFillTargetList, unlike a boot ROM that never
    // answered, which gives kEnableReconnect.
    Show(kResetText);
    s_.status_text = kResetText;  // the text the end of the run shows again
    return Finish();
  }

  // For a known family whose boot ROM answered: waits up to 100 tries for the family's boot-ROM
  // product, connects to it, and goes on as if the writer had been found at the start.
  ConnectOutcome Recovery() {
    c_.log.Append("Running recovery mode\n");
    const Found boot = Try(writer::BootRomProduct(s_.chip_family), kTryPauseMs, 100, kTryText);
    if (boot == Found::kCancelled) return kCancelled;
    if (boot == Found::kNo) {
      Show(kResetText);
      return ConnectOutcome::kEnableReconnect;
    }
    c_.log.Append("Running recovery mode OK, send commands\n");
    if (!BootRomConnect()) return BootRomFailed();
    return Writer();
  }

  // Reached straight from Run when the writer firmware already answers, or from Recovery after the
  // boot-ROM connect. It only waits for the drive: 200 tries with 100 ms pauses, about 20 seconds
  // of waiting.
  ConnectOutcome Writer() {
    s_.status_text = "Please wait... !";
    c_.log.Append("Detect ORMELINE_MASSSTOR_...\n");
    Show("Download Successful...!");
    c_.log.Append("Detect MASS STORAGE 5593!\n");
    return WaitForWriter(writer::WriterProduct(s_.chip_family), 200, "Please wait...(%d) !\n", false);
  }

  // The common last stage of the family and the older paths. The failure text stays up for a
  // second before the reset request replaces it; a cancel in that second skips the request.
  ConnectOutcome WaitForWriter(const char* pid, int tries, const char* text, bool numbering) {
    const Found writer = Try(pid, kTryPauseMs, tries, text, numbering);
    if (writer == Found::kCancelled) return kCancelled;
    if (writer == Found::kYes) return Connected();
    Show("Mass Storage Connect Failed !");
    if (!Pause(kFailurePauseMs)) return kCancelled;
    Show(kResetTextSpaced);
    return ConnectOutcome::kEnableReconnect;
  }

  // Boards outside the known families, with chip family 0. They come up in three stages, each
  // under its own product: B190 for the boot ROM, B191 for the stage that takes the rest of the
  // firmware, B192 for the writer.
  ConnectOutcome Older() {
    s_.chip_family = 0;
    const Found first = Try("B190", kTryPauseMs, 30, kTryText, true);
    if (first == Found::kCancelled) return kCancelled;
    if (first == Found::kNo) {
      Show(kResetText);
      c_.log.Append("Detect count more than 30! =>Fail\n");
      c_.log.Append("Detect ORMELINE_MASSSTOR_1 ... \n");
      // No B190 may mean that the board is past its boot ROM, so B192 gets a short wait of ten
      // tries before the run gives up.
      return WaitForWriter("B192", 10, "Please wait...(%d)\n !", true);
    }
    if (!BootRomConnect()) return BootRomFailed();
    s_.status_text = "Please wait... !";
    c_.log.Append("Detect ORMELINE_MASSSTOR_0...\n");
    // The pause is 200 ms here, twice that of the other waits, so 200 tries allow about 40
    // seconds.
    const Found second = Try("B191", kSecondStagePauseMs, 200, "Please wait...(%d) !", true);
    if (second == Found::kCancelled) return kCancelled;
    if (second == Found::kNo) {
      Show("ERROR Status(2) !");
      c_.log.Append("Detect ORMELINE_MASSSTOR_0 more than count 50 => fail\n ");
      return ConnectOutcome::kEnableReconnect;
    }
    c_.log.Append("Detect ORMELINE_MASSSTOR_0...OK\n");
    if (!Pause(kFailurePauseMs)) return kCancelled;
    Show("Download code to SDRAM...!");
    // Sent only after B191 answered and a second has passed; without this download there is no
    // point in waiting for B192 below.
    if (!writer::DownloadFirmwareTail(s_, steps_, c_.exe_dir + "musb.bin")) {
      Show("Download code to SDRAM...Failed!");
      if (!Pause(kFailurePauseMs)) return kCancelled;
      Show(kResetTextSpaced);
      return ConnectOutcome::kEnableReconnect;
    }
    Show("Download Successful...!");
    c_.log.Append("Detect MASS STORAGE B192!\n");
    return WaitForWriter("B192", 200, "Please wait...(%d) !\n", true);
  }

  // The status text must be set before Finish, which shows it again.
  ConnectOutcome Connected() {
    s_.status_text = "Mass Storage Connected !";
    s_.disk_connected = true;
    Show(s_.status_text);
    c_.log.Append("Mass Storage Connected!\n");
    return Finish();
  }

  // The end of a run that reached the target list (the window fills it and
  // enables the controls on the hand-over).
  ConnectOutcome Finish() {
    Show(s_.status_text);
    if (!Pause(kEndPauseMs)) return kCancelled;
    return ConnectOutcome::kFillTargetList;
  }

  // References to the caller's objects: they must outlive the run.
  ConnectionState& s_;
  BoardContext& c_;
  UsbBoardConnection& connection_;
  writer::StepContext steps_;
  int round_ = 0;
};

}  // namespace

// The links are copied into the connection.
UsbBoardConnection::UsbBoardConnection(const pc::device::DeviceLinks& links, std::string numbering_path)
    : links_(links), numbering_(std::move(numbering_path)) {}

writer::StepContext UsbBoardConnection::Steps(BoardContext& context) const {
  return {context.ui, context.log, context.console, context.clock, context.cancel, context.exe_dir, links_,
          writer::Program::kBrantwick};
}

bool UsbBoardConnection::DetectBoardUsb(ConnectionState& state, BoardContext& context) {
  static constexpr const char* kBoot[] = {"PID_B190", "PID_9396", "PID_9596", "PID_9296"};
  static constexpr const char* kWriter[] = {"PID_B192", "PID_5593", "PID_5595", "PID_5592"};
  // No snapshot gives false without the message, since it says nothing about whether a board is
  // plugged in.
  const auto tree = links_.devices->Snapshot();
  if (!tree) return false;
  auto any_of = [](const std::string& id, const auto& products) {
    return std::any_of(std::begin(products), std::end(products),
                       [&](const char* pid) { return id.find(pid) != std::string::npos; });
  };
  // The first matching node decides and only its flag is set; neither flag is cleared here. The ID
  // is compared in upper case, so "vid_0416&pid_b190" counts as a boot-ROM board.
  for (const auto& node : tree->nodes) {
    const std::string id = Upper(node.instance_id);
    if (id.find("VID_0416") == std::string::npos) continue;
    if (any_of(id, kBoot)) {
      state.usb_boot_found = true;
      return true;
    }
    if (any_of(id, kWriter)) {
      state.usb_disk_found = true;
      return true;
    }
  }
  context.ui.SetText(kIdStatusStatic, "Please plug board in !");
  context.log.Append("Please plug board in !");
  return false;
}

ConnectOutcome UsbBoardConnection::Connect(ConnectionState& state, BoardContext& context) {
  return ConnectRun(state, context, *this).Run();
}

bool UsbBoardConnection::PrepareTarget(const std::string& entry, ConnectionState& state, BoardContext& context) {
  pc::device::ScsiDevice* h = state.Drive();
  if (entry == "SD Card") {
    uint32_t taken = 0;
    const uint8_t port = static_cast<uint8_t>(state.sd_port);
    // The SD port has to reach the board before its card is asked about. With an unknown family
    // nothing is sent and the question follows directly.
    if (state.family_known && !writer::WriterSetParameter(h, &port, 1, taken, writer::kParamSdPort)) {
      pc::LogLastError(context.log, writer::LastDeviceError());
      context.console.Print("SD format error\n");
      return false;
    }
    // The card's state: a board without a card answers 0, or refuses the
    // question (not ready). The page is shown either way; the box, only
    // for a missing card, comes over it.
    uint8_t reply[4] = {};
    const bool answered = writer::WriterReadTable(h, reply, sizeof reply, writer::kMediumSd, writer::kTableSdState,
                                                  writer::kMediumSelectorSd);
    if (!answered) pc::LogLastError(context.log, writer::LastDeviceError());
    if (!answered || writer::ReadLe32(reply) == 0) {
      pc::UiServices& ui = context.ui;
      // Posted rather than shown here, so PrepareTarget can return before the box opens. The
      // lambda holds a reference, so the UI services must still exist when it runs.
      ui.Post([&ui] { ui.MessageBox("Please insert your SD Card!!", kAppTitle); });
    }
    return true;
  }
  // "SPI (Raw Data)" and "SPI": the flash size, once the family is known.
  if (!state.family_known) return true;
  writer::WRITER_STATUS reply{};
  if (!writer::WriterGetStatus(h, reply.data(), writer::kStatusSpiSizeKb)) return false;
  uint32_t size_kb = writer::ReadLe32(reply.data());
  // A reported size of 0 means that the flash was not recognised; the ID table then supplies the
  // size.
  if (size_kb == 0) size_kb = writer::ApplySpiFlashIdTable(h, true, context.exe_dir, context.ui);
  if (entry == "SPI (Raw Data)") {
    // Blocks of 64 KB, rounded down: 4096 KB gives 64 blocks.
    state.spi_blocks = static_cast<int>(size_kb / 64);
    context.pages.SetPageText(kSpiRawPage, kIdSpiRawSize, std::to_string(size_kb));
    context.pages.SetPageText(kSpiRawPage, kIdSpiRawBlocks, std::to_string(state.spi_blocks));
  } else {
    context.pages.SetPageText(kSpiErasePage, kIdSpiEraseSize, std::to_string(size_kb));
  }
  return true;
}

std::string UsbBoardConnection::AutoDownload(const std::string& port_name, BoardContext& context) {
  // exchange tests and sets the flag in one step, so two threads can't both get past this line.
  if (downloading_.exchange(true)) return {};
  CAutoDownloadDlg dialog(context.dialogs, links_, context.exe_dir, context.cancel);
  dialog.SetPortName(port_name);
  dialog.DoModal();
  downloading_ = false;
  return dialog.GetVersionText();
}

// Only writer products count: a board still in its boot ROM gives false. The families are tried
// first, then B192, which leaves the family unknown with chip family 0.
bool UsbBoardConnection::FindWriter(ConnectionState& state, BoardContext& context) {
  const writer::StepContext steps = Steps(context);
  for (const BoardProduct& product : kFamilyProducts) {
    if (!product.writer || !writer::AddPMPdevice(state, steps, product.pid)) continue;
    state.family_known = true;
    state.chip_family = product.chip_family;
    writer::LoadDdrSettings(state, context.exe_dir);
    return true;
  }
  if (!writer::AddPMPdevice(state, steps, "B192")) return false;
  state.family_known = false;
  state.chip_family = 0;
  return true;
}

}  // namespace brantwick
