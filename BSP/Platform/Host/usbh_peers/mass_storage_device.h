// Scripted USB mass-storage devices on the simulated bus, over a SCSI
// target: a Bulk-only device (command and status wrappers on the bulk
// endpoints, Get Max LUN and the class reset) and a Control/Bulk or
// Control/Bulk/Interrupt device (command blocks as class requests, status on
// the interrupt endpoint). Misbehaviour is a failure switch of the device:
// a fault injected for a stage of the n-th command from now.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <vector>

#include "usbh_peers/scsi_target.h"
#include "usbh_peers/standard_device.h"

namespace sim::usbh {

// The stages of one command.
enum class Stage : std::uint8_t {
  command,  // the command wrapper (Bulk-only) or request (CB, CBI)
  data,     // the data phase
  status,   // the status wrapper (Bulk-only) or interrupt (CBI)
};

enum class Fault : std::uint8_t {
  stall,          // the stage's endpoint stalls; status: 'value' reads of the status stall (default 1)
  no_answer,      // NAK for ever: the host's wait runs out (cleared by a class reset)
  unplug,         // the device leaves the bus at this stage
  short_data,     // data in: only 'value' bytes are sent, the status still says passed
  phase_error,    // status: phase error (status 2)
  bad_status,     // status: a status value above 2 (Bulk-only: 3)
  bad_signature,  // status: a wrong signature (Bulk-only), a first interrupt byte not 0 (CBI)
  bad_tag,        // status: the tag of another command (Bulk-only)
  bad_length,     // status: 12 bytes of status wrapper (Bulk-only), 4 bytes of interrupt (CBI)
  residue,        // status: residue 'value' with the data whole (Bulk-only)
};

struct MassStorageConfig {
  std::uint8_t subclass = 6;     // 1..6; 4 is UFI
  std::uint8_t protocol = 0x50;  // 0 CBI, 1 CB, 0x50 Bulk-only
  std::uint16_t vendor = 0x0416;
  std::uint16_t product = 0x5011;
  std::uint16_t bulk_max_packet = 512;
  std::uint16_t interrupt_max_packet = 2;
  bool interrupt_endpoint = true;  // CB and CBI: whether the interface has one
  bool bulk_in_endpoint = true;
};

// A command block as it came over the wire.
struct CommandBlock {
  std::array<std::uint8_t, 16> bytes{};
  int length = 0;
  int lun = 0;
};

class MassStorageDevice : public StandardDevice {
 public:
  static constexpr std::uint8_t kBulkIn = 0x81;
  static constexpr std::uint8_t kBulkOut = 0x02;
  static constexpr std::uint8_t kInterruptIn = 0x83;

  MassStorageDevice(ScsiTarget& target, const MassStorageConfig& config);

  ScsiTarget& target() { return target_; }
  // Commands seen since the device was made (1 = the first).
  int commands_seen() const { return commands_seen_; }
  // Every command block taken, in order.
  const std::vector<CommandBlock>& command_blocks() const { return blocks_; }
  const CommandBlock& last_command_block() const { return blocks_.back(); }
  // 'fault' meets 'stage' of the commands 'first' .. 'first' + 'count' - 1
  // from now (1 = the next command).
  void fail(Stage stage, Fault fault, std::uint32_t value = 0, int first = 1, int count = 1);

 protected:
  struct Injected {
    Stage stage;
    Fault fault;
    std::uint32_t value;
    int command;  // number of the command it meets
  };
  // The state of the command in progress.
  struct Command {
    int number = 0;
    int lun = 0;
    std::array<std::uint8_t, 16> cdb{};
    DataDir dir = DataDir::none;
    std::uint32_t host_length = 0;  // bytes the host means to move
    std::vector<std::uint8_t> data;
    std::size_t moved = 0;
    bool good = true;
    bool status_checked = false;
    std::optional<Injected> status_fault;
    int status_stalls = 0;  // status reads still to stall
  };
  enum class Phase : std::uint8_t { idle, data_in, data_out, status };

  static DeviceLayout layout_of(const MassStorageConfig& config);
  // A new command arrives: it gets the next number (its faults are looked
  // up by it).
  void open_command();
  // Starts the command with its block: data-in and no-data commands run at
  // once, data-out commands once their data is in.
  void begin(int lun, const std::uint8_t* cdb, int length, DataDir dir, std::uint32_t host_length);
  // A fault of the current command at 'stage', if any (taken from the list).
  const Injected* fault_at(Stage stage);
  // The command-stage fault of the command just opened, as the answer to
  // its command ("CBW" or "ADSC"): a stall (halting 'endpoint' unless it is
  // 0), no answer or unplug. Null when the command goes on.
  std::optional<Answer> command_fault(const char* what, std::uint8_t endpoint);
  // The status-stage fault of the current command (looked up once; a stall
  // fault sets the number of status reads to stall).
  const Injected* status_fault();
  // The data phase's transfers; finish_data() runs when it is over.
  Answer data_in(std::uint8_t* data, std::size_t length);
  Answer data_out(const std::uint8_t* data, std::size_t length);
  virtual void finish_data() { phase_ = Phase::status; }
  void reset_command();

  ScsiTarget& target_;
  MassStorageConfig config_;
  Command command_;
  Phase phase_ = Phase::idle;
  bool stuck_ = false;  // NAKs everything until a class reset
  int commands_seen_ = 0;
  std::vector<Injected> faults_;
  Injected taken_{};

 private:
  std::vector<CommandBlock> blocks_;
  Answer data_fault(std::uint8_t endpoint);
  bool data_checked_ = false;
};

class BulkOnlyDevice : public MassStorageDevice {
 public:
  explicit BulkOnlyDevice(ScsiTarget& target, MassStorageConfig config = {});
  // Get Max LUN stalls while on.
  void stall_get_max_lun(bool on) { stall_max_lun_ = on; }
  // Get Max LUN answers 'value' instead of the highest LUN.
  void answer_max_lun(int value) { max_lun_answer_ = value; }
  // The class reset is refused with a stall while on.
  void refuse_reset(bool on) { refuse_reset_ = on; }

 protected:
  Answer class_request(const ControlRequest& setup, std::uint8_t* data) override;
  Answer endpoint_transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length) override;

 private:
  Answer command_wrapper(const std::uint8_t* data, std::size_t length);
  Answer status_wrapper(std::uint8_t* data, std::size_t length);

  std::uint32_t tag_ = 0;
  bool stall_max_lun_ = false;
  int max_lun_answer_ = -1;
  bool refuse_reset_ = false;
};

// Control/Bulk (protocol 1) or Control/Bulk/Interrupt (protocol 0).
class CbiDevice : public MassStorageDevice {
 public:
  explicit CbiDevice(ScsiTarget& target, MassStorageConfig config);

 protected:
  Answer class_request(const ControlRequest& setup, std::uint8_t* data) override;
  Answer endpoint_transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length) override;
  void finish_data() override;

 private:
  Answer interrupt(std::uint8_t* data, std::size_t length);

  std::vector<std::uint8_t> interrupt_;  // waiting for the host's next poll
  bool unplug_at_interrupt_ = false;
};

}  // namespace sim::usbh
