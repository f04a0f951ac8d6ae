/*
 * Holds the steps that transfer jobs share: opening and checking the file, building the burn
 * header, working out progress and comparing data. OpenJobFile records the file's full size in the
 * JobFile, and Unchanged later compares the disk against that record, so it means something only
 * after a successful open.
 */
#include "transfer_job.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "firmware_image.h"

namespace writer {

void TransferContext::LogFailure() const {
  pc::LogLastError(log, LastDeviceError());
  Trace("XXX\n");
}

uint32_t Percent(uint64_t sent, uint64_t total) {
  if (total == 0) return 100;
  // Multiplying before dividing keeps the fraction: 1 of 3 gives 100 / 3 = 33, where dividing
  // first would give 0.
  return static_cast<uint32_t>(sent * 100 / total);
}

bool CompareBuffers(const uint8_t* first, const uint8_t* second, int64_t n) {
  // The test on n comes first because a negative count cast to size_t would become a huge length.
  return n < 1 || std::memcmp(first, second, static_cast<size_t>(n)) == 0;
}

std::array<uint8_t, 32> ImageName(const std::string& name) {
  std::array<uint8_t, 32> field{};
  const size_t n = std::min(field.size(), std::strlen(name.c_str()));
  std::copy_n(name.begin(), n, field.begin());
  return field;
}

NORBOOT_NAND_HEAD ImageBurnHead(const ImageFields& fields, uint32_t length, bool system_image_has_no_position) {
  NORBOOT_NAND_HEAD head;
  head.mode = kModeBurn;
  head.length = length;
  head.name = ImageName(fields.name);
  head.type = fields.type;
  if (!system_image_has_no_position || fields.type != kSystemImage) {
    head.number = fields.number;
    head.address1 = fields.execute;
    head.address2 = fields.start;
  }
  return head;
}

bool OpenJobFile(const TransferContext& context, const std::string& path, const char* open_failure, JobFile& file,
                 uint64_t skip, const char* empty_file) {
  // A folder opens for reading too, with a length that means nothing: it
  // is no file that can be burned.
  file.stream = std::ifstream();
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) file.stream.open(path, std::ios::binary);
  if (!file.stream.is_open()) {
    context.Show(open_failure);
    return false;
  }
  const uint64_t length = StreamLength(file.stream);
  // The comparison with skip comes first so that the subtraction cannot wrap below zero. With a
  // skip of 16, a 16-byte file counts as empty and a 17-byte file leaves 1 byte to send.
  const char* refusal = length <= skip ? empty_file : length - skip >= kMaxJobFileBytes ? kFileTooLarge : nullptr;
  if (refusal) {
    file.stream.close();
    context.Show(refusal);
    return false;
  }
  file.length = length - skip;
  file.path = path;
  file.size = length;
  file.open_failure = open_failure;
  file.stream.seekg(static_cast<std::streamoff>(skip));
  return true;
}

bool JobFile::Unchanged() const {
  std::error_code error;
  const uintmax_t now = std::filesystem::file_size(path, error);
  return !error && now == size;
}

bool FileChanged(const TransferContext& context, const JobFile& file) {
  context.Show(file.open_failure);
  // The constant false lets a job end with "return FileChanged(...)".
  return false;
}

}  // namespace writer
