// aviPlayFile end to end on the simulated chip: a movie on a FAT volume
// plays on a 480x272 panel; every frame the DMA copies to the frame buffer
// is ffmpeg's decode of a frame of the movie, in order, each once, placed
// and clipped as asked; the speaker holds the movie's sound; a slow codec
// makes the player drop late frames and count them; refusals close the
// codec and the files.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "AviFront.h"
#include "avi_play_util.h"
#include "avi_shared.h"
#include "avi_test_util.h"
#include "fat_test_util.h"
#include "jpeg_codec.h"
#include "sim/edma.h"
#include "sim/jpeg.h"
#include "sim/sim.h"
#include "sim/spu.h"
#include "temp_dir.h"
#include "tool_output.h"
#include "vpost.h"
#include "vpost/display.h"
#include "vpost_panel.h"

namespace {

using avi_test::MovieShape;

constexpr UINT32 kUPLLCON = 0xB0000224, kUpll240MHz = 38;
constexpr UINT32 kVdmaDar = 0xB0008008, kVdmaSasocr = 0xB000802C, kVdmaDasocr = 0xB0008030;
constexpr UINT32 kLcdcInt = 0xB1002008;
constexpr unsigned kPanelWidth = 480, kPanelHeight = 272;

// What the application's callback saw last.
AVI_INFO_T g_info;
std::function<void(AVI_INFO_T*)> g_on_info;
void on_info(AVI_INFO_T* info) {
  g_info = *info;
  if (g_on_info) g_on_info(info);
}

// Where a picture lands: its visible rectangle on the panel.
struct Place {
  unsigned x, y, width, height;  // on the panel
};

class AviFront : public zt::VolumeTest {
 public:
  void SetUp() override {
    VolumeTest::SetUp();
    sim::spu::attach();
    sim::edma::attach();
    sim::vpost::attach();
    sim::bus::poke(kUPLLCON, kUpll240MHz);
    g_info = AVI_INFO_T{};
    g_on_info = nullptr;
    _gAudioLeftVolume = _gAudioRightVolume = -1;
  }
  void TearDown() override {
    g_on_info = nullptr;
    VolumeTest::TearDown();
  }

  void panel(UINT32 type = eDRVVPOST_FRAME_RGB565) {
    UINT32 bytes = type == eDRVVPOST_FRAME_RGBx888 ? 4 : 2;
    frame_.assign(kPanelWidth * kPanelHeight * bytes / 4, 0);
    LCDFORMATEX lcd{type, kPanelWidth, kPanelHeight, kPanelWidth * kPanelHeight * bytes, 0};
    ASSERT_EQ(vpostLCMInit_FW043TFT_480x272(&lcd, frame_.data()), 0);
  }

  // Makes the movie and puts it on the volume as C:\movie.avi.
  void movie(const MovieShape& shape) {
    shape_ = shape;
    path_ = dir_ / "movie.avi";
    std::vector<std::uint8_t> bytes = avi_test::make_movie(shape, path_);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(zt::write_all("C:\\movie.avi", std::string(bytes.begin(), bytes.end())), 0);
  }

  // Watches every copy into the frame buffer: which of the expected frames
  // it shows and how well.
  void watch(const std::vector<std::vector<std::uint8_t>>& frames, unsigned width, Place place) {
    shown_.clear();
    sim::edma::set_transfer_listener([this, &frames, width, place](unsigned channel) {
      if (channel != 0) return;
      sim::vpost::Image image = sim::vpost::scan_out();
      std::vector<std::uint8_t> seen, want;
      // Only frames after the last one shown can be right.
      int best = -1;
      double best_psnr = 0;
      for (std::size_t k = shown_.empty() ? 0 : shown_.back().frame + 1; k < frames.size(); ++k) {
        seen.clear(), want.clear();
        for (unsigned row = 0; row < place.height; ++row) {
          const std::uint8_t* s = &image.rgb[((place.y + row) * image.width + place.x) * 3];
          const std::uint8_t* w = &frames[k][row * width * 3];
          seen.insert(seen.end(), s, s + place.width * 3);
          want.insert(want.end(), w, w + place.width * 3);
        }
        double p = avi_test::psnr(seen.data(), want.data(), seen.size());
        if (p > best_psnr) best = (int)k, best_psnr = p;
      }
      shown_.push_back({best, best_psnr});
    });
  }

  INT play(const char* name = "C:\\movie.avi", int x = 0, int y = 0, JV_MODE_E mode = DIRECT_RGB565) {
    avi_test::audio_clock((unsigned)shape_.sample_rate);
    INT ret = aviPlayFile(zt::Wide(name), x, y, mode, on_info);
    sim::edma::set_transfer_listener(nullptr);
    return ret;
  }

  // Files the volume can still open: all twelve when nothing leaked.
  struct Shown {
    int frame;
    double psnr;
  };

  int free_file_slots() {
    std::vector<INT> handles;
    for (int i = 0; i < 12; ++i) {
      INT h = open("C:\\movie.avi", FS_OPEN_READ);
      if (h < 0) break;
      handles.push_back(h);
    }
    for (INT h : handles) fsCloseFile(h);
    return (int)handles.size();
  }

  std::vector<Shown> shown_;
  std::vector<UINT32> frame_;
  MovieShape shape_;
  TempDir dir_;
  std::filesystem::path path_;
};

// Every copy shows the next frame that was not dropped, well.
void expect_frames_in_order(const std::vector<AviFront::Shown>& shown, unsigned total, unsigned skipped,
                            double min_psnr = 35) {
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front().frame, skipped == 0 ? 0 : shown.front().frame);
  int last = -1;
  for (const AviFront::Shown& s : shown) {
    EXPECT_GE(s.psnr, min_psnr) << "frame " << s.frame;
    EXPECT_GT(s.frame, last) << "each frame once, in order";
    last = s.frame;
  }
  if (skipped == 0) {
    EXPECT_EQ(shown.back().frame, (int)total - 1) << "the last frame is shown too";
  }
  EXPECT_EQ(shown.size() + skipped, total) << "every frame shown or counted as skipped";
}

struct PlayCase {
  const char* name;
  MovieShape shape;
  int x, y;
  UINT32 panel_type;
  JV_MODE_E mode;
  unsigned out_width, out_height;  // the decoded picture
  Place place;
  double min_psnr = 35;  // of every frame shown against ffmpeg's
};

void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

std::vector<PlayCase> play_cases() {
  std::vector<PlayCase> cases;
  MovieShape s;
  s.seconds = 0.8;
  // An odd width: the margins differ by a pixel, the picture starts on a whole
  // one. ffmpeg decodes an odd-width 4:2:0 frame some 30 dB apart from
  // libjpeg-turbo and stb_image; a picture a pixel off is 22 dB from it.
  s.width = 162, s.video_filter = "crop=161:120:0:0:exact=1";
  cases.push_back(
      {"centred_pcm_mono", s, 0, 0, eDRVVPOST_FRAME_RGB565, DIRECT_RGB565, 161, 120, {159, 76, 161, 120}, 27});
  s = MovieShape{};
  s.width = 320, s.height = 240, s.rate = "25", s.seconds = 0.5, s.channels = 2, s.sample_rate = 22050;
  cases.push_back({"placed_and_clipped_pcm_stereo", s, 100, 50, eDRVVPOST_FRAME_RGB565, DIRECT_RGB565, 320, 240,
                   {100, 50, 320, 222}});
  s = MovieShape{};
  s.width = 640, s.height = 480, s.rate = "5", s.seconds = 0.6, s.audio = "adpcm_ima_wav", s.sample_rate = 8000;
  cases.push_back({"half_size_adpcm_mono", s, 0, 0, eDRVVPOST_FRAME_RGB565, DIRECT_RGB565, 320, 240,
                   {80, 16, 320, 240}});
  s = MovieShape{};
  s.width = 176, s.height = 144, s.rate = "30000/1001", s.seconds = 0.4, s.audio = "adpcm_ima_wav", s.channels = 2,
  s.sample_rate = 11025;
  cases.push_back({"rgb888_adpcm_stereo", s, 0, 0, eDRVVPOST_FRAME_RGBx888, DIRECT_RGB888, 176, 144,
                   {152, 64, 176, 144}});
  return cases;
}

class AviFrontPlays : public AviFront, public testing::WithParamInterface<PlayCase> {};

TEST_P(AviFrontPlays, EveryFrameReachesTheLcdAndTheSoundTheSpeaker) {
  const PlayCase& c = GetParam();
  panel(c.panel_type);
  movie(c.shape);
  std::vector<std::vector<std::uint8_t>> frames = avi_test::rgb_frames(path_, c.out_width, c.out_height);
  std::vector<std::int16_t> pcm = avi_test::pcm(path_);
  watch(frames, c.out_width, c.place);
  ASSERT_EQ(play("C:\\movie.avi", c.x, c.y, c.mode), 0);
  EXPECT_EQ(g_info.uVidTotalFrames, frames.size());
  expect_frames_in_order(shown_, (unsigned)frames.size(), g_info.uVidFramesSkipped, c.min_psnr);
  EXPECT_EQ(g_info.uVidFramesSkipped, 0u);

  // The copy: from the frame buffer's corner of the picture, rows of the
  // visible part, the rest of each line skipped.
  UINT32 bytes = c.panel_type == eDRVVPOST_FRAME_RGBx888 ? 4 : 2;
  EXPECT_EQ(sim::bus::peek(kVdmaDar) - (UINT32)(UINTPTR)frame_.data(),
            (c.place.y * kPanelWidth + c.place.x) * bytes);
  EXPECT_EQ(sim::bus::peek(kVdmaDasocr), (kPanelWidth - c.place.width) * bytes);
  EXPECT_EQ(sim::bus::peek(kVdmaSasocr) >> 16, c.place.width * bytes);

  avi_test::SpeakerMatch m = avi_test::match_speaker(sim::spu::speaker(), pcm);
  EXPECT_EQ(m.wrong, 0u) << "first wrong sample " << m.first_wrong;
  EXPECT_GE(m.aligned, pcm.size() * 7 / 10);

  EXPECT_FALSE(sim::jpeg::is_open());
  EXPECT_EQ(sim::bus::peek(kLcdcInt) >> 16, 0u) << "the display's interrupts are off again";
  EXPECT_FALSE(sim::irq::enabled(IRQ_VPOST));
}

INSTANTIATE_TEST_SUITE_P(Movies, AviFrontPlays, testing::ValuesIn(play_cases()),
                         [](const testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

TEST_F(AviFront, ASlowCodecMakesLateFramesSkippedAndCounted) {
  panel();
  MovieShape s;
  s.rate = "25", s.seconds = 1;
  movie(s);
  std::vector<std::vector<std::uint8_t>> frames = avi_test::rgb_frames(path_, 160, 120);
  watch(frames, 160, {160, 76, 160, 120});
  sim::jpeg::set_nanos_per_pixel(7300);  // 140 ms a frame: three and a half frames
  sim::console::take();
  ASSERT_EQ(play(), 0);
  EXPECT_GT(g_info.uVidFramesSkipped, 0u);
  expect_frames_in_order(shown_, (unsigned)frames.size(), g_info.uVidFramesSkipped);
  EXPECT_EQ(avi_test::skip_lines(sim::console::take()).size(), g_info.uVidFramesSkipped);
}

TEST_F(AviFront, AFrameThatFailsToDecodeIsNeverShown) {
  panel();
  MovieShape s;
  s.seconds = 0.8;
  movie(s);
  std::vector<std::vector<std::uint8_t>> frames = avi_test::rgb_frames(path_, 160, 120);
  watch(frames, 160, {160, 76, 160, 120});
  // The first frame fails, and later the fifth.
  sim::jpeg::fail_next(1);
  g_on_info = [](AVI_INFO_T* info) {
    static bool failed = false;
    if (info->uVidFramesPlayed == 4 && !failed) sim::jpeg::fail_next(1), failed = true;
  };
  sim::console::take();
  ASSERT_EQ(play(), 0);
  EXPECT_NE(sim::console::take().find("JPEG Decode error!!\n"), std::string::npos);
  ASSERT_FALSE(shown_.empty());
  EXPECT_EQ(shown_.front().frame, 1) << "the first frame that decoded";
  int last = -1;
  for (const Shown& shown : shown_) {
    EXPECT_GE(shown.psnr, 35.0) << "never the stale picture of a failed decode";
    EXPECT_GT(shown.frame, last);
    last = shown.frame;
  }
  EXPECT_EQ(shown_.size(), frames.size() - 2);
}

TEST_F(AviFront, ThePlayedFrameScansOutToAPng) {
  panel();
  MovieShape s;
  s.seconds = 0.5;
  movie(s);
  std::vector<std::vector<std::uint8_t>> frames = avi_test::rgb_frames(path_, 160, 120);
  ASSERT_EQ(play(), 0);
  std::string png = std::string(SCANOUT_DIR) + "/avi_last_frame.png";
  ASSERT_TRUE(sim::vpost::save_png(png));
  // ffmpeg reads the PNG back: the picture in its middle is the last frame.
  std::string raw = tool_output("ffmpeg -v error -i '" + png + "' -vf crop=160:120:160:76 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(raw.size(), frames.back().size());
  EXPECT_GE(avi_test::psnr((const std::uint8_t*)raw.data(), frames.back().data(), raw.size()), 35.0);
}

TEST_F(AviFront, TooLargeAPictureEndsThePlay) {
  panel();
  MovieShape s;
  s.width = 1280, s.height = 1040, s.rate = "5", s.seconds = 0.4;  // half size still exceeds the overlay
  movie(s);
  sim::console::take();
  EXPECT_EQ(play(), -1);
  EXPECT_NE(sim::console::take().find("!!! JPEG image too large!!\n"), std::string::npos);
  EXPECT_EQ(sim::jpeg::decoded(), 0u) << "refused before anything was written";
  EXPECT_FALSE(sim::jpeg::is_open());
  EXPECT_EQ(free_file_slots(), 12);
}

TEST_F(AviFront, RefusedFilesCloseTheCodecAndEveryFile) {
  panel();
  MovieShape s;
  s.seconds = 0.3;
  movie(s);
  ASSERT_EQ(zt::write_all("C:\\junk.avi", std::string(5000, 'J')), 0);
  struct Case {
    const char* file;
    INT result;
  };
  for (const Case& c : {Case{"C:\\missing.avi", 0}, Case{"C:\\junk.avi", MFL_ERR_NOT_AVI}}) {
    INT ret = play(c.file);
    if (c.result != 0) {
      EXPECT_EQ(ret, c.result) << c.file;
    }
    EXPECT_LT(ret, 0) << c.file;
    EXPECT_FALSE(sim::jpeg::is_open()) << c.file;
    EXPECT_EQ(free_file_slots(), 12) << c.file;
  }
  EXPECT_EQ(sim::jpeg::opens(), 2u);
}

// A file left in the media library's temporary folder, as a recording cut
// short leaves one; and whether the folder is still there.
void leave_temp_file() {
  fsMakeDirectory(zt::Wide("C:\\mflx"), nullptr);
  ASSERT_EQ(zt::write_all("C:\\mflx\\left0", "left"), 0);
}
bool temp_folder_exists() {
  FILE_FIND_T find{};
  if (fsFindFirst(zt::Wide("C:\\mflx"), nullptr, &find) < 0) return false;
  fsFindClose(&find);
  return true;
}

// The information of a movie, and its end like any other: the file closed
// and the temporary folder gone, whether the preview succeeds or not.
TEST_F(AviFront, FileInfoAgreesWithFfprobe) {
  struct Case {
    MovieShape shape;
    AU_TYPE_E codec;
  };
  MovieShape adpcm;
  adpcm.rate = "30000/1001", adpcm.audio = "adpcm_ima_wav", adpcm.channels = 2, adpcm.sample_rate = 11025;
  for (const Case& c : {Case{MovieShape{}, AU_CODEC_PCM}, Case{adpcm, AU_CODEC_IMA_ADPCM}}) {
    movie(c.shape);
    avi_test::Probe p = avi_test::probe(path_);
    leave_temp_file();
    AVI_INFO_T info;
    memset(&info, 0xA5, sizeof info);
    ASSERT_EQ(aviGetFileInfo(zt::Wide("C:\\movie.avi"), &info), 0);
    EXPECT_EQ(info.eAuCodec, c.codec);
    EXPECT_EQ(info.usImageWidth, p.width);
    EXPECT_EQ(info.usImageHeight, p.height);
    EXPECT_EQ(info.uVidTotalFrames, p.video_frames);
    EXPECT_EQ(info.uVideoFrameRate, p.rate_num / p.rate_den);
    EXPECT_EQ((unsigned)info.nAuPlaySRate, p.sample_rate);
    EXPECT_EQ((unsigned)info.nAuPlayChnNum, p.channels);
    EXPECT_EQ(info.uMovieLength, std::max(p.video_length(), p.audio_length()));
    EXPECT_EQ(info.uPlayCurTimePos, 0u);
    EXPECT_EQ(free_file_slots(), 12) << "the file is closed again";
    EXPECT_FALSE(temp_folder_exists());
  }
  ASSERT_EQ(zt::write_all("C:\\junk.avi", std::string(5000, 'J')), 0);
  for (const char* file : {"C:\\missing.avi", "C:\\junk.avi"}) {
    leave_temp_file();
    AVI_INFO_T info;
    memset(&info, 0xA5, sizeof info);
    EXPECT_LT(aviGetFileInfo(zt::Wide(file), &info), 0) << file;
    EXPECT_EQ(info.uVidTotalFrames, 0u) << file << ": the record is zeroed";
    EXPECT_EQ(free_file_slots(), 12) << file;
    EXPECT_FALSE(temp_folder_exists()) << file << ": a failed preview ends the movie too";
  }
}

TEST_F(AviFront, ControlsFromTheCallback) {
  panel();
  MovieShape s;
  s.seconds = 1;
  movie(s);
  g_on_info = [](AVI_INFO_T* info) {
    if (info->uVidFramesPlayed >= 3) aviStopPlayFile();
  };
  ASSERT_EQ(play(), 0);
  EXPECT_LT(g_info.uVidFramesPlayed, 6u) << "stopped early";
  aviPlayControl(PLAY_CTRL_PAUSE);  // no movie plays: nothing happens
  // An output mode that is not listed decodes RGB555.
  play("C:\\missing.avi", 0, 0, 7);
  EXPECT_EQ(_JpegOutputMode, JPEG_OUT_RGB555);
}

TEST_F(AviFront, VolumesOfBothSidesAndOfTheNextPlay) {
  avi_test::audio_clock(16000);
  constexpr UINT32 kDacVol = 0xB1000008;
  aviSetPlayVolume(40);
  EXPECT_EQ(sim::bus::peek(kDacVol) & 0x3F3F, 40u | 40u << 8);
  aviSetPlayVolume(101);  // ignored
  EXPECT_EQ(sim::bus::peek(kDacVol) & 0x3F3F, 40u | 40u << 8);
  aviSetRightChannelVolume(0);  // the left side alone
  for (unsigned ch : {0u, 1u}) {
    UINT32 par = sim::spu::channel_register(ch, sim::spu::CH_PAR_1);
    EXPECT_EQ((par >> 8) & 0x1F, 0u) << "right pan of channel " << ch;
    EXPECT_EQ((par >> 16) & 0x1F, 0x1Fu) << "left pan of channel " << ch;
  }
  EXPECT_EQ(sim::spu::channel_register(0, sim::spu::CH_PAR_1) >> 24 & 0x7F, 47u);
  EXPECT_EQ(sim::bus::peek(kDacVol) & 0x3F3F, 0u | 40u << 8);
  aviSetLeftChannelVolume(30);
  EXPECT_EQ(sim::bus::peek(kDacVol) & 0x3F3F, 0u | 30u << 8);
  EXPECT_EQ(_gAudioRightVolume, 0);
  EXPECT_EQ(_gAudioLeftVolume, 30);
  aviSetPlayVolume(15);
}

}  // namespace
