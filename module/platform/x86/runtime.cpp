// The few routines the compiler calls on its own in a freestanding 32-bit
// image: block copy and fill, and the 64-bit arithmetic helpers of the
// i386 Microsoft ABI (arguments on the stack, callee pops, result in
// EDX:EAX; the shifts take EDX:EAX and CL).
#include "../../include/uefi_types.h"

extern "C" {

void* memcpy(void* destination, const void* source, size_t length) {
  UINT8* d = (UINT8*)destination;
  const UINT8* s = (const UINT8*)source;
  while (length-- != 0) *d++ = *s++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t length) {
  UINT8* d = (UINT8*)destination;
  const UINT8* s = (const UINT8*)source;
  if (d < s) {
    while (length-- != 0) *d++ = *s++;
  } else {
    while (length != 0) {
      --length;
      d[length] = s[length];
    }
  }
  return destination;
}

void* memset(void* buffer, int value, size_t length) {
  UINT8* b = (UINT8*)buffer;
  while (length-- != 0) *b++ = (UINT8)value;
  return buffer;
}

// Unsigned 64-bit division by shift and subtract; the divisor is never 0 in
// module code, which checks every field it divides by.
static constexpr UINT64 DivideU64(UINT64 dividend, UINT64 divisor, UINT64* remainder) {
  UINT64 quotient = 0;
  UINT64 rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = (rest << 1) | ((dividend >> bit) & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= (UINT64)1 << bit;
    }
  }
  *remainder = rest;
  return quotient;
}

static constexpr UINT64 Quotient(UINT64 a, UINT64 b) {
  UINT64 r = 0;
  return DivideU64(a, b, &r);
}
static constexpr UINT64 Remainder(UINT64 a, UINT64 b) {
  UINT64 r = 0;
  DivideU64(a, b, &r);
  return r;
}
static_assert(Quotient(0xFFFFFFFFFFFFFFFFull, 10) == 1844674407370955161ull);
static_assert(Remainder(0xFFFFFFFFFFFFFFFFull, 10) == 5);
static_assert(Quotient(270000ull * 1000000, 148500) == 1818181);
static_assert(Quotient(7, 9) == 0 && Remainder(7, 9) == 7);
static_assert(Quotient(0x123456789ABCDEFull, 0x100000000ull) == 0x1234567);

UINT64 __stdcall FirstlightUDiv64(UINT64 a, UINT64 b) {
  UINT64 r;
  return DivideU64(a, b, &r);
}

UINT64 __stdcall FirstlightURem64(UINT64 a, UINT64 b) {
  UINT64 r;
  DivideU64(a, b, &r);
  return r;
}

INT64 __stdcall FirstlightSDiv64(INT64 a, INT64 b) {
  const bool negative = (a < 0) != (b < 0);
  UINT64 r;
  const UINT64 q = DivideU64(a < 0 ? 0 - (UINT64)a : (UINT64)a,
                             b < 0 ? 0 - (UINT64)b : (UINT64)b, &r);
  return negative ? (INT64)(0 - q) : (INT64)q;
}

INT64 __stdcall FirstlightSRem64(INT64 a, INT64 b) {
  UINT64 r;
  DivideU64(a < 0 ? 0 - (UINT64)a : (UINT64)a, b < 0 ? 0 - (UINT64)b : (UINT64)b, &r);
  return a < 0 ? (INT64)(0 - r) : (INT64)r;
}

static constexpr UINT64 MultiplyU64(UINT64 a, UINT64 b) {
  const UINT32 al = (UINT32)a, ah = (UINT32)(a >> 32);
  const UINT32 bl = (UINT32)b, bh = (UINT32)(b >> 32);
  // 32 x 32 -> 64 by halves, so no helper is called from inside a helper.
  const UINT32 a0 = al & 0xFFFF, a1 = al >> 16, b0 = bl & 0xFFFF, b1 = bl >> 16;
  const UINT32 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const UINT32 middle = (p00 >> 16) + (p01 & 0xFFFF) + (p10 & 0xFFFF);
  const UINT32 lo = (middle << 16) | (p00 & 0xFFFF);
  const UINT32 hi = p11 + (p01 >> 16) + (p10 >> 16) + (middle >> 16);
  const UINT64 low = ((UINT64)hi << 32) | lo;
  const UINT32 cross = al * bh + ah * bl;
  return low + ((UINT64)cross << 32);
}
static_assert(MultiplyU64(0xFFFFFFFFull, 0xFFFFFFFFull) == 0xFFFFFFFE00000001ull);
static_assert(MultiplyU64(0x123456789ull, 0x10001ull) == 0x123456789ull * 0x10001ull);
static_assert(MultiplyU64(0xFFFFFFFFFFFFFFFFull, 3) == 0xFFFFFFFFFFFFFFFDull);

UINT64 __stdcall FirstlightMul64(UINT64 a, UINT64 b) { return MultiplyU64(a, b); }

// The Microsoft names, forwarding to the routines above with the stack
// layout they already have (two 64-bit arguments, callee pops 16 bytes).
__attribute__((naked)) void _aulldiv() { __asm__("jmp _FirstlightUDiv64@16"); }
__attribute__((naked)) void _aullrem() { __asm__("jmp _FirstlightURem64@16"); }
__attribute__((naked)) void _alldiv() { __asm__("jmp _FirstlightSDiv64@16"); }
__attribute__((naked)) void _allrem() { __asm__("jmp _FirstlightSRem64@16"); }
__attribute__((naked)) void _allmul() { __asm__("jmp _FirstlightMul64@16"); }

// EDX:EAX shifted by CL (0..63).
__attribute__((naked)) void _allshl() {
  __asm__(
      "cmpb $64, %cl\n\t"
      "jae 2f\n\t"
      "cmpb $32, %cl\n\t"
      "jae 1f\n\t"
      "shldl %cl, %eax, %edx\n\t"
      "shll %cl, %eax\n\t"
      "ret\n"
      "1:\n\t"
      "movl %eax, %edx\n\t"
      "xorl %eax, %eax\n\t"
      "andb $31, %cl\n\t"
      "shll %cl, %edx\n\t"
      "ret\n"
      "2:\n\t"
      "xorl %eax, %eax\n\t"
      "xorl %edx, %edx\n\t"
      "ret");
}

__attribute__((naked)) void _aullshr() {
  __asm__(
      "cmpb $64, %cl\n\t"
      "jae 2f\n\t"
      "cmpb $32, %cl\n\t"
      "jae 1f\n\t"
      "shrdl %cl, %edx, %eax\n\t"
      "shrl %cl, %edx\n\t"
      "ret\n"
      "1:\n\t"
      "movl %edx, %eax\n\t"
      "xorl %edx, %edx\n\t"
      "andb $31, %cl\n\t"
      "shrl %cl, %eax\n\t"
      "ret\n"
      "2:\n\t"
      "xorl %eax, %eax\n\t"
      "xorl %edx, %edx\n\t"
      "ret");
}

__attribute__((naked)) void _allshr() {
  __asm__(
      "cmpb $64, %cl\n\t"
      "jae 2f\n\t"
      "cmpb $32, %cl\n\t"
      "jae 1f\n\t"
      "shrdl %cl, %edx, %eax\n\t"
      "sarl %cl, %edx\n\t"
      "ret\n"
      "1:\n\t"
      "movl %edx, %eax\n\t"
      "sarl $31, %edx\n\t"
      "andb $31, %cl\n\t"
      "sarl %cl, %eax\n\t"
      "ret\n"
      "2:\n\t"
      "sarl $31, %edx\n\t"
      "movl %edx, %eax\n\t"
      "ret");
}

// The MSVC toolchain marks images that use floating point with this symbol;
// the module uses none, but the compiler may still name it.
extern const int _fltused = 0;
}
