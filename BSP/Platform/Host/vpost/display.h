// Display controller (VPOST) of the simulated chip, on the register bus at
// 0xB1002000.
//
// Registers read back what was written, except:
//   LCDCInt (+0x08)  status bits 0, 1, 2, 4 are set by the controller and
//                    cleared by writing 0 (a 1 leaves them); enable bits
//                    16-20 are plain. Interrupt 8 is high while an enabled
//                    status bit is set.
//   LCDCCtl (+0x00)  while LCDRUN (bit 0) is set the controller scans frames:
//                    one vertical sync (VINT status) per frame on the
//                    virtual clock, the frame time following from the pixel
//                    clock (clock registers at 0xB0000210 and 0xB0000224)
//                    and the timing registers.
//   MPUCMD (+0x20)   setting MPU_ON with CMD_DISn set runs one register
//                    cycle on the attached MPU panel (WR_RS: register
//                    select, RWn: read, whose result lands in bits 0-15);
//                    BUSY (bit 26, read only) stays set for the cycle.
//                    With CMD_DISn clear, MPU_ON starts frame transfers:
//                    continuous with DIS_SEL, else one frame, which ends
//                    with the MPU-complete status.
//
// The scan-out reads the frame buffer through the address in FSADDR (the
// sim build has 32-bit addresses) in the format FBDS names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/clock.h"

namespace sim::vpost {

constexpr std::uint32_t kBase = 0xB1002000;
constexpr std::uint32_t kSize = 0x64;
constexpr unsigned kIrq = 8;
constexpr std::uint32_t kLCDCCtl = 0x00, kLCDCPrm = 0x04, kLCDCInt = 0x08, kFEADDR = 0x0C, kTCON1 = 0x10, kTCON2 = 0x14,
                        kTCON3 = 0x18, kTCON4 = 0x1C, kMPUCMD = 0x20, kMPUTS = 0x24, kOSD_CTL = 0x28, kOSD_SIZE = 0x2C,
                        kOSD_SP = 0x30, kOSD_BEP = 0x34, kOSD_BO = 0x38, kTVCtl = 0x40, kFSADDR = 0x50,
                        kOSD_ADDR = 0x5C;
constexpr clock::Micros kMpuCycleMicros = 1;
constexpr clock::Micros kDefaultFrameMicros = 16667;  // when no pixel clock is set

// An LCD on the controller's MPU bus: register select low is a command
// (index), high is data.
class MpuBus {
 public:
  virtual ~MpuBus() = default;
  virtual void write(bool rs, std::uint16_t value) = 0;
  virtual std::uint16_t read(bool rs) = 0;
};

// Claims the registers at their power-on state (all 0). Call after each
// sim::reset().
void attach();
// The panel on the MPU bus (null: none; cycles go nowhere and read 0).
void attach_mpu_panel(MpuBus* panel);

// Frames scanned since attach, and the time one takes now.
std::uint64_t frames();
clock::Micros frame_micros();

// The frame buffer as the panel shows it: width x height RGB pixels.
struct Image {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};
Image scan_out();
// scan_out() as a PNG file; false when there is no picture or the file
// cannot be written.
bool save_png(const std::string& path);

}  // namespace sim::vpost
