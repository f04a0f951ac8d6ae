// What every transfer job of the writer programs shares over either link
// (vcom_transfers.h, disk_transfers.h): the context a job reports to and is
// stopped by, the image fields a page or a production recipe gives a burn,
// the burn header made of them, the job's file, and the comparison of every
// verify.
//
// A job runs on the caller's thread from start to end. It reports only
// through the context: message boxes (the program's title as caption), the
// progress bar's position and colour, log lines ("Result: ..." for failed
// commands) and console traces.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include "clock.h"
#include "colour.h"
#include "log_file.h"
#include "manual_reset_event.h"
#include "trace_console.h"
#include "ui_services.h"
#include "updatepmp.h"
#include "vcom_port.h"

namespace writer {

// Progress bar colours.
constexpr pc::Colour kDataColour{90, 200, 60};     // green: data on its way
constexpr pc::Colour kBurnColour{255, 0, 0};       // red: the board burns
constexpr pc::Colour kVerifyColour{236, 190, 70};  // amber: verifies and reads

// How long the virtual COM port waits for the board's bytes.
constexpr uint32_t kVcomReadTimeoutMs = 10000;

// Files of 2 GB or more are refused before anything is sent: the records
// carry a length in a 32-bit word, which is not to be read as negative.
constexpr uint64_t kMaxJobFileBytes = uint64_t{1} << 31;
constexpr const char* kFileTooLarge = "File length is 2 GB or more\n";

// Where a job reports and what stops it.
struct TransferContext {
  pc::UiServices& ui;  // message boxes, the progress bar and its colour
  int progress_id;     // the progress bar's control
  pc::LogFile& log;
  pc::TraceConsole& console;
  pc::Clock& clock;
  // The page's Abort: the routines over the virtual COM port stop at their
  // next test of it (the disk routines run to their end).
  const pc::ManualResetEvent& abort;
  // The window closes: every routine stops at its next block, piece or
  // pause.
  const pc::ManualResetEvent& shutdown;
  // The page's virtual COM port (routines over the virtual COM port); the
  // routine opens and closes it.
  CVcomPort* port = nullptr;
  // How long a read on that port waits for the board.
  uint32_t port_timeout_ms = kVcomReadTimeoutMs;

  void Progress(uint32_t percent) const { ui.SetProgress(progress_id, static_cast<int>(percent)); }
  void SetColour(pc::Colour colour) const { ui.SetBarColour(progress_id, colour); }
  void Show(const std::string& text) const { ui.MessageBox(text, ProgramTitle()); }
  void Trace(const std::string& text) const { console.Print(text); }
  // Logs the error of the failed command ("Result: ...", then the trace
  // "XXX\n").
  void LogFailure() const;
  // Pauses `ms`; false when the window closes meanwhile.
  bool Pause(uint32_t ms) const { return !clock.SleepUnless(shutdown, ms); }
};

// (bytes sent x 100) / total, truncated; 64-bit, so no length overflows it.
uint32_t Percent(uint64_t sent, uint64_t total);

// CompareBuffers: true when the first n bytes are equal (and for n below 1).
bool CompareBuffers(const uint8_t* first, const uint8_t* second, int64_t n);

// Image types, and the NOR flag bits that take the type's place.
constexpr uint32_t kSystemImage = 3;
enum NorFlag : uint32_t {
  kNorActive = 1,
  kNorCopyToRam = 2,
  kNorExecute = 4,
  kNorFile = 8,
  kNorCompressed = 16,
  kNorRomFs = 32,
};
// Erase numbers with a meaning of their own.
constexpr uint32_t kEraseAllImages = 0xFFFFFFFF;
constexpr uint32_t kEraseSystemArea = 0xFFFFEEEE;

// What a burn takes from its page: Image No, Image Name, the type (or the
// NOR flag bits), the execute address and the start (NOR flash offset, NAND
// start block, SPI start offset, SD start sector).
struct ImageFields {
  uint32_t number = 0;
  std::string name;
  uint32_t type = 0;
  uint32_t execute = 0;
  uint32_t start = 0;
};

// The name as "%s" copies it into the record: cut at 32 characters (a name
// of 32 fills the field without a terminating zero) and at a NUL.
std::array<uint8_t, 32> ImageName(const std::string& name);

// A burn header: mode 0, `length`, the name and the type; the number, the
// execute address and the start too, except for a System Image when
// `system_image_has_no_position` (NAND, SPI and SD pages leave those fields
// out for it; NOR has no System Image).
NORBOOT_NAND_HEAD ImageBurnHead(const ImageFields& fields, uint32_t length, bool system_image_has_no_position);

// A job's file, open for reading at `skip`, and the bytes from there.
struct JobFile {
  std::ifstream stream;
  uint64_t length = 0;
  std::string path;
  uint64_t size = 0;  // the whole file when it was opened
  const char* open_failure = "";

  // The file on disk still has the size it had when the job opened it (a
  // file that changed meanwhile, or went, no longer holds what was sent).
  bool Unchanged() const;
};

constexpr const char* kFileLengthZero = "File length is zero\n";

// Opens the file of a job. Shows `open_failure` when it cannot be opened
// (or is no plain file, a folder say), `empty_file` when it holds no more
// than `skip` bytes, and the 2 GB refusal; false then.
bool OpenJobFile(const TransferContext& context, const std::string& path, const char* open_failure, JobFile& file,
                 uint64_t skip = 0, const char* empty_file = kFileLengthZero);
// A file that ended early or changed size during the job fails it with the
// message of a file that cannot be opened; false then.
bool FileChanged(const TransferContext& context, const JobFile& file);

}  // namespace writer
