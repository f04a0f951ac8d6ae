// A simulated board ready for a writer program: the board, its virtual COM
// port when it shows one, and the device links that reach both; the options
// of the programs' "--simulated-board" switch; and stand-ins for the files a
// writer program reads beside itself (the firmware images and the DDR
// parameter file), which belong to the board's maker and are not part of
// this system.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "board_links.h"
#include "board_vcom.h"
#include "board_volumes.h"
#include "device_links.h"

namespace boardsim {

struct SimulatedBoardOptions {
  BoardConfig config;
  bool vcom = false;  // the board also shows its virtual COM port
};

// The options after "--simulated-board": --family=0..3 (0: the older
// series), --revision=1|2, --link=disk|vcom, --stage=boot|writer. False with
// `error` set for anything else.
bool ParseSimulatedBoardOptions(const std::vector<std::string>& args, SimulatedBoardOptions& options,
                                std::string& error);

class SimulatedBoard {
 public:
  SimulatedBoard(pc::Clock& clock, const SimulatedBoardOptions& options);
  SimulatedBoard(const SimulatedBoard&) = delete;
  SimulatedBoard& operator=(const SimulatedBoard&) = delete;

  Board& board() { return board_; }
  BoardVcomLink* vcom() { return vcom_.get(); }
  // The board's volumes once it boots in normal mode.
  BoardVolumeAccess& volumes() { return volumes_; }
  // The drive opener, the device snapshots, the serial port and the method
  // request of this board.
  pc::device::DeviceLinks Links();

 private:
  Board board_;
  std::unique_ptr<BoardVcomLink> vcom_;
  BoardScsiOpener opener_;
  BoardDeviceSource devices_;
  BoardVolumeAccess volumes_{&board_};
};

// The stand-in files' names and what their headers say.
struct StandInFile {
  const char* name;
  uint32_t load_address;
  uint32_t body_length;  // what the header names
  uint32_t tail_length;  // bytes after the body (the older series' second stage)
};
extern const std::vector<StandInFile> kStandInFirmware;
// "xusb.bin", "musb.bin", "QC51_musb.bin", "QC55_musb.bin", "QC52_musb.bin",
// "Brantwick.ini" and "NAND ID.ini" (a line for the board's NAND chip) in
// `folder`, each written only when missing; false when one cannot be
// written.
bool WriteStandInFiles(const std::filesystem::path& folder);

// A program's "--simulated-board": the stand-in files in `folder` (made
// when missing, and the folder too) and the board on the program's clock;
// nothing, with `error` set, when the files cannot be written.
std::unique_ptr<SimulatedBoard> StartProgramBoard(const SimulatedBoardOptions& options,
                                                  const std::filesystem::path& folder, std::string& error);

}  // namespace boardsim
