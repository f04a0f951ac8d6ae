/*
 * Simulates a display controller on the register bus: it times frames on the simulated clock,
 * raises the interrupt line, runs register cycles to an attached MPU panel and turns the frame
 * buffer into an RGB image. Writes arrive in write_register(), which starts or stops frames and
 * MPU cycles as bits change. Each scheduled frame ends in frame_done(), which sets status bits and
 * schedules the next one while the run bit stays set. Timing and picture are worked out from the
 * registers when needed, so scan_out() shows the frame buffer as it is at the call.
 */
#include "vpost/display.h"

#include "sim/bus.h"
#include "sim/irq.h"
#include "vpost/png.h"

namespace sim::vpost {
namespace {

constexpr std::uint32_t kLcdRun = 1u << 0;
constexpr std::uint32_t kIntStatus = 0x17;  // HINT, VINT, TV field, MPU complete
constexpr std::uint32_t kVint = 1u << 1, kMpuComplete = 1u << 4;
constexpr std::uint32_t kRWn = 1u << 24, kWrRs = 1u << 25, kBusy = 1u << 26, kMpuOn = 1u << 27, kCmdDisn = 1u << 29,
                        kDisSel = 1u << 30;
constexpr std::uint32_t kLcdTypeMpu = 3;

constexpr std::uint32_t kCLKDIV1 = 0xB0000210, kUPLLCON = 0xB0000224;
constexpr std::uint32_t kCrystalKhz = 12000;

struct State {
  MpuBus* panel = nullptr;
  clock::EventId frame_event = 0;
  std::uint64_t frames = 0;
};
State g_state;

std::uint32_t reg(std::uint32_t offset) { return bus::peek(kBase + offset); }
void set_reg(std::uint32_t offset, std::uint32_t value) { bus::poke(kBase + offset, value); }

void update_line() {
  // The enable bits sit 16 above their status bits: 0x00020002 has VINT both pending and enabled
  // and raises the line, while 0x00000002 does not. The line is a level, so this must run after
  // each change to either half.
  std::uint32_t value = reg(kLCDCInt);
  irq::set_line(kIrq, (value & (value >> 16) & kIntStatus) != 0);
}

void raise_status(std::uint32_t bits) {
  set_reg(kLCDCInt, reg(kLCDCInt) | bits);
  update_line();
}

std::uint32_t pixel_clock_khz() {
  static const std::uint32_t kOutDivider[4] = {1, 2, 2, 4};
  std::uint32_t div = bus::peek(kCLKDIV1);
  std::uint32_t source = kCrystalKhz;
  // Source 3 is the PLL; the other choices count as the crystal. With kUPLLCON 0x1E the PLL gives
  // 12000 * 32 / 2 / 1 = 192000 kHz, and kCLKDIV1 0x718 divides that by 1 and by 8 to 24000 kHz.
  // The integer divisions can end in 0, which frame_micros() catches.
  if (((div >> 3) & 3) == 3) {
    std::uint32_t con = bus::peek(kUPLLCON);
    source = kCrystalKhz * ((con & 0x1FF) + 2) / (((con >> 9) & 0x1F) + 2) / kOutDivider[(con >> 14) & 3];
  }
  return source / ((div & 7) + 1) / (((div >> 8) & 0xFF) + 1);
}

bool mpu_type() { return (reg(kLCDCPrm) & 3) == kLcdTypeMpu; }

// Declared ahead because frame_done() and schedule_frame() refer to each other.
void schedule_frame();

// End of a frame: vertical sync, and the end of a single MPU transfer.
void frame_done() {
  // The event has fired, so its id is dropped before anything else; run_or_stop() takes a nonzero
  // id as one it can still cancel.
  g_state.frame_event = 0;
  ++g_state.frames;
  std::uint32_t status = kVint;
  std::uint32_t cmd = reg(kMPUCMD);
  // With kDisSel set the transfer is not a single one: kMpuOn stays on and no completion is
  // reported.
  if (mpu_type() && (cmd & kMpuOn) && !(cmd & kCmdDisn) && !(cmd & kDisSel)) {
    set_reg(kMPUCMD, cmd & ~kMpuOn);
    status |= kMpuComplete;
  }
  raise_status(status);
  // The length is worked out anew for each frame, so changed timing registers take effect from the
  // next frame on.
  if (reg(kLCDCCtl) & kLcdRun) schedule_frame();
}

void schedule_frame() { g_state.frame_event = clock::schedule_in(frame_micros(), frame_done); }

void run_or_stop(std::uint32_t before, std::uint32_t after) {
  // Only a change of the run bit counts: writing it again while running does not restart the
  // frame. A frame stopped midway is neither counted nor reported by VINT.
  bool was = before & kLcdRun, now = after & kLcdRun;
  if (now && !was) schedule_frame();
  if (was && !now && g_state.frame_event != 0) {
    clock::cancel(g_state.frame_event);
    g_state.frame_event = 0;
  }
}

// One register cycle on the MPU bus; BUSY until it ends.
void mpu_cycle(std::uint32_t& stored) {
  bool rs = stored & kWrRs;
  // The panel sees the access at once, and only the end of BUSY waits for the clock. A read
  // replaces the low 16 bits of the register and gives 0 when no panel is attached.
  if (stored & kRWn) {
    std::uint16_t value = g_state.panel ? g_state.panel->read(rs) : 0;
    stored = (stored & ~0xFFFFu) | value;
  } else if (g_state.panel) {
    g_state.panel->write(rs, static_cast<std::uint16_t>(stored));
  }
  stored |= kBusy;
  clock::schedule_in(kMpuCycleMicros, [] { set_reg(kMPUCMD, reg(kMPUCMD) & ~kBusy); });
}

void write_register(std::uint32_t addr, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored) {
  std::uint32_t before = stored;
  switch (addr - kBase) {
    case kLCDCInt:
      stored =
          bus::apply_write({.write_one_to_clear = 0, .self_clearing = 0, .read_only = kIntStatus}, stored, value, mask);
      // Bytes outside the mask keep their status bits. With 0x00020012 stored, a full write of
      // 0x00020010 clears bit 1 and keeps bit 4; writing a 1 cannot set a status bit, since they
      // are read-only in the step above.
      stored &= (value | ~mask) | ~kIntStatus;  // a 0 clears a status bit
      update_line();
      return;
    case kMPUCMD:
      stored = bus::apply_write({.read_only = kBusy}, stored, value, mask);
      // A cycle needs kMpuOn to go from 0 to 1 with kCmdDisn set. The cycle leaves kMpuOn set, so
      // software has to write it as 0 before it can start another.
      if ((stored & kMpuOn) && !(before & kMpuOn) && (stored & kCmdDisn)) mpu_cycle(stored);
      return;
    case kLCDCCtl:
      stored = (stored & ~mask) | (value & mask);
      run_or_stop(before, stored);
      return;
    default:
      stored = (stored & ~mask) | (value & mask);
  }
}

std::uint8_t clamp(int value) { return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// Two pixels from one 4-byte YUV group: 'order' gives the byte positions
// of Y0, Cb, Y1, Cr.
void yuv_pair(const std::uint8_t* group, const int order[4], std::uint8_t* out) {
  // Chroma is centred on 128 and the factors are in 1/1024, so 1436 is about 1.402. Y 100, Cb 128,
  // Cr 228 gives red 100 + 140 = 240, green 100 - 71 = 29 and blue 100.
  int cb = group[order[1]] - 128, cr = group[order[3]] - 128;
  for (int i = 0; i < 2; ++i) {
    int y = group[order[i * 2]];
    out[i * 3 + 0] = clamp(y + (1436 * cr >> 10));
    out[i * 3 + 1] = clamp(y - ((352 * cb + 731 * cr) >> 10));
    out[i * 3 + 2] = clamp(y + (1815 * cb >> 10));
  }
}

// Repeating the top bits at the bottom makes full scale reach 255: 31 gives 248 + 7, where a plain
// shift would stop at 248.
std::uint8_t expand5(std::uint32_t v) { return static_cast<std::uint8_t>((v & 31) << 3 | (v & 31) >> 2); }
std::uint8_t expand6(std::uint32_t v) { return static_cast<std::uint8_t>((v & 63) << 2 | (v & 63) >> 4); }

void convert_row(unsigned format, const std::uint8_t* src, unsigned width, std::uint8_t* out) {
  // Byte positions of Y0, Cb, Y1, Cr for CbYCrY, YCbYCr, CrYCbY, YCrYCb.
  static const int kYuvOrder[4][4] = {{1, 0, 3, 2}, {0, 1, 2, 3}, {1, 2, 3, 0}, {0, 3, 2, 1}};
  for (unsigned x = 0; x < width; ++x, out += 3) {
    // Formats 4 to 7 differ only in byte order. In format 4 the bytes 80 64 80 C8 are Cb, Y0, Cr,
    // Y1 and give a grey of 100 and one of 200.
    if (format >= 4) {
      if (x % 2 == 0) yuv_pair(src + x * 2, kYuvOrder[format - 4], out);
      continue;
    }
    if (format <= 1) {
      std::uint32_t v = src[x * 2] | src[x * 2 + 1] << 8;
      bool rgb565 = format == 1;
      out[0] = expand5(v >> (rgb565 ? 11 : 10));
      out[1] = rgb565 ? expand6(v >> 5) : expand5(v >> 5);
      out[2] = expand5(v);
      continue;
    }
    const std::uint8_t* p = src + x * 4;
    // Put together byte by byte, so the result depends on neither the byte order nor the alignment
    // rules of the host. In format 2 the top byte is ignored.
    std::uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    if (format == 3) v >>= 8;  // RGB888x: the pad byte is the lowest
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
}

}  // namespace

void attach() {
  // The reset also drops the panel, so attach_mpu_panel() has to come after this call.
  g_state = State{};
  bus::claim(kBase, kSize, "vpost", {.read = nullptr, .write = write_register});
}

void attach_mpu_panel(MpuBus* panel) { g_state.panel = panel; }

std::uint64_t frames() { return g_state.frames; }

clock::Micros frame_micros() {
  std::uint32_t khz = pixel_clock_khz();
  std::uint32_t tcon3 = reg(kTCON3);
  std::uint64_t clocks;
  if (mpu_type()) {
    clocks = std::uint64_t{tcon3 >> 16} * (tcon3 & 0xFFFF);
  } else {
    std::uint32_t h = reg(kTCON1), v = reg(kTCON2);
    // With 799 and 39, 39, 47 in the horizontal fields a line takes 800 + 40 + 40 + 48 = 928
    // clocks. Lines of 480 + 13 + 29 + 3 = 525 make 487200 clocks, which at 24000 kHz last 20300
    // microseconds.
    std::uint64_t line = (tcon3 >> 16) + 1 + ((h >> 16) & 0xFF) + 1 + ((h >> 8) & 0xFF) + 1 + (h & 0xFF) + 1;
    std::uint64_t lines = (tcon3 & 0xFFFF) + ((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF);
    clocks = line * lines;
  }
  if (khz == 0 || clocks == 0) return kDefaultFrameMicros;
  clock::Micros micros = clocks * 1000 / khz;
  // At least 1, because with a length of 0 frame_done() would schedule itself again without time
  // moving on.
  return micros ? micros : 1;
}

Image scan_out() {
  Image image;
  std::uint32_t tcon3 = reg(kTCON3);
  image.width = mpu_type() ? tcon3 >> 16 : (reg(kTCON4) >> 16) & 0x7FF;
  image.height = tcon3 & 0xFFFF;
  std::uint32_t address = reg(kFSADDR);
  if (image.width == 0 || image.height == 0 || address == 0) return Image{};
  unsigned format = (reg(kLCDCCtl) >> 1) & 7;
  unsigned bytes_per_pixel = format == 2 || format == 3 ? 4 : 2;
  // The register value is used directly as a host pointer, so the frame buffer must lie in the low
  // 4 GB of the process. Rows follow each other without padding.
  const auto* frame = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
  image.rgb.resize(std::size_t{image.width} * image.height * 3);
  for (unsigned y = 0; y < image.height; ++y)
    convert_row(format, frame + std::size_t{y} * image.width * bytes_per_pixel, image.width,
                image.rgb.data() + std::size_t{y} * image.width * 3);
  return image;
}

bool save_png(const std::string& path) {
  Image image = scan_out();
  // An empty image from scan_out() has width 0; then no file is written and the result is false.
  return image.width != 0 && png::write(path, image.width, image.height, image.rgb);
}

}  // namespace sim::vpost
