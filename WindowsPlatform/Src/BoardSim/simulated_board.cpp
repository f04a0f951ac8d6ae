/*
 * Turns the switch's arguments into options, fills a folder with generated firmware images and
 * settings files, and builds the board that a writer program then talks to. StartProgramBoard
 * writes the files first and makes the board once that has succeeded. SimulatedBoard puts one
 * Board behind a drive opener, a device source and, if asked for, a virtual COM port. Links hands
 * out raw pointers to these members, so the SimulatedBoard must outlive whoever uses the links.
 */
#include "simulated_board.h"

#include <fstream>

#include "firmware_image.h"
#include "text_file.h"

namespace boardsim {

namespace {

constexpr const char* kDrive = "simboard0";

// A sample of the DDR parameter file: registers for each chip family's
// second section name, and the clock skew of family 1.
constexpr const char* kStandInDdrSettings =
    "[ADDRESS]\n"
    "ADDRESS=00000000\n"
    "[CLOCK_SKEW]\n"
    "DQSODS=00001010\n"
    "CKDQSDS=00888800\n"
    "[K5T40 USER_DEFINE]\n"
    "B0003008=0000805A\n"
    "B0003028=2AFF3B4A\n"
    "B0003004=00000021\n"
    "[USER_DEFINE]\n"
    "B0003008=0000805A\n"
    "B0003004=00000021\n"
    "[K5T46 USER_DEFINE]\n"
    "B0003008=0000805A\n"
    "B0003004=00000021\n";

// The NAND identification table with a line for the simulated board's own
// chip (BoardConfig::nand_id), whose values describe the board's NAND: 2048
// blocks of 64 pages of 2048 bytes.
constexpr const char* kStandInNandIds =
    "[1stID]\n"
    "EC DA 10 95 44 2048 64 2048\n";

// The body of a stand-in image: a pattern the board stores like any code.
std::vector<uint8_t> StandInBytes(const StandInFile& file) {
  writer::FW_IMAGE_HEAD head;
  if (std::string(file.name) == "xusb.bin") head.magic = writer::kHelperMagic;
  head.load_address = file.load_address;
  head.body_length = file.body_length;
  head.version = {0x01, 0x15, 0x06, 0x26};  // " 2026/06/15-V01"
  const auto bytes = head.ToBytes();
  std::vector<uint8_t> out(bytes.begin(), bytes.end());
  // The tail follows the body but is left out of the header's length: musb.bin has 20192 bytes
  // after its header, which names 8192.
  const uint32_t n = file.body_length + file.tail_length;
  // The shift term moves the pattern on by one every 256 bytes, where i * 31 alone would repeat.
  // The length sets the first byte: 40 for xusb.bin (9000 mod 256), 0 for musb.bin (8192). The
  // three QC images share length and address, so they come out identical.
  for (uint32_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i * 31 + (i >> 8) + file.body_length));
  return out;
}

// "--name=value": the value, or nothing when the argument is another one.
std::optional<std::string> Value(const std::string& arg, const std::string& name) {
  // The "=" belongs to the prefix, so "--link" alone does not match, while "--link=" gives an
  // empty value, which the parser accepts for no option.
  const std::string prefix = "--" + name + "=";
  if (arg.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return arg.substr(prefix.size());
}

}  // namespace

const std::vector<StandInFile> kStandInFirmware = {
    {"xusb.bin", 0x00800000, 9000, 0},          {"musb.bin", 0x00800000, 8192, 12000},
    {"QC51_musb.bin", 0x00800000, 70000, 0}, {"QC55_musb.bin", 0x00800000, 70000, 0},
    {"QC52_musb.bin", 0x00800000, 70000, 0},
};

bool ParseSimulatedBoardOptions(const std::vector<std::string>& args, SimulatedBoardOptions& options,
                                std::string& error) {
  for (const std::string& arg : args) {
    // A known name with a bad value fails its own test and then the others, so "--family=7" ends
    // in the error branch as an unknown name does.
    if (auto family = Value(arg, "family"); family && family->size() == 1 && (*family)[0] >= '0' &&
                                            (*family)[0] <= '3') {
      options.config.family = (*family)[0] - '0';
    } else if (auto revision = Value(arg, "revision"); revision == "1" || revision == "2") {
      options.config.ibr_revision = (*revision)[0] - '0';
    } else if (auto link = Value(arg, "link"); link == "disk" || link == "vcom") {
      options.vcom = link == "vcom";
    } else if (auto stage = Value(arg, "stage"); stage == "boot" || stage == "writer") {
      options.config.stage = stage == "boot" ? Stage::kBootRom : Stage::kWriter;
    } else {
      error = "unknown option of the simulated board: " + arg +
              " (--family=0..3, --revision=1|2, --link=disk|vcom, --stage=boot|writer)";
      return false;
    }
  }
  return true;
}

SimulatedBoard::SimulatedBoard(pc::Clock& clock, const SimulatedBoardOptions& options)
    : board_(clock, options.config) {
  // Made before the opener's list, which takes the pointer; without the option that pointer is
  // null.
  if (options.vcom) vcom_ = std::make_unique<BoardVcomLink>(board_);
  opener_.boards = {{&board_, kDrive, vcom_.get()}};
  devices_.boards = opener_.boards;
}

pc::device::DeviceLinks SimulatedBoard::Links() {
  pc::device::DeviceLinks links;
  links.opener = &opener_;
  links.devices = &devices_;
  links.volumes = &volumes_;
  if (vcom_) {
    links.open_serial = [link = vcom_.get()] { return link->OpenSerial(); };
    links.flash_method = vcom_.get();
  }
  return links;
}

bool WriteStandInFiles(const std::filesystem::path& folder) {
  bool ok = true;
  for (const StandInFile& file : kStandInFirmware) {
    const auto path = folder / file.name;
    // A file already there is kept whatever it holds.
    if (std::filesystem::exists(path)) continue;
    const auto bytes = StandInBytes(file);
    std::ofstream out(path, std::ios::binary);
    // `ok` stands last so that the write is tried even after an earlier file failed.
    ok = out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())).good() && ok;
  }
  const auto ini = folder / "Brantwick.ini";
  if (!std::filesystem::exists(ini)) ok = pc::WriteTextFile(ini, kStandInDdrSettings) && ok;
  const auto nand_ids = folder / "NAND ID.ini";
  if (!std::filesystem::exists(nand_ids)) ok = pc::WriteTextFile(nand_ids, kStandInNandIds) && ok;
  return ok;
}

std::unique_ptr<SimulatedBoard> StartProgramBoard(const SimulatedBoardOptions& options,
                                                  const std::filesystem::path& folder, std::string& error) {
  // The result is not looked at because a folder that could not be made fails the writes below,
  // which set the error.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  if (!WriteStandInFiles(folder)) {
    error = "cannot write the simulated board's files in " + folder.string();
    return nullptr;
  }
  return std::make_unique<SimulatedBoard>(pc::DefaultClock(), options);
}

}  // namespace boardsim
