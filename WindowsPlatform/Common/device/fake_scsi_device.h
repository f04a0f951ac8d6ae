// A recording SCSI device for tests: it keeps every block and the data sent
// to the board, and answers from a queue of scripted replies (by default:
// good status, every byte moved, zeros read).
#pragma once

#include <deque>
#include <map>
#include <vector>

#include "scsi_pass_through.h"

namespace pc::device {

class FakeScsiDevice : public ScsiDevice {
 public:
  struct Reply {
    int error = 0;               // errno of the call itself
    uint8_t status = 0;          // SCSI status
    std::vector<uint8_t> data;   // what a read returns (zeros beyond it)
    int64_t moved = -1;          // bytes moved; -1: all asked for
    std::vector<uint8_t> sense;  // sense bytes
  };
  struct Call {
    PassThroughBlock block;         // as the layer filled it
    std::vector<uint8_t> data_out;  // the bytes sent to the board
  };

  void QueueReply(Reply reply) { replies_.push_back(std::move(reply)); }
  const std::vector<Call>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

  StorageDescriptor descriptor;
  int descriptor_error = 0;

  int Execute(PassThroughBlock& block, uint8_t* data) override;
  int QueryStorageDescriptor(StorageDescriptor& out) override;

 private:
  std::deque<Reply> replies_;
  std::vector<Call> calls_;
};

// Opens FakeScsiDevices by path: the test keeps a pointer to each device it
// registered; paths not registered fail with ENOENT.
class FakeScsiOpener : public ScsiDeviceOpener {
 public:
  // The device that the next Open of `path` hands out.
  FakeScsiDevice* Add(const std::string& path);
  std::unique_ptr<ScsiDevice> Open(const std::string& path, int& error) override;
  std::vector<std::string> opened;

 private:
  std::map<std::string, std::unique_ptr<FakeScsiDevice>> waiting_;
};

}  // namespace pc::device
