// UiCtlBorder: the front end's border frame, drawn around a control it is
// laid over (the agent doll's frame). Built by the front end's shared
// controls; until then UiCtlBorderPlaceholder.cpp makes a plain frame.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

uint32_t UiCtlBorderProc(const FrMsgRecord* record, uintptr_t arg, void* out);
