// The disk-image maker beside the outside tools: the time to build a 64 MB
// one-volume image from a host tree of 1,000 files (Convert through the
// dialog, including the fill with random bytes, the checksum and the success
// message) beside mkfs.fat + mcopy -s of the same tree into an image of the
// same size, each the best of three runs. Prints one table with the ratio;
// see README.md for how to build it without sanitizers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "fake_ui_services.h"
#include "quillmark_dlg.h"
#include "quillmark_ids.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 1000;
constexpr int kFolders = 20;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// 1,000 files in 20 folders, 1 byte to 64 KB (about 20 MB in all).
void MakeTree(const fs::path& root) {
  std::string bytes(65536, 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 131 + 7);
  for (int i = 0; i < kFiles; ++i) {
    fs::path folder = root / ("folder " + std::to_string(i % kFolders));
    fs::create_directories(folder);
    size_t size = 1 + (size_t)(i * 7919) % bytes.size() / 3;
    std::ofstream(folder / ("file number " + std::to_string(i) + ".dat"), std::ios::binary).write(bytes.data(),
                                                                                               (std::streamsize)size);
  }
}

double Quillmark(const fs::path& dir, const fs::path& tree) {
  fs::remove(dir / "quillmark.bin");
  pc::FakeUiServices ui;
  ui.on_message_box = [](const pc::FakeUiServices::MessageBoxCall&) { return std::optional<int>(pc::kIdOk); };
  quillmark::CQuillmarkDlg dlg(ui, dir.string() + "/", quillmark::ProgramRand(), quillmark::LocalDate,
                               [](const std::string&) {});
  dlg.OnInitDialog();
  ui.QueueFolder(tree.string());
  dlg.OnBrowseSource();
  ui.QueueFile((dir / "quillmark.bin").string());
  dlg.OnBrowseOutput();
  ui.SetText(quillmark::kIdSize, "64");
  auto start = Clock::now();
  dlg.OnConvert();
  dlg.JoinFinishing();
  ui.RunPosted();
  double seconds = Seconds(start);
  if (!dlg.ChecksumKnown()) {
    std::fprintf(stderr, "Convert failed\n");
    std::exit(1);
  }
  return seconds;
}

double OutsideTools(const fs::path& dir, const fs::path& tree) {
  std::string image = (dir / "tools.bin").string();
  fs::remove(image);
  std::string command = "mkfs.fat -C '" + image + "' 65536 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + image +
                        "' '" + tree.string() + "'/* ::";
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "mkfs.fat or mcopy failed\n");
    std::exit(1);
  }
  return Seconds(start);
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("quillmark-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  MakeTree(dir / "tree");
  double ours = 1e9, tools = 1e9;
  for (int run = 0; run < 3; ++run) {
    ours = std::min(ours, Quillmark(dir, dir / "tree"));
    tools = std::min(tools, OutsideTools(dir, dir / "tree"));
  }
  std::printf("%-48s %10s %10s %8s\n", "64 MB image of 1,000 files", "Quillmark", "mkfs+mcopy", "ratio");
  std::printf("%-48s %9.3fs %9.3fs %8.2f\n", "seconds (ratio: tools / Quillmark, >1 is faster)", ours, tools,
              tools / ours);
  fs::remove_all(dir);
  return 0;
}
