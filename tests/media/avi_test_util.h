// Movies for the AVI tests, made by ffmpeg at test time, and what ffprobe and
// ffmpeg say of them: stream figures, packets, decoded frames and PCM. Under
// qemu-arm the tools run natively.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "MediaLib.h"

namespace avi_test {

// A player configuration of an AVI movie held in memory (the bytes must
// outlive it), every other field zero.
MV_CFG_T memory_movie(const std::vector<std::uint8_t>& bytes);

struct MovieShape {
  std::string video = "mjpeg";  // ffmpeg's encoder
  int width = 160;
  int height = 120;
  std::string rate = "10";  // frames a second, as ffmpeg takes it ("30000/1001")
  double seconds = 1.0;
  std::string audio = "pcm_s16le";  // "" for a movie without sound
  int channels = 1;
  int sample_rate = 16000;
  double audio_seconds = 0;  // 0: as long as the video
  std::string video_filter;  // applied to the test picture
  std::string options;       // more encoder options ("-g 5", "-block_size 512")
};

// Makes the movie at 'path' and returns its bytes (empty when ffmpeg failed).
std::vector<std::uint8_t> make_movie(const MovieShape& shape, const std::filesystem::path& path);

// Stream figures as ffprobe reports them.
struct Probe {
  std::string video_codec, audio_codec;
  unsigned width = 0, height = 0;
  std::uint64_t rate_num = 0, rate_den = 1;  // video frames a second
  std::uint64_t video_frames = 0;
  std::uint64_t video_tb_num = 0, video_tb_den = 1;
  unsigned sample_rate = 0, channels = 0;
  std::uint64_t audio_frames = 0;  // samples (PCM) or blocks (ADPCM)
  std::uint64_t audio_tb_num = 0, audio_tb_den = 1;
  // Durations in hundredths of a second, from frames x time base.
  std::uint32_t video_length() const;
  std::uint32_t audio_length() const;
};
Probe probe(const std::filesystem::path& path);

struct Packet {
  int stream = 0;
  std::uint32_t size = 0;
  bool key = false;
};
std::vector<Packet> packets(const std::filesystem::path& path);

// ffmpeg's decode of every video frame as RGB (chroma interpolated to full
// size), scaled (area) to width x height.
std::vector<std::vector<std::uint8_t>> rgb_frames(const std::filesystem::path& path, unsigned width, unsigned height);
// ffmpeg's decode of the audio as interleaved 16-bit samples.
std::vector<std::int16_t> pcm(const std::filesystem::path& path);

// Peak signal-to-noise ratio of two 8-bit pictures, dB (1000 when equal).
double psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Byte offset of the first chunk header with this four-character code, or
// npos.
std::size_t find_fourcc(const std::vector<std::uint8_t>& bytes, const char* fourcc, std::size_t from = 0);
std::uint32_t get32(const std::vector<std::uint8_t>& bytes, std::size_t at);
std::uint16_t get16(const std::vector<std::uint8_t>& bytes, std::size_t at);
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);
void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);

// An ffmpeg AVI turned into OpenDML 2.0: its reserved space becomes the
// "odml" list with the total frame count and one super index per stream,
// each pointing at a standard index ("ix00", "ix01") appended to the RIFF;
// the "idx1" index stays for older readers.
std::vector<std::uint8_t> to_opendml(const std::vector<std::uint8_t>& avi);
// The same movie with an "idx1" whose offsets count from the file start,
// announced by a first entry of stream "7F".
std::vector<std::uint8_t> to_absolute_index(const std::vector<std::uint8_t>& avi);

}  // namespace avi_test
