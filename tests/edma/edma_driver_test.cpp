// The EDMA register driver: every setter moves only its field, getters read
// the field back, bad channels write nothing, device binding, and the
// interrupt handler's dispatch over several pending channels and flags.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EdmaDrv.h"
#include "edma_registers.h"
#include "register_fields.h"
#include "sim/edma.h"
#include "sim/sim.h"
#include "syslib.h"

namespace {

using namespace edma_registers;
// Each channel has one clock bit here, bit 10 plus its number: channel 3 is bit 13, and the Close
// case clears all five with 0x1F << 10.
constexpr UINT32 REG_AHBCLK = 0xB0000204;
// Four bits for each of channels 1 to 4 hold the bound device, reads in the low half and writes in
// the high half.
constexpr UINT32 REG_EDSSR = 0xB000002C;

constexpr E_EDMADRV_CHANNEL_INDEX C0 = eEDMADRV_CHANNEL_0, C1 = eEDMADRV_CHANNEL_1, C2 = eEDMADRV_CHANNEL_2,
                                  C3 = eEDMADRV_CHANNEL_3, C4 = eEDMADRV_CHANNEL_4;

using register_fields::Case;

// Source and destination get different directions, 1 and 2 in the register, so a setter that
// swapped the two fields would not match the expected 0x1 << 4 | 0x2 << 6. Bit 9 in that case's
// mask 0x2F0 expects scatter-gather to be off after a plain set-up.
S_EDMADRV_CH_ADDR_SETTING g_src = {0x10203040, eEDMADRV_DIRECTION_DECREMENTED};
S_EDMADRV_CH_ADDR_SETTING g_dest = {0x50607080, eEDMADRV_DIRECTION_FIXED};

// Each case holds a name, the setter call, the register bits it must leave as {address, mask,
// value}, a getter or nullptr where nothing is read back, and the value the getter must return. A
// mask has to cover every bit the setter may touch, because the check treats a change outside it
// as an error. The table is built once, on first use.
const std::vector<Case>& setter_cases() {
  static const std::vector<Case> cases = {
      {"EnableCH on",
       [] { return EdmaDrv_EnableCH(C3, eEDMADRV_ENABLE); },
       {{reg(3, CSR), 0x1, 0x1}, {REG_AHBCLK, 1u << 13, 1u << 13}},
       [] { return UINT32(EdmaDrv_IsEnabledCH(C3)); },
       1},
      {"EnableCH off",
       [] { return EdmaDrv_EnableCH(C3, eEDMADRV_DISABLE); },
       {{reg(3, CSR), 0x1, 0}, {REG_AHBCLK, 1u << 13, 0}},
       [] { return UINT32(EdmaDrv_IsEnabledCH(C3)); },
       0},
      {"Close",
       [] {
         // The wrapper supplies the 0 that the check takes as the setter's result.
         EdmaDrv_Close();
         return 0;
       },
       {{REG_AHBCLK, 0x1Fu << 10, 0}},
       nullptr,
       0},
      {"CHSoftwareReset", [] { return EdmaDrv_CHSoftwareReset(C1); }, {{reg(1, CSR), 0x2, 0x2}}, nullptr, 0},
      {"CHEnablelTransfer",
       [] { return EdmaDrv_CHEnablelTransfer(C2); },
       {{reg(2, CSR), 0x800001, 0x800001}},
       [] { return UINT32(EdmaDrv_IsCHBusy(C2)); },
       1},
      {"SetTransferSetting",
       [] { return EdmaDrv_SetTransferSetting(C1, &g_src, &g_dest, 0xABCDEF); },
       {{reg(1, CSR), 0x2F0, 0x1u << 4 | 0x2u << 6},
        {reg(1, SAR), ~0u, 0x10203040},
        {reg(1, DAR), ~0u, 0x50607080},
        {reg(1, BCR), ~0u, 0xABCDEF}},
       [] {
         // A case compares one number, so the three values read back are added up: 0x50607080,
         // direction 2 and length 0xABCDEF. Only the destination is read through the getter; the
         // source is checked in its register.
         UINT32 addr = 0, length = 0;
         E_EDMADRV_DIRECTION_SELECT dir{};
         EdmaDrv_GetTransferSetting(C1, eEDMADRV_TARGET_DESTINATION, &addr, &dir);
         EdmaDrv_GetTransferLength(C1, &length);
         return addr + dir + length;
       },
       0x50607080u + 2 + 0xABCDEF},
      {"SetAPBTransferWidth",
       [] { return EdmaDrv_SetAPBTransferWidth(C4, eEDMADRV_WIDTH_8BITS); },
       {{reg(4, CSR), 3u << 19, 1u << 19}},
       [] { return EdmaDrv_GetAPBTransferWidth(C4); },
       1},
      {"SetWrapIntType",
       [] { return EdmaDrv_SetWrapIntType(C2, 0xA); },
       {{reg(2, CSR), 0xF000, 0xA000}},
       [] { return EdmaDrv_GetWrapIntType(C2); },
       0xA},
      {"EnableInt",
       [] { return EdmaDrv_EnableInt(C1, eEDMADRV_TABORT | eEDMADRV_WAR); },
       {{reg(1, IER), 0x5, 0x5}},
       [] { return EdmaDrv_IsIntEnabled(C1, eEDMADRV_WAR); },
       1},
      {"DisableInt",
       [] { return EdmaDrv_DisableInt(C1, eEDMADRV_BLKD | eEDMADRV_WAR); },
       {{reg(1, IER), 0x6, 0}},
       [] { return EdmaDrv_IsIntEnabled(C1, eEDMADRV_BLKD); },
       0},
      {"SetColorTransformFormat",
       [] { return EdmaDrv_SetColorTransformFormat(C0, eEDMADRV_RGB565, eEDMADRV_RGB888); },
       {{reg(0, CTCSR), 0x0F0F0000, 0x04010000}},
       [] {
         // The two formats are packed into one number, source 4 in the high byte and destination 1
         // in the low byte, giving 0x401. In the register they sit at bits 24 and 16.
         E_EDMADRV_COLOR_FORMAT src{}, dest{};
         EdmaDrv_GetColorTransformFormat(C0, &src, &dest);
         return UINT32(src << 8 | dest);
       },
       0x401},
      {"SetColorTransformOperation",
       [] { return EdmaDrv_SetColorTransformOperation(C0, eEDMADRV_ENABLE, eEDMADRV_DISABLE); },
       {{reg(0, CTCSR), 0x3, 0x2}},
       [] {
         // The result is packed as the register has it, colour transform in bit 1 and stride in
         // bit 0, so on and off give 2. Swapped outputs would give 1.
         E_EDMADRV_OPERATION cst{}, stride{};
         EdmaDrv_GetColorTransformOperation(C0, &cst, &stride);
         return UINT32(cst << 1 | stride);
       },
       2},
      {"SetSourceStride",
       [] { return EdmaDrv_SetSourceStride(C0, 0x123, 0x45); },
       {{reg(0, SASOCR), ~0u, 0x01230045}},
       [] {
         // Rebuilds the register's layout, stride 0x123 in the high half and offset 0x45 in the
         // low half, so a getter that mixed up the halves would not return 0x01230045.
         UINT32 stride = 0, offset = 0;
         EdmaDrv_GetSourceStride(C0, &stride, &offset);
         return stride << 16 | offset;
       },
       0x01230045},
      {"SetDestinationStrideOffset",
       [] { return EdmaDrv_SetDestinationStrideOffset(C0, 0x321); },
       {{reg(0, DASOCR), 0xFFFF, 0x321}},
       [] { return EdmaDrv_GetDestinationStrideOffset(C0); },
       0x321},
      {"SetClamping",
       [] { return EdmaDrv_SetClamping(C0, eEDMADRV_ENABLE); },
       {{reg(0, CTCSR), 0x80, 0x80}},
       [] { return EdmaDrv_GetClamping(C0); },
       1},
      {"SetScatterGatherTblStartAddr",
       [] { return EdmaDrv_SetScatterGatherTblStartAddr(C3, 0x00C0FFEE); },
       {{reg(3, SGAR), ~0u, 0x00C0FFEE}},
       nullptr,
       0},
      {"EnableScatterGather",
       [] { return EdmaDrv_EnableScatterGather(C3); },
       {{reg(3, CSR), 0x200, 0x200}},
       nullptr,
       0},
      {"DisableScatterGather", [] { return EdmaDrv_DisableScatterGather(C3); }, {{reg(3, CSR), 0x200, 0}}, nullptr, 0},
  };
  return cases;
}

// Plain registers (no model attached): each setter, on registers preloaded
// with all zeros and all ones, changes its field and nothing else.
TEST(EdmaDriver, SettersMoveOnlyTheirFieldsAndGettersReadThemBack) { register_fields::check(setter_cases()); }

// Most cases use the nearest value outside a range: a length of 0x1000000 needs a 25th bit, wrap
// type 16 a fifth, and interrupt mask 16 lies past the four sources 1, 2, 4 and 8. Others use a
// valid channel that lacks the feature, such as APB width on channel 0 or clamping on channel 2.
TEST(EdmaDriver, BadChannelsAndArgumentsAreRefusedWithoutAWrite) {
  const INT32 kError = static_cast<INT32>(EDMADRV_ERR_ARGUMENT);
  // The channels run from 0 to 4, so 5 is the first bad one; the cast is needed to get it past the
  // enum type.
  auto bad = static_cast<E_EDMADRV_CHANNEL_INDEX>(5);
  S_EDMADRV_DESCRIPT_SETTING sg = {
      0x1000, eEDMADRV_DIRECTION_INCREMENTED, 0x2000, eEDMADRV_DIRECTION_INCREMENTED, 100, 0, 0, 0};
  // The lambdas run later, in the loop below, and those that capture by reference see the locals
  // as they are at that time. Source 3 for the callback is two source bits at once, while a
  // callback belongs to a single source.
  const std::vector<std::pair<std::string, std::function<INT32()>>> refused = {
      {"EnableCH", [&] { return EdmaDrv_EnableCH(bad, eEDMADRV_ENABLE); }},
      {"SetTransferSetting", [&] { return EdmaDrv_SetTransferSetting(bad, &g_src, &g_dest, 4); }},
      {"SetTransferSetting length", [] { return EdmaDrv_SetTransferSetting(C1, &g_src, &g_dest, 0x1000000); }},
      {"SetAPBTransferWidth channel 0", [] { return EdmaDrv_SetAPBTransferWidth(C0, eEDMADRV_WIDTH_8BITS); }},
      {"SetWrapIntType channel 0", [] { return EdmaDrv_SetWrapIntType(C0, 1); }},
      {"SetWrapIntType 16", [] { return EdmaDrv_SetWrapIntType(C1, 16); }},
      {"SetCHForAPBDevice ADC write", [] { return EdmaDrv_SetCHForAPBDevice(C1, eEDMADRV_ADC, eEDMADRV_WRITE_APB); }},
      {"EnableInt 0", [] { return EdmaDrv_EnableInt(C1, 0); }},
      {"EnableInt 16", [] { return EdmaDrv_EnableInt(C1, 16); }},
      {"SetColorTransformFormat channel 1",
       [] { return EdmaDrv_SetColorTransformFormat(C1, eEDMADRV_RGB565, eEDMADRV_RGB888); }},
      {"SetClamping channel 2", [] { return EdmaDrv_SetClamping(C2, eEDMADRV_ENABLE); }},
      {"InstallCallBack source 3", [] { return EdmaDrv_InstallCallBack(C1, 3, nullptr, nullptr); }},
      {"SetScatterGatherSetting count 0",
       [&] {
         // Zeroing the shared descriptor here stays in force for the entries after this one.
         sg.u32TransferByteCount = 0;
         return EdmaDrv_SetScatterGatherSetting(C1, 0x3000, &sg);
       }},
      {"SetScatterGatherSetting bad channel", [&] { return EdmaDrv_SetScatterGatherSetting(bad, 0x3000, &sg); }},
  };
  for (const auto& [name, call] : refused) {
    SCOPED_TRACE(name);
    // The log is emptied for each call, so a write found below belongs to the call named in the
    // trace.
    sim::bus::clear_log();
    EXPECT_EQ(call(), kError);
    EXPECT_TRUE(sim::bus::writes_in(kBase, 0x500).empty());
    // This range takes in the clock register at 0x204 and the device selection at 0x2C, so a
    // refused call may not have switched a clock or a binding first.
    EXPECT_TRUE(sim::bus::writes_in(0xB0000000, 0x300).empty());
  }
  // A getter that returns its value directly has no separate status, so a bad argument comes back
  // as EDMADRV_BAD_VALUE. IsIntEnabled below answers with the argument error instead, here for 3,
  // which is two sources at once.
  EXPECT_EQ(EdmaDrv_GetAPBTransferWidth(C0), EDMADRV_BAD_VALUE);
  EXPECT_EQ(EdmaDrv_GetCurrentSourceAddr(bad), EDMADRV_BAD_VALUE);
  EXPECT_EQ(EdmaDrv_GetSharedBufData(C1, 4), EDMADRV_BAD_VALUE);
  EXPECT_EQ(EdmaDrv_GetCHForAPBDevice(static_cast<E_EDMADRV_APB_DEVICE>(5), eEDMADRV_READ_APB), EDMADRV_BAD_VALUE);
  EXPECT_EQ(EdmaDrv_IsIntEnabled(C1, 3), EDMADRV_ERR_ARGUMENT);
}

// Reads the device bound to a channel in one direction. Channel 2 writing is at bit 16 + 4 * 1 =
// 20, channel 2 reading at bit 4. The channel must be 1 to 4: channel 0 has no field, and the
// unsigned subtraction would wrap into an invalid shift.
UINT32 field(UINT32 ch, E_EDMADRV_APB_RW rw) {
  return (sim::bus::peek(REG_EDSSR) >> ((rw == eEDMADRV_WRITE_APB ? 16 : 0) + 4 * (ch - 1))) & 7;
}

TEST(EdmaDriver, ADeviceIsBoundToOneChannelPerDirection) {
  // A field of 7 means no device, so every channel starts unbound in both directions.
  sim::bus::poke(REG_EDSSR, 0x77777777);
  ASSERT_EQ(EdmaDrv_SetCHForAPBDevice(C1, eEDMADRV_UART0, eEDMADRV_WRITE_APB), 0);
  ASSERT_EQ(EdmaDrv_SetCHForAPBDevice(C2, eEDMADRV_UART0, eEDMADRV_WRITE_APB), 0);
  // Binding the same device and direction to channel 2 gave channel 1's field back as 7; otherwise
  // two channels would answer one device's requests.
  EXPECT_EQ(field(1, eEDMADRV_WRITE_APB), 7u);
  EXPECT_EQ(field(2, eEDMADRV_WRITE_APB), UINT32(eEDMADRV_UART0));
  // UART0 was bound for writing only, so the read field of the same channel must stay free.
  EXPECT_EQ(field(2, eEDMADRV_READ_APB), 7u);
  EXPECT_EQ((sim::bus::peek(reg(2, CSR)) >> 2) & 3, 2u);  // memory to device
  EXPECT_EQ(EdmaDrv_GetCHForAPBDevice(eEDMADRV_UART0, eEDMADRV_WRITE_APB), 2u);
  // 0 means that no channel serves this direction. It cannot be confused with a binding, as
  // channel 0 takes no APB device.
  EXPECT_EQ(EdmaDrv_GetCHForAPBDevice(eEDMADRV_UART0, eEDMADRV_READ_APB), 0u);

  // SPI is full duplex: the channel takes both directions, the displaced one loses both.
  ASSERT_EQ(EdmaDrv_SetCHForAPBDevice(C3, eEDMADRV_SPIMS1, eEDMADRV_READ_APB), 0);
  // Only the write direction is asked for, yet channel 3, bound through a read, must give up both
  // fields and channel 4 must fill both.
  ASSERT_EQ(EdmaDrv_SetCHForAPBDevice(C4, eEDMADRV_SPIMS1, eEDMADRV_WRITE_APB), 0);
  EXPECT_EQ(field(3, eEDMADRV_READ_APB), 7u);
  EXPECT_EQ(field(3, eEDMADRV_WRITE_APB), 7u);
  EXPECT_EQ(field(4, eEDMADRV_READ_APB), UINT32(eEDMADRV_SPIMS1));
  EXPECT_EQ(field(4, eEDMADRV_WRITE_APB), UINT32(eEDMADRV_SPIMS1));
  // Moving the SPI device must not disturb the other device's channel.
  EXPECT_EQ(field(2, eEDMADRV_WRITE_APB), UINT32(eEDMADRV_UART0));
  // The mode bits follow the direction asked for, not the double binding: 2 for the write on
  // channel 4, 1 for the read on channel 3. Channel 3 keeps its mode after losing the device,
  // since only the selection fields are released.
  EXPECT_EQ((sim::bus::peek(reg(4, CSR)) >> 2) & 3, 2u);
  EXPECT_EQ((sim::bus::peek(reg(3, CSR)) >> 2) & 3, 1u);
}

// Callbacks that record which channel and source ran with which argument.
std::vector<std::string> g_calls;

// A callback receives nothing but one argument, so channel and source are template parameters:
// each pair becomes its own plain function. An entry reads channel:source:argument, such as
// "3:4:1024".
template <int kChannel, int kSource>
void record(UINT32 arg) {
  g_calls.push_back(std::to_string(kChannel) + ":" + std::to_string(kSource) + ":" + std::to_string(arg));
}

TEST(EdmaDriver, TheHandlerTakesOneEventAtATimeUntilEveryEnabledFlagIsCleared) {
  sim::edma::attach();
  g_calls.clear();
  EdmaDrv_InstallCallBack(C0, eEDMADRV_BLKD, record<0, 2>, nullptr);
  EdmaDrv_InstallCallBack(C2, eEDMADRV_TABORT, record<2, 1>, nullptr);
  EdmaDrv_InstallCallBack(C2, eEDMADRV_SG, record<2, 8>, nullptr);
  EdmaDrv_InstallCallBack(C3, eEDMADRV_WAR, record<3, 4>, nullptr);
  PFN_EDMADRV_CALLBACK old = nullptr;
  // Installing again hands back the callback that was there before. The same function is put in,
  // so the dispatch checked below is unchanged.
  EdmaDrv_InstallCallBack(C0, eEDMADRV_BLKD, record<0, 2>, &old);
  // The typed variable picks one instance of the template as a function pointer that can be
  // compared.
  PFN_EDMADRV_CALLBACK first = record<0, 2>;
  EXPECT_EQ(old, first);
  // No call in this test switches the interrupt line on directly; installing a callback has to do
  // that and set the trigger type.
  EXPECT_TRUE(sim::irq::enabled(IRQ_EDMA));
  EXPECT_EQ(sim::irq::type(IRQ_EDMA), unsigned(HIGH_LEVEL_SENSITIVE));

  // Interrupts stay masked until every flag is raised. Otherwise the handler would run after the
  // first one, and the order between channels would go untested.
  sysSetLocalInterrupt(DISABLE_IRQ);
  EdmaDrv_EnableInt(C0, eEDMADRV_BLKD);
  EdmaDrv_EnableInt(C1, eEDMADRV_BLKD);  // its SG flag below is not enabled
  EdmaDrv_EnableInt(C2, eEDMADRV_TABORT | eEDMADRV_SG);
  EdmaDrv_EnableInt(C3, eEDMADRV_WAR);
  EdmaDrv_EnableInt(C4, eEDMADRV_BLKD);  // no callback: cleared all the same
  sim::edma::raise_flags(0, eEDMADRV_BLKD_FLAG);
  sim::edma::raise_flags(1, eEDMADRV_SG_FLAG);
  sim::edma::raise_flags(2, eEDMADRV_TABORT_FLAG | eEDMADRV_SG_FLAG);
  sim::edma::raise_flags(3, eEDMADRV_WRA_HALF_FLAG | eEDMADRV_WRA_EMPTY_FLAG);
  sim::edma::raise_flags(4, eEDMADRV_BLKD_FLAG);
  // The top byte shows which channels have an enabled flag pending: 0, 2, 3 and 4 give 1 + 4 + 8 +
  // 16 = 0x1D, with the top bit set besides. Channel 1 is absent because its raised flag is not
  // enabled.
  EXPECT_EQ(inp32(reg(0, ISR)) >> 24, 0x80u | 0x1Du);
  // The pending interrupts are taken here, before the checks that follow.
  sysSetLocalInterrupt(ENABLE_IRQ);

  // Channels are served from the lowest up, and on channel 2 the abort comes before
  // scatter-gather. Wrap callbacks get the flag itself, half as 1024 and then empty as 256; the
  // others get 0.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"0:2:0", "2:1:0", "2:8:0", "3:4:1024", "3:4:256"}));
  EXPECT_FALSE(sim::irq::line(IRQ_EDMA));
  // One event is handled per delivery: the five calls above plus channel 4's flag, which is
  // cleared without a call.
  EXPECT_EQ(sim::irq::deliveries(IRQ_EDMA), 6u);
  EXPECT_TRUE(EdmaDrv_PollInt(C1, eEDMADRV_SG_FLAG));  // not enabled: left for its owner
  EXPECT_FALSE(EdmaDrv_PollInt(C4, eEDMADRV_BLKD_FLAG));
}

TEST(EdmaDriver, PollAndClearWrapFlags) {
  sim::edma::attach();
  sim::edma::raise_flags(1, eEDMADRV_WRA_HALF_FLAG);
  EXPECT_TRUE(EdmaDrv_PollInt(C1, eEDMADRV_WRA_HALF_FLAG));
  // Polling a mask of two flags that are both clear gives false, although another flag of the
  // channel is set.
  EXPECT_FALSE(EdmaDrv_PollInt(C1, eEDMADRV_WRA_QUARTER_FLAG | eEDMADRV_BLKD_FLAG));
  EdmaDrv_ClearInt(C1, eEDMADRV_WRA_HALF_FLAG);
  EXPECT_FALSE(EdmaDrv_PollInt(C1, eEDMADRV_WRA_HALF_FLAG));
}

// A 2-byte-per-pixel block of 3 rows of 6 bytes in a source with 2 bytes of
// gap per row, copied into a destination with 4 bytes of gap per row, in
// pieces the stride divides.
TEST(EdmaDriver, StrideTableBuiltByTheDriverMovesTheRightBytes) {
  sim::edma::attach();
  // Each source byte equals its index, so a wrong byte tells where it came from. The 0xEE fill
  // shows any write into a gap or past the last row.
  std::vector<UINT8> src(64), dest(64, 0xEE);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<UINT8>(i);
  alignas(4) S_EDMADRV_DESCRIPT_FORMAT table[4] = {};
  EdmaDrv_SetColorTransformOperation(C0, eEDMADRV_DISABLE, eEDMADRV_ENABLE);
  // The last four numbers are the total of 18 bytes, the row length of 6, and the gaps of 2 in the
  // source and 4 in the destination.
  S_EDMADRV_DESCRIPT_SETTING d = {static_cast<UINT32>(reinterpret_cast<UINTPTR>(src.data())),
                                  eEDMADRV_DIRECTION_INCREMENTED,
                                  static_cast<UINT32>(reinterpret_cast<UINTPTR>(dest.data())),
                                  eEDMADRV_DIRECTION_INCREMENTED,
                                  18,
                                  6,
                                  2,
                                  4};
  ASSERT_EQ(EdmaDrv_SetScatterGatherSetting(C0, static_cast<UINT32>(reinterpret_cast<UINTPTR>(table)), &d), 0);
  // All 18 bytes fit one descriptor, with the row length from bit 17 up and the byte count below
  // it.
  EXPECT_EQ(table[0].u32StrideAndByteCount, (6u << 17) | 18u);
  // Bit 31 marks the last descriptor; the destination gap starts at bit 16 and the source gap at
  // bit 0.
  EXPECT_EQ(table[0].u32Offset, 0x80000000u | 4u << 16 | 2u);

  EdmaDrv_EnableCH(C0, eEDMADRV_ENABLE);
  EdmaDrv_CHEnablelTransfer(C0);
  while (EdmaDrv_IsCHBusy(C0)) SYS_SPIN();
  std::vector<UINT8> want(64, 0xEE);
  // Rows start every 6 + 4 = 10 bytes in the destination and every 6 + 2 = 8 in the source, so row
  // 2 puts values 16 to 21 at positions 20 to 25.
  for (int row = 0; row < 3; ++row)
    for (int i = 0; i < 6; ++i) want[row * 10 + i] = static_cast<UINT8>(row * 8 + i);
  EXPECT_EQ(dest, want);
  EXPECT_TRUE(EdmaDrv_PollInt(C0, eEDMADRV_SG_FLAG));
}

TEST(EdmaDriver, PiecesFollowTheStrideAndAddressesTheirDirections) {
  alignas(4) S_EDMADRV_DESCRIPT_FORMAT table[8] = {};
  UINT32 base = static_cast<UINT32>(reinterpret_cast<UINTPTR>(table));
  // Both features must be set before the table is built, because the driver takes the size of the
  // output from them when it works out the destination addresses.
  EdmaDrv_SetColorTransformOperation(C0, eEDMADRV_ENABLE, eEDMADRV_ENABLE);
  EdmaDrv_SetColorTransformFormat(C0, eEDMADRV_RGB565, eEDMADRV_RGB888);
  // Rows of 0x3000 bytes: at most two rows (0x6000) per piece.
  S_EDMADRV_DESCRIPT_SETTING d = {
      0x100000, eEDMADRV_DIRECTION_INCREMENTED, 0x800000, eEDMADRV_DIRECTION_DECREMENTED, 0xF000, 0x3000, 0x10, 0x20};
  ASSERT_EQ(EdmaDrv_SetScatterGatherSetting(C0, base, &d), 0);
  // 0xF000 bytes are five rows: two full pieces of two rows and a last piece of one.
  const UINT32 pieces[] = {0x6000, 0x6000, 0x3000};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].u32StrideAndByteCount, 0x3000u << 17 | pieces[i]);
    // Each piece starts two rows and two gaps after the one before: piece 1 at 0x100000 + 0x6020 =
    // 0x106020.
    EXPECT_EQ(table[i].u32SourceAddr, 0x100000u + i * 2 * (0x3000 + 0x10));
    // The destination runs downwards, and a row of 0x3000 bytes comes out as 0x6000. Piece 1 is
    // therefore at 0x800000 - 2 * 0x6020 = 0x7F3FC0.
    EXPECT_EQ(table[i].u32DestAddr, 0x800000u - i * 2 * (0x20 + 0x6000));  // 16-bit to RGB888 doubles
    EXPECT_EQ(table[i].u32Offset >> 31, i == 2 ? 1u : 0u);
    // A descriptor is five 32-bit words, hence the step of 20 bytes; the last one links to 0.
    EXPECT_EQ(table[i].u32NextSGTblAddr, i == 2 ? 0u : base + 20 * (i + 1));
  }

  // A stride wider than a descriptor's field is refused, not looped on.
  sim::bus::clear_log();
  // The stride starts at bit 17 of a 32-bit word, which leaves 15 bits, and 0x8001 needs 16.
  // Nothing else in the request changes, so the refusal can only come from the stride.
  d.u32Stride = 0x8001;
  EXPECT_EQ(EdmaDrv_SetScatterGatherSetting(C0, base, &d), static_cast<INT32>(EDMADRV_ERR_ARGUMENT));
  EXPECT_TRUE(sim::bus::writes_in(kBase, 0x500).empty());
}

TEST(EdmaDriver, ATransferFromAddressZeroAbortsWithTheAbortFlag) {
  sim::edma::attach();
  g_calls.clear();
  UINT8 dest[4] = {};
  S_EDMADRV_CH_ADDR_SETTING src = {0, eEDMADRV_DIRECTION_INCREMENTED};
  S_EDMADRV_CH_ADDR_SETTING to = {static_cast<UINT32>(reinterpret_cast<UINTPTR>(dest)), eEDMADRV_DIRECTION_INCREMENTED};
  // The driver accepts address 0 as a source; the abort comes from the DMA model once the transfer
  // runs.
  ASSERT_EQ(EdmaDrv_SetTransferSetting(C1, &src, &to, 4), 0);
  EdmaDrv_InstallCallBack(C1, eEDMADRV_TABORT, record<1, 1>, nullptr);
  // Block done is enabled too, but the recording callback belongs to the abort alone, so its
  // single entry below shows which event came.
  EdmaDrv_EnableInt(C1, eEDMADRV_TABORT | eEDMADRV_BLKD);
  EdmaDrv_EnableCH(C1, eEDMADRV_ENABLE);
  EdmaDrv_CHEnablelTransfer(C1);
  while (EdmaDrv_IsCHBusy(C1)) SYS_SPIN();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"1:1:0"}));
  // The aborted attempt counts as one transfer, so it was started once and not tried again.
  EXPECT_EQ(sim::edma::transfers(1), 1u);
}

}  // namespace
