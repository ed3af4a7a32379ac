/*
 * Judges what a call or a whole run has left behind and returns only if it holds. The first broken
 * condition goes to Finding, which aborts the process, so a later condition may rely on the ones
 * before it.
 */
#include "fuzz/fuzz_checks.h"

#include <fmt/format.h>

namespace fuzz {

void RequireNothingUnmapped(sim::Machine& machine) {
  // The machine counts them whether or not its log records: recording
  // every access to find the few outside would cost each access a look.
  if (machine.UnmappedAccesses() != 0) {
    Finding(fmt::format("{} accesses outside mapped memory, the first {}",
                        machine.UnmappedAccesses(),
                        sim::DescribeAccess(*machine.FirstUnmappedAccess())));
  }
  for (const sim::Event& e : machine.Log().Events()) {
    if (e.source == "memory") Finding("memory: " + e.text);
  }
}

void RequireSideChannelStatus(EFI_STATUS status, const char* operation) {
  if (status != EFI_SUCCESS && status != EFI_DEVICE_ERROR) {
    Finding(fmt::format("{} returned {:#010x}", operation, status));
  }
}

void RequireEdidResult(EFI_STATUS status, const DisplayDevice& d) {
  if (status != EFI_SUCCESS) {
    Require(d.EdidValid == 0, "ReadEdid failed but left the EDID valid flag set");
    return;
  }
  // Comes before the loops because they read 128 bytes through Edid: a null pointer or another
  // size ends the run here.
  Require(d.EdidValid == 1 && d.Edid != nullptr && d.EdidSize == 128,
          "ReadEdid succeeded without a valid 128-byte block");
  static constexpr uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  uint8_t sum = 0;
  // The sum wraps modulo 256, so bytes that add up to 512 leave 0 and pass.
  for (int i = 0; i < 128; ++i) sum = uint8_t(sum + d.Edid[i]);
  for (int i = 0; i < 8; ++i) Require(d.Edid[i] == kHeader[i], "ReadEdid accepted a wrong header");
  Require(sum == 0, "ReadEdid accepted a wrong checksum");
}

}  // namespace fuzz
