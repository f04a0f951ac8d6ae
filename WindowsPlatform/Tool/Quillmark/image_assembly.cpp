#include "image_assembly.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "quillmark_ids.h"

namespace quillmark {

namespace {

constexpr size_t kPiece = 0x40000;  // 256 KB
constexpr uint32_t kGap = 63;       // sectors before a volume
constexpr pc::Colour kBarColour{0x5A, 0xC8, 0x3C};
constexpr const char* kOpenFailed = "Failed !! Error code:1003 ";
constexpr const char* kCreateFailed = "Create Log file failed!";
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

uint64_t LengthOf(FILE* f) {
  std::fseek(f, 0, SEEK_END);
  long length = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  return length < 0 ? 0 : (uint64_t)length;
}

// The assembly's progress bar and its steps.
struct Progress {
  pc::UiServices& ui;
  int position = 0;
  void Set(int p) { ui.SetProgress(kIdProgress, position = p); }
};

// Copies 'wanted' bytes of 'from' (or until it ends) into 'to'; the bar
// advances by 'step' after every tenth of the pieces.
bool CopyPart(FILE* from, FILE* to, uint64_t wanted, int step, Progress& progress) {
  std::vector<uint8_t> piece(kPiece);
  uint64_t pieces = (wanted + kPiece - 1) / kPiece;
  uint64_t tenth = pieces / 10 != 0 ? pieces / 10 : 1;
  uint64_t copied = 0;
  for (uint64_t n = 1; copied < wanted; ++n) {
    size_t want = wanted - copied < kPiece ? (size_t)(wanted - copied) : kPiece;
    size_t got = std::fread(piece.data(), 1, want, from);
    if (got == 0) break;
    if (std::fwrite(piece.data(), 1, got, to) != got) return false;
    copied += got;
    if (n % tenth == 0) progress.Set(progress.position + step);
  }
  return true;
}

bool WriteHead(FILE* to, const Sector& first) {
  static const std::vector<uint8_t> zeros((kGap - 1) * 512, 0);
  return std::fwrite(first.data(), 1, first.size(), to) == first.size() &&
         std::fwrite(zeros.data(), 1, zeros.size(), to) == zeros.size();
}

File Open(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

// Ends a failed assembly: the partial output goes, the work files stay.
bool Failed(pc::UiServices& ui, const std::string& text, const std::string& partial) {
  if (!partial.empty()) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
  }
  ui.MessageBox(text, "", pc::kMbIconInformation);
  return false;
}

}  // namespace

Sector MbrSector(uint32_t volume1, uint32_t volume2) {
  Sector s{};
  PutEntry(s, 0, 0x0C, kGap, volume1);
  if (volume2 != 0) PutEntry(s, 1, 0x0F, volume1 + kGap, volume2);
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

bool BuildTwoVolumeImage(pc::UiServices& ui, const std::string& output, std::optional<uint64_t> used) {
  Progress progress{ui};
  ui.SetBarColour(kIdProgress, kBarColour);
  progress.Set(0);
  File w1 = Open(output + ".t1", "rb"), w2 = Open(output + ".t2", "rb");
  if (!w1 || !w2) return Failed(ui, kOpenFailed, "");
  uint64_t l1 = LengthOf(w1.get()), l2 = LengthOf(w2.get());
  File out = Open(output, "w+b");
  if (!out) return Failed(ui, kCreateFailed, "");
  bool ok = WriteHead(out.get(), MbrSector((uint32_t)(l1 / 512), (uint32_t)(l2 / 512))) &&
            CopyPart(w1.get(), out.get(), l1, 5, progress);
  if (ok) progress.Set(50);
  ok = ok && WriteHead(out.get(), EbrSector((uint32_t)(l2 / 512))) &&
       CopyPart(w2.get(), out.get(), used.value_or(l2), 5, progress);
  ok = std::fclose(out.release()) == 0 && ok;
  if (!ok) return Failed(ui, kWriteFailed, output);
  w1.reset();
  w2.reset();
  std::filesystem::remove(output + ".t1");
  std::filesystem::remove(output + ".t2");
  progress.Set(100);
  return true;
}

bool BuildMbrImage(pc::UiServices& ui, const std::string& output, std::optional<uint64_t> used) {
  Progress progress{ui};
  ui.SetBarColour(kIdProgress, kBarColour);
  progress.Set(0);
  File w1 = Open(output + ".t1", "rb");
  if (!w1) return Failed(ui, kOpenFailed, "");
  uint64_t l1 = LengthOf(w1.get());
  File out = Open(output, "w+b");
  if (!out) return Failed(ui, kCreateFailed, "");
  bool ok = WriteHead(out.get(), MbrSector((uint32_t)(l1 / 512), 0)) &&
            CopyPart(w1.get(), out.get(), used.value_or(l1), 10, progress);
  ok = std::fclose(out.release()) == 0 && ok;
  if (!ok) return Failed(ui, kWriteFailed, output);
  w1.reset();
  std::filesystem::remove(output + ".t1");
  progress.Set(100);
  return true;
}

bool TrimImageToMark(pc::UiServices& ui, const std::string& output, const std::string& trimmed, uint64_t used) {
  Progress progress{ui};
  ui.SetBarColour(kIdProgress, kBarColour);
  progress.Set(0);
  File in = Open(output, "rb");
  if (!in) return Failed(ui, kOpenFailed, "");
  File out = Open(trimmed, "w+b");
  if (!out) return Failed(ui, kCreateFailed, "");
  bool ok = CopyPart(in.get(), out.get(), used, 10, progress);
  ok = std::fclose(out.release()) == 0 && ok;
  if (!ok) return Failed(ui, kWriteFailed, trimmed);  // the untrimmed image stays
  in.reset();
  std::error_code error;
  std::filesystem::remove(output, error);
  std::filesystem::rename(trimmed, output, error);
  if (error) return Failed(ui, kCreateFailed, "");
  progress.Set(100);
  return true;
}

}  // namespace quillmark
