// Numbers of the main window's controls and of the page dialogs.
#pragma once

namespace brantwick {

// Main window (dialog 102).
enum ControlId : int {
  kIdExit = 1,
  kIdTargetCombo = 1000,
  kIdPageFrame = 1001,
  kIdStatusStatic = 1003,
  kIdReconnect = 1004,
  kIdVersionStatic = 1094,
};

// The system-menu entry of the About box.
constexpr unsigned kIdmAboutBox = 0x10;

// Pages of the main window, in page-number order.
enum PageDialog : int {
  kSdramPage = 129,
  kNandListPage = 136,
  kNandRomPage = 141,
  kNorListPage = 130,
  kNorRawPage = 135,
  kSpiListPage = 1289,
  kSpiRawPage = 134,
  kSdListPage = 1294,
};

constexpr int kMainPages[] = {kSdramPage,  kNandListPage, kNandRomPage, kNorListPage,
                              kNorRawPage, kSpiListPage,  kSpiRawPage,  kSdListPage};

}  // namespace brantwick
