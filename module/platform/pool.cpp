/*
 * Offers two routes to the same pool service: PoolAllocate finds the services pointer below the
 * descriptor table, while the Context functions take it from the driver context and also fill and
 * copy through its services. Both turn a failed status into null, and the variants that fill a new
 * buffer test for that first.
 */
#include "pool.h"

#include "memory_utils.h"
#include "pei_services.h"

VOID* PoolAllocate(UINTN size) {
  const EFI_PEI_SERVICES** services = GetPeiServicesPointer();
  VOID* buffer = nullptr;
  if (EfiError((*services)->AllocatePool(services, size, &buffer))) return nullptr;
  return buffer;
}

VOID* PoolAllocateCopy(UINTN size, const VOID* source) {
  VOID* buffer = PoolAllocate(size);
  // source must hold at least size bytes, since the whole allocation is filled from it.
  if (buffer != nullptr) MemoryCopy(buffer, source, size);
  return buffer;
}

VOID* ContextAllocate(const DriverContext* context, UINTN size) {
  const EFI_PEI_SERVICES** services = context->PeiServices;
  VOID* buffer = nullptr;
  if (EfiError((*services)->AllocatePool(services, size, &buffer))) return nullptr;
  return buffer;
}

VOID* ContextAllocateZeroed(const DriverContext* context, UINTN size) {
  VOID* buffer = ContextAllocate(context, size);
  if (buffer != nullptr) ContextSetMem(context, buffer, size, 0);
  return buffer;
}

void ContextCopyMem(const DriverContext* context, VOID* destination, const VOID* source,
                    UINTN length) {
  (*context->PeiServices)->CopyMem(destination, (VOID*)source, length);
}

void ContextSetMem(const DriverContext* context, VOID* buffer, UINTN size, UINT8 value) {
  (*context->PeiServices)->SetMem(buffer, size, value);
}
