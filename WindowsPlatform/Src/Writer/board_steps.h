// The steps that bring a board to the writer firmware, shared by Brantwick's
// connect thread and Fenwright's attach: AddPMPdevice finds the board that
// shows a USB product and opens its drives; IbrConnect programs the DDR
// controller through the boot ROM, loads the writer file's body and starts
// it. Both work on the program's BoardLink and report through the
// StepContext (log lines; messages are left to the caller, whose texts
// differ per program).
#pragma once

#include <string>

#include "board_link.h"

namespace writer {

// The USB products of the chip families, in the order a search tries them.
struct BoardProduct {
  const char* pid;
  int chip_family;
  bool writer;  // writer firmware; else the boot ROM
};
constexpr BoardProduct kFamilyProducts[] = {
    {"5593", 1, true}, {"9396", 1, false}, {"5595", 2, true}, {"9596", 2, false}, {"5592", 3, true}, {"9296", 3, false},
};
// The boot ROM's and the writer firmware's product of chip family 1 to 3;
// null for any other family.
const char* BootRomProduct(int chip_family);
const char* WriterProduct(int chip_family);

// AddPMPdevice: looks for the USB device "USB\VID_<vid>&PID_<pid>" (vendor
// 0813 for product 100E in Brantwick, else 0416), opens its drives (at most
// eight) in place of the previous handles, and decides the boot-ROM
// revision from the drives' storage descriptors (each drive's own). True
// only with a usable handle in entry 0: the drive whose descriptor decided
// (Brantwick: or, when none decided, the first drive on bus USB).
bool AddPMPdevice(BoardLink& link, const StepContext& context, const std::string& pid);

enum class IbrResult {
  kOk,
  kNoHandle,         // no drive handle
  kProbeFailed,      // ten probes failed
  kRegisterFailed,   // a DDR register command failed
  kNoWriterFile,     // none of the writer files opens
  kBadWriterFile,    // shorter than its header, or than the body its header names
  kAddressFailed,    // 'U' failed
  kReopenFailed,     // the file did not open a second time
  kWriteFailed,      // an 'r' piece failed
  kCancelled,        // the cancel event was set
};

// IbrConnect: probe, DDR registers, the writer file of the family (its
// version text and body length kept in link), 'U', the body in 'r' pieces
// of up to 64 KB, the run command. A refused writer file sends nothing of
// it. Failed commands are logged ("Result: ...").
IbrResult IbrConnect(BoardLink& link, const StepContext& context);

}  // namespace writer
