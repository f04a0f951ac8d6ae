/*
 * Builds the output image in passes: ConvertImage reads the settings and controls, RunPass builds
 * one volume on an image disk and writes it to its file, and Assemble joins or cuts the results.
 * The passes leave their sector counts, the mark and the RAM flag in members, which Assemble reads
 * once the disk is gone. A failure ends in Stop, which clears the run's files and returns false,
 * so that callers can return its result as their own.
 */
#include "image_builder.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "folder_copy.h"
#include "folder_size.h"
#include "image_assembly.h"
#include "quillmark_ids.h"
#include "write_failure.h"

namespace quillmark {

namespace {

// Both limits hold: ten two-byte characters would take 20 bytes, so only five of them (10 bytes)
// are kept, as a sixth would end at byte 12.
constexpr int kLabelChars = 10;
constexpr size_t kLabelBytes = 11;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

bool SizeInRange(int mb) { return mb >= ImageBuilder::kMinSizeMB && mb <= ImageBuilder::kMaxSizeMB; }

// The length of the first 'chars' characters of UTF-8 text that fit in
// 'bytes' bytes: a cut never falls inside a character.
size_t CharactersFitting(const std::string& text, int chars, size_t bytes) {
  size_t end = 0;
  for (int n = 0; end < text.size() && n < chars; ++n) {
    size_t next = end + 1;
    while (next < text.size() && ((unsigned char)text[next] & 0xC0) == 0x80) ++next;
    if (next > bytes) break;
    end = next;
  }
  return end;
}

}  // namespace

// Text without a leading number gives 0, which SizeInRange then refuses.
int DecimalOf(const std::string& text) { return std::atoi(text.c_str()); }

std::string VolumeLabelBytes(const std::string& text, int chars) {
  return text.substr(0, CharactersFitting(text, chars, kLabelBytes));
}

ImageBuilder::ImageBuilder(pc::UiServices& ui, CrtRand& rand, CommandShell::Output output)
    : ui_(ui), rand_(rand), shell_(std::move(output)) {}

void ImageBuilder::Progress(int position) { ui_.SetProgress(kIdProgress, position); }

// Empty 'text' means that the failure has been shown already. The disk goes first: its destructor
// takes it from the library and closes its descriptor before the files it may be using are
// dropped.
bool ImageBuilder::Stop(const std::string& text) {
  if (!text.empty()) ui_.MessageBox(text);
  // The run's files go; the output keeps what it held.
  disk_.reset();
  for (auto& file : volume_files_) file.reset();
  image_.reset();
  Progress(0);
  ui_.Enable(kIdConvert, true);
  return false;
}

bool ImageBuilder::ConvertImage(const ConvertSettings& settings) {
  settings_ = settings;
  mark_ = 0;
  // The labels as the controls hold them now.
  labels_ = {ui_.GetText(kIdLabel), ui_.GetText(kIdLabel2)};
  // The second volume's entries are checked before the first pass, so that a wrong size there does
  // not cost a whole build first.
  if (settings_.two_volumes) {
    int size2 = DecimalOf(ui_.GetText(kIdSize2));
    if (!SizeInRange(size2)) return Stop(Format("Image Size is %dMB", size2));
    if (ui_.GetText(kIdSourcePath2).empty()) return Stop("Please select a source path 2!!!");
  }
  output_ = ui_.GetText(kIdOutputPath);
  ui_.Enable(kIdConvert, false);
  if (output_.empty()) return Stop("Please select a save path");

  if (!RunPass({1, kIdSourcePath, kIdSize, kIdLabel})) return false;
  if (settings_.two_volumes && !RunPass({2, kIdSourcePath2, kIdSize2, kIdLabel2})) return false;
  return Assemble();
}

// The returned pointer stays owned by 'image_' or 'volume_files_'; null means that the file could
// not be opened, and RunPass stops the run.
pc::ReplacementFile* ImageBuilder::WorkFile(const Pass& pass) {
  // The image is made with the first volume: a folder that takes no new
  // file fails the run before any volume is built.
  if (pass.number == 1) {
    image_ = std::make_unique<pc::ReplacementFile>(output_);
    if (!image_->Open()) return nullptr;
  }
  if (!settings_.two_volumes && !settings_.with_mbr) return image_.get();
  auto& file = volume_files_[pass.number - 1];
  file = std::make_unique<pc::ReplacementFile>(output_ + (pass.number == 1 ? ".t1" : ".t2"));
  return file->Open() ? file.get() : nullptr;
}

bool ImageBuilder::RunPass(const Pass& pass) {
  std::string source = ui_.GetText(pass.source_id);
  if (source.empty()) return Stop("Please select a source path!!!");
  uint64_t source_kb = 0;
  {
    pc::BusyCursor busy(ui_);
    source_kb = GetSourceSizeKB(source);
  }
  int size_mb = DecimalOf(ui_.GetText(pass.size_id));
  if (!SizeInRange(size_mb)) return Stop(Format("Image Size is %dMB", size_mb));
  // Both sides are in KB: 64 MB allow 65536 KB, and a source of 65537 KB stops the run with "More
  // than 64 MB", its size rounded down.
  if ((uint64_t)size_mb * 1024 < source_kb)
    return Stop(Format("Source File Size More than %d MB", (int)(source_kb / 1024)));

  ui_.SetBarColour(kIdProgress, kBarColour);
  fsInitFileSystem();
  pc::ReplacementFile* work_file = WorkFile(pass);
  if (work_file == nullptr) return Stop("Create Log file failed!");
  if (!CreateImageDisk((uint64_t)size_mb * 1048576, work_file->Path().string())) return false;
  volume_sectors_[pass.number - 1] = disk_->TotalSectors();
  // The mark counts for the only volume or the second of two.
  bool last = !settings_.two_volumes || pass.number == 2;
  // Counting starts before FORMAT, so that the sectors which the format writes are within the mark
  // too.
  disk_->CountMark(settings_.special && last);

  INT formatted = shell_.ShellCommand("FORMAT");
  if (formatted < 0) return Stop(WriteDataFailed(formatted));
  if (!SetVolumeLabel(pass.label_id)) return false;
  Progress(20);
  shell_.ShellCommand("DISK");
  Progress(30);
  FolderCopy copy(shell_, ui_);
  if (!copy.CopyFolderTree(source)) return Stop("");
  Progress(40);
  shell_.ShellCommand("DIR");
  Progress(50);
  shell_.ShellCommand("DIRS");
  Progress(60);

  // The volume leaves the library before it is written out, so that
  // nothing it still holds is missing from the image.
  INT flushed = fsFlushIOCache();
  if (flushed < 0) return Stop(WriteDataFailed(flushed));
  disk_->Disconnect();
  ui_.SetBarColour(kIdProgress, kBarColour);
  // The mark is read only after the flush, whose writes can still raise it. A mark of 5000 has
  // Dump write 5000 sectors from RAM; in file mode the work file keeps its full length.
  uint32_t sectors = settings_.special && last ? disk_->Mark() : disk_->TotalSectors();
  ImageDisk::Status dumped = disk_->Dump(sectors, [this](int p) { Progress(p); });
  if (dumped == ImageDisk::Status::kWorkFileFailed) return Stop("Open file failed in write file");
  if (dumped != ImageDisk::Status::kOk) return Stop("Write output file failed!");
  if (last) mark_ = disk_->Mark();
  last_in_ram_ = disk_->InRam();
  disk_.reset();  // the image buffer goes with the disk
  return true;
}

bool ImageBuilder::CreateImageDisk(uint64_t bytes, const std::string& work_file) {
  disk_ = std::make_unique<ImageDisk>(bytes, work_file, rand_, settings_.encryption,
                                      [this](const std::string& text) { shell_.Write(text); });
  switch (disk_->Create([this](int k) { Progress(k); })) {
    case ImageDisk::Status::kOk:
      return true;
    case ImageDisk::Status::kWorkFileFailed:
      return Stop("Create Log file failed!");
    case ImageDisk::Status::kNoMemory:
      return Stop("Not enough memory for the image disk");
    default:
      return Stop("Write output file failed!");
  }
}

bool ImageBuilder::SetVolumeLabel(int label_id) {
  std::string label = VolumeLabelBytes(labels_[label_id == kIdLabel ? 0 : 1], kLabelChars);
  std::vector<CHAR> bytes(label.begin(), label.end());
  // The label has at most 11 bytes, so this never cuts it and leaves at least one zero at the end:
  // "ABC" is followed by nine zeros.
  bytes.resize(12, 0);
  INT ret = fsSetVolumeLabel('C', bytes.data(), 11);
  if (ret == FAT_ERR_INVALID_NAME) return Stop(LabelRefused(label));
  if (ret < 0) return Stop(WriteDataFailed(ret));
  return true;
}

bool ImageBuilder::Assemble() {
  std::optional<uint64_t> used;
  // A mark of 5000 sectors gives 2560000 bytes.
  if (settings_.special) used = (uint64_t)mark_ * ImageDisk::kSectorSize;
  auto volume = [this](int i) { return VolumeFile{volume_files_[i]->Path().string(), volume_sectors_[i]}; };
  bool ok = true;
  if (settings_.two_volumes) {
    ok = BuildTwoVolumeImage(ui_, volume(0), volume(1), used, *image_);
  } else if (settings_.with_mbr) {
    ok = BuildMbrImage(ui_, volume(0), used, *image_);
  } else if (settings_.special && !last_in_ram_) {
    // From RAM, Dump has written just the marked sectors already; only a volume built in its file
    // still has the tail to cut.
    ok = TrimImageToMark(ui_, image_->Path().string(), *used);
  }
  if (!ok) return Stop("");
  for (auto& file : volume_files_) file.reset();
  return true;
}

}  // namespace quillmark
