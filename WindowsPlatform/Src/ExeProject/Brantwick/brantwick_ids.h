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

// The SPI erase page, a page of the SPI list page's own host.
constexpr int kSpiErasePage = 1291;
// The SPI sizes that the target list writes into the SPI pages.
enum SpiSizeControl : int {
  kIdSpiEraseSize = 1233,  // SPI erase page: the flash size
  kIdSpiRawSize = 1234,    // SPI raw page: the flash size
  kIdSpiRawBlocks = 1235,  // SPI raw page: the size in 64 KB blocks
};

// The auto-download dialog "Auto Downloading..." and its controls.
constexpr int kAutoDownloadDialog = 140;
enum AutoDownloadControl : int {
  kIdDownloadText = 1000,
  kIdDownloadProgress = 1002,
};

// The main window's reconnect timer.
constexpr int kReconnectTimer = 1;

}  // namespace brantwick
