// The I2C master driver against the controller model and a register-file
// slave: register fields, the divider, writes and reads with repeated start,
// a missing acknowledge, a stuck transfer, arbitration loss and the callback.

#include <gtest/gtest.h>

#include <vector>

#include "I2cHostDrv.h"
#include "register_fields.h"
#include "sim/i2c.h"
#include "sim/sim.h"
#include "syslib.h"

namespace {

// Runs the I2cHostDrv calls on a simulated controller and checks the registers they write, the
// bytes the slave holds and the errors they return. The first tests look at single settings; those
// on the I2cBus fixture make transfers. A transfer is a sequence of WriteByte and ReadByte calls
// whose flags add the start, the acknowledge and the stop, so the order of calls is part of each
// test.
constexpr UINT32 CSR = 0xB8004000, DIVIDER = 0xB8004004, TxR = 0xB8004014;
constexpr UINT32 REG_APBCLK = 0xB0000208, REG_APBIPRST = 0xB0000018;
constexpr UINT32 kStatus = 0xF00;  // read-only status bits the model computes

// The driver returns signed results, so the unsigned error codes are cast before the comparison.
INT32 err(UINT32 code) { return static_cast<INT32>(code); }

void use_apb_48mhz() {
  sim::board::ClockTree tree;
  tree.apb_hz = 48000000;
  sim::board::set_clock_tree(tree);
}

TEST(I2c, SettersMoveOnlyTheirFields) {
  using register_fields::Case;
  // A row names the call, then lists register, mask and expected bits, and may end with a getter
  // and its value. The burst field holds the count less one: 3 gives 2 in bits 4 and 5, which is
  // 0x20.
  const std::vector<Case> cases = {
      {"SetBurstCnt 3", [] { return I2cHostDrv_SetBurstCnt(3); }, {{CSR, 0x30, 0x20}}},
      {"EnableInt",
       [] { return I2cHostDrv_EnableInt(); },
       {{CSR, 0x2, 0x2}},
       [] { return UINT32(I2cHostDrv_IsIntEnabled()); },
       1},
      {"DisableInt",
       [] { return I2cHostDrv_DisableInt(); },
       {{CSR, 0x2, 0}},
       [] { return UINT32(I2cHostDrv_IsIntEnabled()); },
       0},
      {"ClearInt",
       [] { return I2cHostDrv_ClearInt(); },
       {{CSR, 0x4, 0}},
       [] { return UINT32(I2cHostDrv_PollInt()); },
       0},
      {"InitSDASCK", [] { return I2cHostDrv_InitSDASCK(); }, {{CSR, 0x37, 0x3}}},
      {"SetTxData", [] { return I2cHostDrv_SetTxData(0xA5); }, {{TxR, 0xFFFFFFFF, 0xA5}}},
      {"Open at 100 kHz",
       [] {
         // Must come before Open, which derives the divider from the APB clock: 48,000,000 / (5 x
         // 100,000) - 1 = 95.
         use_apb_48mhz();
         return I2cHostDrv_Open(100000);
       },
       {{CSR, 0x31, 0x31}, {DIVIDER, 0xFFFFFFFF, 95}, {REG_APBCLK, 0x2, 0x2}, {REG_APBIPRST, 0x100, 0}}},
      {"Close", [] { return I2cHostDrv_Close(); }, {{REG_APBCLK, 0x2, 0}, {REG_APBIPRST, 0x100, 0}}},
  };
  // With the model: the interrupt flag is write-one-to-clear, so a setter
  // that wrote it back would clear a pending interrupt.
  register_fields::check(cases, sim::i2c::attach, kStatus);
}

TEST(I2c, RefusedSettingsChangeNothing) {
  sim::i2c::attach();
  // Presets the burst field to 0x20, which differs from what the refused counts would leave there:
  // 5 would give 0 within the mask and 0 would give 0x30.
  sim::bus::poke(CSR, 0x21);
  EXPECT_EQ(I2cHostDrv_SetBurstCnt(5), err(I2C_ERR_ARGUMENT));
  EXPECT_EQ(I2cHostDrv_SetBurstCnt(0), err(I2C_ERR_ARGUMENT));
  EXPECT_EQ(inp32(CSR) & 0x30, 0x20u);
  sim::bus::clear_log();
  EXPECT_EQ(I2cHostDrv_Open(0), err(I2C_ERR_ARGUMENT));
  // A refused Open must return before it touches the clock gate or the reset, not only before the
  // controller's own registers.
  EXPECT_TRUE(sim::bus::writes_in(0xB0000000, 0x300).empty());
  EXPECT_TRUE(sim::bus::writes_in(CSR, 0x18).empty());
}

TEST(I2c, DividerIsAtLeastOne) {
  use_apb_48mhz();
  ASSERT_EQ(I2cHostDrv_Open(4000000), 0);  // 48 MHz / 20 MHz = 2
  EXPECT_EQ(inp32(DIVIDER), 1u);
  // Five times 48 MHz is above the APB clock, so the division gives 0 and taking one away would
  // wrap; the driver holds the divider at 1.
  ASSERT_EQ(I2cHostDrv_Open(48000000), 0);
  EXPECT_EQ(inp32(DIVIDER), 1u);
}

// Gives each test an opened driver and one slave at seven-bit address 0x50, which goes on the bus
// as 0xA0 for writing and 0xA1 for reading.
class I2cBus : public testing::Test {
 protected:
  void SetUp() override {
    sim::i2c::attach();
    ASSERT_EQ(I2cHostDrv_Open(100000), 0);
    eeprom = &sim::i2c::add_slave(0x50);
  }
  sim::i2c::Slave* eeprom = nullptr;
};

TEST_F(I2cBus, WritesRegistersAndReadsThemBackWithARepeatedStart) {
  EXPECT_EQ(I2cHostDrv_WriteByte(TRUE, 0xA0, TRUE, FALSE), 0);
  EXPECT_TRUE(I2cHostDrv_IsBusBusy());
  // The first byte after the address selects the register; the slave then moves on by itself, so
  // 0x55 lands in 0x10 and 0x66 in 0x11.
  EXPECT_EQ(I2cHostDrv_WriteByte(FALSE, 0x10, TRUE, FALSE), 0);
  EXPECT_EQ(I2cHostDrv_WriteByte(FALSE, 0x55, TRUE, FALSE), 0);
  EXPECT_EQ(I2cHostDrv_WriteByte(FALSE, 0x66, TRUE, TRUE), 0);
  EXPECT_FALSE(I2cHostDrv_IsBusBusy());
  EXPECT_EQ(eeprom->registers[0x10], 0x55);
  EXPECT_EQ(eeprom->registers[0x11], 0x66);

  UINT8 first = 0, second = 0;
  EXPECT_EQ(I2cHostDrv_WriteByte(TRUE, 0xA0, TRUE, FALSE), 0);
  EXPECT_EQ(I2cHostDrv_WriteByte(FALSE, 0x10, TRUE, FALSE), 0);
  // A second start without a stop turns the transfer round to reading while the slave keeps the
  // register number just sent.
  EXPECT_EQ(I2cHostDrv_WriteByte(TRUE, 0xA1, TRUE, FALSE), 0);
  EXPECT_EQ(I2cHostDrv_ReadByte(FALSE, &first, TRUE, FALSE), 0);
  EXPECT_EQ(I2cHostDrv_ReadByte(FALSE, &second, FALSE, TRUE), 0);
  EXPECT_EQ(first, 0x55);
  EXPECT_EQ(second, 0x66);
  EXPECT_FALSE(I2cHostDrv_IsBusBusy());
  // The commands the driver wrote: WRITE with START, plain, with STOP; READ
  // acknowledged, then READ without acknowledge and with STOP.
  std::vector<UINT32> cmds;
  for (const auto& a : sim::bus::writes_in(0xB8004008, 4)) cmds.push_back(a.value);
  // One command per byte, as sums of bits: 16 start, 8 stop, 4 read, 2 write, 1 no acknowledge. So
  // 18 is 16 + 2, 10 is 8 + 2 and 13 is 8 + 4 + 1.
  EXPECT_EQ(cmds, (std::vector<UINT32>{18, 2, 2, 10, 18, 2, 18, 4, 13}));
}

TEST_F(I2cBus, AnAbsentDeviceOrARefusedByteIsNotAcknowledged) {
  // 0xA2 addresses 0x51, where no slave was added.
  EXPECT_EQ(I2cHostDrv_WriteByte(TRUE, 0xA2, TRUE, TRUE), err(I2C_ERR_NACK));
  EXPECT_EQ(I2cHostDrv_WriteByte(TRUE, 0xA2, FALSE, TRUE), 0);  // not checked
  // The slave still acknowledges its address, so the error can only come from the data byte.
  eeprom->nack_data = true;
  EXPECT_EQ(I2cHostDrv_WriteByte(TRUE, 0xA0, TRUE, FALSE), 0);
  EXPECT_EQ(I2cHostDrv_WriteByte(FALSE, 0x01, TRUE, TRUE), err(I2C_ERR_NACK));
}

TEST_F(I2cBus, AStuckTransferEndsAfter500Polls) {
  sim::i2c::hang(true);
  EXPECT_EQ(I2cHostDrv_WriteByte(TRUE, 0xA0, TRUE, FALSE), err(I2C_ERR_BUSY));
  // Giving up does not end the transfer: the controller still reports busy after the error.
  EXPECT_TRUE(I2cHostDrv_IsBusy());
}

TEST_F(I2cBus, ArbitrationLostDuringAByteIsReportedAndRecovered) {
  sim::i2c::lose_arbitration();
  EXPECT_EQ(I2cHostDrv_WriteByte(TRUE, 0xA0, TRUE, FALSE), err(I2C_ERR_ARBITLOST));
  // The loss stays latched and fails this call too, until IsArbitLost reads it. That read also
  // clears it, hence 1 and then 0, and the next write goes through.
  EXPECT_EQ(I2cHostDrv_WriteByte(TRUE, 0xA0, TRUE, FALSE), err(I2C_ERR_ARBITLOST));
  EXPECT_EQ(I2cHostDrv_IsArbitLost(), 1);
  EXPECT_EQ(I2cHostDrv_IsArbitLost(), 0);
  EXPECT_FALSE(I2cHostDrv_IsBusBusy());
  EXPECT_EQ(I2cHostDrv_WriteByte(TRUE, 0xA0, TRUE, TRUE), 0);
}

int g_callbacks;
// Adds the arguments to the count, so a call with arguments other than zero would spoil the
// expected total of 2.
void on_interrupt(UINT32 a, UINT32 b) { g_callbacks += 1 + static_cast<int>(a + b); }

TEST_F(I2cBus, TheCallbackRunsOncePerByteAndTheFlagIsCleared) {
  g_callbacks = 0;
  // Starts as a non-null value so that the null check proves InstallCallBack stored the previous
  // handler.
  PFN_I2C_CALLBACK old = on_interrupt;
  ASSERT_EQ(I2cHostDrv_InstallCallBack(on_interrupt, &old), 0);
  EXPECT_EQ(old, nullptr);
  EXPECT_EQ(sim::irq::level(IRQ_I2C), unsigned(IRQ_LEVEL_1));
  EXPECT_TRUE(sim::irq::enabled(IRQ_I2C));
  // Installing set the level and enabled the interrupt line; the I2C controller's own enable bit
  // is a separate step.
  I2cHostDrv_EnableInt();
  EXPECT_EQ(I2cHostDrv_WriteByte(TRUE, 0xA0, TRUE, FALSE), 0);
  EXPECT_EQ(I2cHostDrv_WriteByte(FALSE, 0x00, TRUE, TRUE), 0);
  EXPECT_EQ(g_callbacks, 2);
  EXPECT_FALSE(I2cHostDrv_PollInt());
  EXPECT_FALSE(sim::irq::line(IRQ_I2C));
  ASSERT_EQ(I2cHostDrv_InstallCallBack(nullptr, &old), 0);
  EXPECT_EQ(old, on_interrupt);
}

}  // namespace
