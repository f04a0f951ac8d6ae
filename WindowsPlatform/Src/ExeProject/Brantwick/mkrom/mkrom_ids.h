// Numbers of the ROM composers' dialogs and of their controls.
#pragma once

namespace brantwick {

enum ComposerDialogId : int {
  kMakeRomNorDialog = 142,
  kMakeRomNorImageDialog = 143,
  kMakeRomNandDialog = 144,
  kMakeRomNandImageDialog = 145,
  kAddPhyTypeDialog = 146,
  kMakeRomSpiDialog = 147,
  kMakeRomSpiImageDialog = 148,
};

// Dialog 142, "Make ROM (NOR)".
enum NorRomControl : int {
  kNorBootNameEdit = 1022,
  kNorBufferBaseEdit = 1035,
  kNorBufferSizeEdit = 1036,
  kNorSerialEdit = 1044,
  kNorBootBrowse = 1047,
  kNorMacEdit = 1049,
  kNorMake = 1097,
  kNorAddImage = 1100,
  kNorBaudCombo = 1101,
  kNorModifyImage = 1102,
  kNorRemoveImage = 1104,
  kNorCancel = 1105,
  kNorIpAddress = 1114,
  kNorImageList = 1115,
  kNorDhcpEnable = 1119,
  kNorDhcpDisable = 1120,
  kNorTurboEnable = 1121,
  kNorTurboDisable = 1122,
  kNorPhyCombo = 1123,
  kNorPhyAdd = 1138,
  kNorPhyDel = 1139,
};

// Dialog 143, one NOR image entry.
enum NorImageControl : int {
  kNorImageName = 1018,
  kNorImageBase = 1020,
  kNorImageLoad = 1021,
  kNorImageCopyToRam = 1029,
  kNorImageExec = 1030,
  kNorImageFile = 1031,
  kNorImageCompressed = 1032,
  kNorImageRomFs = 1034,
  kNorImageNoFooter = 1035,
  kNorImageNumber = 1042,
  kNorImageBrowse = 1043,
  kNorImageActive = 1102,
  kNorImageOk = 1117,
  kNorImageCancel = 1118,
};

// Dialog 146, "Add PHY Type".
enum AddPhyControl : int { kPhyNameEdit = 1139, kPhyOk = 1140, kPhyCancel = 1141 };

// Dialog 147, "Make ROM (SPI)".
enum SpiRomControl : int {
  kSpiImageList = 1149,
  kSpiAddImage = 1150,
  kSpiModifyImage = 1151,
  kSpiRemoveImage = 1152,
  kSpiCancel = 1153,
  kSpiMake = 1154,
};

// Dialog 148, one SPI image entry. The type radio buttons follow Data
// (1157) in the order of the types.
enum SpiImageControl : int {
  kSpiImageBrowse = 1044,
  kSpiImageNumber = 1155,
  kSpiImageName = 1156,
  kSpiTypeData = 1157,
  kSpiTypeExecute = 1158,
  kSpiTypeRomFs = 1159,
  kSpiTypeSystem = 1160,
  kSpiImageExecAddress = 1161,
  kSpiImageStart = 1162,
  kSpiImageCancel = 1163,
  kSpiImageOk = 1164,
  kSpiTypeLogo = 1165,
  kSpiTypeUbi = 1166,
  kSpiStartLabel = 1217,
};

// Dialog 144, "Make ROM (NAND)".
enum NandRomControl : int {
  kNandImageList = 1125,
  kNandAddImage = 1126,
  kNandModifyImage = 1127,
  kNandRemoveImage = 1128,
  kNandMake = 1129,
  kNandCancel = 1130,
  kNandBlockSizeCombo = 1147,
};

// Dialog 145, one NAND image entry. The type radio buttons: Data (1133),
// Execute, RomFS, System Image (1144).
enum NandImageControl : int {
  kNandImageBrowse = 1056,
  kNandImageNumber = 1131,
  kNandImageName = 1132,
  kNandTypeData = 1133,
  kNandImageExecAddress = 1134,
  kNandImageStart = 1135,
  kNandImageOk = 1136,
  kNandImageCancel = 1137,
  kNandTypeExecute = 1142,
  kNandTypeRomFs = 1143,
  kNandTypeSystem = 1144,
};

}  // namespace brantwick
