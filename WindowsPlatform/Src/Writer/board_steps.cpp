/*
 * Brings a board from its USB product to running writer firmware, with all results kept in one
 * BoardLink. AddPMPdevice has to run first: it opens the drives, puts the one to use in entry 0
 * and, where a drive's texts tell it, sets ibr_revision. IbrConnect then talks to entry 0 alone
 * and chooses its register commands by family and revision, taking the values from link.ddr, which
 * must already be loaded for that revision. A step that fails ends the run at once, so the run
 * command is reached only after the earlier commands were accepted.
 */
#include "board_steps.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <optional>

#include "ddr_settings.h"
#include "firmware_image.h"
#include "updatepmp.h"
#include "usb_enum.h"

namespace writer {

const char* BootRomProduct(int chip_family) {
  static constexpr const char* kProducts[] = {"9396", "9596", "9296"};
  return chip_family >= 1 && chip_family <= 3 ? kProducts[chip_family - 1] : nullptr;
}

const char* WriterProduct(int chip_family) {
  static constexpr const char* kProducts[] = {"5593", "5595", "5592"};
  return chip_family >= 1 && chip_family <= 3 ? kProducts[chip_family - 1] : nullptr;
}

namespace {

constexpr int kProbeTries = 10;
constexpr uint32_t kProbePauseMs = 100;
// A uint32_t like the count of bytes left in IbrConnect, because std::min needs both arguments of
// one type.
constexpr uint32_t kMaxPiece = kMaxTransferBytes;
constexpr uint32_t kReadStepBytes = 4;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

enum class Decision { kDone, kNextDrive };

// The boot-ROM revision by a drive's texts.
Decision DecideRevision(const StorageDescriptor& d, BoardLink& link, Program program) {
  // The revision that "2.00" stands for. Family 1 without user-defined DDR settings is handled as
  // revision 1; with them, or in any other family, it is 2.
  const int second = !link.ddr_user_defined && link.chip_family == 1 ? 1 : 2;
  if (program == Program::kBrantwick) {
    if (Contains(d.vendor, "Halvern")) return Decision::kDone;  // the writer firmware: revision as it was
    // These vendors settle the matter on this drive, even when product and revision texts match
    // nothing: the result is then `second`. Other vendors fall through to the revision text, which
    // may leave the choice to the next drive.
    if (Contains(d.vendor, "R77QC51") || Contains(d.vendor, "73QX18")) {
      link.ibr_revision = Contains(d.product, "USB DEV") && Contains(d.revision, "1.00") ? 1 : second;
      return Decision::kDone;
    }
  }
  if (Contains(d.revision, "1.00")) {
    link.ibr_revision = 1;
    return Decision::kDone;
  }
  if (Contains(d.revision, "2.00")) {
    link.ibr_revision = second;
    return Decision::kDone;
  }
  return Decision::kNextDrive;
}

// Entry 0 carries every disk command: the board's drive goes there.
void MoveToFront(BoardLink& link, size_t i) {
  // Handles and paths are parallel lists, so both are swapped; with i equal to 0 nothing changes.
  std::swap(link.device_handles[0], link.device_handles[i]);
  std::swap(link.drive_paths[0], link.drive_paths[i]);
}

void LogFailure(const StepContext& context) { pc::LogLastError(context.log, LastDeviceError()); }

bool WriteRegisters(BoardLink& link, ScsiDevice* h, uint8_t* buf) {
  const DdrSettings& ddr = link.ddr;
  if (link.chip_family == 1 && link.ibr_revision == 1) {
    // No clock skew loaded means nothing to send, which counts as success.
    if (!ddr.clock_skew_set) return true;
    return IbrSetRegisterAddress(h, buf, ddr.dqsods) && IbrSetRegisterValue(h, buf, ddr.ckdqsds);
  }
  const bool listed = (link.chip_family == 1 && link.ibr_revision == 2) || link.chip_family == 2 ||
                      link.chip_family == 3;
  // Family 0, and family 1 with its revision still 0, have no register writes; the connection goes
  // on without them.
  if (!listed) return true;
  for (const auto& [address, value] : ddr.ibr_registers) {
    if (link.chip_family == 3 && address == kReadStepRegister) {
      // A read of the boot ROM's own: 'U' at the read address, then 'q'.
      const uint32_t kept = link.ibr_address;
      link.ibr_address = kReadStepAddress;
      const bool pointed = IbrSetAddress(h, buf, link.ibr_address);
      // Restored before the results are tested, so a failed read step also leaves the address that
      // the later 'U' command needs.
      link.ibr_address = kept;
      if (!pointed || !IbrReadData(h, buf, kReadStepBytes)) return false;
      continue;
    }
    // The address has to go first, as the value command names no register; a refused address keeps
    // the value from being sent.
    if (!IbrSetRegisterAddress(h, buf, address) || !IbrSetRegisterValue(h, buf, value)) return false;
  }
  return true;
}

// The first writer file of the family that opens; its name in `name`.
bool OpenWriterFile(const BoardLink& link, const std::string& exe_dir, std::ifstream& file, std::string& name) {
  for (const std::string& candidate : WriterFileNames(link.family_known, link.chip_family)) {
    file.open(exe_dir + candidate, std::ios::binary);
    if (file) {
      name = candidate;
      return true;
    }
    // A failed open sets failbit, which must not carry over to the next candidate.
    file.clear();
  }
  return false;
}

}  // namespace

bool AddPMPdevice(BoardLink& link, const StepContext& context, const std::string& pid) {
  context.log.Append("API AddPMPdevice\n");
  link.vid = context.program == Program::kBrantwick && pid == "100E" ? "0813" : "0416";
  link.pid = pid;
  DriveSearch search;
  search.wanted_device_id = "USB\\VID_" + link.vid + "&PID_" + link.pid;
  FindWantedDeviceDrives(*context.links.devices, search, context.log, context.console);
  const auto& drives = search.g_drive_letters;
  if (drives.empty()) {
    context.log.Append("\nNo Device found\n");
    return false;
  }
  context.log.Append("MASS STORAGE " + pid + " FOUND");
  context.log.Append("num = " + std::to_string(drives.size()) + ", Dev=" + drives[0] + "\n");

  // The new handles replace the old ones, which close unless a copy of the
  // state still holds them.
  link.drive_paths.clear();
  link.device_handles.clear();
  for (size_t i = 0; i < drives.size() && i < kMaxBoardDrives; ++i) {
    const std::string path = pc::device::DrivePath(drives[i]);
    std::shared_ptr<ScsiDevice> handle = OpenDevice(*context.links.opener, path);
    char line[64];
    // The longest line is 13 characters of text, 16 hex digits, the line end and the terminator,
    // 31 bytes in all, so 64 are enough.
    std::snprintf(line, sizeof line, " Handle ID = %" PRIxPTR "\n", reinterpret_cast<uintptr_t>(handle.get()));
    context.log.Append(line);
    // Stored even when the open gave a null handle, so that an index means the same drive in both
    // lists; the search below passes over null entries.
    link.drive_paths.push_back(path);
    link.device_handles.push_back(std::move(handle));
  }

  // The fallback for Brantwick. It is an index rather than a pointer because MoveToFront works on
  // positions.
  std::optional<size_t> first_usb;
  for (size_t i = 0; i < link.device_handles.size(); ++i) {
    StorageDescriptor descriptor;
    ScsiDevice* h = link.device_handles[i].get();
    if (!h || !QueryStorageDescriptor(h, descriptor) || descriptor.bus_type != pc::device::kBusTypeUsb) continue;
    if (!first_usb) first_usb = i;
    if (DecideRevision(descriptor, link, context.program) == Decision::kDone) {
      MoveToFront(link, i);
      return true;
    }
  }
  // No drive told the revision: Brantwick still takes the board's drive.
  if (context.program == Program::kFenwright || !first_usb) return false;
  // Here ibr_revision still has its value from before the call, since an undecided drive changes
  // nothing in link.
  MoveToFront(link, *first_usb);
  return true;
}

IbrResult IbrConnect(BoardLink& link, const StepContext& context) {
  context.log.Append("Enter IBR connection\n");
  // Cleared before anything can fail, so an early return never leaves the version of a previous
  // file.
  link.firmware_version.clear();
  ScsiDevice* h = link.Drive();
  if (!h) return IbrResult::kNoHandle;

  std::vector<uint8_t> buf(kIbrReplySize);
  bool answered = false;
  for (int tries = 0; tries < kProbeTries && !answered; ++tries) {
    answered = IbrProbe(h, buf.data(), 1);
    // The pause follows each failed probe, the tenth included, so a silent board costs at least 10
    // x 100 ms, one second, before kProbeFailed.
    if (!answered && !context.Pause(kProbePauseMs)) return IbrResult::kCancelled;
  }
  if (!answered) {
    LogFailure(context);
    return IbrResult::kProbeFailed;
  }
  if (!WriteRegisters(link, h, buf.data())) {
    LogFailure(context);
    return IbrResult::kRegisterFailed;
  }

  std::ifstream file;
  std::string name;
  if (!OpenWriterFile(link, context.exe_dir, file, name)) return IbrResult::kNoWriterFile;
  FW_IMAGE_HEAD head;
  // The length is compared only once the head has been read. A file longer than head and body
  // passes, but no more than body_length bytes of the body are sent.
  if (!ReadFirmwareHead(file, head) || StreamLength(file) - FW_IMAGE_HEAD::kSize < head.body_length) {
    return IbrResult::kBadWriterFile;
  }
  file.close();
  link.firmware_version = head.VersionText();
  link.firmware_length = head.body_length;
  // With an unknown family the head's load address is ignored and ibr_address stays as it was,
  // kRecoveryAddress by default.
  if (link.family_known) link.ibr_address = head.load_address;

  // One more probe between the register writes and 'U' for this family and revision. Its result
  // decides nothing; the 'U' command below is what gets checked.
  if (link.chip_family == 3 && link.ibr_revision == 2) IbrProbe(h, buf.data(), 1);
  if (!IbrSetAddress(h, buf.data(), link.ibr_address)) {
    LogFailure(context);
    return IbrResult::kAddressFailed;
  }

  std::ifstream body(context.exe_dir + name, std::ios::binary);
  if (!body) return IbrResult::kReopenFailed;
  body.seekg(FW_IMAGE_HEAD::kSize);
  std::vector<char> piece(kMaxPiece);
  // Sends the body in order. With pieces of 65536 bytes, a body of 150000 goes out as 65536, 65536
  // and 18928.
  for (uint32_t left = link.firmware_length; left > 0;) {
    body.read(piece.data(), std::min(left, kMaxPiece));
    const auto got = static_cast<uint32_t>(body.gcount());
    // If the file has become shorter since the check, `left` would stop shrinking and the loop
    // would never end.
    if (got == 0) break;
    if (!IbrWriteData(h, reinterpret_cast<uint8_t*>(piece.data()), got)) {
      LogFailure(context);
      return IbrResult::kWriteFailed;
    }
    left -= got;
    // Tested after the last piece too, so a cancel during the transfer still keeps the firmware
    // from being started.
    if (context.Cancelled()) return IbrResult::kCancelled;
  }
  IbrRun(h, buf.data(), link.family_known);
  return IbrResult::kOk;
}

}  // namespace writer
