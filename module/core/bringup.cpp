#include "bringup.h"

#include "../display/display_devices.h"
#include "../display/graphics_output.h"
#include "../display/mode_list.h"
#include "../platform/lists.h"
#include "../platform/pool.h"
#include "../display/vbt.h"
#include "../engine/engine_init.h"
#include "output_identity.h"

EFI_STATUS StartGraphicsOutput(DriverContext* context) {
  ListEntry* outputs = &context->OutputCombinationList;
  if (IsListEmpty(outputs)) return EFI_SUCCESS;

  EFI_STATUS status = EFI_SUCCESS;
  OutputCombination* chosen = nullptr;
  for (ListEntry* link = GetFirstNode(outputs); link != outputs;
       link = GetNextNode(outputs, link)) {
    OutputCombination* output = OutputCombinationFromLink(link);
    status = DescribeOutput(context, output);
    if (output->Dual == 0 && output->First != nullptr &&
        output->First->DeviceClass == DEVICE_CLASS_INTERNAL_PANEL) {
      chosen = output;
    }
    if (IsLastNode(outputs, link)) break;
  }

  // Light only a single internal panel that is the one display detected.
  ListEntry* detected = &context->DetectedDeviceList;
  if (IsListEmpty(detected) || !IsLastNode(detected, GetFirstNode(detected)) ||
      DisplayDeviceFromLink(GetFirstNode(detected))->DeviceClass != DEVICE_CLASS_INTERNAL_PANEL) {
    return EFI_UNSUPPORTED;
  }
  if (chosen == nullptr) return status;

  ContextCopyMem(context, &chosen->GraphicsOutput, &GRAPHICS_OUTPUT_FUNCTIONS,
                 sizeof(GraphicsOutputInstance));
  BuildModeList(context, &chosen->GraphicsOutput);
  // A display state that names no pipe A to C (or no whole byte per pixel)
  // lights nothing: the bring-up says so instead of reporting a lit panel.
  const EFI_STATUS applied = ApplyMode(context, &chosen->GraphicsOutput, 0);
  if (applied == EFI_INVALID_PARAMETER) return applied;
  return EFI_SUCCESS;
}

EFI_STATUS RunDisplayBringUp(DriverContext* context) {
  EFI_STATUS status = IndexVbtBlocks(context);
  if (EfiError(status)) return status;
  status = InitDisplayEngine(context);
  if (EfiError(status)) return status;
  status = EnumerateDisplayDevices(context);
  if (EfiError(status)) return status;
  context->ModeList.Forward = nullptr;
  context->ModeList.Back = nullptr;
  return StartGraphicsOutput(context);
}
