// Boards programmed end to end from recipes: the status texts in order and
// what lands on the board's media, judged by cmp, fsck.fat and diff.
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "board_volumes.h"
#include "burn_fixture.h"
#include "sample_recipe.h"

namespace fenwright {
namespace {

namespace fs = std::filesystem;

// Runs a shell command line of fixed text and paths of the test; true on
// exit status 0.
bool Shell(const std::string& line) { return std::system((line + " >/dev/null 2>&1").c_str()) == 0; }

// True when the board holds `bytes` as image `number` of `medium` (cmp on
// the two files).
bool Holds(const fs::path& dir, boardsim::ImageMedium& medium, uint32_t number, const std::vector<uint8_t>& bytes) {
  const boardsim::ImageEntry* entry = medium.Find(number);
  if (!entry) return false;
  const auto stored = medium.Data(*entry);
  const fs::path mine = dir / "expected.bin", theirs = dir / "stored.bin";
  std::ofstream(mine, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  std::ofstream(theirs, std::ios::binary).write(reinterpret_cast<const char*>(stored.data()),
                                                static_cast<std::streamsize>(stored.size()));
  return Shell("cmp '" + mine.string() + "' '" + theirs.string() + "'");
}

struct TargetRun {
  uint8_t target;
  const char* recipe;
  std::vector<const char*> statuses;  // after "Mass Storage connected"
  std::vector<std::pair<uint32_t, const char*>> images;  // image number, file
};

const char* const kFullRecipe =
    "[Loader File Name]\nAPP=loader.bin\nADDRESS=900000\n"
    "[Logo File Name]\nAPP=logo.bin\nADDRESS=500000\nStart Block=20\n"
    "[Execute File Name]\nAPP=app.bin\nADDRESS=0\nStart Block=40\n"
    "[Execute Image File Backup]\nNO=0\n"
    "[System Reserved MegaB]\nNO=4\n"
    "[Options]\nEraseAll=Y\nVerify=y\n"
    "[DATA]\nNO=2\nAPP1=d1.bin\nStart Block1=80\nAPP2=d2.bin\nStart Block2=A0\n"
    "[ROMFS]\nNO=1\nAPP1=rom.bin\nStart Block1=C0\n"
    "[DRAM Download only]\nDATA=ram.bin\nADDRESS=800000\n";

// SD images are placed one after the other (start 0).
const char* const kSdRecipe =
    "[Loader File Name]\nAPP=loader.bin\nADDRESS=900000\n"
    "[Logo File Name]\nAPP=logo.bin\nADDRESS=500000\n"
    "[Execute File Name]\nAPP=app.bin\nADDRESS=0\n"
    "[Execute Image File Backup]\nNO=1\n"
    "[System Reserved MegaB]\nNO=4\n"
    "[Options]\nEraseAll=Y\nVerify=y\n"
    "[DATA]\nNO=2\nAPP1=d1.bin\nAPP2=d2.bin\n"
    "[ROMFS]\nNO=1\nAPP1=rom.bin\n"
    "[DRAM Download only]\nDATA=ram.bin\nADDRESS=800000\n";

const TargetRun kRuns[] = {
      {kTargetNand,
       kFullRecipe,
       {"Storage Erase All...", "NAND System area process...", "Loader process...", "LOGO data process...",
        "Execute file process...", "DATA 1 burning...", "DATA 2 burning...", "RomFS 1 burning...",
        "SDRAM dwonload only process...", "Burn Success  ............"},
       {{1, "logo.bin"}, {2, "app.bin"}, {3, "d1.bin"}, {4, "d2.bin"}, {5, "rom.bin"}}},
      {kTargetSd,
       kSdRecipe,
       {"Storage Erase All...", "NAND System area process...", "Loader process...", "LOGO data process...",
        "Execute file process...", "DATA 1 burning...", "DATA 2 burning...", "RomFS 1 burning...",
        "SDRAM dwonload only process...", "Burn Success  ............"},
       {{1, "logo.bin"}, {2, "app.bin"}, {3, "app.bin"}, {4, "d1.bin"}, {5, "d2.bin"}, {6, "rom.bin"}}},
      {kTargetSpi,
       "[Loader File Name]\nAPP=loader.bin\n[Execute File Name]\nAPP=app.bin\n[DATA]\nNO=1\nAPP1=d1.bin\n"
       "[Options]\nVerify=Y\n",
       {"Loader process...", "Execute file process...", "DATA 1 burning...", "Burn Success  ............"},
       {{1, "app.bin"}, {2, "d1.bin"}}},
      {kTargetSpiRaw,
       "[Loader File Name]\nAPP=loader.bin\n[ExecuteImage]\nNO=1\nAPP1=app.bin\nStart Block1=8\n[Options]\nVerify=y\n",
       {"Loader process...", "Execute image 1 burning...", "Burn Success  ............"},
       {{1, "app.bin"}}},
};

class TargetBurnTest : public BurnTest, public testing::WithParamInterface<TargetRun> {};

TEST_P(TargetBurnTest, ProgrammedFromItsRecipe) {
  const TargetRun& run = GetParam();
  {
    Start(run.target);
    std::map<std::string, std::vector<uint8_t>> files;
    uint8_t seed = 1;
    for (const char* name : {"loader.bin", "logo.bin", "app.bin", "d1.bin", "d2.bin", "rom.bin", "ram.bin"})
      files[name] = File(name, 20000 + 7000 * seed, seed), ++seed;
    Recipe(run.recipe);
    Plug();
    EXPECT_EQ(BurnStatuses(), std::vector<std::string>(run.statuses.begin(), run.statuses.end()));
    EXPECT_EQ(dlg_->StatusState(), kStatusSuccess);
    EXPECT_EQ(dlg_->Busy(), 0);
    EXPECT_TRUE(Boxes().empty());
    boardsim::ImageMedium& medium = run.target == kTargetNand ? board().nand
                                    : run.target == kTargetSd ? board().sd
                                                              : board().spi_images;
    for (const auto& [number, name] : run.images) EXPECT_TRUE(Holds(dir_.path(), medium, number, files[name])) << name;
    if (run.target == kTargetSpiRaw) {
      const auto& loader = files["loader.bin"];
      EXPECT_EQ(board().spi.Read(0, loader.size()), loader);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, TargetBurnTest, testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(kTargetNames[info.param.target]); });

// A backup count below 0 in the recipe still burns the execute file once.
TEST_F(BurnTest, ANegativeBackupCountBurnsTheExecuteFileOnce) {
  Start(kTargetSpi);
  const std::vector<uint8_t> app = File("app.bin", 30000, 2);
  Recipe("[Execute File Name]\nAPP=app.bin\n[Execute Image File Backup]\nNO=-1\n");
  Plug();
  EXPECT_EQ(BurnStatuses(), (std::vector<std::string>{"Execute file process...", "Burn Success  ............"}));
  EXPECT_TRUE(Holds(dir_.path(), board().spi_images, 0, app));
}

// Each of the board's two volumes (of its NAND disk or its SD card) passes
// fsck.fat and holds the tree of its folder, every file compared (diff on
// what mtools reads out of the volume).
void ExpectVolumesHold(BurnTest& t, bool nand, const std::string (&folders)[2]) {
  for (int p = 0; p < 2; ++p) {
    const fs::path image = t.dir_ / ("volume" + std::to_string(p) + ".img");
    const fs::path out = t.dir_ / ("out" + std::to_string(p));
    ASSERT_TRUE(boardsim::SavePartitionImage(t.board(), nand, p, image));
    EXPECT_TRUE(Shell("/usr/sbin/fsck.fat -n '" + image.string() + "'")) << p;
    fs::create_directories(out);
    ASSERT_TRUE(
        Shell("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mcopy -s -n -i '" + image.string() + "' ::/ '" + out.string() + "'"));
    EXPECT_TRUE(Shell("diff -r '" + folders[p] + "' '" + out.string() + "'")) << p;
  }
}

// The sample recipe that scripts/run.sh writes for the simulated board
// programs it, on the NAND (the program's default target) and on the SPI
// flash, with every image read back intact; on the NAND with
// post-processing on, two folders copied onto the volumes it makes.
class SampleRecipeTest : public BurnTest, public testing::WithParamInterface<uint8_t> {};

TEST_P(SampleRecipeTest, EveryImageIntact) {
  const bool nand = GetParam() == kTargetNand;
  Start(GetParam());
  WriteSampleRecipe(dir_.path());
  const std::string folders[2] = {(dir_ / "first").string(), (dir_ / "second").string()};
  if (nand) {
    File("first/readme.txt", 300, 1);
    File("first/data/table.bin", 70000, 2);
    File("second/logs/today.log", 5000, 3);
    dlg_->settings.post_process = 1;
    ui_.SetCheck(kIdCopyFolders, true);
    ui_.SetText(kIdFolder1, folders[0]);
    ui_.SetText(kIdFolder2, folders[1]);
  }
  Plug();
  EXPECT_EQ(BurnStatuses().back(), "Burn Success  ............") << Status();
  EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
  ExpectImagesIntact(nand ? board().nand : board().spi_images, 4);
  if (nand) ExpectVolumesHold(*this, true, folders);
}

INSTANTIATE_TEST_SUITE_P(Targets, SampleRecipeTest, testing::Values(kTargetNand, kTargetSpi),
                         [](const auto& info) { return std::string(kTargetNames[info.param]); });

// The NAND images of one run never lie on each other, though each verify
// right after its burn passes: start blocks the recipe gives that overlap
// are refused before anything is written; after the image steps the
// board's own table says where the images went, so a writer that places
// them itself is not refused.
struct NandLayoutCase {
  const char* name;
  const char* recipe;  // beside the loader and Verify=y
  boardsim::BoardConfig config;
  const char* red_text;  // null: the run succeeds
  const char* box;       // the message naming the images
  bool before_any_burn;  // refused before anything was sent
  std::optional<boardsim::Fault> fault = std::nullopt;
};

const char* const kApart =
    "[Execute File Name]\nAPP=app.bin\nStart Block=8\n[DATA]\nNO=1\nAPP1=data.bin\nStart Block1=B\n";
const char* const kNoStartBlocks = "[Execute File Name]\nAPP=app.bin\n[DATA]\nNO=1\nAPP1=data.bin\n";

const NandLayoutCase kNandLayouts[] = {
    {"NoStartBlocks",
     kNoStartBlocks,
     {},
     "NAND image table failure....",
     "Image 1 (app.bin), blocks 0x0-0x2, overlaps image 0 (loader.bin), blocks 0x0-0x0 !",
     false},
    {"SameStartBlocks",
     "[Execute File Name]\nAPP=app.bin\nStart Block=8\n[DATA]\nNO=1\nAPP1=data.bin\nStart Block1=8\n",
     {},
     "NAND Start Blocks overlap....",
     "Image 2 (data.bin), blocks 0x8-0x9, overlaps image 1 (app.bin), blocks 0x8-0xa !",
     true},
    {"OverlappingStartBlocks",
     "[Execute File Name]\nAPP=app.bin\nStart Block=8\n[DATA]\nNO=1\nAPP1=data.bin\nStart Block1=A\n",
     {},
     "NAND Start Blocks overlap....",
     "Image 2 (data.bin), blocks 0xa-0xb, overlaps image 1 (app.bin), blocks 0x8-0xa !",
     true},
    {"ExecuteCopiesOnOneStart",
     "[Execute File Name]\nAPP=app.bin\nStart Block=8\n[Execute Image File Backup]\nNO=1\n",
     {},
     "NAND image table failure....",
     "Image 2 (app.bin), blocks 0x8-0xa, overlaps image 1 (app.bin), blocks 0x8-0xa !",
     false},
    {"ImageMissingFromTheTable",
     kApart,
     {},
     "NAND image table failure....",
     "Image 2 (data.bin) is not in the board's NAND image table !",
     false,
     boardsim::Fault{boardsim::FaultKind::kTableCount, 'b', 1, 2}},
    {"StartBlocksApart", kApart, {}, nullptr, nullptr, false},
    {"WriterPlacesTheImages", kNoStartBlocks, {.places_nand_images = true}, nullptr, nullptr, false},
};

void PrintTo(const NandLayoutCase& c, std::ostream* os) { *os << c.name; }

class NandLayoutTest : public BurnTest, public testing::WithParamInterface<NandLayoutCase> {};

TEST_P(NandLayoutTest, ImagesOfOneRunLieApart) {
  const NandLayoutCase& c = GetParam();
  Start(kTargetNand, c.config);
  File("loader.bin", 20000, 1);
  File("app.bin", 300000, 2);   // three 128 KB blocks
  File("data.bin", 150000, 3);  // two
  Recipe(std::string("[Loader File Name]\nAPP=loader.bin\n[Options]\nVerify=y\n") + c.recipe);
  if (c.fault) board().InjectFault(*c.fault);
  Plug();
  if (!c.red_text) {
    EXPECT_EQ(BurnStatuses().back(), "Burn Success  ............");
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    ExpectImagesIntact(board().nand, 3);
    return;
  }
  EXPECT_EQ(RedText(), c.red_text);
  EXPECT_EQ(Cause(), c.box);
  EXPECT_EQ(dlg_->StatusState(), kStatusFailure);
  EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
  EXPECT_EQ(writer::TranscriptLines(board(), "a ").empty(), c.before_any_burn);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NandLayoutTest, testing::ValuesIn(kNandLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The SD volumes begin past the card's reserved area: post-processing that
// would partition and format them over the images the run burned (the
// loader at the start of the card) is refused before the split, and the
// images stay as they were burned.
struct SdReservedCase {
  const char* name;
  const char* reserved;  // the recipe's [System Reserved MegaB], or nothing
  size_t app_bytes;
  bool copy_folders;     // else two disk images
  const char* red_text;  // null: the run succeeds
  const char* box;
};

const SdReservedCase kSdReserved[] = {
    {"CopyWithoutReservedArea", "", 300000, true, "Format SD and normal failed",
     "The system reserved area (0 MB) is too small for the images (1 MB) !"},
    {"DiskImagesWithoutReservedArea", "", 300000, false, "Fail to burn image disk...",
     "The system reserved area (0 MB) is too small for the images (1 MB) !"},
    {"ReservedAreaTooSmall", "[System Reserved MegaB]\nNO=1\n", 1100000, true, "Format SD and normal failed",
     "The system reserved area (1 MB) is too small for the images (2 MB) !"},
    {"ReservedAreaHoldsTheImages", "[System Reserved MegaB]\nNO=4\n", 300000, true, nullptr, nullptr},
};

void PrintTo(const SdReservedCase& c, std::ostream* os) { *os << c.name; }

class SdReservedTest : public BurnTest, public testing::WithParamInterface<SdReservedCase> {};

TEST_P(SdReservedTest, VolumesNeverOverTheImages) {
  const SdReservedCase& c = GetParam();
  Start(kTargetSd);
  File("loader.bin", 20000, 1);
  File("app.bin", c.app_bytes, 2);
  File("tree/file.bin", 3000, 3);
  Recipe(std::string("[Loader File Name]\nAPP=loader.bin\n[Execute File Name]\nAPP=app.bin\n[Options]\nVerify=y\n"
                     "[Post Process]\nSizeofNAND1-1=4\nSizeofNAND1-2=4\n") +
         c.reserved);
  dlg_->settings.post_process = 1;
  ui_.SetCheck(kIdCopyFolders, c.copy_folders);
  ui_.SetText(kIdFolder1, (dir_ / "tree").string());
  Plug();
  ExpectImagesIntact(board().sd, 2);
  if (!c.red_text) {
    EXPECT_EQ(BurnStatuses().back(), "Burn Success  ............");
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    return;
  }
  EXPECT_EQ(RedText(), c.red_text);
  EXPECT_EQ(Cause(), c.box);
  EXPECT_EQ(dlg_->StatusState(), kStatusFailure);
  EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
  EXPECT_TRUE(writer::TranscriptLines(board(), "f 11").empty()) << "no split was asked for";
}

INSTANTIATE_TEST_SUITE_P(Cases, SdReservedTest, testing::ValuesIn(kSdReserved),
                         [](const auto& info) { return std::string(info.param.name); });

// A raw SPI run: the loader written raw from the start of the flash, and an
// ExecuteImage without a start block placed past it; on the next board an
// image whose given start lies on the loader is refused before it is sent.
TEST_F(BurnTest, SpiRawImagesGoPastTheRawLoader) {
  Start(kTargetSpiRaw);
  const auto loader = File("boot loader.bin", 100000, 1);  // two 64 KB blocks
  const auto app = File("my app.bin", 30000, 2);
  Recipe("[Loader File Name]\nAPP=boot loader.bin\n[ExecuteImage]\nNO=1\nAPP1=my app.bin\n[Options]\nVerify=y\n");
  Plug();
  EXPECT_EQ(BurnStatuses().back(), "Burn Success  ............");
  EXPECT_EQ(board().spi.Read(0, loader.size()), loader);
  ASSERT_NE(board().spi_images.Find(1), nullptr);
  EXPECT_EQ(board().spi_images.Find(1)->address2, 2u);
  EXPECT_TRUE(Holds(dir_.path(), board().spi_images, 1, app));

  NextBoard();
  Recipe("[Loader File Name]\nAPP=boot loader.bin\n[ExecuteImage]\nNO=1\nAPP1=my app.bin\nStart Block1=1\n");
  board().ClearTranscript();
  Plug();
  EXPECT_EQ(RedText(), "Execute image 1 Burning failure...");
  EXPECT_EQ(Cause(), "Start Block 0x1 overlaps an image burned before !");
  EXPECT_EQ(dlg_->StatusState(), kStatusFailure);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Start Block 0x1 overlaps an image burned before !"});
  EXPECT_EQ(board().spi.Read(0, loader.size()), loader);
  EXPECT_TRUE(board().spi_images.table.empty());
}

// A recipe value in quotes names the file inside them.
TEST_F(BurnTest, QuotedFileNames) {
  Start(kTargetNand);
  const auto app = File("my app.bin", 30000, 2);
  Recipe("[Execute File Name]\nAPP=\"my app.bin\"\n");
  Plug();
  EXPECT_EQ(BurnStatuses().back(), "Burn Success  ............");
  EXPECT_TRUE(Holds(dir_.path(), board().nand, 0, app));
}

// A recipe saved with a UTF-8 byte-order mark keeps its first section: the
// loader is burned.
TEST_F(BurnTest, RecipeWithAByteOrderMark) {
  Start(kTargetNand);
  File("loader.bin", 20000, 4);
  const auto app = File("app.bin", 30000, 5);
  Recipe("\xEF\xBB\xBF[Loader File Name]\r\nAPP=loader.bin\r\n"
         "[Execute File Name]\r\nAPP=app.bin\r\nStart Block=80\r\n");
  Plug();
  EXPECT_EQ(BurnStatuses(),
            (std::vector<std::string>{"Loader process...", "Execute file process...", "Burn Success  ............"}));
  const boardsim::ImageEntry* image0 = board().nand.Find(0);
  ASSERT_TRUE(image0);
  EXPECT_EQ(image0->type, boardsim::kSystemImageType);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image0->name.data())), "loader.bin");
  EXPECT_TRUE(Holds(dir_.path(), board().nand, 1, app));
}

// The NAND disk split, formatted and booted in normal mode; two folder trees
// copied onto its labelled volumes. The station runs in the C locale: the
// names beyond ASCII land on the board as they are all the same.
class VolumeCopyTest : public BurnTest, public testing::WithParamInterface<uint8_t> {
 public:
  void SetUp() override {
    if (const char* locale = std::getenv("LC_ALL")) saved_locale_ = locale;
    ::setenv("LC_ALL", "C", 1);
  }
  void TearDown() override {
    BurnTest::TearDown();
    saved_locale_ ? ::setenv("LC_ALL", saved_locale_->c_str(), 1) : ::unsetenv("LC_ALL");
  }

 private:
  std::optional<std::string> saved_locale_;
};

TEST_P(VolumeCopyTest, FoldersCopiedOntoTheBoardsVolumes) {
  const uint8_t target = GetParam();
  {
    Start(target);
    File("app.bin", 30000, 3);
    const std::string one = (dir_ / "tree1").string(), two = (dir_ / "tree2").string();
    File("tree1/readme.txt", 100, 1);
    File("tree1/Long File Name.dat", 70000, 2);
    File("tree1/sub/deeper/a.bin", 5000, 3);
    File("tree1/sub/b.bin", 131072, 4);
    File("tree1/Été.txt", 300, 6);
    File("tree1/Öl/Ü.bin", 400, 7);
    File("tree1/Öl/Ä.bin", 500, 8);
    fs::create_directories(dir_ / "tree1/empty");
    File("tree2/only.bin", 1000, 5);
    // The SD volumes begin past the reserved area, which holds the execute file.
    Recipe(
        "[Execute File Name]\nAPP=app.bin\n[System Reserved MegaB]\nNO=4\n"
        "[Post Process]\nSizeofNAND1-1=4\nSizeofNAND1-2=4\n");
    dlg_->settings.post_process = 1;
    ui_.SetCheck(kIdCopyFolders, true);
    ui_.SetText(kIdFolder1, one);
    ui_.SetText(kIdFolder2, two);
    Plug();
    const bool nand = target == kTargetNand;
    const std::vector<std::string> expected =
        nand ? std::vector<std::string>{"NAND System area process...", "Execute file process...",
                                        "Copy files for disk NAND1-1..", "Copy files for disk NAND1-2..",
                                        "Burn Success  ............"}
             : std::vector<std::string>{"NAND System area process...", "Execute file process...",
                                        "Copy files for disk SD1-1..", "Copy files for disk SD1-2..",
                                        "Burn Success  ............"};
    EXPECT_EQ(BurnStatuses(), expected);
    EXPECT_EQ(ui_.Progress(kIdProgress), 100);
    ExpectVolumesHold(*this, nand, {one, two});
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, VolumeCopyTest, testing::Values(kTargetNand, kTargetSd),
                         [](const auto& info) { return std::string(kTargetNames[info.param]); });

// Names FAT cannot hold, two names it takes for one, links to a folder
// that holds them (which the copy would follow without end), and entries
// with no bytes to copy or no end to them (a pipe), wherever they
// lie in the tree, stop the copy with the red text before anything of the
// tree is written: the volume, read back by mtools, is empty.
struct NameCase {
  const char* name;
  const char* folder;              // where the names lie in the tree
  std::vector<const char*> files;  // beside "ok.bin"
  const char* box;                 // "{}": the path of `folder`
  // Links made in the tree: path in the tree, target.
  std::vector<std::pair<const char*, const char*>> links = {};
  std::vector<const char*> pipes = {};  // paths in the tree
};

const NameCase kNameCases[] = {
    {"DifferOnlyInCase", "", {"Read.txt", "read.txt"}, "Names differ only in case: {}/Read.txt, read.txt"},
    {"DifferInTheCaseOfAccents", "", {"ÉTÉ.txt", "été.txt"}, "Names differ only in case: {}/ÉTÉ.txt, été.txt"},
    {"DifferInTheCaseOfOneLetter", "", {"É.txt", "é.txt"}, "Names differ only in case: {}/É.txt, é.txt"},
    {"FolderAndFile", "", {"Data/x.bin", "data"}, "Names differ only in case: {}/Data, data"},
    {"TrailingDotAndBlank", "", {"name", "name. "}, "Name not allowed in FAT: {}/name. "},
    {"TrailingDot", "", {"notes."}, "Name not allowed in FAT: {}/notes."},
    {"ForbiddenCharacter", "", {"a:b.txt"}, "Name not allowed in FAT: {}/a:b.txt"},
    {"InASubfolder", "sub", {"Read.txt", "read.txt"}, "Names differ only in case: {}/Read.txt, read.txt"},
    {"DeepInTheTree", "sub/deeper/deepest", {"notes."}, "Name not allowed in FAT: {}/notes."},
    {"LinkToItsOwnFolder", "sub", {}, "Link to a folder that holds it: {}/self", {{"sub/self", "."}}},
    {"LinkAboveTheTree", "", {}, "Link to a folder that holds it: {}/up", {{"up", ".."}}},
    {"LinkToTheRoot", "sub", {}, "Link to a folder that holds it: {}/root", {{"sub/root", "/"}}},
    {"LinksToEachOther", "a/l", {}, "Link to a folder that holds it: {}/l", {{"a/l", "../b"}, {"b/l", "../a"}}},
    {"Pipe", "sub", {}, "Not a file or folder: {}/pipe", {}, {"sub/pipe"}},
    {"LinkToNothing", "sub", {}, "Not a file or folder: {}/gone", {{"sub/gone", "nowhere"}}},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NameTest : public BurnTest, public testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, StopsTheCopyBeforeAnythingOfTheTreeIsWritten) {
  const NameCase& c = GetParam();
  Start(kTargetNand);
  File("app.bin", 30000, 3);
  const fs::path tree = dir_ / "tree";
  File("tree/ok.bin", 100, 1);
  for (const auto& [path, target] : c.links) fs::create_directories((tree / path).parent_path());
  for (const auto& [path, target] : c.links) fs::create_directory_symlink(target, tree / path);
  if (c.links.empty()) File((fs::path("tree") / c.folder / "ok.bin").string(), 100, 2);
  for (const char* pipe : c.pipes) ASSERT_EQ(mkfifo((tree / pipe).c_str(), 0600), 0);
  uint8_t seed = 3;
  for (const char* name : c.files) File((fs::path("tree") / c.folder / name).string(), 1000 + seed, seed), ++seed;
  Recipe("[Execute File Name]\nAPP=app.bin\n[Post Process]\nSizeofNAND1-1=4\nSizeofNAND1-2=4\n");
  dlg_->settings.post_process = 1;
  ui_.SetCheck(kIdCopyFolders, true);
  ui_.SetText(kIdFolder1, tree.string());
  Plug();
  EXPECT_EQ(RedText(), "Fail to copy files NAND1-1 !");
  EXPECT_EQ(dlg_->StatusState(), kStatusFailure);
  std::string box = c.box;
  box.replace(box.find("{}"), 2, (c.folder[0] ? tree / c.folder : tree).string());
  EXPECT_EQ(Boxes(), std::vector<std::string>{box});
  EXPECT_EQ(Cause(), box);

  const fs::path image = dir_ / "volume.img", out = dir_ / "out";
  ASSERT_TRUE(boardsim::SavePartitionImage(board(), true, 0, image));
  fs::create_directories(out);
  ASSERT_TRUE(Shell("MTOOLS_SKIP_CHECK=1 mcopy -s -n -i '" + image.string() + "' ::/ '" + out.string() + "'"));
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_TRUE(Shell("/usr/sbin/fsck.fat -n '" + image.string() + "'"));
}

INSTANTIATE_TEST_SUITE_P(Names, NameTest, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two disk images burned whole into the two partitions.
TEST_F(BurnTest, DiskImagesBurnedIntoThePartitions) {
  Start(kTargetNand);
  File("app.bin", 30000, 3);
  const fs::path image1 = dir_ / "one.img", image2 = dir_ / "two.img";
  ASSERT_TRUE(Shell("/usr/sbin/mkfs.fat -C -n ONE '" + image1.string() + "' 2048"));
  ASSERT_TRUE(Shell("/usr/sbin/mkfs.fat -C -n TWO '" + image2.string() + "' 1024"));
  File("payload.bin", 9000, 8);
  ASSERT_TRUE(Shell("MTOOLS_SKIP_CHECK=1 mcopy -i '" + image1.string() + "' '" + (dir_ / "payload.bin").string() +
                    "' ::/"));
  Recipe("[Execute File Name]\nAPP=app.bin\n[Post Process]\nSizeofNAND1-1=4\nSizeofNAND1-2=4\n");
  dlg_->settings.post_process = 1;
  dlg_->settings.burn_image_1 = image1.string();
  dlg_->settings.burn_image_2 = image2.string();
  Plug();
  EXPECT_EQ(BurnStatuses(), (std::vector<std::string>{"Execute file process...", "Burn Image for NAND1-1 and 1-2..",
                                                      "Burn Success  ............"}));
  for (int p = 0; p < 2; ++p) {
    const fs::path saved = dir_ / ("saved" + std::to_string(p) + ".img");
    const fs::path& source = p == 0 ? image1 : image2;
    ASSERT_TRUE(boardsim::SavePartitionImage(board(), true, p, saved));
    fs::resize_file(saved, fs::file_size(source));
    EXPECT_TRUE(Shell("cmp '" + source.string() + "' '" + saved.string() + "'")) << p;
    EXPECT_TRUE(Shell("/usr/sbin/fsck.fat -n '" + saved.string() + "'")) << p;
  }
}

}  // namespace
}  // namespace fenwright
