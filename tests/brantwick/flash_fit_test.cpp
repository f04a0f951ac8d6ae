// A burn whose file does not fit between its start and the end of the
// flash the board reported is refused before anything is sent, with a
// message that says so; a file that just fits goes through. The sizes are
// the board's: the NOR flash's type over the virtual COM port ("SIM NOR
// 256KB"), the SPI flash's size that the target list's step asks for over
// the drive, the NAND's size and block count over the drive. Where the PC
// has no size, the board answers the write past the end of its flash with
// its error, and the job fails instead of reporting success.
#include <gtest/gtest.h>

#include <algorithm>

#include "page_fields.h"
#include "page_scenario.h"

namespace brantwick {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kConfirm = "Do you confirm this operation ?";

enum class Burn { kNorRaw, kSpiRaw, kNandImage };
enum class Outcome { kBurned, kRefused, kBoardError };

struct Case {
  const char* name;
  Link link;
  Burn burn;
  boardsim::BoardConfig config;
  const char* start;  // the page's flash offset or start block
  uint64_t bytes;     // the file's
  Outcome outcome;
  const char* from = "";  // refused: where the message says the file starts
  uint64_t flash = 0;     // refused: the flash's size the message names
};

constexpr uint64_t kK = 1024;
const boardsim::BoardConfig kNor{.nor_kb = 256, .nor_type = "SIM NOR 256KB"};
const boardsim::BoardConfig kNor4Mb{};  // the board's own: "SIM NOR 4MB"
const boardsim::BoardConfig kNorOfNoSize{.nor_kb = 256, .nor_type = "SIM NOR"};
const boardsim::BoardConfig kSpi{.spi_kb = 256};
const boardsim::BoardConfig kNand{.nand_blocks = 16};  // 2 MB of 128 KB blocks

const Case kCases[] = {
    {"nor fits", Link::kVcom, Burn::kNorRaw, kNor, "0", 256 * kK, Outcome::kBurned},
    {"nor fits at its offset", Link::kVcom, Burn::kNorRaw, kNor, "10000", 192 * kK, Outcome::kBurned},
    {"nor one byte more", Link::kVcom, Burn::kNorRaw, kNor, "10000", 192 * kK + 1, Outcome::kRefused, "offset 0x10000",
     256 * kK},
    {"nor 5,000,000 bytes on 4 MB", Link::kVcom, Burn::kNorRaw, kNor4Mb, "0", 5000000, Outcome::kRefused, "offset 0x0",
     4096 * kK},
    {"nor of no known size", Link::kVcom, Burn::kNorRaw, kNorOfNoSize, "0", 256 * kK + 1, Outcome::kBoardError},
    {"spi fits", Link::kDisk, Burn::kSpiRaw, kSpi, "", 256 * kK, Outcome::kBurned},
    {"spi one byte more", Link::kDisk, Burn::kSpiRaw, kSpi, "", 256 * kK + 1, Outcome::kRefused, "offset 0x0",
     256 * kK},
    {"spi of no known size", Link::kVcom, Burn::kSpiRaw, kSpi, "", 256 * kK + 1, Outcome::kBoardError},
    {"nand fits", Link::kDisk, Burn::kNandImage, kNand, "f", 128 * kK, Outcome::kBurned},
    {"nand one byte more", Link::kDisk, Burn::kNandImage, kNand, "f", 128 * kK + 1, Outcome::kRefused, "block 0xf",
     2048 * kK},
    {"nand past its last block", Link::kDisk, Burn::kNandImage, kNand, "10", 1, Outcome::kRefused, "block 0x10",
     2048 * kK},
    {"nand of no known size", Link::kVcom, Burn::kNandImage, kNand, "f", 128 * kK + 1, Outcome::kBoardError},
};

// What the page shows, in order.
Lines BoxesOf(const Case& c) {
  switch (c.outcome) {
    case Outcome::kBurned:
      return {kConfirm, "Burn successfully"};
    case Outcome::kRefused:
      return {"The file does not fit: " + std::to_string(c.bytes) + " bytes from " + c.from +
              " run past the end of the " + std::to_string(c.flash) + "-byte flash."};
    case Outcome::kBoardError:
      break;
  }
  // The routine's own box; the NAND page adds its result.
  if (c.burn == Burn::kNandImage) return {kConfirm, "Burn error", "Burn Failed"};
  return {kConfirm, "Burn error"};
}

// The page of a burn, its target-list entry on each link, and the controls.
struct Page {
  const char* disk_entry;
  const char* vcom_entry;
  int dialog, browse, burn;
};
Page PageOf(Burn burn) {
  switch (burn) {
    case Burn::kNorRaw:
      return {"NOR (Raw Data)", "NOR(Raw Data)", kNorRawPage, kIdNorRawBrowse, kIdNorRawBurn};
    case Burn::kSpiRaw:
      return {"SPI (Raw Data)", "SPI(Raw Data)", kSpiRawPage, kIdSpiRawBrowse, kIdSpiRawBurn};
    case Burn::kNandImage:
      break;
  }
  return {"NAND", "NAND", kNandAddPage, kIdNandAddBrowse, kIdNandAddBurn};
}

// The user picks the target's entry in the target list (its step on the
// board included), then the page's fields.
void Choose(PageScenario& p, const Case& c, const std::string& file) {
  const Page page = PageOf(c.burn);
  const Lines entries = p.main().ListItems(kIdTargetCombo);
  const auto entry =
      std::find(entries.begin(), entries.end(), c.link == Link::kDisk ? page.disk_entry : page.vcom_entry);
  ASSERT_NE(entry, entries.end());
  p.main().SelectListItem(kIdTargetCombo, static_cast<int>(entry - entries.begin()));
  p.s.dlg.OnChangeTarget();
  p.RunPosted();
  p.Choose(page.dialog, page.browse, file);
  pc::FakeUiServices& ui = p.Ui(page.dialog);
  if (c.burn == Burn::kNorRaw) ui.SetText(kIdNorRawOffset, c.start);
  if (c.burn == Burn::kNandImage) {
    ui.SetText(kIdNandAddNumber, "1");
    ui.SetText(kIdNandAddStart, c.start);
    ui.SetText(kIdNandAddExecute, "0");
  }
}

// Whether the board took a header for the burn, and whether the data is on
// the flash.
bool HeaderSent(PageScenario& p) { return !p.BoardLines("a ").empty() || !p.BoardLines("header ").empty(); }
bool Stored(PageScenario& p, const Case& c) {
  return p.board().Locked([&] {
    if (c.burn == Burn::kNandImage) return !p.board().nand.table.empty();
    const boardsim::SparseMemory& flash = c.burn == Burn::kNorRaw ? p.board().nor : p.board().spi;
    const uint32_t offset = c.burn == Burn::kNorRaw ? std::stoul(c.start, nullptr, 16) : 0;
    return flash.Read(offset, 1) == std::vector<uint8_t>{0};  // the pattern's first byte
  });
}

TEST(FlashFit, RefusedBeforeAnythingIsSentOrFailedByTheBoard) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PageScenario p(c.link, c.config);
    ASSERT_TRUE(p.Connected(c.link));
    Choose(p, c, p.WriteFile("image.bin", PageScenario::Pattern(c.bytes)));
    p.board().ClearTranscript();
    const int dialog = PageOf(c.burn).dialog;
    p.ClickAndFinish(dialog, PageOf(c.burn).burn);
    EXPECT_EQ(p.Boxes(dialog), BoxesOf(c));
    EXPECT_EQ(HeaderSent(p), c.outcome != Outcome::kRefused);
    EXPECT_EQ(Stored(p, c), c.outcome == Outcome::kBurned);
  }
}

// The NOR flash's size is what its type names: a number right before "MB"
// or "KB"; a type that names none (or megabits) gives no size, and no burn
// is refused for it.
TEST(FlashFit, TheSizeAFlashTypeNames) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"SIM NOR 4MB", 4 << 20},
      {"SIM NOR 256KB", 256 << 10},
      {"MX29LV320 4 MB", 4 << 20},
      {"W25Q32 8MB", 8 << 20},
      {"SIM NOR", {}},
      {"AT49 32Mb", {}},
      {"MB", {}},
      {"1234567MB", {}},
  };
  for (const auto& [type, bytes] : cases) EXPECT_EQ(FlashBytesOfType(type), bytes) << type;
}

}  // namespace
}  // namespace brantwick
