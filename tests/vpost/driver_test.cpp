// The register driver of the display controller: every setter moves only
// its field, the frame buffer, interrupts and callbacks, MPU bus cycles.

#include <malloc.h>

#include <algorithm>

#include <functional>

#include "sim_failures.h"
#include "vpost/mpu_panel.h"
#include "vpost_fixture.h"

namespace {

using namespace vpost_test;
using sim::vpost::kBase;

// One register a setter touches. Offsets are relative to the controller's base, and 'value' must
// lie within 'mask'.
struct Field {
  std::uint32_t offset;
  std::uint32_t mask;   // the bits the setter owns
  std::uint32_t value;  // what they hold afterwards
};
// A setter with its fixed arguments and the registers it changes; the window and position setters
// own fields in more than one.
struct SetterCase {
  const char* name;
  std::function<void()> call;
  std::vector<Field> fields;
};

const std::vector<SetterCase>& setter_cases() {
  // A function-local static, because the test suite asks for the number of cases while globals are
  // still being set up. A namespace-scope vector would then depend on initialization order.
  static const std::vector<SetterCase> cases = {
      {"SetLCDEnable", [] { vpostSetLCDEnable(TRUE, 5, TRUE); }, {{0x00, 0x1000F, 0x1000B}}},
      {"SetLCDEnableOff", [] { vpostSetLCDEnable(FALSE, 0xF, FALSE); }, {{0x00, 0x1000F, 0xE}}},
      {"SetLCDConfig", [] { vpostSetLCDConfig(TRUE, 5, 6); }, {{0x04, 0x11F, 0x116}}},
      {"TimingTypeSyncTv", [] { vpostsetLCM_TimingType(eDRVVPOST_SYNC_TV); }, {{0x04, 0x100, 0x100}}},
      {"TimingTypeAsync", [] { vpostsetLCM_TimingType(eDRVVPOST_ASYNC_TV); }, {{0x04, 0x100, 0}}},
      {"TypeSelect", [] { vpostSetLCM_TypeSelect(7); }, {{0x04, 0x3, 0x3}}},
      {"SerialInterface", [] { vpostSetSerialSyncLCM_Interface(6); }, {{0x04, 0xC, 0x8}}},
      {"ColorOrder",
       [] { vpostSetSerialSyncLCM_ColorOrder(eDRVVPOST_SRGB_BGR, eDRVVPOST_SRGB_RBG); },
       {{0x04, 0xF0, 0x70}}},
      {"CCIR656Mode",
       [] { vpostSetSerialSyncLCM_CCIR656ModeSelect(eDRVVPOST_CCIR656_320); },
       {{0x00, 1u << 30, 1u << 30}}},
      {"ParallelInterface",
       [] { vpostSetParalelSyncLCM_Interface(eDRVVPOST_PRGB_24BITS); },
       {{0x00, 3u << 20, 2u << 20}}},
      {"FrameDataType", [] { vpostSetFrameBuffer_DataType(9); }, {{0x00, 0xE, 0x2}}},
      {"YuvEndian", [] { vpostSetYUVEndianSelect(eDRVVPOST_YUV_BIG_ENDIAN); }, {{0x00, 1u << 16, 0}}},
      {"ImageSource", [] { vpostSetLCM_ImageSource(eDRVVPOST_FRAME_BUFFER); }, {{0x40, 0xC00, 0x400}}},
      {"TVEnableConfig",
       [] { vpostSetTVEnableConfig(2, 1, 3, TRUE, FALSE, TRUE, FALSE, TRUE); },
       {{0x40, 0xCF3D, 0x8729}}},
      {"HTiming",
       [] {
         // Each horizontal value is stored less one: 41, 30 and 5 become 0x28, 0x1D and 0x04.
         S_DRVVPOST_SYNCLCM_HTIMING h = {41, 30, 5};
         vpostSetSyncLCM_HTiming(&h);
       },
       {{0x10, 0xFFFFFF, 0x281D04}}},
      {"VTiming",
       [] {
         // The vertical values are stored as they are, unlike the horizontal ones: 10, 2 and 27
         // become 0x0A, 0x02 and 0x1B.
         S_DRVVPOST_SYNCLCM_VTIMING v = {10, 2, 27};
         vpostSetSyncLCM_VTiming(&v);
       },
       {{0x14, 0xFFFFFF, 0x0A021B}}},
      {"SyncWindow",
       [] {
         // Clocks per line are stored less one, 479 or 0x1DF, and lines as given, 0x110. Cutting
         // 0x8E0 to 11 bits leaves 0xE0 and keeps the excess out of the neighbouring bits.
         S_DRVVPOST_SYNCLCM_WINDOW w = {480, 272, 0x8E0};  // pixels masked to 11 bits
         vpostSetSyncLCM_ImageWindow(&w);
       },
       {{0x18, ~0u, 0x01DF0110}, {0x1C, 0x7FF0000, 0x0E00000}}},
      {"SyncWindowNoClocks",
       [] {
         // Zero clocks must stay zero; taking one off would wrap and fill the upper half with
         // ones.
         S_DRVVPOST_SYNCLCM_WINDOW w = {0, 272, 480};
         vpostSetSyncLCM_ImageWindow(&w);
       },
       {{0x18, ~0u, 0x110}, {0x1C, 0x7FF0000, 0x1E00000}}},
      {"Polarity",
       [] {
         // Alternating values make the order visible: the result 0x5 sets bits 0 and 2, while
         // fields placed the other way round would give 0xA.
         S_DRVVPOST_SYNCLCM_POLARITY p = {1, 0, 1, 0};
         vpostSetSyncLCM_SignalPolarity(&p);
       },
       {{0x1C, 0xF, 0x5}}},
      {"MpuWindow",
       [] {
         // Here nothing is taken off: 320 lines go to the upper half as 0x140, 240 pixels to the
         // lower as 0xF0. The line count is repeated in the second register.
         S_DRVVPOST_MPULCM_WINDOW w = {240, 320};
         vpostSetMPULCM_ImageWindow(&w);
       },
       {{0x18, ~0u, 0x014000F0}, {0x1C, 0x3FF0000, 0x1400000}}},
      {"MpuTiming",
       [] {
         // Four different bytes, so that a swapped pair would show; the first field lands in the
         // top byte.
         S_DRVVPOST_MPULCM_TIMING t = {1, 2, 3, 4};
         vpostSetMPULCM_TimingConfig(&t);
       },
       {{0x24, ~0u, 0x01020304}}},
      {"MpuBusMode", [] { vpostSetMPULCM_BusModeSelect(eDRVVPOST_MPU_24); }, {{0x20, 0xF0000, 0xB0000}}},
      {"StartTrigger", [] { vpostVAStartTrigger(); }, {{0x00, 1, 1}}},
      {"StopTrigger", [] { vpostVAStopTrigger(); }, {{0x00, 1, 0}}},
      {"StopTriggerMpu", [] { vpostVAStopTriggerMPU(); }, {{0x20, 1u << 29, 1u << 29}}},
      {"EnableInt", [] { vpostEnableInt(eDRVVPOST_HINT | eDRVVPOST_VINT); }, {{0x08, 0x170000, 0x030000}}},
      {"DisableInt", [] { vpostDisableInt(eDRVVPOST_VINT); }, {{0x08, 0x170000, 0x150000}}},
      {"OsdEnable", [] { vpostSetOSD_Enable(); }, {{0x28, 1u << 31, 1u << 31}}},
      {"OsdDisable", [] { vpostSetOSD_Disable(); }, {{0x28, 1u << 31, 0}}},
      {"OsdTransparentOn", [] { vpostSetOSD_Transparent_Enable(); }, {{0x28, 1u << 28, 1u << 28}}},
      {"OsdTransparentOff", [] { vpostSetOSD_Transparent_Disable(); }, {{0x28, 1u << 28, 0}}},
      {"OsdDataType", [] { vpostSetOSD_DataType(eDRVVPOST_OSD_ARGB888); }, {{0x28, 0xF000000, 0xC000000}}},
      // A pattern wider than the colour field must not reach the layer's enable and format.
      {"OsdTransparentColour",
       [] { EXPECT_EQ(vpostSetOSD_Transparent(eDRVVPOST_OSD_TRANSPARENT_RGB888, 0x5A123456), 0); },
       {{0x28, 0xFFFFFF, 0x123456}}},
      {"OsdSize",
       [] {
         // Both sizes are stored less one, width in the upper half: 239 is 0xEF and 319 is 0x13F.
         S_DRVVPOST_OSD_SIZE s = {240, 320};
         vpostSetOSD_Size(&s);
       },
       {{0x2C, 0x03FF03FF, 0x00EF013F}}},
      {"OsdPos",
       [] {
         // The first three values fill the upper halves of three registers, the last three the
         // lower ones, so 10 pairs with 20, 200 with 300 and 5 with 7.
         S_DRVVPOST_OSD_POS p = {10, 200, 5, 20, 300, 7};
         vpostSetOSD_Pos(&p);
       },
       {{0x30, 0x03FF03FF, 0x000A0014}, {0x34, 0x03FF03FF, 0x00C8012C}, {0x38, 0x03FF03FF, 0x00050007}}},
      {"OsdAddress", [] { vpostSetOSD_BaseAddress(0x12345600); }, {{0x5C, ~0u, 0x12345600}}},
      {"FrameBaseAddress", [] { vpostSetFrameBuffer_BaseAddress(0x00C00000); }, {{0x50, ~0u, 0x00C00000}}},
  };
  return cases;
}

// The parameter is an index into setter_cases(), which also yields the readable test name.
class Setters : public VpostTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(Setters, MoveOnlyTheirField) {
  const SetterCase& setter = setter_cases()[GetParam()];
  // Zeros reveal bits that the setter fails to set or sets outside its field, ones reveal bits it
  // fails to clear or clears outside, and the mixed pattern catches what depends on neighbours.
  // For mask 0xC and value 0x8, a preload of all ones must end as 0xFFFFFFFB.
  for (std::uint32_t preload : {0u, 0xFFFFFFFFu, 0x5A5AA5A5u}) {
    // All registers of the case are loaded before the single call, since the call may write
    // several of them.
    for (const Field& field : setter.fields) sim::bus::poke(kBase + field.offset, preload);
    setter.call();
    for (const Field& field : setter.fields)
      EXPECT_EQ(vpost_reg(field.offset), (preload & ~field.mask) | field.value)
          << setter.name << " preload " << std::hex << preload << " offset " << field.offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Vpost, Setters, testing::Range<std::size_t>(0, setter_cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           // GoogleTest needs these names to be unique and made of letters, digits
                           // or underscores, so a new case has to follow that too.
                           return std::string(setter_cases()[info.param].name);
                         });

TEST_F(VpostTest, OsdTransparentRejectsUnknownType) {
  // A preload with the layer's enable bit and a colour already set, so any write by the refused
  // call would show.
  sim::bus::poke(kBase + 0x28, 0x80ABCDEF);
  EXPECT_EQ(vpostSetOSD_Transparent(3, 0x123456), -1);
  EXPECT_EQ(vpost_reg(0x28), 0x80ABCDEFu);
}

TEST_F(VpostTest, DataBusPinsOrFunctionsIn) {
  // The three setters share one signature and differ only in the sync pins they switch; the last
  // four members are the expected pin function registers.
  struct Case {
    void (*setter)(E_DRVVPOST_DATABUS);
    E_DRVVPOST_DATABUS bus;
    std::uint32_t gpb, gpc, gpd, gpe;
  };
  const Case cases[] = {
      {vpostSetDataBusPin, eDRVVPOST_DATA_8BITS, 0xC0000001, 0x0000FFFF, 0xFC0001, 0x1},
      {vpostSetDataBusPin, eDRVVPOST_DATA_9BITS, 0xC0000001, 0x0003FFFF, 0xFC0001, 0x1},
      {vpostSetDataBusPin, eDRVVPOST_DATA_16BITS, 0xC0000001, 0xFFFFFFFF, 0xFC0001, 0x1},
      {vpostSetDataBusPin, eDRVVPOST_DATA_18BITS, 0xC0000001, 0xFFFFFFFF, 0xFC0001, 0xF},
      {vpostSetDataBusPin_noDE, eDRVVPOST_DATA_24BITS, 0xC2AA8001, 0xFFFFFFFF, 0x3C0001, 0xF},
      {vpostSetDataBusPin_onlyDE, eDRVVPOST_DATA_8BITS, 0xC0000001, 0x0000FFFF, 0xC00001, 0x1},
      {vpostSetDataBusPin, 5, 0x1, 0x1, 0x1, 0x1},  // unknown width: nothing
  };
  for (const Case& c : cases) {
    // Bit 0 is set beforehand in each register. In GPB and GPD it lies outside the switched pins
    // and must survive, and for the unknown width it is all that may remain.
    for (std::uint32_t reg : {kGPBFUN, kGPCFUN, kGPDFUN, kGPEFUN}) sim::bus::poke(reg, 1);
    // With these bits all ones, merely adding the new function would leave 11 for each pin. The
    // expected 0x2AA8000 holds 10 for all six, so the old function has to be cleared first.
    if (c.bus == eDRVVPOST_DATA_24BITS) sim::bus::poke(kGPBFUN, 0x03FFC001);  // bits 14-25 replaced
    c.setter(c.bus);
    EXPECT_EQ(sim::bus::peek(kGPBFUN), c.gpb) << int(c.bus);
    EXPECT_EQ(sim::bus::peek(kGPCFUN), c.gpc) << int(c.bus);
    EXPECT_EQ(sim::bus::peek(kGPDFUN), c.gpd) << int(c.bus);
    EXPECT_EQ(sim::bus::peek(kGPEFUN), c.gpe) << int(c.bus);
  }
}

TEST_F(VpostTest, AllocatedFrameBufferIsAlignedAndCleared) {
  LCDFORMATEX lcd = format(480, 272);
  // 480 x 272 pixels at two bytes each.
  ASSERT_EQ(lcd.nFrameBufferSize, 261120u);
  ASSERT_TRUE(vpostAllocVABuffer(&lcd, 2));
  // The raw heap block, which is what gets freed. The controller is given the first 256-byte
  // boundary inside it, so the two addresses may differ.
  auto block = reinterpret_cast<std::uintptr_t>(g_VAOrigFrameBuf);
  std::uint32_t start = vpost_reg(sim::vpost::kFSADDR);
  // 261120 bytes of frame plus 256 of slack. As the start moves by less than 256, the frame still
  // ends inside the block.
  EXPECT_GE(malloc_usable_size(g_VAOrigFrameBuf), 261376u);
  EXPECT_EQ(start % 256, 0u);
  EXPECT_GE(start, block);
  EXPECT_LT(start, block + 256);
  // The end address is exclusive: the start plus the frame size.
  EXPECT_EQ(vpost_reg(sim::vpost::kFEADDR), start + 261120u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(vpostGetFrameBuffer()), start);
  auto* bytes = reinterpret_cast<std::uint8_t*>(g_VAOrigFrameBuf);
  EXPECT_EQ(std::count(bytes, bytes + 261376, 0), 261376);

  // The outermost bytes of the block, of which at least one lies in the slack. Both must be
  // cleared, so clearing covers the whole block and not just the visible frame.
  bytes[0] = bytes[261375] = 0xAA;
  EXPECT_TRUE(vpostClearVABuffer());
  EXPECT_EQ(bytes[0] | bytes[261375], 0);

  EXPECT_TRUE(vpostFreeVABuffer());
  EXPECT_EQ(g_VAOrigFrameBuf, nullptr);
  EXPECT_EQ(vpostGetFrameBuffer(), nullptr);
  EXPECT_FALSE(vpostClearVABuffer());
}

// A second allocation while the driver holds a block: the block stays (a
// caller may still draw into it) and serves again when it is large enough;
// a larger one is refused until the block is freed.
TEST_F(VpostTest, SecondAllocationKeepsTheHeldBlock) {
  LCDFORMATEX lcd = format(480, 272);
  ASSERT_TRUE(vpostAllocVABuffer(&lcd, 2));
  UINT32* held = g_VAOrigFrameBuf;
  UINT32* frame = vpostGetFrameBuffer();
  const std::uint32_t start = vpost_reg(sim::vpost::kFSADDR);
  // A mark that tells whether the reused block was cleared again.
  frame[10] = 0x12345678;

  // 320 x 240 needs 153600 bytes, which the held block covers. The start stays and only the end
  // address moves down.
  LCDFORMATEX smaller = format(320, 240);
  ASSERT_TRUE(vpostAllocVABuffer(&smaller, 2));
  EXPECT_EQ(g_VAOrigFrameBuf, held);
  EXPECT_EQ(vpostGetFrameBuffer(), frame);
  EXPECT_EQ(frame[10], 0u);  // cleared as a new buffer is
  EXPECT_EQ(vpost_reg(sim::vpost::kFSADDR), start);
  EXPECT_EQ(vpost_reg(sim::vpost::kFEADDR), start + smaller.nFrameBufferSize);

  LCDFORMATEX larger = format(800, 480);
  // Emptied here so that the log shows only the refused call, which must not write to the
  // controller at all: the picture on display stays valid.
  sim::bus::clear_log();
  EXPECT_FALSE(vpostAllocVABuffer(&larger, 2));
  EXPECT_EQ(g_VAOrigFrameBuf, held);
  EXPECT_TRUE(sim::bus::writes_in(kBase, 0x100).empty());

  EXPECT_TRUE(vpostFreeVABuffer());
  ASSERT_TRUE(vpostAllocVABuffer(&larger, 2));
  EXPECT_EQ(vpost_reg(sim::vpost::kFEADDR), vpost_reg(sim::vpost::kFSADDR) + larger.nFrameBufferSize);
  EXPECT_TRUE(vpostFreeVABuffer());
}

TEST_F(VpostTest, FrameBufferAllocationFailures) {
  LCDFORMATEX huge = format(480, 272);
  huge.nFrameBufferSize = 0x7FFFFF00;  // more than the heap has
  EXPECT_FALSE(vpostAllocVABuffer(&huge, 2));
  // Adding 256 in 32 bits gives 0x80. A check made only after the sum would ask the heap for 128
  // bytes and succeed.
  huge.nFrameBufferSize = 0xFFFFFF80;  // the size with its alignment slack wraps
  EXPECT_FALSE(vpostAllocVABuffer(&huge, 2));
  EXPECT_EQ(vpostGetFrameBuffer(), nullptr);
}

TEST_F(VpostTest, ApplicationFrameBufferIsNeverFreed) {
  // A value the driver would not produce, to show that taking over an application's buffer sets
  // the start address and leaves the end address alone.
  sim::bus::poke(kBase + sim::vpost::kFEADDR, 0x1234);
  EXPECT_TRUE(vpostAllocVABufferFromAP(frame_.data()));
  EXPECT_EQ(vpost_reg(sim::vpost::kFSADDR), reinterpret_cast<std::uintptr_t>(frame_.data()));
  EXPECT_EQ(vpost_reg(sim::vpost::kFEADDR), 0x1234u);
  EXPECT_EQ(vpostGetFrameBuffer(), frame_.data());
  // The driver holds no block of its own here, so it refuses to clear and leaves the application's
  // memory untouched.
  EXPECT_FALSE(vpostClearVABuffer());
  EXPECT_TRUE(vpostFreeVABuffer());  // frees nothing: the heap would abort on a foreign block
  EXPECT_EQ(vpostGetFrameBuffer(), nullptr);

  // The setter takes a 32-bit address, so the buffer has to lie where the cast loses nothing. The
  // getter must hand back exactly this pointer.
  vpostSetFrameBuffer(static_cast<UINT32>(reinterpret_cast<std::uintptr_t>(frame_.data() + 64)));
  EXPECT_EQ(vpostGetFrameBuffer(), frame_.data() + 64);
}

// Callbacks record what they were called with.
std::vector<std::pair<const UINT8*, UINT32>> g_calls;
int record_call(UINT8* buffer, UINT32 source) {
  g_calls.push_back({buffer, source});
  return 0;
}
// Only needs an address different from record_call, to tell which callback was installed before.
int other_call(UINT8*, UINT32) { return 0; }

class Interrupts : public VpostTest {
 protected:
  void SetUp() override {
    VpostTest::SetUp();
    // The record is global and outlives a test, so calls from an earlier one would be counted
    // here.
    g_calls.clear();
  }
};

TEST_F(Interrupts, InstallReturnsThePreviousCallbackAndUnmasksTheSource) {
  // Preset to a real function, so that the null expected below shows the driver wrote it.
  PFN_DRVVPOST_INT_CALLBACK old = other_call;
  EXPECT_EQ(vpostInstallCallBack(eDRVVPOST_VINT, record_call, &old), 0);
  EXPECT_EQ(old, nullptr);
  EXPECT_EQ(vpostInstallCallBack(eDRVVPOST_VINT, other_call, &old), 0);
  EXPECT_EQ(old, record_call);
  // Installing a callback also hooks the driver's own handler to the interrupt line; callbacks are
  // reached only through vpostISR.
  EXPECT_EQ(sim::irq::handler(sim::vpost::kIrq), vpostISR);
  EXPECT_TRUE(sim::irq::enabled(sim::vpost::kIrq));
  EXPECT_EQ(sim::irq::level(sim::vpost::kIrq), 1u);

  old = other_call;
  // 8 is no known source. The refusal returns 1 and must leave 'old' as it was; a combination of
  // two sources is refused as well, since each call serves a single one.
  EXPECT_EQ(vpostInstallCallBack(8, record_call, &old), 1);
  EXPECT_EQ(old, other_call);
  EXPECT_EQ(vpostInstallCallBack(eDRVVPOST_HINT | eDRVVPOST_VINT, record_call, &old), 1);
  // A caller that does not want the old callback passes null.
  EXPECT_EQ(vpostInstallCallBack(eDRVVPOST_HINT, record_call, nullptr), 0);
}

TEST_F(Interrupts, HandlerRunsEnabledCallbacksAndClearsEveryStatus) {
  PFN_DRVVPOST_INT_CALLBACK old;
  for (E_DRVVPOST_INT source : {eDRVVPOST_HINT, eDRVVPOST_VINT, eDRVVPOST_TVFIELDINT, eDRVVPOST_MPUCPLINT})
    vpostInstallCallBack(source, record_call, &old);
  // Without this, setting the status bits below could run the handler before the explicit call and
  // double the records.
  sim::irq::disable(sim::vpost::kIrq);  // the test runs the handler itself
  // This replaces the set of enabled sources rather than adding to it, so the other two keep their
  // callbacks but are masked.
  vpostEnableInt(eDRVVPOST_HINT | eDRVVPOST_MPUCPLINT);
  // Raises all four status bits, 0, 1, 2 and 4. The enable bits sit 16 places higher in the same
  // register, so they are read and written back.
  sim::bus::poke(kBase + sim::vpost::kLCDCInt, vpost_reg(sim::vpost::kLCDCInt) | 0x17);
  vpostISR();
  EXPECT_EQ(g_calls, (std::vector<std::pair<const UINT8*, UINT32>>{{nullptr, 1}, {nullptr, 16}}));
  // Both enable bits, 16 and 20, survive and no status bit does, not even those of the masked
  // sources; left standing, they would be seen as pending later.
  EXPECT_EQ(vpost_reg(sim::vpost::kLCDCInt), 0x110000u);
  EXPECT_TRUE(vpostIsIntEnabled(eDRVVPOST_MPUCPLINT));
  EXPECT_FALSE(vpostIsIntEnabled(eDRVVPOST_VINT));
}

TEST_F(Interrupts, VerticalSyncOncePerFrameWhileRefreshRuns) {
  PFN_DRVVPOST_INT_CALLBACK old;
  vpostInstallCallBack(eDRVVPOST_VINT, record_call, &old);
  vpostEnableInt(eDRVVPOST_VINT);
  sim::bus::poke(kCLKDIV1, 25u << 8 | 3u << 3);  // 240 MHz / 26
  S_DRVVPOST_SYNCLCM_HTIMING h = {41, 30, 5};
  S_DRVVPOST_SYNCLCM_VTIMING v = {10, 2, 27};
  S_DRVVPOST_SYNCLCM_WINDOW w = {480, 272, 480};
  vpostSetSyncLCM_HTiming(&h);
  vpostSetSyncLCM_VTiming(&v);
  vpostSetSyncLCM_ImageWindow(&w);
  sim::clock::Micros frame = sim::vpost::frame_micros();
  // 480 + 41 + 30 + 5 clocks by 272 + 10 + 2 + 27 lines make 172916 clocks, which is 18734
  // microseconds after rounding down.
  EXPECT_EQ(frame, 556u * 311u * 1000u / 9230u);  // clocks per frame at 9230 kHz

  sim::clock::advance(frame * 2);
  EXPECT_TRUE(g_calls.empty());  // not running
  vpostVAStartTrigger();
  // The extra half frame keeps the end of the wait away from a frame boundary, so the count is 3
  // without depending on rounding.
  sim::clock::advance(frame * 3 + frame / 2);
  EXPECT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(vpost_reg(sim::vpost::kLCDCInt) & 0x17, 0u);
  vpostVAStopTrigger();
  // Stopping must end the interrupts too, even though the source remains enabled.
  sim::clock::advance(frame * 3);
  EXPECT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(sim::vpost::frames(), 3u);
}

TEST_F(VpostTest, MpuRegisterCyclesReachThePanel) {
  sim::vpost::MpuPanel panel;
  // Register 0x04 answers with two words in turn. The first is a dummy, which is why the test
  // reads once and drops the result before checking the second.
  panel.set_answer(0x04, {0x00, 0x9341});
  // The bus keeps a pointer to this local panel, so the panel has to exist for as long as cycles
  // are sent.
  sim::vpost::attach_mpu_panel(&panel);
  vpostMPULCDWriteAddr16Bit(0x2A);
  vpostMPULCDWriteData16Bit(0x1234);
  vpostMPULCDWriteAddr16Bit(0x04);
  vpostMPULCDReadData16Bit();
  EXPECT_EQ(vpostMPULCDReadData16Bit(), 0x9341);
  using C = sim::vpost::MpuPanel::Cycle;
  EXPECT_EQ(
      panel.transcript(),
      (std::vector<C>{{C::Command, 0x2A}, {C::Data, 0x1234}, {C::Command, 0x04}, {C::Read, 0x00}, {C::Read, 0x9341}}));
  // Each cycle waited for BUSY to drop; the index cycles add their settling loop.
  EXPECT_GE(sim::clock::now(), 5 * sim::vpost::kMpuCycleMicros);
  EXPECT_EQ(vpost_reg(sim::vpost::kMPUCMD) & (1u << 26 | 1u << 27), 0u);
}

TEST_F(VpostTest, MpuTransfersContinuousOrSingle) {
  // Puts the controller into MPU mode first, as the two start functions below work through the MPU
  // command register.
  sim::bus::poke(kBase + sim::vpost::kLCDCPrm, eDRVVPOST_MPU);
  vpostVAStartTrigger_MPUSingle();
  std::uint32_t cmd = vpost_reg(sim::vpost::kMPUCMD);
  // Bit 27 alone means a single transfer is under way; bit 30 would make it continuous and bit 29
  // would stop it.
  EXPECT_EQ(cmd & (1u << 27 | 1u << 29 | 1u << 30), 1u << 27);
  sim::clock::advance(sim::vpost::frame_micros());
  EXPECT_EQ(vpost_reg(sim::vpost::kMPUCMD) & (1u << 27), 0u);  // one frame, then done
  // The end of the single frame raises both vertical sync (bit 1) and MPU completion (bit 4).
  EXPECT_EQ(vpost_reg(sim::vpost::kLCDCInt) & 0x12, 0x12u);

  vpostVAStartTrigger_MPUContinue();
  EXPECT_EQ(vpost_reg(sim::vpost::kMPUCMD) & (1u << 27 | 1u << 29 | 1u << 30), 1u << 27 | 1u << 30);
  // Two frames pass, more than a single transfer would last, and bit 27 must still be set.
  sim::clock::advance(sim::vpost::frame_micros() * 2);
  EXPECT_NE(vpost_reg(sim::vpost::kMPUCMD) & (1u << 27), 0u);
  vpostVAStopTriggerMPU();
  EXPECT_NE(vpost_reg(sim::vpost::kMPUCMD) & (1u << 29), 0u);
}

TEST_F(VpostTest, LcdDelayMovesVirtualTime) {
  // Each unit of delay is ten busy rounds. The exact comparison works only because the clock
  // stands at zero when the test begins.
  LCDDelay(5000);  // 50000 rounds
  EXPECT_EQ(sim::clock::now(), 50000 * sim::clock::kNanosPerBusyRound / 1000);
}

}  // namespace
