// Convert: turns the source folder (or two, for two FAT volumes) into the
// output image. For each volume it creates an image disk, formats it as
// drive C, sets the label, copies the folder tree through the command shell
// and writes the image to its work file; then it assembles the output.
//
// It reads the dialog's controls when it starts (paths, sizes, labels) and
// reports every failure in a message box, enabling Convert again and
// setting the bar back to 0. The image and the volumes' work files are
// files of the run's own beside the output (pc::ReplacementFile, hidden
// fresh names): a run that stops removes them and leaves the output file
// as it was; a run that succeeds hands over the image, which takes the
// output's name once it is finished (TakeImage). Runs on the dialog's
// thread; the progress bar is updated on the way.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_shell.h"
#include "crt_rand.h"
#include "image_disk.h"
#include "replacement_file.h"
#include "ui_services.h"

namespace quillmark {

struct ConvertSettings {
  bool two_volumes = false;
  bool with_mbr = false;
  bool special = false;     // "Special Processing of Fewer Disk Size"
  bool encryption = false;  // pre-fill with random bytes (the image is scrambled later)
};

class ImageBuilder {
 public:
  static constexpr int kMinSizeMB = 5;
  static constexpr int kMaxSizeMB = 4095;

  ImageBuilder(pc::UiServices& ui, CrtRand& rand, CommandShell::Output output = {});

  // The Convert flow up to the assembled image. False when it stopped (its
  // message shown).
  bool ConvertImage(const ConvertSettings& settings);
  // The output path of the last run.
  const std::string& Output() const { return output_; }
  // The image of a run that succeeded, not yet under the output's name.
  std::unique_ptr<pc::ReplacementFile> TakeImage() { return std::move(image_); }

 private:
  struct Pass {
    int number;  // 1 or 2
    int source_id, size_id, label_id;
  };
  bool RunPass(const Pass& pass);
  // The file the pass's volume is written to: the image itself, or a work
  // file of its own (".t1", ".t2" beside the output) for the MBR layouts.
  pc::ReplacementFile* WorkFile(const Pass& pass);
  bool CreateImageDisk(uint64_t bytes, const std::string& work_file);
  bool SetVolumeLabel(int label_id);
  bool Assemble();
  bool Stop(const std::string& text);
  void Progress(int position);

  pc::UiServices& ui_;
  CrtRand& rand_;
  CommandShell shell_;
  ConvertSettings settings_;
  std::string output_;
  std::vector<std::string> labels_;  // read when Convert starts
  std::unique_ptr<pc::ReplacementFile> image_;
  std::unique_ptr<pc::ReplacementFile> volume_files_[2];  // the MBR layouts' work files
  uint32_t volume_sectors_[2] = {0, 0};
  std::unique_ptr<ImageDisk> disk_;
  uint32_t mark_ = 0;  // the last volume's high-water mark
  bool last_in_ram_ = true;
};

// A decimal number as the dialog's edit gives it (0 when there is none).
int DecimalOf(const std::string& text);
// The bytes of a volume label: at most 'chars' characters of the UTF-8
// text, and no more whole characters than fit in 11 bytes.
std::string VolumeLabelBytes(const std::string& text, int chars);

}  // namespace quillmark
