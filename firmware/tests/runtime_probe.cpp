// A probe image for the compiler's runtime routines: its entry point hands
// back a table of cdecl functions, each running one routine on operands in
// memory, so a test can run them on the emulated processor against the
// host's own arithmetic. The divisions are the compiler's own calls; the
// multiply and the shifts, which the compiler inlines, are called by their
// register conventions (EDX:EAX, CL; the multiply callee-pops 16 bytes).
#include "module/include/uefi_types.h"

extern "C" {

void* memcpy(void* destination, const void* source, size_t length);
void* memmove(void* destination, const void* source, size_t length);
void* memset(void* buffer, int value, size_t length);

static void __cdecl UDiv(const UINT64* a, const UINT64* b, UINT64* out) { *out = *a / *b; }
static void __cdecl URem(const UINT64* a, const UINT64* b, UINT64* out) { *out = *a % *b; }
static void __cdecl SDiv(const INT64* a, const INT64* b, INT64* out) { *out = *a / *b; }
static void __cdecl SRem(const INT64* a, const INT64* b, INT64* out) { *out = *a % *b; }

static void __cdecl Mul(const UINT64* a, const UINT64* b, UINT64* out) {
  UINT64 r;
  __asm__ __volatile__(
      "pushl %[bh]\n\tpushl %[bl]\n\tpushl %[ah]\n\tpushl %[al]\n\tcall __allmul"
      : "=A"(r)
      : [al] "b"((UINT32)*a), [ah] "c"((UINT32)(*a >> 32)), [bl] "S"((UINT32)*b),
        [bh] "D"((UINT32)(*b >> 32))
      : "memory");
  *out = r;
}

#define SHIFT_PROBE(name, helper)                                                 \
  static void __cdecl name(const UINT64* a, const UINT64* count, UINT64* out) {   \
    UINT64 r;                                                                     \
    __asm__ __volatile__("call " helper : "=A"(r) : "A"(*a), "c"((UINT32)*count)  \
                         : "memory");                                             \
    *out = r;                                                                     \
  }
SHIFT_PROBE(Shl, "__allshl")
SHIFT_PROBE(LShr, "__aullshr")
SHIFT_PROBE(AShr, "__allshr")

static void __cdecl Copy(void* d, const void* s, UINT32 n) { memcpy(d, s, n); }
static void __cdecl Move(void* d, const void* s, UINT32 n) { memmove(d, s, n); }
static void __cdecl Fill(void* d, UINT32 value, UINT32 n) { memset(d, (int)value, n); }

typedef void (*Probe)();
static const Probe kProbes[] = {
    (Probe)UDiv, (Probe)URem, (Probe)SDiv, (Probe)SRem, (Probe)Mul, (Probe)Shl,
    (Probe)LShr, (Probe)AShr, (Probe)Copy, (Probe)Move, (Probe)Fill,
};

UINT32 __cdecl _ModuleEntryPoint(void*, void*) { return (UINT32)(UINTN)kProbes; }
}
