// "NAND ID.ini": the golden file read into its table, the lookup (first
// match, missing values, no match), the 50-entry bound, and the push of the
// geometry to the simulated board as each writer program does it.
#include "nand_id_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "text_file.h"
#include "transfer_fixture.h"

namespace writer {
namespace {

using boardsim::Fault;
using boardsim::FaultKind;
constexpr int32_t X = kNoValue;

const std::string kGolden = std::string(K5T40_WRITER_FIXTURES) + "/NAND ID.ini";

TEST(NandIdTable, GoldenFileReadsIntoTheTable) {
  const auto text = pc::ReadTextFile(kGolden);
  ASSERT_TRUE(text);
  const std::vector<NandIdEntry> expected = {
      {0xEC, 0xDA, 0x10, 0x95, 0x44, 2048, 64, 2048}, {0xEC, 0xDC, 0x10, 0x95, 0x54, 4096, 64, 2048},
      {0xAD, 0xDA, 0x10, 0x95, 0x44, 2048, 64, X},    {0x2C, 0xDA, 0x90, 0x95, 0x06, 2048, 64, 2048},
      {0x98, 0xD3, 0x90, 0x26, 0x76, 4096, 64, 4096}, {0xC8, 0xD1, 0x80, 0x95, 0x40, 1024, 64, 2048},
      {0xEC, 0xDA, 0x10, 0x95, 0x44, 9999, 1, 1},
  };
  EXPECT_EQ(ParseNandIdTable(*text), expected);
}

TEST(NandIdTable, LookupTakesTheFirstMatchOfAllFiveBytes) {
  const auto table = ParseNandIdTable(*pc::ReadTextFile(kGolden));
  struct Case {
    std::array<uint8_t, 5> id;
    NandGeometry geometry;
  } cases[] = {
      {{0xEC, 0xDA, 0x10, 0x95, 0x44}, {2048, 64, 2048}},  // the later line with the same bytes loses
      {{0xAD, 0xDA, 0x10, 0x95, 0x44}, {2048, 64, X}},     // no third value
      {{0xEC, 0xDA, 0x10, 0x95, 0x45}, {0, 0, X}},         // four bytes alike are no match
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, X}},
  };
  for (const auto& c : cases) EXPECT_EQ(LookupNandId(table, c.id), c.geometry);
  EXPECT_TRUE(ParseNandIdTable("EC DA 10 95 44 1 2 3\n").empty()) << "no [1stID] line";
}

// At most 50 entries; a line that does not parse still takes its place.
TEST(NandIdTable, FiftyEntriesAtMost) {
  std::string text = "[1stID]\nnot a chip\n";
  char line[40];
  for (int i = 0; i < 60; ++i) {
    std::snprintf(line, sizeof line, "%02X 1 2 3 4 %d 5\n", i, i);
    text += line;
  }
  const auto table = ParseNandIdTable(text);
  ASSERT_EQ(table.size(), kMaxNandIds);
  EXPECT_EQ(table[0], (NandIdEntry{X, X, X, X, X, X, X, X}));
  EXPECT_EQ(LookupNandId(table, {48, 1, 2, 3, 4}), (NandGeometry{48, 5, X}));
  EXPECT_EQ(LookupNandId(table, {49, 1, 2, 3, 4}), NandGeometry{}) << "the 51st line is not kept";
}

struct PushCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no file
  Program program;
  std::optional<Fault> fault;
  bool result;
  std::vector<std::string> sent;  // the 'f' commands the board saw
  std::vector<std::string> boxes;
};

class NandIdPushTest : public TransferTest, public testing::WithParamInterface<PushCase> {};

// The board's chip answers EC DA 10 95 44.
TEST_P(NandIdPushTest, SendsTheGeometryOfTheBoardsChip) {
  const PushCase& c = GetParam();
  Start();
  if (c.file) {
    ASSERT_TRUE(pc::WriteTextFile(dir_ / kNandIdFile, *c.file));
  }
  if (c.fault) board().InjectFault(*c.fault);
  board().ClearTranscript();
  const StepContext step{ui_, log_, console_, clock_, abort_, dir_.folder(), sim_->Links(), c.program};
  EXPECT_EQ(ApplyNandIdTable(link_, step), c.result);
  std::vector<std::string> sent;
  for (const auto& [kind, data] : board().ParametersSet())
    sent.push_back(std::to_string(kind) + "=" + std::to_string(ReadLe32(data.data())));
  EXPECT_EQ(sent, c.sent);
  EXPECT_EQ(Boxes(), c.boxes);
}

const std::string kGoldenText = *pc::ReadTextFile(kGolden);
const Fault kIdFails{FaultKind::kFail, 'e'};
const Fault kFirstSetRefused{FaultKind::kCheckCondition, 'f', 1, 5};

INSTANTIATE_TEST_SUITE_P(
    Cases, NandIdPushTest,
    testing::Values(
        PushCase{"Golden", kGoldenText, Program::kBrantwick, {}, true, {"2=2048", "3=64", "15=2048"}, {}},
        PushCase{"NoFirstIdLine", "EC DA 10 95 44 1 2 3\n", Program::kBrantwick, {}, true, {"2=0", "3=0"}, {}},
        PushCase{"TwoValues", "[1stID]\nEC DA 10 95 44 512 32\n", Program::kFenwright, {}, true, {"2=512", "3=32"}, {}},
        PushCase{"MissingFileBrantwick", {}, Program::kBrantwick, {}, false, {},
                 {"Can not get the ini file for NAND ID"}},
        PushCase{"MissingFileFenwright", {}, Program::kFenwright, {}, false, {}, {}},
        PushCase{"IdUnreadableBrantwick", kGoldenText, Program::kBrantwick, kIdFails, true, {"2=0", "3=0"},
                 {"Can not Get NAND Flash ID"}},
        PushCase{"IdUnreadableFenwright", kGoldenText, Program::kFenwright, kIdFails, true, {"2=0", "3=0"}, {}},
        PushCase{"FirstValueRefused", kGoldenText, Program::kBrantwick, kFirstSetRefused, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The stand-in files of the simulated board carry a table with its chip.
TEST_F(TransferTest, StandInTableKnowsTheSimulatedChip) {
  Start();
  ASSERT_TRUE(boardsim::WriteStandInFiles(dir_.path()));
  const StepContext step{ui_, log_, console_, clock_, abort_, dir_.folder(), sim_->Links(), Program::kBrantwick};
  ASSERT_TRUE(ApplyNandIdTable(link_, step));
  ASSERT_EQ(board().ParametersSet().size(), 3u);
  EXPECT_EQ(ReadLe32(board().ParametersSet()[0].second.data()), 2048u);
}

}  // namespace
}  // namespace writer
