// The seam on the bare processor: port instructions, the flags register,
// the interrupt descriptor table register and flat 32-bit memory. Every
// asm statement clobbers memory, so the compiler moves no load or store of
// memory across a port access or an interrupt-flag change.
#include "../seam.h"

extern "C" {

UINT8 SeamIoRead8(UINT16 port) {
  UINT8 value;
  __asm__ __volatile__("inb %1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

UINT16 SeamIoRead16(UINT16 port) {
  UINT16 value;
  __asm__ __volatile__("inw %1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

UINT32 SeamIoRead32(UINT16 port) {
  UINT32 value;
  __asm__ __volatile__("inl %1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

void SeamIoWrite8(UINT16 port, UINT8 value) {
  __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

void SeamIoWrite16(UINT16 port, UINT16 value) {
  __asm__ __volatile__("outw %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

void SeamIoWrite32(UINT16 port, UINT32 value) {
  __asm__ __volatile__("outl %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

UINTN SeamSaveFlagsAndDisableInterrupts() {
  UINTN flags;
  __asm__ __volatile__("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
  return flags;
}

// Restores the flags saved: the interrupt flag comes back on exactly when it
// was on at the save (cli cleared it meanwhile), and the other flags are as
// they were then. One popf either way, so every restore is an instruction
// of its own, whether or not it enables interrupts.
void SeamRestoreInterruptFlag(UINTN savedFlags) {
  __asm__ __volatile__("pushl %0\n\tpopfl" : : "g"(savedFlags) : "memory", "cc");
}

UINTN SeamReadIdtBase() {
  struct __attribute__((packed)) {
    UINT16 limit;
    UINT32 base;
  } idtr;
  __asm__ __volatile__("sidt %0" : "=m"(idtr));
  return idtr.base;
}

UINT32 SeamPhysRead32(UINT32 address) { return *(volatile UINT32*)(UINTN)address; }

void SeamPhysWrite32(UINT32 address, UINT32 value) {
  *(volatile UINT32*)(UINTN)address = value;
}

VOID* SeamPhysToPointer(UINT32 address) { return (VOID*)(UINTN)address; }
}
