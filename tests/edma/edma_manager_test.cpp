// The DMA channel manager over the register driver and the DMA model:
// requests, single and scatter-gather transfers that move real bytes,
// callbacks with the caller's data, and refusals that keep a running
// transfer intact.

#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "K5T40_edma.h"
#include "edma_registers.h"
#include "sim/edma.h"
#include "sim/sim.h"
#include "syslib.h"

namespace {

using namespace edma_registers;
// The manager's functions return plain int, so its error codes are cast once here for the
// comparisons.
constexpr int kNoDev = static_cast<int>(EDMA_ERR_NODEV);
constexpr int kInval = static_cast<int>(EDMA_ERR_INVAL);
constexpr int kBusy = static_cast<int>(EDMA_ERR_BUSY);

// The registers and descriptors hold 32-bit addresses. A buffer must lie in the low 4 GB, or the
// cast would cut its address short and the transfer would go elsewhere.
UINT32 addr(const void* p) { return static_cast<UINT32>(reinterpret_cast<UINTPTR>(p)); }

// A page-aligned source block, as scatter-gather transfers want.
struct Pages {
  // Rounding up moves the start by at most 4095 bytes, which the extra 4096 cover: 0x1001 becomes
  // 0x2000, while 0x1000 stays. An unaligned source would be refused by EDMA_SetupSG.
  explicit Pages(size_t bytes) : raw(bytes + 4096) {
    UINTPTR p = reinterpret_cast<UINTPTR>(raw.data());
    data = reinterpret_cast<UINT8*>((p + 4095) & ~UINTPTR(4095));
  }
  std::vector<UINT8> raw;
  // Points into raw and is valid only as long as it. A copied Pages would still point into the
  // original's buffer, so the tests use each one in place.
  UINT8* data;
};

// Callbacks are plain functions without a context object, so they report through globals, which
// SetUp resets before each test.
UINT32 g_done_data;
int g_done_calls;
void on_done(UINT32 data) {
  g_done_data = data;
  ++g_done_calls;
}

class EdmaManager : public testing::Test {
 protected:
  void SetUp() override {
    // The model has to be attached before EDMA_Init, so that the manager starts on its registers.
    sim::edma::attach();
    EDMA_Init();
    g_done_data = 0;
    g_done_calls = 0;
  }
  // The manager's channel state outlives a test, so every channel is given back here, even after a
  // failed ASSERT. EDMA_TriggerDone goes first, to end the in-use state that a started transfer
  // leaves behind.
  void TearDown() override {
    for (int ch = 0; ch < EDMA_CHANNELS; ++ch) {
      EDMA_TriggerDone(ch);
      EDMA_Free(ch);
    }
  }
  // Takes a channel that is already set up through one whole transfer. EDMA_TriggerDone closes it,
  // after which the channel can be set up again.
  static void run(int channel) {
    EDMA_Trigger(channel);
    while (EDMA_IsBusy(channel)) SYS_SPIN();
    EDMA_TriggerDone(channel);
  }
};

TEST_F(EdmaManager, RequestsHandOutEachChannelOnce) {
  EXPECT_EQ(EDMA_Request(1), 0);
  EXPECT_EQ(EDMA_Request(2), 0);
  EXPECT_EQ(EDMA_Request(1), kBusy);
  // The search takes the lowest free channel from 1 to 4; 1 and 2 are held, so 3 comes next.
  EXPECT_EQ(PDMA_FindandRequest(), 3);
  EXPECT_EQ(PDMA_FindandRequest(), 4);
  // Channel 0 is still free at this point, but the peripheral search never hands it out; only the
  // VDMA search below does.
  EXPECT_EQ(PDMA_FindandRequest(), kNoDev);
  EXPECT_EQ(VDMA_FindandRequest(), 0);
  EXPECT_EQ(VDMA_FindandRequest(), kNoDev);
  EXPECT_TRUE(sim::irq::cpu_enabled());
  // A granted channel gets its clock and the interrupts for abort, block done and scatter-gather,
  // 1 + 2 + 8 = 11. Wrap-around, 4, stays off until it is asked for.
  EXPECT_EQ(inp32(reg(3, IER)), 11u);
  EXPECT_EQ(inp32(reg(3, CSR)) & 1, 1u);
  // Freeing has to undo the enable bit and the interrupt sources as well as the reservation, and
  // the channel can then be requested again.
  EDMA_Free(2);
  EXPECT_EQ(inp32(reg(2, CSR)) & 1, 0u);
  EXPECT_EQ(inp32(reg(2, IER)), 0u);
  EXPECT_EQ(EDMA_Request(2), 0);
}

// The request masks CPU interrupts around its check and hands the caller
// back the state it had: on, or off (in a handler or a critical section).
TEST_F(EdmaManager, RequestRestoresTheCallersInterruptState) {
  // Channel 2 stays held through all rounds, so requesting it takes the already requested path
  // each time.
  ASSERT_EQ(EDMA_Request(2), 0);
  for (bool on : {true, false}) {
    for (int channel : {1, 2, 5}) {  // granted, already requested, no such channel
      SCOPED_TRACE(testing::Message() << "interrupts " << on << ", channel " << channel);
      sysSetLocalInterrupt(on ? ENABLE_IRQ : DISABLE_IRQ);
      EDMA_Request(channel);
      EXPECT_EQ(sim::irq::cpu_enabled(), on);
      // Interrupts go back on before the next round, and channel 1 is freed so that its request is
      // granted again in the second pass.
      sysSetLocalInterrupt(ENABLE_IRQ);
      EDMA_Free(1);
    }
  }
}

// Called from a handler (the CPU took the interrupt with interrupts off), the
// request leaves them off until the handler returns.
bool g_cpu_on_after_request = true;
void request_from_handler(UINT32) {
  EDMA_Request(3);
  g_cpu_on_after_request = sim::irq::cpu_enabled();
}

TEST_F(EdmaManager, RequestInAHandlerKeepsInterruptsOff) {
  ASSERT_EQ(EDMA_Request(1), 0);
  // The request for channel 1 has already enabled its block done interrupt, so installing the
  // handler is enough for the raised flag to reach it.
  ASSERT_EQ(EDMA_SetupHandlers(1, eEDMADRV_BLKD, request_from_handler, nullptr), 0);
  sim::edma::raise_flags(1, eEDMADRV_BLKD_FLAG);
  sim::irq::deliver();
  EXPECT_FALSE(g_cpu_on_after_request);
  // The return from the handler brings the CPU's interrupts back, not the request inside it.
  EXPECT_TRUE(sim::irq::cpu_enabled());
  EXPECT_EQ(EDMA_Request(3), kBusy);  // the handler's request was granted
}

TEST_F(EdmaManager, ScatterGatherOf10000BytesUsesThreeDescriptorsAndMovesEveryByte) {
  Pages src(10000);
  // The 16 extra bytes keep the fill value unless the transfer runs past its length.
  std::vector<UINT8> dest(10000 + 16, 0xEE);
  std::iota(src.data, src.data + 10000, UINT8(7));
  int data_word = 0;
  ASSERT_EQ(PDMA_FindandRequest(), 1);
  ASSERT_EQ(EDMA_SetupHandlers(1, eEDMADRV_SG, on_done, &data_word), 0);
  ASSERT_EQ(EDMA_SetupSG(1, addr(src.data), addr(dest.data()), 10000), 0);

  // The manager does not hand out its table, so the test finds it through the address written to
  // the channel's register.
  auto* table = reinterpret_cast<const S_EDMADRV_DESCRIPT_FORMAT*>(static_cast<UINTPTR>(inp32(reg(1, SGAR))));
  // One descriptor covers at most a page: 4096 + 4096 + 1808 = 10000.
  const UINT32 pieces[] = {4096, 4096, 1808};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].u32StrideAndByteCount, pieces[i]);
    EXPECT_EQ(table[i].u32SourceAddr, addr(src.data) + 4096 * i);
    EXPECT_EQ(table[i].u32DestAddr, addr(dest.data()) + 4096 * i);
    // Only the last descriptor carries the end mark in bit 31; without it the channel would go on
    // past the table.
    EXPECT_EQ(table[i].u32Offset, i == 2 ? 0x80000000u : 0u);
  }
  EXPECT_EQ(inp32(reg(1, CSR)) & 0x2F0, 0x200u);  // scatter-gather, incrementing

  // Seeded with a value the driver does not pass, so the 0 found afterwards must have come from
  // the callback.
  g_done_data = 0xDEAD;
  run(1);
  EXPECT_TRUE(std::equal(src.data, src.data + 10000, dest.begin()));
  EXPECT_EQ(dest[10000], 0xEE);
  EXPECT_EQ(g_done_calls, 1);
  EXPECT_EQ(g_done_data, 0u);  // what the driver hands a scatter-gather callback
  EXPECT_EQ(data_word, 0);     // the caller's data is never written over
}

TEST_F(EdmaManager, SingleTransferUsesTheDirectionsSetForTheChannel) {
  std::vector<UINT8> src = {1, 2, 3, 4, 5, 6, 7, 8}, dest(8, 0);
  ASSERT_EQ(EDMA_Request(2), 0);
  ASSERT_EQ(EDMA_SetupHandlers(2, eEDMADRV_BLKD, on_done, nullptr), 0);
  // The directions are stored for the channel and applied by the next set-up, so this call has to
  // come before EDMA_SetupSingle.
  ASSERT_EQ(EDMA_SetDirection(2, eEDMADRV_DIRECTION_INCREMENTED, eEDMADRV_DIRECTION_DECREMENTED), 0);
  // With a falling destination the start address is the last byte: 1 goes to dest[7] and 8 ends up
  // in dest[0], which reverses the block.
  ASSERT_EQ(EDMA_SetupSingle(2, addr(src.data()), addr(&dest[7]), 8), 0);
  run(2);
  EXPECT_EQ(dest, (std::vector<UINT8>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(g_done_calls, 1);
  // The handler has cleared the flag, so the interrupt line is no longer raised.
  EXPECT_FALSE(sim::irq::line(IRQ_EDMA));

  // Channel 0 ignores stored directions.
  std::vector<UINT8> copy(8, 0);
  ASSERT_EQ(EDMA_Request(0), 0);
  // The call succeeds but has no effect on the copy. A fixed destination would leave everything
  // after the first byte at 0.
  EXPECT_EQ(EDMA_SetDirection(0, eEDMADRV_DIRECTION_FIXED, eEDMADRV_DIRECTION_FIXED), 0);
  ASSERT_EQ(EDMA_SetupSingle(0, addr(src.data()), addr(copy.data()), 8), 0);
  run(0);
  EXPECT_EQ(copy, src);
}

TEST_F(EdmaManager, SettingUpAChannelInUseKeepsTheRunningTransferAndItsTable) {
  Pages src(8192);
  std::vector<UINT8> dest(8192, 0), other(16, 0);
  std::iota(src.data, src.data + 8192, UINT8(1));
  ASSERT_EQ(EDMA_Request(3), 0);
  ASSERT_EQ(EDMA_SetupSG(3, addr(src.data), addr(dest.data()), 8192), 0);
  // The table's address is kept to show later that no refused call replaced it while the channel
  // was reading from it.
  UINT32 table = inp32(reg(3, SGAR));
  // Started without waiting, so the calls below meet a transfer that is still running.
  EDMA_Trigger(3);
  ASSERT_TRUE(EDMA_IsBusy(3));

  EXPECT_EQ(EDMA_SetupSingle(3, addr(src.data), addr(other.data()), 16), kBusy);
  EXPECT_EQ(EDMA_SetupSG(3, addr(src.data), addr(other.data()), 16), kBusy);
  // This call returns no status. Its refusal shows in the unchanged table register and in the data
  // that still arrives complete; freeing now would take the descriptors away from the running
  // channel.
  EDMA_FreeSG(3);
  EXPECT_EQ(EDMA_SetAPB(3, eEDMADRV_UART1, eEDMADRV_READ_APB, eEDMADRV_WIDTH_8BITS), kBusy);
  EXPECT_EQ(EDMA_SetWrapINTType(3, 1), kBusy);
  EXPECT_EQ(EDMA_SetDirection(3, 0, 0), kBusy);
  EXPECT_EQ(inp32(reg(3, SGAR)), table);

  while (EDMA_IsBusy(3)) SYS_SPIN();
  // Marks the transfer as finished for the manager, which then accepts the set-up below.
  EDMA_TriggerDone(3);
  EXPECT_TRUE(std::equal(src.data, src.data + 8192, dest.begin()));
  EXPECT_EQ(other, std::vector<UINT8>(16, 0));

  // Once done, a new set-up replaces the table.
  ASSERT_EQ(EDMA_SetupSingle(3, addr(src.data), addr(other.data()), 16), 0);
  run(3);
  EXPECT_TRUE(std::equal(other.begin(), other.end(), src.data));
}

TEST_F(EdmaManager, ReplacedDescriptorTablesAreFreed) {
  Pages src(65536);
  std::vector<UINT8> dest(65536);
  ASSERT_EQ(EDMA_Request(4), 0);
  // 65536 bytes need 16 descriptors of 20 bytes, a table of 320 bytes. This first one exists
  // before the baseline is taken.
  ASSERT_EQ(EDMA_SetupSG(4, addr(src.data), addr(dest.data()), 65536), 0);
  sim::bus::clear_log();  // the access log grows with every register access
  size_t before = mallinfo2().uordblks;
  // Each round goes through the three ways a table is dropped: replaced by another table, replaced
  // by a single transfer, and freed by EDMA_FreeSG.
  for (int round = 0; round < 50; ++round) {
    ASSERT_EQ(EDMA_SetupSG(4, addr(src.data), addr(dest.data()), 65536), 0);   // replaces the table
    ASSERT_EQ(EDMA_SetupSingle(4, addr(src.data), addr(dest.data()), 16), 0);  // drops it
    ASSERT_EQ(EDMA_SetupSG(4, addr(src.data), addr(dest.data()), 65536), 0);
    EDMA_FreeSG(4);
    sim::bus::clear_log();
  }
  // A table a round not freed would be 50 x 2 x 320 bytes; the log keeps a block.
  EXPECT_LT(mallinfo2().uordblks, before + 4096);
}

TEST_F(EdmaManager, BadArgumentsAndChannelNumbersAreRefused) {
  UINT8 buffer[16];
  // The channel is held, so the cases that use it are refused for their arguments and not for a
  // missing request.
  ASSERT_EQ(EDMA_Request(1), 0);
  sim::bus::clear_log();
  // The source 0x1000 is page-aligned and passes that check, which leaves the length as the reason
  // for refusal; 0x1004 fails on alignment. For 0xFFFFF001, rounding up by adding 4095 gives
  // 0x100000000, which is 0 in 32 bits.
  const std::vector<std::pair<std::string, std::function<int()>>> refused = {
      {"Request -1", [] { return EDMA_Request(-1); }},
      {"Request 5", [] { return EDMA_Request(5); }},
      {"SetupSingle 5", [&] { return EDMA_SetupSingle(5, addr(buffer), addr(buffer), 4); }},
      {"SetupSingle length 0", [&] { return EDMA_SetupSingle(1, addr(buffer), addr(buffer), 0); }},
      {"SetupSingle source 0", [&] { return EDMA_SetupSingle(1, 0, addr(buffer), 4); }},
      {"SetupSG -1", [&] { return EDMA_SetupSG(-1, 0x1000, addr(buffer), 4); }},
      {"SetupSG unaligned", [&] { return EDMA_SetupSG(1, 0x1004, addr(buffer), 4); }},
      {"SetupSG length 0", [&] { return EDMA_SetupSG(1, 0x1000, addr(buffer), 0); }},
      // Past 0xFFFFF000 the descriptor count would wrap to 0.
      {"SetupSG length 0xFFFFF001", [&] { return EDMA_SetupSG(1, 0x1000, addr(buffer), 0xFFFFF001u); }},
      {"SetupSG length 0xFFFFFFFF", [&] { return EDMA_SetupSG(1, 0x1000, addr(buffer), 0xFFFFFFFFu); }},
      {"SetupCST channel 1", [] { return EDMA_SetupCST(1, eEDMADRV_RGB565, eEDMADRV_RGB888); }},
      {"SetupHandlers 7", [] { return EDMA_SetupHandlers(7, eEDMADRV_BLKD, on_done, nullptr); }},
      {"SetupHandlers source 3", [] { return EDMA_SetupHandlers(1, 3, on_done, nullptr); }},
      {"IsBusy 9", [] { return EDMA_IsBusy(9); }},
      {"SetAPB 0", [] { return EDMA_SetAPB(0, eEDMADRV_UART0, eEDMADRV_READ_APB, eEDMADRV_WIDTH_8BITS); }},
      {"SetAPB ADC write", [] { return EDMA_SetAPB(1, eEDMADRV_ADC, eEDMADRV_WRITE_APB, eEDMADRV_WIDTH_8BITS); }},
      {"SetWrapINTType 16", [] { return EDMA_SetWrapINTType(1, 16); }},
      {"SetDirection 5", [] { return EDMA_SetDirection(5, 0, 0); }},
      {"SetDirection 4", [] { return EDMA_SetDirection(1, 4, 0); }},
  };
  for (const auto& [name, call] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), kInval);
  }
  // A valid channel that nobody requested gives a different error from a number that does not
  // exist.
  EXPECT_EQ(EDMA_SetupHandlers(2, eEDMADRV_BLKD, on_done, nullptr), kNoDev);  // not requested
  // These calls return no status to compare, so the write log is what shows that they ignored the
  // number.
  for (int bad : {-1, 5, 1000}) {
    EDMA_Free(bad);
    EDMA_FreeSG(bad);
    EDMA_Enable(bad);
    EDMA_Disable(bad);
    EDMA_Trigger(bad);
    EDMA_TriggerDone(bad);
  }
  // The log was last emptied before the first refused call, so this covers everything above.
  EXPECT_TRUE(sim::bus::writes_in(kBase, 0x500).empty());
}

TEST_F(EdmaManager, WrapInterruptTypeSwapsTheEnabledSources) {
  ASSERT_EQ(EDMA_Request(4), 0);
  // A wrap type other than 0 leaves wrap-around as the only enabled source. The type itself goes
  // to bits 12 to 15, here half 4 plus empty 1 = 5.
  ASSERT_EQ(EDMA_SetWrapINTType(4, eEDMADRV_WRAPAROUND_HALF | eEDMADRV_WRAPAROUND_EMPTY), 0);
  EXPECT_EQ(inp32(reg(4, IER)), UINT32(eEDMADRV_WAR));
  EXPECT_EQ((inp32(reg(4, CSR)) >> 12) & 0xF, 5u);
  ASSERT_EQ(EDMA_SetWrapINTType(4, 0), 0);
  // Type 0 brings back the three sources a channel has after its request.
  EXPECT_EQ(inp32(reg(4, IER)), 11u);

  ASSERT_EQ(EDMA_SetAPB(4, eEDMADRV_UART1, eEDMADRV_READ_APB, eEDMADRV_WIDTH_16BITS), 0);
  EXPECT_EQ(EdmaDrv_GetCHForAPBDevice(eEDMADRV_UART1, eEDMADRV_READ_APB), 4u);
  EXPECT_EQ(EdmaDrv_GetAPBTransferWidth(eEDMADRV_CHANNEL_4), UINT32(eEDMADRV_WIDTH_16BITS));
}

// The wrap-around callback learns which point of the ring was reached: the
// flag the driver found (three-quarters before half before quarter, then
// empty), each already cleared when its call runs.
std::vector<std::pair<UINT32, UINT32>> g_wraps;  // flag passed, wrap flags still set
// Reads the flags while the callback runs, which shows what the driver had cleared by then. The
// register is channel 4's, so the callback fits only that channel.
void on_wrap(UINT32 flag) { g_wraps.emplace_back(flag, inp32(reg(4, ISR)) & 0xF00); }

TEST_F(EdmaManager, WrapCallbackReceivesTheWrapStateAndTheCallersDataStays) {
  ASSERT_EQ(EDMA_Request(4), 0);
  // 15 selects all four points of the ring, so each flag raised below leads to an interrupt.
  ASSERT_EQ(EDMA_SetWrapINTType(4, 15), 0);
  int marker = 0x5A5A;
  ASSERT_EQ(EDMA_SetupHandlers(4, eEDMADRV_WAR, on_wrap, &marker), 0);
  constexpr UINT32 kEmpty = eEDMADRV_WRA_EMPTY_FLAG, kThreeFourths = eEDMADRV_WRA_THREE_FOURTHS_FLAG,
                   kHalf = eEDMADRV_WRA_HALF_FLAG, kQuarter = eEDMADRV_WRA_QUARTER_FLAG;
  // Each case lists the flags raised together and the calls expected. In the last, half runs first
  // with quarter and empty still set, then quarter with empty left, then empty with none.
  const struct {
    UINT32 raised;
    std::vector<std::pair<UINT32, UINT32>> calls;
  } cases[] = {
      {kHalf, {{kHalf, 0}}},
      {kThreeFourths, {{kThreeFourths, 0}}},
      {kQuarter, {{kQuarter, 0}}},
      {kEmpty, {{kEmpty, 0}}},
      {kQuarter | kHalf | kEmpty, {{kHalf, kQuarter | kEmpty}, {kQuarter, kEmpty}, {kEmpty, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raised);
    g_wraps.clear();
    sim::edma::raise_flags(4, c.raised);
    sim::irq::deliver();
    EXPECT_EQ(g_wraps, c.calls);
  }
  // The manager was given the marker's address, and writing the wrap state there would have
  // changed it.
  EXPECT_EQ(marker, 0x5A5A);
}

TEST_F(EdmaManager, FreeingAWrapAroundChannelResetsItAndClearsItsWrapFlags) {
  ASSERT_EQ(EDMA_Request(2), 0);
  S_EDMADRV_CH_ADDR_SETTING src = {0x1000, eEDMADRV_DIRECTION_WRAPAROUND};
  S_EDMADRV_CH_ADDR_SETTING dest = {0x2000, eEDMADRV_DIRECTION_FIXED};
  // Set through the driver, so the channel is in wrap-around mode without any wrap type set in the
  // manager.
  EdmaDrv_SetTransferSetting(eEDMADRV_CHANNEL_2, &src, &dest, 64);
  // The request did not enable the wrap-around source, so no handler clears these flags; EDMA_Free
  // has to do it, or the channel's next user would find them.
  sim::edma::raise_flags(2, eEDMADRV_WRA_QUARTER_FLAG | eEDMADRV_WRA_HALF_FLAG);
  EDMA_Free(2);
  EXPECT_EQ(inp32(reg(2, ISR)) & 0xF00, 0u);
  // The whole register must be 0, so the directions set above are gone along with the enable bit.
  EXPECT_EQ(inp32(reg(2, CSR)), 0u);
  EXPECT_EQ(inp32(reg(2, IER)), 0u);
  EXPECT_EQ(inp32(0xB0000204) & (1u << 12), 0u);  // its clock is off
}

TEST_F(EdmaManager, ColourTransformSetUpAndClear) {
  ASSERT_EQ(EDMA_Request(0), 0);
  ASSERT_EQ(EDMA_SetupCST(0, eEDMADRV_RGB565, eEDMADRV_RGB888), 0);
  // The formats are 4 and 1 at bits 24 and 16, and the low bits hold 2, the colour transform
  // without stride.
  EXPECT_EQ(inp32(reg(0, 0x28)) & 0x0F0F0003, 0x04010002u);
  ASSERT_EQ(EDMA_ClearCST(0), 0);
  // Clearing is checked on the two enable bits alone, since the formats have no effect while the
  // transform is off.
  EXPECT_EQ(inp32(reg(0, 0x28)) & 0x3, 0u);
}

}  // namespace
