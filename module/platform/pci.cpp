/*
 * Reads and writes configuration registers by selecting one through the address port and moving
 * the data through the data port, all within the lifetime of a ConfigWindow. A read's result is
 * fetched before the window's destructor puts the port back.
 */
#include "pci.h"

#include "seam.h"

namespace {

// One configuration access: interrupts masked, 0xCF8 saved, address out,
// data access, 0xCF8 restored, interrupt flag restored.
struct ConfigWindow {
  UINTN flags;
  UINT32 savedAddress;

  explicit ConfigWindow(UINT32 address) {
    flags = SeamSaveFlagsAndDisableInterrupts();
    savedAddress = SeamIoRead32(PCI_CONFIG_ADDRESS_PORT);
    SeamIoWrite32(PCI_CONFIG_ADDRESS_PORT, PciConfigAddress(address));
  }
  ~ConfigWindow() {
    // Done while interrupts are still masked, so no handler finds this window's address in the
    // port.
    SeamIoWrite32(PCI_CONFIG_ADDRESS_PORT, savedAddress);
    SeamRestoreInterruptFlag(flags);
  }
  ConfigWindow(const ConfigWindow&) = delete;
  ConfigWindow& operator=(const ConfigWindow&) = delete;
};

}  // namespace

UINT8 PciConfigRead8(UINT32 address) {
  ConfigWindow window(address);
  // The low bits pick the byte: register 0x0A is read at 0xCFC + 2 = 0xCFE.
  return SeamIoRead8((UINT16)(PCI_CONFIG_DATA_PORT + (address & 3)));
}

UINT16 PciConfigRead16(UINT32 address) {
  ConfigWindow window(address);
  return SeamIoRead16((UINT16)(PCI_CONFIG_DATA_PORT + (address & 2)));
}

UINT32 PciConfigRead32(UINT32 address) {
  ConfigWindow window(address);
  return SeamIoRead32(PCI_CONFIG_DATA_PORT);
}

UINT32 PciConfigWrite32(UINT32 address, UINT32 value) {
  ConfigWindow window(address);
  SeamIoWrite32(PCI_CONFIG_DATA_PORT, value);
  return value;
}
