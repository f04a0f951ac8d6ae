/*
 * Makes AVI movies with ffmpeg, asks ffprobe and ffmpeg what they hold, and rewrites the index of
 * a movie held in memory. make_movie leaves the file on disk and returns its bytes; the stream
 * figures, packet list, decoded frames and samples each come from running a tool on that path
 * again, so the file has to stay there. The two index rewriters take the bytes instead, read the
 * "idx1" entries through a shared helper and return a changed copy. Nothing is remembered between
 * calls.
 */
#include "avi_test_util.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "tool_output.h"

namespace avi_test {
namespace {

// Single quotes keep spaces and backslashes literal in the shell command; the path itself must
// contain no single quote.
std::string quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Reads a tool's standard output as bytes.
std::vector<std::uint8_t> output_bytes(const std::string& command) {
  std::string text = tool_output(command);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// "a/b" or "a" as a fraction.
void fraction(const std::string& text, std::uint64_t& num, std::uint64_t& den) {
  // "30000/1001" gives 30000 and 1001, "25" gives 25 and 1. Text that doesn't start with a number
  // makes stoull throw.
  std::size_t slash = text.find('/');
  num = std::stoull(text.substr(0, slash));
  den = slash == std::string::npos ? 1 : std::stoull(text.substr(slash + 1));
}

// The audio source: a tone per channel, never silent for long, so samples
// out of place stand out.
std::string audio_source(const MovieShape& s) {
  // The sines peak at 0.6 together, and at 0.5 on the second channel, so neither reaches full
  // scale. In aevalsrc "|" starts the next channel's expression; a channel count other than 2
  // leaves the source mono.
  std::string expr = "0.5*sin(440*2*PI*t)+0.1*sin(3001*2*PI*t)";
  if (s.channels == 2) expr += "|0.4*sin(660*2*PI*t)+0.1*sin(2003*2*PI*t)";
  double seconds = s.audio_seconds > 0 ? s.audio_seconds : s.seconds;
  std::ostringstream src;
  src << "-f lavfi -i '" << "aevalsrc=" << expr << ":s=" << s.sample_rate << ":d=" << seconds << "'";
  return src.str();
}

}  // namespace

// Stores the vector's address, not a copy, so resizing or reassigning the vector afterwards
// invalidates the configuration too.
MV_CFG_T memory_movie(const std::vector<std::uint8_t>& bytes) {
  MV_CFG_T cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.eInMediaType = MFL_MEDIA_AVI;
  cfg.eInStrmType = MFL_STRM_MEMORY;
  cfg.uInMediaMemAddr = reinterpret_cast<UINTPTR>(bytes.data());
  cfg.uInMediaMemSize = static_cast<UINT32>(bytes.size());
  return cfg;
}

std::uint32_t Probe::video_length() const {
  // Multiplies before dividing to keep the fraction until the end: 30 frames of 1001/30000 s give
  // 3003000 / 30000 = 100, the rest cut off. A zero denominator gives 0.
  return video_tb_den ? static_cast<std::uint32_t>(video_frames * video_tb_num * 100 / video_tb_den) : 0;
}

std::uint32_t Probe::audio_length() const {
  return audio_tb_den ? static_cast<std::uint32_t>(audio_frames * audio_tb_num * 100 / audio_tb_den) : 0;
}

std::vector<std::uint8_t> make_movie(const MovieShape& s, const std::filesystem::path& path) {
  std::ostringstream cmd;
  // A moving test picture, a little smoothed: decoders may place and
  // interpolate chroma a little differently, which sharp colour edges would
  // magnify.
  cmd << "ffmpeg -v error -y -f lavfi -i 'testsrc2=size=" << s.width << "x" << s.height << ":rate=" << s.rate
      << ":d=" << s.seconds << "'";
  // The second input has to stand before the filter and codec options, which ffmpeg applies to the
  // output file that follows them.
  if (!s.audio.empty()) cmd << " " << audio_source(s);
  cmd << " -vf \"gblur=sigma=1" << (s.video_filter.empty() ? "" : "," + s.video_filter) << "\"";
  cmd << " -c:v " << s.video << " -q:v 5";
  if (s.video == "mjpeg") cmd << " -pix_fmt yuvj420p";
  if (!s.audio.empty()) cmd << " -c:a " << s.audio;
  // The caller's options come after the defaults and before the output path, so they too apply to
  // the output. Standard error is folded into the captured text for the failure message below.
  cmd << " " << s.options << " " << quote(path) << " 2>&1";
  bool ok = false;
  std::string out = tool_output(cmd.str(), &ok);
  if (!ok) {
    std::fprintf(stderr, "ffmpeg failed: %s\n%s\n", cmd.str().c_str(), out.c_str());
    return {};
  }
  return read_file(path);
}

Probe probe(const std::filesystem::path& path) {
  std::string text = tool_output("ffprobe -v error -show_streams -of flat " + quote(path));
  std::map<std::string, std::map<std::string, std::string>> streams;  // by codec type
  std::istringstream in(text);
  std::string line;
  // Fields are gathered by stream number first, because a stream's codec_type is just one of its
  // lines and the others can't be filed by type until it is known.
  std::map<std::string, std::map<std::string, std::string>> by_index;
  while (std::getline(in, line)) {
    // streams.stream.<n>.<key>="value"
    if (line.rfind("streams.stream.", 0) != 0) continue;
    // 15 is the length of "streams.stream.". In "streams.stream.0.width=160" the dot is at 16 and
    // the equals sign at 22, giving index "0", key "width" and value "160".
    std::size_t dot = line.find('.', 15), eq = line.find('=');
    if (dot == std::string::npos || eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    by_index[line.substr(15, dot - 15)][line.substr(dot + 1, eq - dot - 1)] = value;
  }
  // When two streams have the same type, the one whose index sorts later replaces the other.
  for (auto& [index, fields] : by_index) streams[fields["codec_type"]] = fields;
  Probe p;
  auto& v = streams["video"];
  auto& a = streams["audio"];
  p.video_codec = v["codec_name"];
  p.audio_codec = a["codec_name"];
  if (!v.empty()) {
    p.width = std::stoul(v["width"]);
    p.height = std::stoul(v["height"]);
    fraction(v["r_frame_rate"], p.rate_num, p.rate_den);
    fraction(v["time_base"], p.video_tb_num, p.video_tb_den);
    p.video_frames = std::stoull(v["nb_frames"]);
  }
  if (!a.empty()) {
    p.sample_rate = std::stoul(a["sample_rate"]);
    p.channels = std::stoul(a["channels"]);
    fraction(a["time_base"], p.audio_tb_num, p.audio_tb_den);
    p.audio_frames = std::stoull(a["nb_frames"]);
  }
  return p;
}

std::vector<Packet> packets(const std::filesystem::path& path) {
  // With p=0 the section name is left out, so a row reads like "0,5312,K__": stream, size, flags.
  std::string text = tool_output("ffprobe -v error -show_entries packet=stream_index,size,flags -of csv=p=0 " +
                                 quote(path));
  std::vector<Packet> list;
  for (const std::string& line : lines_of(text)) {
    std::istringstream fields(line);
    std::string stream, size, flags;
    if (!std::getline(fields, stream, ',') || !std::getline(fields, size, ',') || !std::getline(fields, flags, ','))
      continue;
    // A key packet has 'K' as the first character of its flags.
    list.push_back(Packet{std::stoi(stream), static_cast<std::uint32_t>(std::stoul(size)), flags.find('K') == 0});
  }
  return list;
}

std::vector<std::vector<std::uint8_t>> rgb_frames(const std::filesystem::path& path, unsigned width,
                                                  unsigned height) {
  // Chroma interpolated to every pixel, as JPEG decoders do; area
  // averaging where the picture shrinks.
  std::string flags = "bicubic+full_chroma_int+accurate_rnd";
  // Only the width decides: a picture scaled in height alone keeps the bicubic flags.
  if (probe(path).width != width) flags = "area+full_chroma_int+accurate_rnd";
  std::vector<std::uint8_t> all =
      output_bytes("ffmpeg -v error -i " + quote(path) + " -vf scale=" + std::to_string(width) + ":" +
                   std::to_string(height) + ":flags=" + flags + " -f rawvideo -pix_fmt rgb24 -");
  // Three bytes a pixel, so 160x120 takes 57600. Starting from size_t keeps the product out of
  // unsigned int.
  std::size_t frame = std::size_t{width} * height * 3;
  std::vector<std::vector<std::uint8_t>> frames;
  // A zero frame size would never advance, hence the check; an incomplete frame at the end is
  // dropped.
  for (std::size_t at = 0; frame != 0 && at + frame <= all.size(); at += frame)
    frames.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + frame));
  return frames;
}

std::vector<std::int16_t> pcm(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes = output_bytes("ffmpeg -v error -i " + quote(path) + " -vn -f s16le -");
  // Halving drops an odd last byte. The copy below takes the little-endian samples as they are, so
  // the host must be little-endian as well.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

double psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes) {
  double sum = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  // Equal pictures would divide by zero below; an empty comparison ends here too.
  if (sum == 0) return 1000;
  // The mean squared error is sum / bytes. If every byte differs by 1 it is 1, and the result is
  // 10 * log10(65025), about 48.1 dB.
  return 10 * std::log10(255.0 * 255.0 * double(bytes) / sum);
}

// A file that can't be opened gives an empty vector, just as an empty file does.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Compares at every byte position without walking the chunks, so equal bytes inside a payload
// match as well. 'from' must be a real offset, not npos from an earlier search, since at + 4 would
// wrap around.
std::size_t find_fourcc(const std::vector<std::uint8_t>& bytes, const char* fourcc, std::size_t from) {
  for (std::size_t at = from; at + 4 <= bytes.size(); ++at)
    if (std::memcmp(bytes.data() + at, fourcc, 4) == 0) return at;
  return std::string::npos;
}

// Little-endian: 78 56 34 12 reads as 0x12345678. The top byte is widened first so that its shift
// can't reach an int's sign bit. The caller makes sure that four bytes exist at 'at'.
std::uint32_t get32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

std::uint16_t get16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Overwrites four existing bytes and never grows the vector; append32 is the one that grows it.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

namespace {

// One 16-byte "idx1" record, with the offset as stored: counted from the "movi" list type to the
// chunk's header.
struct IndexEntry {
  std::string id;
  std::uint32_t flags, offset, size;
};

// The "idx1" entries and the file offset of the "movi" list type.
std::vector<IndexEntry> idx1_entries(const std::vector<std::uint8_t>& avi, std::size_t& idx1, std::size_t& movi) {
  movi = find_fourcc(avi, "movi");
  idx1 = find_fourcc(avi, "idx1", movi);
  std::vector<IndexEntry> entries;
  // Entries start after the chunk's code and size. A size of 32 yields two entries, and a tail
  // shorter than 16 bytes is ignored.
  for (std::size_t at = idx1 + 8; at + 16 <= idx1 + 8 + get32(avi, idx1 + 4); at += 16)
    entries.push_back(IndexEntry{std::string(avi.begin() + static_cast<long>(at), avi.begin() + static_cast<long>(at + 4)),
                                 get32(avi, at + 4), get32(avi, at + 8), get32(avi, at + 12)});
  return entries;
}

void append32(std::vector<std::uint8_t>& v, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void append_fourcc(std::vector<std::uint8_t>& v, const std::string& fourcc) { v.insert(v.end(), fourcc.begin(), fourcc.end()); }

}  // namespace

// Needs a movie with video as stream 0 and audio as stream 1, a "JUNK" chunk in each "strl" and
// the reserved "odml" space. Those are patched in place and new data goes only at the end, so the
// existing file offsets stay right.
std::vector<std::uint8_t> to_opendml(const std::vector<std::uint8_t>& avi) {
  std::vector<std::uint8_t> out = avi;
  std::size_t idx1 = 0, movi = 0;
  std::vector<IndexEntry> entries = idx1_entries(avi, idx1, movi);
  // One standard index per stream, appended to the RIFF.
  const char* ids[2] = {"00dc", "01wb"};
  std::size_t super[2] = {0, 0};
  std::size_t strl = 0;
  for (int stream = 0; stream < 2; ++stream) {
    // Searching from one byte past the last match moves on to the next stream's list.
    strl = find_fourcc(out, "strl", strl + 1);
    super[stream] = find_fourcc(out, "JUNK", strl);  // ffmpeg's room for a super index
  }
  std::uint32_t video_frames = 0;
  for (int stream = 0; stream < 2; ++stream) {
    std::vector<std::uint8_t> ix;
    std::uint32_t count = 0;
    for (const IndexEntry& e : entries) count += e.id == ids[stream];
    append_fourcc(ix, "ix0" + std::to_string(stream));
    // 24 bytes of fixed fields follow the size, then 8 per entry: 10 frames give 104.
    append32(ix, 24 + 8 * count);
    ix.push_back(2), ix.push_back(0), ix.push_back(0), ix.push_back(1);  // two longs an entry, index of chunks
    append32(ix, count);
    append_fourcc(ix, ids[stream]);
    append32(ix, 0), append32(ix, 0), append32(ix, 0);  // base offset 0 (64 bits), reserved
    for (const IndexEntry& e : entries) {
      if (e.id != ids[stream]) continue;
      // Standard index entries point at the data, 8 bytes past the chunk header. With "movi" at
      // 4000 and an offset of 4, the header is at 4004 and the data at 4012.
      append32(ix, static_cast<std::uint32_t>(movi + e.offset + 8));
      // The two formats mark key frames in opposite ways: "idx1" sets 0x10 on a key frame, a
      // standard index sets the top bit on the others. A non-key chunk of 0x1400 bytes becomes
      // 0x80001400.
      append32(ix, e.size | ((e.flags & 0x10) ? 0 : 0x80000000u));
    }
    if (stream == 0) video_frames = count;
    // The super index: one entry, pointing at the standard index.
    std::size_t at = super[stream];
    // Only the code changes; the chunk keeps its size, so what follows it stays in place.
    std::memcpy(out.data() + at, "indx", 4);
    std::size_t body = at + 8;
    out[body] = 4, out[body + 1] = 0, out[body + 2] = 0, out[body + 3] = 0;  // four longs an entry, index of indexes
    put32(out, body + 4, 1);
    std::memcpy(out.data() + body + 8, ids[stream], 4);
    // The current end of the file is where this index lands, so it must be read before the insert
    // below.
    put32(out, body + 24, static_cast<std::uint32_t>(out.size()));  // offset, 64 bits
    put32(out, body + 28, 0);
    put32(out, body + 32, static_cast<std::uint32_t>(ix.size()));
    put32(out, body + 36, count);
    out.insert(out.end(), ix.begin(), ix.end());
  }
  // ffmpeg's room for the OpenDML header: LIST odml with dmlh.
  std::size_t odml = find_fourcc(out, "odml");
  // The code and size of the reserved chunk stand in the 8 bytes before "odml"; the frame count
  // follows "odml", "dmlh" and its size, 12 bytes on.
  std::memcpy(out.data() + odml - 8, "LIST", 4);
  put32(out, odml + 12, video_frames);  // dmlh: total frames
  // The RIFF size leaves out its own 8-byte header and can only be set once both indexes are
  // appended.
  put32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

std::vector<std::uint8_t> to_absolute_index(const std::vector<std::uint8_t>& avi) {
  std::vector<std::uint8_t> out = avi;
  std::size_t idx1 = 0, movi = 0;
  std::vector<IndexEntry> entries = idx1_entries(avi, idx1, movi);
  // Cuts off the old index and whatever follows it; the entries were copied out above.
  out.resize(idx1);
  std::vector<std::uint8_t> index;
  append_fourcc(index, "7Fxx");
  append32(index, 0), append32(index, 0), append32(index, 0);
  for (const IndexEntry& e : entries) {
    append_fourcc(index, e.id);
    // Absolute offsets point at the chunk header, without the 8 that to_opendml adds: "movi" at
    // 4000 and offset 4 give 4004.
    append32(index, e.flags), append32(index, static_cast<std::uint32_t>(e.offset + movi)), append32(index, e.size);
  }
  append_fourcc(out, "idx1");
  // The marker entry adds 16 bytes: 20 chunks make 336.
  append32(out, static_cast<std::uint32_t>(index.size()));
  out.insert(out.end(), index.begin(), index.end());
  put32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

}  // namespace avi_test
