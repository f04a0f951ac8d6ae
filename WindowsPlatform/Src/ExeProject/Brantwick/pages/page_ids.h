// Numbers of the target pages' controls, by page. Numbers are unique within
// a page only: each page finds its controls among its own.
#pragma once

namespace brantwick {

// Sub-pages of the list pages' own hosts.
enum SubPageDialog : int {
  kNorAddPage = 131,
  kNorModifyPage = 132,
  kNorErasePage = 133,
  kNandAddPage = 137,
  kNandErasePage = 138,
  kNandModifyPage = 139,
  kNandOptionPage = 1298,
  kSpiAddPage = 1290,
  kSpiModifyPage = 1292,
  kSdAddPage = 1295,
  kSdModifyPage = 1296,
  kSdErasePage = 1297,
  kSdFormatPage = 1299,
};

// SDRAM page (129).
enum SdramControl : int {
  kIdSdramProgress = 1001,
  kIdSdramDownload = 1008,
  kIdSdramFile = 1009,
  kIdSdramBrowse = 1010,
  kIdSdramAddress = 1035,
  kIdSdramDownloadOnly = 1186,
  kIdSdramDownloadRun = 1187,
};

// NOR page (130) and its sub-pages.
enum NorListControl : int {
  kIdNorErase = 1012,
  kIdNorTable = 1079,
  kIdNorAddNew = 1080,
  kIdNorModify = 1081,
  kIdNorGroup = 1082,
  kIdNorType = 1092,
};
enum NorAddControl : int {
  kIdNorAddName = 1016,
  kIdNorAddExecute = 1017,
  kIdNorAddOffset = 1019,
  kIdNorAddBurn = 1020,
  kIdNorAddVerify = 1021,
  kIdNorAddActive = 1023,  // to kIdNorAddActive + 5: Active, Copy2RAM, Exec, File, Compressed, RomFS
  kIdNorAddNumber = 1040,
  kIdNorAddProgress = 1041,
  kIdNorAddBrowse = 1042,
};
enum NorModifyControl : int {
  kIdNorModifyNumber = 1015,
  kIdNorModifyApply = 1016,
  kIdNorModifyActive = 1029,  // to kIdNorModifyActive + 5, as on the Add New page
};
enum NorEraseControl : int {
  kIdNorEraseImage = 1012,
  kIdNorEraseAll = 1013,
  kIdNorEraseNumber = 1014,
  kIdNorEraseApply = 1022,
  kIdNorEraseProgress = 1048,
};

// Raw NOR page (135).
enum NorRawControl : int {
  kIdNorRawOffset = 1011,
  kIdNorRawFile = 1036,
  kIdNorRawBrowse = 1037,
  kIdNorRawProgress = 1038,
  kIdNorRawBurn = 1039,
  kIdNorRawVerify = 1040,
  kIdNorRawType = 1091,
  kIdNorRawMakeRom = 3041,
};

// NAND page (136) and its sub-pages.
enum NandListControl : int {
  kIdNandTable = 1049,
  kIdNandAddNew = 1050,
  kIdNandModify = 1051,
  kIdNandErase = 1052,
  kIdNandGroup = 1053,
  kIdNandOption = 1054,
};
enum NandAddControl : int {
  kIdNandAddNumber = 1054,
  kIdNandAddName = 1055,
  kIdNandAddBrowse = 1056,
  kIdNandAddExecute = 1063,
  kIdNandAddStart = 1064,
  kIdNandAddProgress = 1065,
  kIdNandAddBurn = 1066,
  kIdNandAddVerify = 1067,
  // The type radio group: Data, Execute, RomFS, System Image, Logo, UBI.
  kIdNandTypeData = 1083,
  kIdNandTypeExecute = 1212,
  kIdNandTypeRomFs = 1213,
  kIdNandTypeSystem = 1214,
  kIdNandTypeLogo = 1215,
  kIdNandTypeUbi = 1216,
};
enum NandModifyControl : int {
  kIdNandModifyNumber = 1071,
  kIdNandModifyApply = 1078,
  // The new type: Data, Execute, RomFS.
  kIdNandModifyData = 1085,
  kIdNandModifyExecute = 1086,
  kIdNandModifyRomFs = 1087,
};
enum NandEraseControl : int {
  // The choice: Erase image No, Erase all Flash, Erase System Area.
  kIdNandEraseImage = 1052,
  kIdNandEraseAll = 1072,
  kIdNandEraseSystem = 1073,
  kIdNandEraseNumber = 1067,
  kIdNandEraseProgress = 1069,
  kIdNandEraseApply = 1070,
};
enum NandOptionControl : int {
  kIdNandReservedSize = 1218,
  kIdNandTotalSize = 1219,
  kIdNandOptionProgress = 1220,
  kIdNandOptionApply = 1221,
};

// Raw SPI page (134). The flash size (1234) and the read-block count
// (1235) are kIdSpiRawSize and kIdSpiRawBlocks of brantwick_ids.h.
enum SpiRawControl : int {
  kIdSpiRawFile = 1043,
  kIdSpiRawSaveFile = 1044,
  kIdSpiRawProgress = 1046,
  kIdSpiRawBurn = 1047,
  kIdSpiRawVerify = 1049,
  kIdSpiRawRead = 1050,
  kIdSpiRawMakeRom = 1148,
  kIdSpiRawBrowse = 1188,
  kIdSpiRawSaveBrowse = 1189,
};

// SPI page (1289) and its sub-pages.
enum SpiListControl : int {
  kIdSpiTable = 1165,
  kIdSpiAddNew = 1166,
  kIdSpiModify = 1167,
  kIdSpiGroup = 1168,
  kIdSpiErase = 1048,
};
enum SpiAddControl : int {
  kIdSpiAddBrowse = 1044,
  kIdSpiAddProgress = 1046,
  kIdSpiAddBurn = 1047,
  kIdSpiAddVerify = 1049,
  kIdSpiAddNumber = 1169,
  kIdSpiAddName = 1170,
  kIdSpiAddExecute = 1175,
  kIdSpiAddStart = 1176,
  // The type radio group: Data, Execute, RomFS, System Image, Logo, UBI.
  kIdSpiTypeData = 1171,
  kIdSpiTypeExecute = 1241,
  kIdSpiTypeRomFs = 1242,
  kIdSpiTypeSystem = 1243,
  kIdSpiTypeLogo = 1244,
  kIdSpiTypeUbi = 1245,
};
enum SpiModifyControl : int {
  kIdSpiModifyNumber = 1181,
  // The new type: Data, Execute, RomFS.
  kIdSpiModifyData = 1182,
  kIdSpiModifyExecute = 1183,
  kIdSpiModifyRomFs = 1184,
  kIdSpiModifyApply = 1185,
};
enum SpiEraseControl : int {
  // The choice: Erase image No, Erase all Flash. The flash size (1233) is
  // kIdSpiEraseSize of brantwick_ids.h.
  kIdSpiEraseImage = 1048,
  kIdSpiEraseAll = 1178,
  kIdSpiEraseNumber = 1177,
  kIdSpiEraseProgress = 1179,
  kIdSpiEraseApply = 1180,
};

// SD page (1294) and its sub-pages.
enum SdListControl : int {
  kIdSdTable = 1189,
  kIdSdAddNew = 1190,
  kIdSdModify = 1191,
  kIdSdErase = 1192,
  kIdSdGroup = 1193,
  kIdSdOption = 1194,
};
enum SdAddControl : int {
  kIdSdAddNumber = 1194,
  kIdSdAddName = 1195,
  kIdSdAddBrowse = 1196,
  kIdSdAddExecute = 1201,
  kIdSdAddStart = 1202,
  kIdSdAddProgress = 1203,
  kIdSdAddBurn = 1204,
  kIdSdAddVerify = 1205,
  // The type radio group: Data, Execute, RomFS, System Image, Logo.
  kIdSdTypeData = 1197,
  kIdSdTypeExecute = 1250,
  kIdSdTypeRomFs = 1251,
  kIdSdTypeSystem = 1252,
  kIdSdTypeLogo = 1253,
};
enum SdModifyControl : int {
  kIdSdModifyNumber = 1210,
  // The new type: Data, Execute, RomFS.
  kIdSdModifyData = 1211,
  kIdSdModifyExecute = 1212,
  kIdSdModifyRomFs = 1213,
  kIdSdModifyApply = 1214,
};
enum SdEraseControl : int {
  // The choice: Erase image No, Erase all Flash.
  kIdSdEraseImage = 1192,
  kIdSdEraseAll = 1206,
  kIdSdEraseNumber = 1207,
  kIdSdEraseProgress = 1208,
  kIdSdEraseApply = 1209,
};
enum SdFormatControl : int {
  kIdSdReservedSize = 1218,
  kIdSdTotalSize = 1222,
  kIdSdFormatProgress = 1223,
  kIdSdFormatApply = 1224,
  kIdSdFormatEnable = 1225,
  kIdSdPort0 = 1228,  // to kIdSdPort0 + 2: Port 0, Port 1, Port 2
};

// NAND ROM page (141).
enum NandRomPageControl : int {
  kIdNandRomProgress = 1087,
  kIdNandRomBurn = 1088,
  kIdNandRomBrowse = 1089,
  kIdNandRomFile = 1090,
  kIdNandRomVerify = 1091,
  kIdNandRomMakeRom = 1124,
  kIdNandRomCount = 1145,
};

}  // namespace brantwick
