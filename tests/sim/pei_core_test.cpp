// The machine's PEI core: PPI database, unsupported slots, variables, Stall.
#include <gtest/gtest.h>

#include "sim/machine.h"

namespace {

// Exercises the PEI core the way a module does, through the function pointers in the services
// table, passing the table pointer back as first argument. Services published as PPIs are first
// located by GUID, then cast from the returned interface pointer. Each test builds its own
// machine, so installed PPIs, variables, call counts and clock time don't carry over from one to
// the next.
TEST(PeiCore, LocatesInstalledPpisByInstance) {
  sim::Machine machine;
  const EFI_PEI_SERVICES** s = machine.Pei().Services();
  static EFI_GUID guid = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  static int first, second;
  // One InstallPpi call takes both descriptors, because the walk ends at the entry with the
  // terminate flag. They share a GUID, so installation order numbers them: instance 0 is first, 1
  // is second, and 2 doesn't exist.
  static EFI_PEI_PPI_DESCRIPTOR list[2] = {
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &guid, &first},
      {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guid, &second}};
  ASSERT_EQ((*s)->InstallPpi(s, list), EFI_SUCCESS);
  VOID* ppi = nullptr;
  EFI_PEI_PPI_DESCRIPTOR* descriptor = nullptr;
  EXPECT_EQ((*s)->LocatePpi(s, &guid, 1, &descriptor, &ppi), EFI_SUCCESS);
  EXPECT_EQ(ppi, &second);
  EXPECT_EQ(descriptor, &list[1]);
  EXPECT_EQ((*s)->LocatePpi(s, &guid, 2, nullptr, &ppi), EFI_NOT_FOUND);

  // With flags of 0 the descriptor lacks the PPI bit, and the install is refused.
  EFI_PEI_PPI_DESCRIPTOR bad = {0, &guid, &first};
  EXPECT_EQ((*s)->InstallPpi(s, &bad), EFI_INVALID_PARAMETER);
}

TEST(PeiCore, UnusedSlotsAnswerUnsupported) {
  sim::Machine machine;
  const EFI_PEI_SERVICES** s = machine.Pei().Services();
  EFI_BOOT_MODE mode = 0;
  EXPECT_EQ((*s)->GetBootMode(s, &mode), EFI_UNSUPPORTED);
  VOID* hob = nullptr;
  EXPECT_EQ((*s)->GetHobList(s, &hob), EFI_UNSUPPORTED);
  EXPECT_EQ((*s)->ResetSystem(s), EFI_UNSUPPORTED);
  EXPECT_EQ(machine.Pei().Calls().at("GetBootMode"), 1u);
  EXPECT_EQ((*s)->Hdr.Signature, PEI_SERVICES_SIGNATURE);
}

TEST(PeiCore, VariableServiceReportsSizes) {
  sim::Machine machine;
  const EFI_PEI_SERVICES** s = machine.Pei().Services();
  const EFI_GUID guid = {0xBE3E3F80, 0x7ACA, 0x4101, {0x85, 0x2D, 0x76, 0x16, 0x92, 0x90, 0x94, 0xD9}};
  // 24 bytes against a 20-byte buffer: the call fails but writes the needed 24 into size.
  machine.Pei().SetVariable(u"Name", guid, std::vector<uint8_t>(24, 0x5A));
  VOID* ppi = nullptr;
  ASSERT_EQ((*s)->LocatePpi(s, &EFI_PEI_READ_ONLY_VARIABLE2_PPI_GUID, 0, nullptr, &ppi),
            EFI_SUCCESS);
  auto* variables = static_cast<EFI_PEI_READ_ONLY_VARIABLE2_PPI*>(ppi);
  UINT8 buffer[20] = {};
  UINTN size = sizeof buffer;
  EXPECT_EQ(variables->GetVariable(variables, u"Name", &guid, nullptr, &size, buffer),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 24u);
  // The failed call left 24 in size, more than the buffer holds, so it is set back to 20 first.
  size = sizeof buffer;
  EXPECT_EQ(variables->GetVariable(variables, u"Other", &guid, nullptr, &size, buffer),
            EFI_NOT_FOUND);
}

TEST(PeiCore, StallAdvancesTheVirtualClock) {
  sim::Machine machine;
  const EFI_PEI_SERVICES** s = machine.Pei().Services();
  VOID* ppi = nullptr;
  ASSERT_EQ((*s)->LocatePpi(s, &EFI_PEI_STALL_PPI_GUID, 0, nullptr, &ppi), EFI_SUCCESS);
  auto* stall = static_cast<EFI_PEI_STALL_PPI*>(ppi);
  const uint64_t before = machine.Clock().Now();
  stall->Stall(s, stall, 250);
  // 250 microseconds advance the clock by 250000, so it counts nanoseconds.
  EXPECT_EQ(machine.Clock().Now() - before, 250000u);
  EXPECT_EQ(machine.Log().Count(sim::AccessKind::Stall), 1u);
}

TEST(PeiCore, MissingPlatformPpisAreNotFound) {
  sim::MachineConfig config;
  // Set before construction, since the machine takes its config there.
  config.installStallPpi = false;
  sim::Machine machine(config);
  const EFI_PEI_SERVICES** s = machine.Pei().Services();
  VOID* ppi = nullptr;
  EXPECT_EQ((*s)->LocatePpi(s, &EFI_PEI_STALL_PPI_GUID, 0, nullptr, &ppi), EFI_NOT_FOUND);
}

}  // namespace
