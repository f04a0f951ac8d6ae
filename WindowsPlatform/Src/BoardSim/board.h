// The simulated board: the peer of the writer programs. It plays the chip's
// boot ROM (per chip family and revision), the writer firmware (with or
// without its vendor text) and the older series' stages, answers their
// vendor commands on simulated media, moves between personalities after the
// run command and after a firmware download (each after a delay on the
// program's clock, or never), injects faults on request and keeps a
// transcript of every command for tests.
//
// The board is driven through a pass-through block as a drive would be
// (Execute); board_links.h puts it behind the device layer's interfaces.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board_media.h"
#include "clock.h"
#include "scsi_pass_through.h"

namespace boardsim {

using pc::device::PassThroughBlock;
using pc::device::StorageDescriptor;

// Erase numbers with a meaning of their own, on every link.
constexpr uint32_t kEraseAll = 0xFFFFFFFF;
constexpr uint32_t kEraseSystemArea = 0xFFFFEEEE;

// A little-endian field of a command block or an image header.
inline uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

enum class Stage : uint8_t {
  kBootRom,           // the chip's boot ROM in recovery mode
  kWriter,            // the writer firmware of a chip family
  kOlderFirstStage,   // older series: 0xB190
  kOlderSecondStage,  // older series: 0xB191
  kOlderWriter,       // older series: 0xB192
};

constexpr uint16_t kVendorId = 0x0416;
// A delay that never ends: the board never comes back.
constexpr std::optional<uint32_t> kNever = std::nullopt;

struct BoardConfig {
  int family = 1;        // chip family 1 to 3; 0 for the older series
  int ibr_revision = 2;  // boot-ROM revision 1 or 2: the revision text "1.00" or "2.00"
  Stage stage = Stage::kBootRom;
  bool writer_vendor_text = true;  // "Halvern" in the writer's vendor text
  std::string boot_vendor = "K5T40", boot_product = "USB DEV";
  std::optional<uint32_t> run_delay_ms = 300;       // boot ROM run -> next stage
  std::optional<uint32_t> download_delay_ms = 300;  // older second stage download and run -> writer
  bool run_answers = true;                          // the boot ROM answers its run command
  // An SDRAM download that the writer firmware is asked to run (run flag
  // 1): when set, the board leaves the bus to run the image and comes back
  // as the writer after image_run_delay_ms (kNever: it stays away, running
  // the image); unset, the writer keeps answering.
  bool runs_downloaded_image = false;
  std::optional<uint32_t> image_run_delay_ms = kNever;
  // Bytes of the boot ROM's information replies ('Q', 'U', 'R', 'S'); all
  // that is asked for when not set.
  std::optional<uint32_t> ibr_reply_bytes{};
  std::string serial = "SIM0001";
  // Media.
  uint32_t nand_blocks = 2048, nand_block_bytes = 128 * 1024;
  // The writer firmware places each NAND image itself, past the images in
  // its table, whatever start block the header names.
  bool places_nand_images = false;
  std::array<uint8_t, 5> nand_id{0xEC, 0xDA, 0x10, 0x95, 0x44};
  uint32_t spi_id = 0xEF4015, spi_kb = 2048;
  // Bytes per unit of an SPI image's start in the image headers: 1 (byte
  // offsets, as Brantwick's pages send them) or 0x10000 (64 KB blocks, as
  // the production writer sends them).
  uint32_t spi_start_unit = 1;
  // When set, the SPI size reads 0 until 'f' kind 6 sends this value (the
  // "SPIFLASH ID.ini" entry for spi_id).
  std::optional<uint32_t> spi_table_value{};
  std::optional<uint32_t> spi_erase_ms = 3000;  // whole SPI erase; kNever: never ends
  uint32_t nor_kb = 4096;
  std::string nor_type = "SIM NOR 4MB";  // the 16 bytes of the flash type (zero-padded)
  uint32_t sd_mb = 512;
  // Without a card the SD queries, tables and image jobs are refused (not
  // ready).
  bool sd_present = true;
  // The link's speed, in real time whatever the board's clock: data moves
  // no faster than this many bytes a second over the drive and the virtual
  // COM port (0: as fast as the PC moves it). A modest file then makes a
  // job that lasts, as a large one does on a board.
  uint64_t link_bytes_per_s = 0;
};

enum class FaultKind : uint8_t {
  kFail,            // the call does not reach the board (EIO)
  kNoAnswer,        // the board never answers (ETIMEDOUT)
  kCheckCondition,  // CHECK CONDITION with sense key `value`; nothing done
  kShortData,       // only `value` bytes move
  kStatusByte,      // 'e' kind 3 (only) answers byte 0 = `value`
  kCorruptData,     // the data read back has byte `value` inverted
  kDropOff,         // the board leaves the bus until Replug()
  // On the virtual COM port (BoardVcomLink::InjectFault):
  kWrongAck,       // a data block is acknowledged with its length + 1
  kShortAck,       // a data block gets only two bytes of its acknowledgement
  kErrorProgress,  // a progress word with high half 1
  kShortWrite,     // the port takes only `value` bytes of the PC's next write
  // On either link: the next image table the board reports ('b' table 0,
  // or the table methods of the port) gives `value` as its count, whatever
  // it holds.
  kTableCount,
  // kNoAnswer on the port: from now on the board takes every byte and
  // answers none (a hung loader or writer).
};
// A fault for the next `times` commands with this key (the command letter,
// 0x60 for the boot ROM's run; -1: any command), and of this kind of an 'e'
// or 'f' command (the status or parameter kind, CDB byte 6; -1: any), so
// one parameter of several can be refused.
struct Fault {
  FaultKind kind;
  int command = -1;
  uint32_t times = 1;
  uint32_t value = 0;
  int command_kind = -1;
};

class Board {
 public:
  Board(pc::Clock& clock, BoardConfig config = {});

  // Identity on the bus; nothing while the board is off it.
  bool Present();
  Stage CurrentStage();
  uint16_t ProductId();
  // Counts appearances on the bus: a drive handle opened before the board
  // last (re)appeared is stale.
  uint32_t Generation();
  StorageDescriptor Descriptor();
  // The cable: Unplug takes the board off the bus until Replug.
  void Unplug();
  void Replug();

  // One command, as a drive takes it: 0 or an errno value; the block gets
  // status, bytes moved and sense.
  int Execute(PassThroughBlock& block, uint8_t* data);

  void InjectFault(Fault fault);
  // The loader image came over the virtual COM port: it runs at once and the
  // board is the writer firmware.
  void RunLoader(uint32_t address);
  const BoardConfig& Config() const { return config_; }
  // The stage, inside Locked.
  Stage CurrentStageLocked() const { return stage_; }
  // Adds a line to the transcript (the board's other links).
  void Note(std::string line);
  // Holds the caller while `bytes` cross the link at its speed
  // (BoardConfig::link_bytes_per_s); outside the board's lock.
  void PaceLink(uint64_t bytes);
  // Runs `f` under the board's lock: the links' access to the media.
  template <class F>
  auto Locked(F f) {
    std::lock_guard lock(mutex_);
    Update();
    return f();
  }
  std::vector<std::string> Transcript();
  void ClearTranscript();
  std::vector<std::pair<uint32_t, uint32_t>> RegisterWrites();
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ParametersSet();  // kind, data

  // The media, for tests to look at or preload (take the board's lock with
  // the board unused by other threads).
  SparseMemory sdram{uint64_t{1} << 32, 0};
  ImageMedium nand;  // NAND ROM data (raw) goes to its bytes from block 0
  ImageMedium spi_images;
  ImageMedium sd;
  ImageMedium nor_images;  // the NOR image table of the virtual COM port
  // Raw NOR and SPI transfers see the same bytes as the image tables.
  SparseMemory& nor = nor_images.bytes;
  SparseMemory& spi = spi_images.bytes;
  // The production writer's disks: the NAND translation layer's disk (after
  // 'f' kind 7) and the SD card's disk past its reserved area, each split
  // into two partitions ('f' kinds 8 and 11) behind a partition table in
  // sector 0.
  struct PartitionedDisk {
    bool ready = false;
    std::vector<std::pair<uint32_t, uint32_t>> partitions;  // start sector, sectors
    bool formatted = false;                                 // 'f' kinds 9 and 12 (value 3) made both FAT
  };
  PartitionedDisk nand_disk, sd_disk;
  SparseMemory nand_disk_bytes;
  // The SD card's port ('f' kind 5) and the formats of the card past its
  // reserved area (the port each ran on), which 'f' kind 1 makes while the
  // format flag ('f' kind 4) is set.
  uint8_t sd_port = 0;
  std::vector<uint8_t> sd_formats;
  bool normal_boot_requested = false;  // 'f' kind 10
  bool sdram_run = false;              // the last SDRAM download asked to run its data
  uint32_t sdram_run_address = 0;

 private:
  struct Operation;  // the transfer opened by the last header
  struct Reply {
    uint8_t status = 0;
    uint8_t sense_key = 0;
    uint32_t moved = 0;
  };

  void Update();
  uint16_t ProductIdOf() const;
  void ScheduleStage(Stage next, std::optional<uint32_t> delay);
  bool IsBootStage() const;
  bool ImagesIn60ByteForm() const { return stage_ == Stage::kWriter; }
  Reply Perform(const uint8_t* cdb, uint8_t* data, uint32_t n);
  Reply BootCommand(const uint8_t* cdb, uint8_t* data, uint32_t n);
  Reply WriterCommand(const uint8_t* cdb, uint8_t* data, uint32_t n);
  Reply Header(uint8_t target, const uint8_t* data, uint32_t n);
  Reply ImageHeader(ImageMedium& medium, const uint8_t* data, uint32_t n);
  Reply SendData(const uint8_t* data, uint32_t n);
  Reply ReadData(uint8_t* data, uint32_t n);
  Reply ReadTable(uint8_t medium, uint8_t selector, uint8_t* data, uint32_t n);
  Reply Query(uint8_t kind, uint8_t index, uint8_t* data, uint32_t n);
  Reply PartitionHeader(bool nand, const uint8_t* data, uint32_t n);
  Reply SetPartitions(bool nand, const uint8_t* data, uint32_t n);
  uint32_t DiskSectors(bool nand) const;
  uint64_t DiskOffset(bool nand) const;
  bool FormatPartitions(bool nand);
  void NoteSdParameter(uint8_t kind, const uint8_t* data);
  bool FormatSdCard();
  Reply SetParameter(uint8_t kind, const uint8_t* data, uint32_t n);
  void FinishDownload();
  ImageMedium* MediumOf(uint8_t medium);
  std::optional<Fault> TakeFault(const uint8_t* cdb, int key);
  void Log(std::string line) { transcript_.push_back(std::move(line)); }

  std::mutex mutex_;
  pc::Clock& clock_;
  BoardConfig config_;
  Stage stage_;
  bool on_bus_ = true;
  bool dropped_ = false;
  uint32_t generation_ = 1;
  std::optional<std::pair<Stage, uint64_t>> pending_;  // next stage, due time
  // Boot ROM.
  uint32_t ibr_address_ = 0, ibr_cursor_ = 0, ibr_written_ = 0, register_address_ = 0;
  // Writer firmware.
  std::unique_ptr<Operation> operation_;
  uint8_t last_status_ = 0;
  std::optional<uint64_t> spi_erase_due_;
  bool spi_erasing_ = false;
  uint32_t spi_value_ = 0;
  bool sd_format_enable_ = false;
  std::deque<Fault> faults_;
  std::vector<std::string> transcript_;
  std::vector<std::pair<uint32_t, uint32_t>> register_writes_;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> parameters_;
  std::mutex pace_mutex_;
  std::chrono::steady_clock::time_point pace_due_{};  // when the link is free again

 public:
  ~Board();
};

}  // namespace boardsim
