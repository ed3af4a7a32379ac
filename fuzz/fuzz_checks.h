// Checks a fuzz target makes beyond the sanitizers': each one that fails
// aborts with what it saw, so libFuzzer keeps the input as a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "module/include/display_records.h"
#include "sim/machine.h"

namespace fuzz {

[[noreturn]] inline void Finding(const std::string& what) {
  std::fprintf(stderr, "firstlight fuzz: %s\n", what.c_str());
  std::abort();
}

inline void Require(bool ok, const char* what) {
  if (!ok) Finding(what);
}

// Aborts when the machine saw an access outside mapped memory, or the
// module asked for a pointer to memory that is not there.
void RequireNothingUnmapped(sim::Machine& machine);

// A side-channel status is success or device error, nothing else.
void RequireSideChannelStatus(EFI_STATUS status, const char* operation);

// What ReadEdid leaves: a block with a right header and checksum and the
// valid flag on success; no valid flag otherwise.
void RequireEdidResult(EFI_STATUS status, const DisplayDevice& device);

}  // namespace fuzz
