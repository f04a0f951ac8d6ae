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

}  // namespace brantwick
