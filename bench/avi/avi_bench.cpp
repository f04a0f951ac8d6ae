// Frames per second of the AVI engine beside the movie's own rate and beside
// ffmpeg's decode of the same movie in the same run:
//   decode: the engine's index walk reading every frame and the JPEG codec
//           decoding it, in host time (every build);
//   play:   aviPlayFile end to end on the simulated chip (sim build): frames
//           shown per second of virtual time, and frames decoded and shown
//           per second of host time (under qemu-arm).
//   avi_bench [seconds of movie]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "avi_engine.h"
#include "jpeg_codec.h"
#include "sim/jpeg.h"
#include "sim/sim.h"

#if !defined(K5T40_BENCH_DECODE_ONLY)
#include "AviFront.h"
#include "SpuDrv.h"
#include "sim/edma.h"
#include "sim/spu.h"
#include "storage/test_disk.h"
#include "vpost.h"
#include "vpost/display.h"
#include "vpost_panel.h"
#include "zebfat.h"
#endif

namespace {

constexpr unsigned kWidth = 320, kHeight = 240, kRate = 25;

double seconds_of(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "avi_bench: %s failed\n", what);
  std::exit(1);
}

std::vector<UINT8> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ffmpeg decoding the movie's video, natively, one thread: the real time of
// its decoding loop as its -benchmark reports it (start-up left out).
double ffmpeg_fps(const std::string& path, unsigned frames) {
  std::string command = "ffmpeg -hide_banner -loglevel info -benchmark -threads 1 -i '" + path + "' -an -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  check(pipe != nullptr, "ffmpeg decode");
  char line[512];
  double rtime = 0;
  while (std::fgets(line, sizeof line, pipe) != nullptr)
    if (const char* at = std::strstr(line, "rtime=")) rtime = std::atof(at + 6);
  pclose(pipe);
  check(rtime > 0, "ffmpeg's benchmark");
  return frames / rtime;
}

// The engine reads every frame through its index; the codec decodes it.
double decode_fps(std::vector<UINT8>& movie, unsigned* frames) {
  MV_CFG_T cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.eInMediaType = MFL_MEDIA_AVI;
  cfg.eInStrmType = MFL_STRM_MEMORY;
  cfg.uInMediaMemAddr = (UINTPTR)movie.data();
  cfg.uInMediaMemSize = (UINT32)movie.size();
  MV_INFO_T info;
  check(mfl_avi_preview(&cfg, &info) == 0, "preview");
  static AVI_T avi;
  STREAM_T* in = &cfg.data_mv->tInMediaStrm;
  check(avi_file_parser(&cfg, &avi, in) == 0 && avi_open_cursors(&cfg, &avi) == 0, "parse");
  std::vector<UINT8> out(kWidth * kHeight * 2);
  check(jpegOpen() == 0, "codec");
  *frames = 0;
  UINT32 size = 0;
  auto start = std::chrono::steady_clock::now();
  while (avi_get_next_chunk(&avi, FALSE, in, &size, FALSE) == 0) {
    jpegInit();
    jpegIoctl(JPEG_IOCTL_SET_OUTPUT_ADDR, (UINTPTR)out.data(), 0);
    jpegIoctl(JPEG_IOCTL_SET_BITSTREAM_ADDR, (UINTPTR)(_pucVidChunkBuff + AVI_VID_CHUNK_OFFSET), 0);
    jpegIoctl(JPEG_IOCTL_SET_OUTPUT_FORMAT, JPEG_OUT_RGB565, 0);
    jpegIoctl(JPEG_IOCTL_DECODE_TRIGGER, 0, 0);
    check(jpegWait() != FALSE, "decode");
    ++*frames;
  }
  double fps = *frames / seconds_of(start);
  jpegClose();
  avi_close_cursors(&avi);
  mfl_destroy_movie(cfg.data_mv);
  return fps;
}

#if !defined(K5T40_BENCH_DECODE_ONLY)
struct Play {
  unsigned shown = 0, skipped = 0;
  sim::clock::Micros first_shown = 0, last_shown = 0;
  double virtual_seconds = 0, host_seconds = 0;
};

AVI_INFO_T g_info;
void on_info(AVI_INFO_T* info) { g_info = *info; }

// aviPlayFile from a RAM-disk volume onto the 480x272 panel model.
Play play(const std::vector<UINT8>& movie) {
  check(fsInitFileSystem() == 0, "file system");
  auto disk = sim::storage::TestDisk::ram((UINT32)(movie.size() / 512 + 4096));
  check(fsPhysicalDiskConnected(disk->pdisk()) == 0 && fsFormatFlashMemoryCard(disk->pdisk()) == 0, "volume");
  static CHAR name[] = {'C', 0, ':', 0, '\\', 0, 'm', 0, '.', 0, 'a', 0, 'v', 0, 'i', 0, 0, 0};
  INT h = fsOpenFile(name, nullptr, FS_OPEN_CREATE);
  INT written = 0;
  check(h > 0 && fsWriteFile(h, (UINT8*)movie.data(), (INT)movie.size(), &written) == 0 && fsCloseFile(h) == 0,
        "copy");

  sim::spu::attach();
  sim::edma::attach();
  sim::vpost::attach();
  sim::bus::poke(0xB0000224, 38);  // UPLL 240 MHz for the pixel clock
  sim::board::ClockTree tree;
  tree.upll_khz = 225792;  // divides 22050 Hz
  sim::board::set_clock_tree(tree);
  SpuDrv_Open();
  static std::vector<UINT32> frame(480 * 272 / 2);
  LCDFORMATEX lcd{eDRVVPOST_FRAME_RGB565, 480, 272, 480 * 272 * 2, 0};
  check(vpostLCMInit_FW043TFT_480x272(&lcd, frame.data()) == 0, "panel");

  Play p;
  sim::edma::set_transfer_listener([&p](unsigned channel) {
    if (channel != 0) return;
    if (p.shown++ == 0) p.first_shown = sim::clock::now();
    p.last_shown = sim::clock::now();
  });
  auto start = std::chrono::steady_clock::now();
  sim::clock::Micros begin = sim::clock::now();
  check(aviPlayFile(name, 0, 0, DIRECT_RGB565, on_info) == 0, "play");
  p.host_seconds = seconds_of(start);
  p.virtual_seconds = double(sim::clock::now() - begin) / 1e6;
  p.skipped = g_info.uVidFramesSkipped;
  sim::edma::set_transfer_listener(nullptr);
  fsCloseFileSystem();
  return p;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
  sim::reset();
  std::string dir = std::filesystem::temp_directory_path() / ("k5t40-avi-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = dir + "/movie.avi";
  char cmd[512];
  std::snprintf(cmd, sizeof cmd,
                "ffmpeg -v error -y -f lavfi -i 'testsrc2=size=%ux%u:rate=%u:d=%g' -f lavfi "
                "-i 'aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=22050:d=%g' -c:v mjpeg -q:v 5 "
                "-pix_fmt yuvj420p -c:a pcm_s16le '%s'",
                kWidth, kHeight, kRate, seconds, seconds, path.c_str());
  check(std::system(cmd) == 0, "ffmpeg encode");
  std::vector<UINT8> movie = read_file(path);

  unsigned frames = 0;
  double ours = decode_fps(movie, &frames);
  double reference = ffmpeg_fps(path, frames);
  std::printf("movie: %ux%u Motion-JPEG, %u fps, %u frames, PCM 22050 Hz stereo\n", kWidth, kHeight, kRate, frames);
  std::printf("decode (index walk + JPEG codec, host time): %8.1f fps = %6.2f x the movie's rate;"
              " ffmpeg %8.1f fps; ratio %.2f\n",
              ours, ours / kRate, reference, ours / reference);
#if !defined(K5T40_BENCH_DECODE_ONLY)
  Play p = play(movie);
  double span = double(p.last_shown - p.first_shown) / 1e6;
  std::printf("play (virtual time, codec %u ns/pixel):   %u shown, %u skipped; %6.2f fps from the first to the"
              " last (movie %u fps)\n",
              sim::jpeg::kDefaultNanosPerPixel, p.shown, p.skipped, span > 0 ? (p.shown - 1) / span : 0.0, kRate);
  std::printf("play (host time):                           %8.1f fps decoded and shown = %6.2f x real time\n",
              p.shown / p.host_seconds, p.virtual_seconds / p.host_seconds);
#endif
  std::filesystem::remove_all(dir);
  return 0;
}
