// Numbers of the main dialog's controls and of its About entry.
#pragma once

#include "colour.h"

namespace quillmark {

// Main dialog (template 102).
enum ControlId : int {
  kIdHiddenCombo = 1000,
  kIdBrowseOutput = 1001,
  kIdConvert = 1002,
  kIdOneFat = 1003,
  kIdTwoFats = 1004,
  kIdOutputPath = 1005,
  kIdBrowseSource = 1006,
  kIdProgress = 1007,
  kIdSourcePath = 1008,
  kIdSourcePath2 = 1009,
  kIdBrowseSource2 = 1010,
  kIdChecksum = 1011,
  kIdCustomer = 1012,
  kIdGenerateForm = 1013,
  kIdSize = 1014,
  kIdKeyPath = 1015,
  kIdEncryption = 1016,
  kIdEncryptionBrowse = 1017,
  kIdSize2 = 1018,
  kIdLabel = 1019,
  kIdLabel2 = 1020,
  kIdWithMbr = 1022,
  kIdSpecial = 1023,
};

// The progress bar's colour, in every phase of a run.
constexpr pc::Colour kBarColour{0x5A, 0xC8, 0x3C};

// The window-menu entry "About Quillmark(&A)..." (commands 16 to 31).
constexpr unsigned kIdmAboutBox = 16;

}  // namespace quillmark
