// An image-backed SCSI target: the logical units of a simulated USB disk,
// each over a test disk (sim::storage::TestDisk, 512-byte sectors) shown in
// blocks of 512, 2048 or 4096 bytes. It runs the block commands a USB disk
// answers (INQUIRY, TEST UNIT READY, REQUEST SENSE, READ CAPACITY, READ and
// WRITE (6 and 10), MODE SENSE (6 and 10), MODE SELECT, START STOP, ...)
// and keeps sense data for REQUEST SENSE. Medium states are switches: a unit
// attention after a medium change, a unit becoming ready, no medium, a
// write-protected medium and a READ CAPACITY answer of the test's choosing. A failed transfer of the test
// disk (its own failure switches) is a medium error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/test_disk.h"

namespace sim::usbh {

enum class DataDir : std::uint8_t { none, in, out };

struct Sense {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  bool operator==(const Sense&) const = default;
};

class ScsiTarget {
 public:
  // A unit over 'disk' (which must outlive the target) in blocks of
  // 'block_size' bytes. Returns the LUN.
  int add_lun(storage::TestDisk& disk, std::uint32_t block_size = 512);
  int luns() const { return static_cast<int>(units_.size()); }

  // What a command moves, from its command block alone: the direction and
  // the bytes the command asks for (a CB or CBI device has no wrapper that
  // says so).
  struct Plan {
    DataDir dir = DataDir::none;
    std::uint32_t length = 0;
  };
  Plan plan(int lun, const std::uint8_t* cdb) const;

  // Runs a command. Data-in commands fill 'data' with what the unit sends;
  // data-out commands take 'data'. True for GOOD, false for CHECK
  // CONDITION (the sense waits for REQUEST SENSE).
  bool execute(int lun, const std::uint8_t* cdb, std::vector<std::uint8_t>& data);

  // The sense a REQUEST SENSE would report now.
  Sense sense(int lun) const;
  // Operation codes run on 'lun', in order.
  const std::vector<std::uint8_t>& commands(int lun) const { return units_.at(lun).commands; }

  // ---- Switches
  void set_identity(int lun, const std::string& vendor, const std::string& product);
  // The next 'commands' commands other than INQUIRY and REQUEST SENSE end in
  // UNIT ATTENTION (06/28/00, medium may have changed).
  void unit_attention(int lun, int commands = 1);
  // A new medium: the unit reads 'disk' from now and reports one unit
  // attention.
  void change_medium(int lun, storage::TestDisk& disk);
  // No medium (02/3A/00) until change_medium.
  void remove_medium(int lun);
  // While on, writes end in DATA PROTECT (07/27/00) and leave the medium as
  // it was; MODE SENSE reports the medium write-protected.
  void write_protect(int lun, bool on);
  // The next 'commands' medium commands end in NOT READY, becoming ready
  // (02/04/01).
  void becoming_ready(int lun, int commands);
  // READ CAPACITY answers these numbers whatever the medium holds.
  void report_capacity(int lun, std::uint32_t last_block, std::uint32_t block_length);
  // The sense the next REQUEST SENSE reports (and the next failure keeps).
  void set_sense(int lun, Sense sense);

 private:
  struct Unit {
    storage::TestDisk* disk = nullptr;
    std::uint32_t block_size = 512;
    std::string vendor = "K5T40";
    std::string product = "Simulated disk";
    Sense sense;
    int attention = 0;
    int becoming_ready = 0;
    bool no_medium = false;
    bool write_protected = false;
    bool capacity_set = false;
    std::uint32_t last_block = 0;
    std::uint32_t block_length = 0;
    std::vector<std::uint8_t> commands;
  };

  bool check(Unit& u, Sense sense);
  bool medium_ready(Unit& u);
  bool transfer(Unit& u, std::uint64_t lba, std::uint32_t blocks, std::vector<std::uint8_t>& data, bool write);
  std::uint32_t blocks_of(const Unit& u) const;

  std::vector<Unit> units_;
};

}  // namespace sim::usbh
