// One fault per step of a board's run: the exact red text, the station free
// again, and the next board programmed.
#include <filesystem>

#include "burn_fixture.h"

namespace fenwright {
namespace {

namespace fs = std::filesystem;

const char* const kGoodRecipe = "[Execute File Name]\nAPP=app.bin\n";

struct FailureCase {
  const char* name;
  uint8_t target;
  const char* recipe;
  const char* red_text;  // exactly, blanks included
  // The cause on the line under it, exactly ("{}": the station folder);
  // empty when the text says all.
  const char* cause;
  const char* box;  // a message box shown on the way, or null
  // The fault, set up after the board started.
  std::function<void(BurnTest&)> fault = [](BurnTest&) {};
};

void CopyFolders(BurnTest& t) {
  t.dlg_->settings.post_process = 1;
  t.ui_.SetCheck(kIdCopyFolders, true);
  t.ui_.SetText(kIdFolder1, (t.dir_ / "tree").string());
  t.File("tree/file.bin", 3000, 9);
}

void DiskImages(BurnTest& t) {
  t.dlg_->settings.post_process = 1;
  t.dlg_->settings.burn_image_1 = (t.dir_ / "one.img").string();
  t.File("one.img", 3000, 8);
}

// The SD volumes begin past the reserved area, which holds the execute file.
const char* const kVolumes =
    "[Execute File Name]\nAPP=app.bin\n[System Reserved MegaB]\nNO=4\n"
    "[Post Process]\nSizeofNAND1-1=4\nSizeofNAND1-2=4\n";
// A recipe without the sizes of the two volumes.
const char* const kUnsizedVolumes = "[Execute File Name]\nAPP=app.bin\n[System Reserved MegaB]\nNO=4\n";
const char* const kSizesMissing = "SizeofNAND1-1 of [Post Process] is missing from Fenwright.ini";
const char* const kNoSuchFile = "No such file: {}/none.bin";

const FailureCase kCases[] = {
    {"WriterNeverShows", kTargetNand, kGoodRecipe, "Mass Storage connect fail                    ", "", nullptr,
     [](BurnTest& t) {
       boardsim::BoardConfig config;
       config.run_delay_ms = boardsim::kNever;
       t.NextBoard(config);
     }},
    {"BootRomRefuses", kTargetNand, kGoodRecipe, "Please reset chip and try                   ", "", nullptr,
     [](BurnTest& t) {
       t.board().InjectFault({boardsim::FaultKind::kFail, 'Q', 20, 0});
     }},
    {"Erase", kTargetNand, "[Execute File Name]\nAPP=app.bin\n[Options]\nEraseAll=y\n",
     "NAND Erase all failure                      ", "The board reports that the erase failed", nullptr,
     [](BurnTest& t) {
       t.board().InjectFault({boardsim::FaultKind::kStatusByte, 'e', 1000, 1});
     }},
    {"SpiSizeUnknown", kTargetSpi, kGoodRecipe, "SPI flash size unknown                      ",
     "The SPI flash size query did not reach the board: Input/output error", nullptr,
     [](BurnTest& t) {
       t.board().InjectFault({boardsim::FaultKind::kFail, 'e', 1000, 0});
     }},
    {"SystemArea", kTargetNand, "[System Reserved MegaB]\nNO=4\n[Execute File Name]\nAPP=app.bin\n",
     "NAND System area failure                    ", "The board reports that setting the reserved size failed",
     "Get Information error",
     [](BurnTest& t) {
       t.board().InjectFault({boardsim::FaultKind::kStatusByte, 'e', 1000, 1});
     }},
    {"SystemAreaRefused", kTargetSd, "[System Reserved MegaB]\nNO=4\n[Execute File Name]\nAPP=app.bin\n",
     "SD card System area failure                 ", "The board refused the reserved size", "Get Information error",
     [](BurnTest& t) {
       t.board().InjectFault({boardsim::FaultKind::kCheckCondition, 'f', 1, 5, writer::kParamSdReserved});
       t.board().InjectFault({boardsim::FaultKind::kStatusByte, 'e', 5, 1});
     }},
    {"LoaderVerify", kTargetNand,
     "[Loader File Name]\nAPP=app.bin\n[Execute File Name]\nAPP=app.bin\n[Options]\nVerify=y\n",
     "NANDLoader Verify to be failed...           ", "What the board read back differs from {}/app.bin",
     "Compare Error !\n",
     [](BurnTest& t) {
       t.board().InjectFault({boardsim::FaultKind::kCorruptData, 'd', 1000, 0});
     }},
    {"LoaderWithoutExecute", kTargetSd, "[Loader File Name]\nAPP=app.bin\n",
     "[Execute File Name] should be setting.    ", "",
     "Please set the parts of [Execute File Name] for the file Fenwright.ini ."},
    {"SpiRawWithExecute", kTargetSpiRaw, "[Loader File Name]\nAPP=app.bin\n[Execute File Name]\nAPP=app.bin\n",
     "[Execute File Name] should be blank.    ", "",
     "Please set the parts of [Execute File Name] to be blank for the file Fenwright.ini ."},
    {"SdWithoutCard", kTargetSd, kGoodRecipe, "SD Execute 0 file failure....            ",
     "The board refused the image header", "Write Process error",
     [](BurnTest& t) { t.NextBoard({.sd_present = false}); }},
    {"BoardGoneDuringTheBurn", kTargetNand, kGoodRecipe, "NAND Execute 0 file failure....          ",
     "No answer from the board to the data", "Update error !",
     [](BurnTest& t) {
       t.board().InjectFault({boardsim::FaultKind::kNoAnswer, 'c', 1000, 0});
     }},
    {"LoaderFile", kTargetNand, "[Loader File Name]\nAPP=none.bin\n[Execute File Name]\nAPP=app.bin\n",
     "NANDLoader failure....                      ", kNoSuchFile, "Open file failed in write file"},
    {"LogoFile", kTargetSd, "[Logo File Name]\nAPP=none.bin\n", "SD Logo failure....\t\t                  ",
     kNoSuchFile, nullptr},
    {"ExecuteCopy", kTargetSpi, "[Execute File Name]\nAPP=none.bin\n", "SPI Execute 0 file failure....           ",
     kNoSuchFile, "Open file failed in write file!"},
    {"ExecuteIsAFolder", kTargetNand, "[Execute File Name]\nAPP=tree\n", "NAND Execute 0 file failure....          ",
     "Not a file: {}/tree", nullptr, [](BurnTest& t) { t.File("tree/file.bin", 100, 1); }},
    {"ExecuteImage", kTargetNand, "[ExecuteImage]\nNO=1\nAPP1=none.bin\n", "Execute image 1 Burning failure...      ",
     kNoSuchFile, nullptr},
    {"DataEntry", kTargetNand, "[DATA]\nNO=2\nAPP1=app.bin\nAPP2=none.bin\n",
     "DATA 2 Burning failure...                 ", kNoSuchFile, nullptr},
    {"RomfsEntry", kTargetSd, "[ROMFS]\nNO=1\nAPP1=none.bin\n", "RomFS 1 Burning failure...                 ",
     kNoSuchFile, nullptr},
    // List entries the recipe names no file for: beyond the APPs given, or
    // given in a second section of the same name, which is not read.
    {"DataEntryWithoutFile", kTargetNand, "[DATA]\nNO=999\nAPP1=app.bin\n",
     "DATA 2 Burning failure...                 ", "APP2 of [DATA] is missing from Fenwright.ini",
     "Please set APP2 of [DATA] for the file Fenwright.ini ."},
    {"EntryInASecondSection", kTargetSd, "[ROMFS]\nNO=2\nAPP1=app.bin\n[ROMFS]\nAPP2=app.bin\n",
     "RomFS 2 Burning failure...                 ", "APP2 of [ROMFS] is missing from Fenwright.ini",
     "Please set APP2 of [ROMFS] for the file Fenwright.ini ."},
    {"UbiOnSd", kTargetSd, "[UBI]\nNO=1\nAPP1=app.bin\n", "SD does not support UBI...             ", "", nullptr},
    {"DramDownload", kTargetNand, "[DRAM Download only]\nDATA=none.bin\n", "SDRAM dwonload only failure..  ",
     kNoSuchFile, nullptr},
    {"ExecutingFile", kTargetNand, "[Executing File Name]\nAPP=none.bin\n", "SDRAM execute file failure..  ",
     kNoSuchFile, nullptr},
    {"DiskImage", kTargetNand, kVolumes, "Fail to burn image disk...    ", "No such file: {}/none.img", nullptr,
     [](BurnTest& t) {
       t.dlg_->settings.post_process = 1;
       t.dlg_->settings.burn_image_1 = (t.dir_ / "none.img").string();
     }},
    // Post-processing without the sizes of the volumes: the recipe's key is
    // named before anything is split.
    {"VolumeSizesMissing", kTargetNand, kUnsizedVolumes, "Format NAND and normal failed ", kSizesMissing, nullptr,
     CopyFolders},
    {"SdVolumeSizesMissing", kTargetSd, kUnsizedVolumes, "Format SD and normal failed   ", kSizesMissing, nullptr,
     CopyFolders},
    {"DiskImageSizesMissing", kTargetNand, kUnsizedVolumes, "Fail to burn image disk...    ", kSizesMissing, nullptr,
     DiskImages},
    // The first volume takes the whole disk: the board cannot format the
    // second, and says so in its status.
    {"NoRoomForTheSecondVolume", kTargetNand, "[Execute File Name]\nAPP=app.bin\n[Post Process]\nSizeofNAND1-1=31\n",
     "Format NAND and normal failed ", "The board reports that the format failed", nullptr,
     [](BurnTest& t) {
       t.NextBoard({.nand_blocks = 256});  // 32 MB: 31 MB after the first partition's start
       CopyFolders(t);
     }},
    // A refused format that the board's status does not show: its volumes
    // never come.
    {"FormatRefused", kTargetNand, kVolumes, "No NAND1-1 Volume label       ", "The board refused the format", nullptr,
     [](BurnTest& t) {
       CopyFolders(t);
       t.board().InjectFault({boardsim::FaultKind::kCheckCondition, 'f', 1, 5, writer::kParamNandFormatPartition});
     }},
    {"TranslationLayerRefused", kTargetNand, kVolumes, "Format NAND and normal failed ",
     "The board refused the start of the NAND translation layer", "It takes 30 seconds for ZADUD initialize !",
     [](BurnTest& t) {
       CopyFolders(t);
       t.board().InjectFault({boardsim::FaultKind::kCheckCondition, 'f', 1, 5, writer::kParamNandInit});
     }},
    {"NoVolume", kTargetNand, kVolumes, "No NAND1-1 Volume label       ", "", nullptr,
     [](BurnTest& t) {
       CopyFolders(t);
       t.sim_->volumes().hide_volumes = true;
     }},
    {"CopyRefused", kTargetSd, kVolumes, "Fail to copy files SD1-1 !      ", "The volume did not take {}/tree/file.bin",
     "Couldn't copy file.",
     [](BurnTest& t) {
       CopyFolders(t);
       t.sim_->volumes().fail_copies = true;
     }},
    {"CopyDiffers", kTargetNand, kVolumes, "Fail to copy files NAND1-1 !    ",
     "The copy on the volume differs from {}/tree/file.bin", "Compare the both to be different.",
     [](BurnTest& t) {
       CopyFolders(t);
       t.sim_->volumes().corrupt_reads = true;
     }},
    // A board whose FAT takes "ẞ" for "ß", which the name check does not:
    // the second file lands on the first, and each compare right after its
    // copy matches.
    {"NamesTheVolumeTakesForOne", kTargetNand, kVolumes, "Fail to copy files NAND1-1 !    ",
     "The copy on the volume differs from {}/tree/straße.txt", "Compare the both to be different.",
     [](BurnTest& t) {
       CopyFolders(t);
       t.File("tree/straße.txt", 100, 1);
       t.File("tree/straẞe.txt", 200, 2);
       t.sim_->volumes().same_letters = {{"ẞ", "ß"}};
     }},
    {"SourceFolderMissing", kTargetNand, kVolumes, "Fail to copy files NAND1-1 !    ", "Cannot read the folder {}/gone",
     nullptr,
     [](BurnTest& t) {
       CopyFolders(t);
       t.ui_.SetText(kIdFolder1, (t.dir_ / "gone").string());
     }},
};

class FailureTest : public BurnTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, RedTextThenTheNextBoard) {
  const FailureCase& c = GetParam();
  Start(c.target);
  File("app.bin", 40000, 1);
  Recipe(c.recipe);
  c.fault(*this);
  Plug();
  std::string cause = c.cause;
  if (cause.find("{}") != std::string::npos) cause.replace(cause.find("{}"), 2, dir_.path().string());
  EXPECT_EQ(Status(), cause.empty() ? c.red_text : c.red_text + ("\n" + cause));
  EXPECT_EQ(dlg_->StatusState(), kStatusFailure);
  EXPECT_EQ(dlg_->Busy(), 0);
  const auto boxes = Boxes();
  if (c.box) {
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), c.box), boxes.end()) << testing::PrintToString(boxes);
  }
  // The next board: a fresh one on the bus, the recipe mended.
  NextBoard();
  dlg_->settings.post_process = 0;
  Recipe(kGoodRecipe);
  Plug();
  EXPECT_EQ(BurnStatuses().back(), "Burn Success  ............");
  EXPECT_EQ(dlg_->Busy(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailureTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A board that answers none of the products: the family search gives up
// after 50 rounds and the station is free.
TEST_F(BurnTest, BoardThatNeverAnswersLeavesTheStationIdle) {
  Start(kTargetNand);
  Recipe(kGoodRecipe);
  dlg_->Busy() = 1;
  board().Unplug();
  dlg_->AttachThreadProc();
  EXPECT_EQ(Statuses().back(), "Detect Recovery mode..(50)");
  EXPECT_EQ(dlg_->Busy(), 0);
}

// No recipe: the attach ends before any command, showing nothing.
TEST_F(BurnTest, MissingRecipeEndsTheAttach) {
  Start(kTargetNand);
  Plug();
  EXPECT_EQ(Statuses(), std::vector<std::string>{"Plug USB and power-on to start programming"});
  EXPECT_EQ(dlg_->Busy(), 0);
  EXPECT_TRUE(board().Transcript().empty());
}

// Arrivals while a board is handled are ignored; removals while idle ask
// for the next board; the arrival after a finished board is taken.
TEST_F(BurnTest, OneBoardAtATime) {
  Start(kTargetNand);
  File("app.bin", 40000, 1);
  Recipe(kGoodRecipe);
  dlg_->Busy() = 1;
  EXPECT_TRUE(dlg_->OnDeviceChange(pc::device::kDeviceArrival));
  dlg_->WaitIdle();
  EXPECT_EQ(Statuses().size(), 1u);
  dlg_->Busy() = 0;
  // The device poll: the board leaves and comes back.
  board().Unplug();
  dlg_->PollDevices();
  EXPECT_EQ(Statuses().back(), "Plug USB and power-on to start programming");
  board().Replug();
  dlg_->PollDevices();
  dlg_->WaitIdle();
  EXPECT_EQ(Statuses().back(), "Burn Success  ............");
}

// A board on the bus when the dialog starts counts as present before the
// program and is not programmed; one plugged in once the first poll has
// looked (as the program plugs in its simulated board) arrives at the next
// poll and is.
TEST_F(BurnTest, BoardPluggedInAfterTheFirstPollIsProgrammed) {
  for (bool after_first_poll : {false, true}) {
    SCOPED_TRACE(after_first_poll);
    ASSERT_TRUE(boardsim::WriteStandInFiles(dir_.path()));
    dlg_.reset();
    sim_ = std::make_unique<boardsim::SimulatedBoard>(clock_, boardsim::SimulatedBoardOptions{{}, false});
    dlg_ = std::make_unique<CFenwrightDlg>(ui_, dir_.folder(), sim_->Links(), clock_);
    File("app.bin", 40000, 1);
    Recipe(kGoodRecipe);
    if (after_first_poll) {
      board().Unplug();
      dlg_->on_first_poll = [this] { board().Replug(); };
    }
    dlg_->OnInitDialog();
    ui_.TickTimer(kDeviceTimer);
    dlg_->WaitIdle();
    EXPECT_EQ(Statuses().back(),
              after_first_poll ? "Burn Success  ............" : "Plug USB and power-on to start programming");
  }
}

// Two boards in a row: the second is programmed from its own recipe, with
// nothing of the first run left over (the erase, the image numbers, the
// SD placement).
TEST_F(BurnTest, SecondBoardStartsClean) {
  Start(kTargetSd);
  const auto a = File("a.bin", 30000, 1);
  const auto b = File("b.bin", 20000, 2);
  Recipe("[Options]\nEraseAll=y\n[DATA]\nNO=2\nAPP1=a.bin\nAPP2=b.bin\n");
  Plug();
  ASSERT_EQ(BurnStatuses().front(), "Storage Erase All...");
  const auto first_table = board().sd.table;
  NextBoard();
  Recipe("[DATA]\nNO=2\nAPP1=a.bin\nAPP2=b.bin\n");
  ui_.SetText(kIdStatus, "");
  Plug();
  EXPECT_EQ(BurnStatuses(), (std::vector<std::string>{"DATA 1 burning...", "DATA 2 burning...",
                                                      "Burn Success  ............"}));
  ASSERT_EQ(board().sd.table.size(), first_table.size());
  for (size_t i = 0; i < first_table.size(); ++i) {
    EXPECT_EQ(board().sd.table[i].number, first_table[i].number);
    EXPECT_EQ(board().sd.table[i].address2, first_table[i].address2);
  }
}

}  // namespace
}  // namespace fenwright
