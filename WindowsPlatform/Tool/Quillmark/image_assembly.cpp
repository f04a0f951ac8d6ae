#include "image_assembly.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "quillmark_ids.h"

namespace quillmark {

namespace {

constexpr size_t kImagePiece = 0x40000;  // 256 KB
constexpr uint32_t kGap = 63;       // sectors before a volume
constexpr const char* kOpenFailed = "Failed !! Error code:1003 ";
constexpr const char* kWriteFailed = "Write output file failed!";

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

// A partition entry with zero state and CHS bytes; the count lies in the
// low three bytes.
void PutEntry(Sector& s, int index, uint8_t type, uint32_t first, uint32_t count) {
  uint8_t* e = s.data() + 446 + 16 * index;
  e[4] = type;
  Put32(e + 8, first);
  Put32(e + 12, count & 0xFFFFFF);
}

// The assembly's progress bar and its steps.
struct Progress {
  pc::UiServices& ui;
  int position = 0;
  void Set(int p) { ui.SetProgress(kIdProgress, position = p); }
};

// Copies 'wanted' bytes of 'from' into 'to'; the bar advances by 'step'
// after every tenth of the pieces. False when the work file holds fewer
// bytes (the volumes behind it and the tables would disagree) or a write
// fails.
bool CopyPart(FILE* from, pc::ReplacementFile& to, uint64_t wanted, int step, Progress& progress) {
  std::vector<uint8_t> piece(kImagePiece);
  uint64_t pieces = (wanted + kImagePiece - 1) / kImagePiece;
  uint64_t tenth = pieces / 10 != 0 ? pieces / 10 : 1;
  uint64_t copied = 0;
  for (uint64_t n = 1; copied < wanted; ++n) {
    size_t want = wanted - copied < kImagePiece ? (size_t)(wanted - copied) : kImagePiece;
    size_t got = std::fread(piece.data(), 1, want, from);
    if (got == 0 || !to.Write(piece.data(), got)) return false;
    copied += got;
    if (n % tenth == 0) progress.Set(progress.position + step);
  }
  return true;
}

bool WriteHead(pc::ReplacementFile& to, const Sector& first) {
  static const std::vector<uint8_t> zeros((kGap - 1) * 512, 0);
  return to.Write(first.data(), first.size()) && to.Write(zeros.data(), zeros.size());
}

File Open(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

bool Failed(pc::UiServices& ui, const std::string& text) {
  ui.MessageBox(text, "", pc::kMbIconInformation);
  return false;
}

uint64_t Bytes(uint32_t sectors) { return (uint64_t)sectors * 512; }

}  // namespace

Sector MbrSector(uint32_t volume1, uint32_t volume2) {
  Sector s{};
  PutEntry(s, 0, 0x0C, kGap, volume1);
  // The extended partition holds the EBR and its gap as well as the
  // volume: partition tools refuse a logical volume that runs past it.
  if (volume2 != 0) PutEntry(s, 1, 0x0F, volume1 + kGap, kGap + volume2);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

Sector EbrSector(uint32_t volume2) {
  Sector s{};
  PutEntry(s, 0, 0x0B, kGap, volume2);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

bool BuildTwoVolumeImage(pc::UiServices& ui, const VolumeFile& volume1, const VolumeFile& volume2,
                         std::optional<uint64_t> used, pc::ReplacementFile& image) {
  Progress progress{ui};
  ui.SetBarColour(kIdProgress, kBarColour);
  progress.Set(0);
  File w1 = Open(volume1.path, "rb"), w2 = Open(volume2.path, "rb");
  if (!w1 || !w2) return Failed(ui, kOpenFailed);
  bool ok = WriteHead(image, MbrSector(volume1.sectors, volume2.sectors)) &&
            CopyPart(w1.get(), image, Bytes(volume1.sectors), 5, progress);
  if (ok) progress.Set(50);
  ok = ok && WriteHead(image, EbrSector(volume2.sectors)) &&
       CopyPart(w2.get(), image, used.value_or(Bytes(volume2.sectors)), 5, progress);
  if (!ok) return Failed(ui, kWriteFailed);
  progress.Set(100);
  return true;
}

bool BuildMbrImage(pc::UiServices& ui, const VolumeFile& volume, std::optional<uint64_t> used,
                   pc::ReplacementFile& image) {
  Progress progress{ui};
  ui.SetBarColour(kIdProgress, kBarColour);
  progress.Set(0);
  File w1 = Open(volume.path, "rb");
  if (!w1) return Failed(ui, kOpenFailed);
  if (!WriteHead(image, MbrSector(volume.sectors, 0)) ||
      !CopyPart(w1.get(), image, used.value_or(Bytes(volume.sectors)), 10, progress))
    return Failed(ui, kWriteFailed);
  progress.Set(100);
  return true;
}

bool TrimImageToMark(pc::UiServices& ui, const std::string& path, uint64_t used) {
  // The volume was built in place in a file of the run's own: cutting that
  // file gives what a copy of its used part would.
  Progress progress{ui};
  ui.SetBarColour(kIdProgress, kBarColour);
  progress.Set(0);
  if (::truncate(path.c_str(), (off_t)used) != 0) return Failed(ui, kWriteFailed);
  progress.Set(100);
  return true;
}

}  // namespace quillmark
