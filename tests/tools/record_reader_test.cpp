// The record reader on memory laid out by hand at 32 bits: what lies
// wholly inside one pool block is read and nothing else, fields come from
// their offsets in the image's layout, and list walks end at a bad link, a
// list that does not come back to its head, or a head never made a list.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "tools/records/record_reader.h"

namespace {

using tools::records::DisplayDeviceRecord;
using tools::records::DriverContextRecord;
using tools::records::ModuleMemory;
using tools::records::Record;

// One pool block of 32-bit memory at a physical address.
struct Block32 {
  static constexpr uint64_t kBase = 0x01000000;
  explicit Block32(size_t size) : bytes(size, 0xAF) {}
  void Put32(uint64_t address, uint32_t value) {
    std::memcpy(bytes.data() + (address - kBase), &value, 4);
  }
  ModuleMemory Memory() const {
    return ModuleMemory(4, 224, {{kBase, bytes.data(), bytes.size()}});
  }
  std::vector<uint8_t> bytes;
};

TEST(RecordReader, ReadsOnlyWhatLiesWhollyInsideOnePoolBlock) {
  const std::vector<uint8_t> a = {0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x99};
  const std::vector<uint8_t> b(16, 0);
  // Two blocks side by side are still two blocks: nothing says the next
  // allocation follows the last one.
  const ModuleMemory memory(4, 224, {{0x1000, a.data(), 16}, {0x1010, b.data(), 16}});
  struct Case {
    uint64_t address, size;
    bool readable;
  } cases[] = {
      {0x1000, 16, true},  {0x1008, 8, true},   {0x100F, 1, true},  {0x1010, 16, true},
      {0x1008, 16, false}, {0x0FFF, 2, false},  {0x101F, 2, false}, {0x1020, 1, false},
      {0x1000, 17, false}, {std::numeric_limits<uint64_t>::max() - 1, 4, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(memory.Bytes(c.address, c.size) != nullptr, c.readable)
        << std::hex << c.address << " + " << c.size;
  }
  EXPECT_EQ(memory.Unsigned(0x1000, 4), 0x04030201u);  // little-endian
  EXPECT_EQ(memory.Unsigned(0x100F, 1), 0x99u);
  EXPECT_EQ(memory.Unsigned(0x100F, 2), std::nullopt);
  // A record that runs past its block is not read at all.
  EXPECT_TRUE(Record<tools::records::ListEntryRecord>::At(memory, 0x1008).has_value());
  EXPECT_FALSE(Record<tools::records::ListEntryRecord>::At(memory, 0x100C).has_value());
}

TEST(RecordReader, ReadsADisplayDeviceAtItsImageOffsets) {
  Block32 pool(256);
  const uint64_t d = Block32::kBase + 8;
  // The display device record at 32 bits: signature, list link, class,
  // type, port, connector, EDID pointer, size and valid flag, twelve timing
  // words, the connected byte, the configuration pointer and size.
  pool.Put32(d + 0, 0x56454444);
  pool.Put32(d + 12, 4);
  pool.Put32(d + 16, 3);
  pool.Put32(d + 20, 2);
  pool.Put32(d + 24, 1);
  pool.Put32(d + 28, 0x01000080);
  pool.Put32(d + 40, 138000);  // pixel clock
  pool.Put32(d + 84, 2);       // vertical sync polarity
  pool.Put32(d + 88, 0xAFAFAF01);  // connected; three bytes of padding
  pool.Put32(d + 92, 0x010000C0);
  pool.Put32(d + 96, 72);
  const ModuleMemory memory = pool.Memory();
  using F = DisplayDeviceRecord;
  EXPECT_EQ(Record<F>::Size(memory), 100u);
  const auto device = Record<F>::At(memory, d);
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ((*device)[F::Signature], 0x56454444u);
  EXPECT_EQ((*device)[F::DeviceClass], 4u);
  EXPECT_EQ((*device)[F::OutputType], 3u);
  EXPECT_EQ((*device)[F::PortIndex], 2u);
  EXPECT_EQ((*device)[F::ExternalConnectorIndex], 1u);
  EXPECT_EQ((*device)[F::Edid], 0x01000080u);
  EXPECT_EQ((*device)[F::Connected], 1u);
  EXPECT_EQ((*device)[F::OutputConfig], 0x010000C0u);
  EXPECT_EQ((*device)[F::OutputConfigSize], 72u);
  using T = tools::records::DeviceTimingRecord;
  const auto timing = device->Nested<T>(F::Timing);
  EXPECT_EQ(timing.Address(), d + 40);
  EXPECT_EQ(timing[T::PixelClockKhz], 138000u);
  EXPECT_EQ(timing[T::VPolarity], 2u);
  // Elements of an array field: the context's VBT block index at 16.
  pool.Put32(Block32::kBase + 16 + 4 * 9, 0x12345678);
  const ModuleMemory withIndex = pool.Memory();
  const auto context = Record<DriverContextRecord>::At(withIndex, Block32::kBase);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->Get(DriverContextRecord::VbtBlock, 9), 0x12345678u);
  EXPECT_THROW(context->Get(DriverContextRecord::VbtBlock, 10), std::logic_error);
}

TEST(RecordReader, ListWalksStopWhereTheListGoesWrong) {
  using F = DisplayDeviceRecord;
  constexpr uint64_t head = Block32::kBase;  // a list head: forward, back
  constexpr uint64_t r1 = Block32::kBase + 8, r2 = Block32::kBase + 108;
  auto link = [](uint64_t record) { return uint32_t(record + 4); };
  struct Case {
    const char* name;
    uint32_t headForward, r1Forward, r2Forward;
    size_t records;
    const char* problem;  // null: none
  } cases[] = {
      {"a head never made a list", 0, 0, 0, 0, nullptr},
      {"an empty list", uint32_t(head), 0, 0, 0, nullptr},
      {"two records", link(r1), link(r2), uint32_t(head), 2, nullptr},
      {"a link into nowhere", link(r1), 0x00200000, 0, 1, "a link leads outside pool memory"},
      {"a null link inside the list", link(r1), 0, 0, 1, "a link leads outside pool memory"},
      {"a loop that misses the head", link(r1), link(r2), link(r1), 64,
       "more than 64 records; the rest are not shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block32 pool(208);
    pool.Put32(head, c.headForward);
    pool.Put32(r1 + 4, c.r1Forward);
    pool.Put32(r2 + 4, c.r2Forward);
    pool.Put32(r1 + 16, 1);
    pool.Put32(r2 + 16, 2);
    const ModuleMemory memory = pool.Memory();
    std::optional<std::string> problem;
    const auto records = tools::records::WalkList<F>(memory, head, F::Link, problem);
    ASSERT_EQ(records.size(), c.records);
    if (c.records >= 2) {
      EXPECT_EQ(records[0].Address(), r1);
      EXPECT_EQ(records[1][F::OutputType], 2u);
    }
    EXPECT_EQ(problem.value_or(""), c.problem ? c.problem : "");
  }
  const Block32 small(16);
  const ModuleMemory memory = small.Memory();
  std::optional<std::string> problem;
  EXPECT_TRUE(tools::records::WalkList<F>(memory, 0x00200000, F::Link, problem).empty());
  EXPECT_EQ(problem, "its head lies outside pool memory");
}

}  // namespace
