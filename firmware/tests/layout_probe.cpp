// A probe image for the records' layouts at 32 bits: its entry point hands
// back a table of the module's own record sizes, field offsets and field
// sizes, compiled with the image's compiler, flags and headers, so a test
// can hold the program's reading of the records (tools/records/) to the
// layout the image really uses. The table ends with the word 0xFFFFFFFF.
#include "module/include/driver_context.h"
#include "tests/support/module_records.h"

extern "C" {

static const UINT32 kTable[] = {FIRSTLIGHT_MODULE_RECORDS(FIRSTLIGHT_LAYOUT_RECORD) 0xFFFFFFFFu};

UINT32 __cdecl _ModuleEntryPoint(void*, void*) { return (UINT32)(UINTN)kTable; }
}
