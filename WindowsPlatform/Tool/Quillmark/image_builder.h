// Convert: turns the source folder (or two, for two FAT volumes) into the
// output image. For each volume it creates an image disk, formats it as
// drive C, sets the label, copies the folder tree through the command shell
// and writes the image to its work file; then it assembles the output.
//
// It reads the dialog's controls when it starts (paths, sizes, labels) and
// reports every failure in a message box, enabling Convert again; a run
// that stops leaves no work file and no output behind. Runs on the dialog's
// thread; the progress bar is updated on the way.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_shell.h"
#include "crt_rand.h"
#include "image_disk.h"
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

  // The Convert flow up to the assembled output file. False when it stopped
  // (its message shown).
  bool ConvertImage(const ConvertSettings& settings);
  // The output path of the last run.
  const std::string& Output() const { return output_; }

 private:
  struct Pass {
    int number;             // 1 or 2
    int source_id, size_id, label_id;
    std::string work_file;  // where the volume is written
  };
  bool RunPass(const Pass& pass);
  bool CreateImageDisk(uint64_t bytes, const std::string& work_file);
  bool SetVolumeLabel(int label_id);
  bool Assemble();
  bool Stop(const std::string& text);
  void RemoveWorkFiles();
  void Progress(int position);

  pc::UiServices& ui_;
  CrtRand& rand_;
  CommandShell shell_;
  ConvertSettings settings_;
  std::string output_;
  std::vector<std::string> labels_;      // read when Convert starts
  std::vector<std::string> work_files_;  // made by this run
  std::unique_ptr<ImageDisk> disk_;
  uint32_t mark_ = 0;                    // the last volume's high-water mark
  bool last_in_ram_ = true;
};

// A decimal number as the dialog's edit gives it (0 when there is none).
int DecimalOf(const std::string& text);

}  // namespace quillmark
