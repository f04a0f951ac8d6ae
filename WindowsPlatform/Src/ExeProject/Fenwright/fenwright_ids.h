// Numbers of Fenwright's dialogs and controls.
#pragma once

namespace fenwright {

// The main dialog (102) and the About box (100).
constexpr int kMainDialog = 102;
constexpr int kAboutDialog = 100;

enum ControlId : int {
  kIdSave = 1,
  kIdCancel = 2,
  kIdStatus = 1000,
  kIdTargetCombo = 1001,
  kIdProgress = 1002,
  kIdPostProcess = 1005,
  kIdBurnImages = 1006,
  kIdCopyFolders = 1007,
  kIdBrowseImage1 = 1008,
  kIdImage1 = 1009,
  kIdBrowseFolder1 = 1010,
  kIdFolder1 = 1011,
  kIdBrowseImage2 = 1012,
  kIdImage2 = 1013,
  kIdBrowseFolder2 = 1014,
  kIdFolder2 = 1015,
  kIdTest = 1016,
};

// The post-processing choices, enabled and disabled together.
constexpr int kPostProcessControls[] = {kIdBurnImages,    kIdCopyFolders, kIdBrowseImage1, kIdImage1,
                                        kIdBrowseFolder1, kIdFolder1,     kIdBrowseImage2, kIdImage2,
                                        kIdBrowseFolder2, kIdFolder2};

// The system-menu entry of the About box.
constexpr unsigned kIdmAboutBox = 0x10;

}  // namespace fenwright
