// The emulated i386 and what stands around it: the PE32 loader, the PEI
// bridge's traps and 32-bit layouts, the interrupt-flag and sidt records,
// device accesses through the machine, and the faults a broken image meets.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "module/include/graphics_ppi.h"
#include "sim/cpu/i386_cpu.h"
#include "sim/cpu/pe_image.h"
#include "sim/cpu/pei_bridge.h"
#include "sim/machine.h"

namespace {

std::vector<uint8_t> ImageBytes() {
  std::ifstream in(FIRSTLIGHT_IMAGE, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Loaded at the address of the second link the firmware build makes, the
// base-0 image relocated by the loader equals that link loaded in place.
TEST(PeLoader, RelocatedImageEqualsTheImageLinkedAtItsAddress) {
  const std::vector<uint8_t> file = ImageBytes();
  std::ifstream in(FIRSTLIGHT_IMAGE_REBASED, std::ios::binary);
  const std::vector<uint8_t> linkedThere(std::istreambuf_iterator<char>(in), {});
  const sim::PeImage image = sim::ParsePe32(file);
  const sim::PeImage there = sim::ParsePe32(linkedThere);
  ASSERT_EQ(image.imageBase, 0u);
  ASSERT_EQ(there.imageBase, 0x10000000u);
  ASSERT_EQ(image.sizeOfImage, there.sizeOfImage);
  std::vector<uint8_t> relocated(image.sizeOfImage), inPlace(there.sizeOfImage);
  EXPECT_GT(sim::LoadPe32(file, image, 0x10000000, relocated.data()), 0u);
  sim::LoadPe32(linkedThere, there, 0x10000000, inPlace.data());
  // The headers name their own link base; everything from the first
  // section on must agree byte for byte.
  const uint32_t first = image.sections.front().virtualAddress;
  size_t differing = 0;
  for (size_t at = first; at < relocated.size(); ++at) differing += relocated[at] != inPlace[at];
  EXPECT_EQ(differing, 0u);
}

TEST(PeLoader, RefusesDamagedImagesByName) {
  const std::vector<uint8_t> good = ImageBytes();
  ASSERT_GT(good.size(), 0x200u);
  uint32_t pe;
  std::memcpy(&pe, good.data() + 0x3C, 4);
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
    int width;
    const char* error;
  };
  const Case cases[] = {
      {"no MZ", 0, 0x5A4E, 2, "no MZ signature"},
      {"PE header past the end", 0x3C, 0x7FFFFFF0, 4, "the file ends before"},
      {"an x64 image", pe + 4, 0x8664, 2, "not i386"},
      {"PE32+", pe + 24, 0x20B, 2, "not PE32"},
      {"a huge image size", pe + 24 + 56, 0x40000000, 4, "outside 1 byte to 16 MB"},
      {"entry outside", pe + 24 + 16, 0x00FFFFF0, 4, "entry point lies outside"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + c.offset, &c.value, size_t(c.width));
    try {
      sim::ParsePe32(bad);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const sim::ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
    }
  }
  EXPECT_THROW(sim::ParsePe32(std::vector<uint8_t>(good.begin(), good.begin() + 100)),
               sim::ImageError);
}

// A processor on a machine with a code page, a stack and the PEI bridge,
// running hand-assembled code and the bridge's own trap stubs.
struct Rig {
  explicit Rig(bool interrupts = true) : machine(Config(interrupts)) {
    machine.AddRam("code", kCode, 0x1000);
    machine.AddRam("pei-bridge", 0x00100000, 0x10000);
    machine.AddRam("pei-stack", 0x00180000, 0x10000);
    machine.AddRam("data", kData, 0x1000);
    uint8_t* pool = machine.AddRam("pei-pool", 0x01000000, 0x10000);
    machine.Pei().UsePoolMemory(pool, 0x10000);
    for (const auto& r : machine.Memory().Regions()) {
      if (r->device == nullptr) cpu.MapRam(*r, r->name != "code", r->name != "data");
    }
    cpu.MapDeviceSpace();
    cpu.WatchCode(kCode, kCode + 0x1000);
    bridge = std::make_unique<sim::PeiBridge>(machine, cpu, *machine.Memory().Named("pei-bridge"));
    cpu.SetIdtBase(bridge->IdtBase());
    cpu.SetCallFrame(0x00190000 - 16, bridge->ReturnAddress());
  }
  static sim::MachineConfig Config(bool interrupts) {
    sim::MachineConfig c;
    c.interruptsEnabled = interrupts;
    return c;
  }
  // Each piece of code goes to fresh bytes: the processor keeps what it
  // translated once.
  uint32_t Run(std::initializer_list<uint8_t> code, std::initializer_list<uint32_t> args = {}) {
    const uint32_t at = kCode + codeUsed;
    machine.WriteRam(at, std::data(code), code.size());
    codeUsed += uint32_t(code.size() + 15) & ~15u;
    return cpu.Call(at, args);
  }
  // The stub a slot of the 32-bit services table leads to.
  uint32_t Slot(uint32_t index) {
    return cpu.Read32(cpu.Read32(bridge->ServicesPointer()) + 24 + 4 * index);
  }
  uint32_t Put(const void* bytes, uint32_t size) {
    const uint32_t at = kData + used;
    machine.WriteRam(at, bytes, size);
    used += (size + 7) & ~7u;
    return at;
  }

  static constexpr uint32_t kCode = 0x00300000;
  static constexpr uint32_t kData = 0x00310000;
  sim::Machine machine;
  sim::I386Cpu cpu{machine};
  std::unique_ptr<sim::PeiBridge> bridge;
  uint32_t used = 0;
  uint32_t codeUsed = 0;
};

TEST(PeiBridge, ServicesAndPpisAnswerAt32Bits) {
  Rig rig;
  const uint32_t services = rig.bridge->ServicesPointer();
  const uint32_t table = rig.cpu.Read32(services);
  EXPECT_EQ(rig.cpu.Read32(table), 0x20494550u);  // "PEI SERV"
  EXPECT_EQ(rig.cpu.Read32(table + 12), 24u + 28 * 4) << "the table's header size at 32 bits";
  EXPECT_EQ(rig.cpu.Read32(rig.bridge->IdtBase() - 4), services);

  // LocatePpi (slot 2) hands out a 32-bit copy of the variable PPI; its
  // GetVariable answers buffer-too-small through a 32-bit size cell and
  // writes exactly four bytes of it.
  const uint32_t guid = rig.Put(&EFI_PEI_READ_ONLY_VARIABLE2_PPI_GUID, 16);
  const uint32_t cells = rig.Put("\0\0\0\0\0\0\0\0\xEF\xBE\xAD\xDE", 12);
  ASSERT_EQ(rig.cpu.Call(rig.Slot(2), {services, guid, 0, 0, cells}), EFI_SUCCESS);
  const uint32_t ppi = rig.cpu.Read32(cells);
  EXPECT_EQ(rig.bridge->ToHost(ppi), [&] {
    VOID* host = nullptr;
    rig.machine.Pei().Locate(EFI_PEI_READ_ONLY_VARIABLE2_PPI_GUID, 0, nullptr, &host);
    return host;
  }());
  rig.machine.SetSaveStateLocator(0x10000000);
  const uint32_t name = rig.Put(DISPLAY_SAVE_STATE_VARIABLE_NAME, sizeof DISPLAY_SAVE_STATE_VARIABLE_NAME);
  const uint32_t vendor = rig.Put(&DISPLAY_SAVE_STATE_VARIABLE_GUID, 16);
  rig.cpu.Write32(cells + 4, 8);  // room for 8 of the 20 bytes
  EXPECT_EQ(rig.cpu.Call(rig.cpu.Read32(ppi), {ppi, name, vendor, 0, cells + 4, cells}),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(rig.cpu.Read32(cells + 4), 20u);
  EXPECT_EQ(rig.cpu.Read32(cells + 8), 0xDEADBEEFu) << "the cell's neighbour is untouched";

  // AllocatePool (slot 13) hands out memory the machine and the image share.
  ASSERT_EQ(rig.cpu.Call(rig.Slot(13), {services, 64, cells}), EFI_SUCCESS);
  const uint32_t block = rig.cpu.Read32(cells);
  ASSERT_FALSE(rig.machine.Pei().PoolBlocks().empty());
  EXPECT_EQ(rig.bridge->ToEmulated(rig.machine.Pei().PoolBlocks().back().address), block);
}

TEST(PeiBridge, UnusedSlotsAnswerUnsupportedAndSayWhich) {
  Rig rig;
  const uint32_t services = rig.bridge->ServicesPointer();
  const uint32_t cell = rig.Put("\0\0\0\0\0\0\0\0", 8);
  EXPECT_EQ(rig.cpu.Call(rig.Slot(4), {services, cell}), EFI_UNSUPPORTED);  // GetBootMode
  EXPECT_EQ(rig.cpu.Call(rig.Slot(12), {services, 4, 1, cell}), EFI_UNSUPPORTED);  // AllocatePages
  EXPECT_EQ(rig.cpu.Read32(rig.cpu.Read32(rig.bridge->ServicesPointer()) + 24 + 4 * 18), 0u)
      << "CpuIo is null, as the machine's";
  std::vector<std::string> said;
  for (const sim::Event& e : rig.machine.Log().Events()) said.push_back(e.text);
  EXPECT_NE(std::find(said.begin(), said.end(), "unsupported service GetBootMode called"), said.end());
  EXPECT_NE(std::find(said.begin(), said.end(), "unsupported service AllocatePages called"),
            said.end());
}

// pushf; pop eax; cli; push eax; popf; ret: the seam's save and restore.
TEST(I386Cpu, FlagInstructionsLeaveTheHostSeamsRecords) {
  for (bool interrupts : {true, false}) {
    SCOPED_TRACE(interrupts ? "interrupts on" : "interrupts off");
    Rig rig(interrupts);
    rig.machine.Log().RecordAll();
    rig.Run({0x9C, 0x58, 0xFA, 0x50, 0x9D, 0xC3});
    sim::Machine host(Rig::Config(interrupts));
    host.Log().RecordAll();
    host.RestoreInterruptFlag(host.SaveFlagsAndDisableInterrupts());
    const auto& got = rig.machine.Log().Records();
    const auto& want = host.Log().Records();
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].kind, want[k].kind);
      EXPECT_EQ(got[k].timeNs, want[k].timeNs);
      EXPECT_EQ(got[k].value, want[k].value);
    }
    EXPECT_EQ(rig.machine.InterruptsEnabled(), interrupts);
  }
}

TEST(I386Cpu, SidtPortsAndDeviceMemoryGoToTheMachine) {
  Rig rig;
  rig.machine.Log().RecordAll();
  // sub esp,8; sidt [esp]; mov eax,[esp+2]; add esp,8; ret
  const uint32_t idt = rig.Run({0x83, 0xEC, 0x08, 0x0F, 0x01, 0x0C, 0x24, 0x8B, 0x44, 0x24, 0x02,
                                0x83, 0xC4, 0x08, 0xC3});
  EXPECT_EQ(idt, rig.bridge->IdtBase());
  // mov edx,0xcf8; mov eax,0x80001000; out dx,eax; mov dl,0xfc; in eax,dx; ret
  const uint32_t id = rig.Run({0xBA, 0xF8, 0x0C, 0, 0, 0xB8, 0x00, 0x10, 0x00, 0x80, 0xEF, 0xB2,
                               0xFC, 0xED, 0xC3});
  EXPECT_EQ(id & 0xFFFF, 0x8086u) << "vendor of the graphics device";
  // mov eax,[0xFED1F428]; ret
  rig.machine.Chipset().Write32(0x428, 0x1234);
  EXPECT_EQ(rig.Run({0xA1, 0x28, 0xF4, 0xD1, 0xFE, 0xC3}), 0x1234u);
  const auto& r = rig.machine.Log().Records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].kind, sim::AccessKind::IdtRead);
  EXPECT_EQ(r[1].kind, sim::AccessKind::IoWrite);
  EXPECT_EQ(r[2].kind, sim::AccessKind::IoRead);
  EXPECT_EQ(r[2].address, 0xCFCu);
  EXPECT_EQ(r[3].kind, sim::AccessKind::MemRead);
  EXPECT_EQ(r[3].region, sim::RegionId::Chipset);
  EXPECT_EQ(r[3].address, 0xFED1F428u);
}

TEST(I386Cpu, FaultsOfABrokenImageAreNamed) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    const char* error;
  };
  const Case cases[] = {
      // mov [0x00300800], eax: the code is read-only
      {"a write to its own code", {0xA3, 0x00, 0x08, 0x30, 0x00, 0xC3}, "write to read-only memory"},
      {"a loop that never ends", {0xEB, 0xFE}, "ran 1000 instructions"},
      {"a callee that pops its arguments", {0xC2, 0x04, 0x00}, "cdecl"},
      {"an invalid opcode", {0x0F, 0x0B}, "Invalid instruction"},
      {"a division by zero", {0x31, 0xC9, 0xF7, 0xF1, 0xC3}, "processor exception 0"},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.cpu.SetInstructionBudget(1000);
    rig.machine.WriteRam(Rig::kCode, c.code.data(), c.code.size());
    try {
      rig.cpu.Call(Rig::kCode, {7});
      ADD_FAILURE() << c.name << ": returned";
    } catch (const sim::CpuFault& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

}  // namespace
