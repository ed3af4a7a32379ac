// VBT: a notebook boot whose save state carries the bytes as its video
// BIOS table, through block indexing, display devices and their
// configurations, probing and output combinations, and the program's VBT
// walk and description of the same image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_world.h"
#include "tools/builders/vbt_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> vbt(data, data + size);
  (void)tools::WalkVbt(vbt);
  (void)tools::DescribeVbt(vbt);

  auto machine = fuzz::NotebookMachine();
  fuzz::BootWith(*machine, fuzz::QuickSaveState(vbt));
  fuzz::RequireNothingUnmapped(*machine);
  return 0;
}
