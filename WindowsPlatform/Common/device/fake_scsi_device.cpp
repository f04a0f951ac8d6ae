/*
 * Plays the drive in tests. Execute records the block as it arrived, then takes the front scripted
 * reply and writes its outcome into that same block; the recording has to come first, or Calls()
 * would show the answer instead of the request. The opener hands out devices registered beforehand
 * by path.
 */
#include "fake_scsi_device.h"

#include <algorithm>
#include <cerrno>

namespace pc::device {

int FakeScsiDevice::Execute(PassThroughBlock& block, uint8_t* data) {
  const uint32_t length = block.DataTransferLength();
  Call call{block, {}};
  if (!block.DataIn() && data) call.data_out.assign(data, data + length);
  calls_.push_back(std::move(call));

  Reply reply;
  if (!replies_.empty()) {
    reply = std::move(replies_.front());
    replies_.pop_front();
  }
  // A scripted error still uses up its reply and leaves the block and the buffer untouched.
  if (reply.error) return reply.error;
  // Asking for 512 bytes with 600 scripted moves 512, which keeps the fill below inside the
  // caller's buffer.
  const uint32_t moved = reply.moved < 0 ? length : std::min<uint32_t>(static_cast<uint32_t>(reply.moved), length);
  if (block.DataIn() && data) {
    std::fill_n(data, moved, 0);
    std::copy_n(reply.data.begin(), std::min<size_t>(reply.data.size(), moved), data);
  }
  const size_t sense = std::min({reply.sense.size(), PassThroughBlock::kSenseRoom, size_t{block.SenseInfoLength()}});
  std::copy_n(reply.sense.begin(), sense, block.bytes.begin() + PassThroughBlock::kSenseOffset);
  block.SetSenseInfoLength(static_cast<uint8_t>(sense));
  block.SetScsiStatus(reply.status);
  block.SetDataTransferLength(moved);
  return 0;
}

int FakeScsiDevice::QueryStorageDescriptor(StorageDescriptor& out) {
  if (descriptor_error) return descriptor_error;
  out = descriptor;
  return 0;
}

FakeScsiDevice* FakeScsiOpener::Add(const std::string& path) {
  auto& slot = waiting_[path];
  slot = std::make_unique<FakeScsiDevice>();
  return slot.get();
}

std::unique_ptr<ScsiDevice> FakeScsiOpener::Open(const std::string& path, int& error) {
  opened.push_back(path);
  auto it = waiting_.find(path);
  if (it == waiting_.end() || !it->second) {
    error = ENOENT;
    return nullptr;
  }
  error = 0;
  // The slot stays behind as null, so a second Open of this path gives ENOENT until Add fills it
  // again.
  return std::move(it->second);
}

}  // namespace pc::device
