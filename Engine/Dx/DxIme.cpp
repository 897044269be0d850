// Opcode 11 of the Direct3D 8 back end: the shared input-method hooks.
#include "Engine/Dx/DxIme.h"

#include "Engine/Dx/dxint.h"

void DxDevImeCommand(DxDevice* dev, uint32_t command, uint32_t a, uint32_t b)
{
    DxImeCommand(dev->window, command, a, b);
}
