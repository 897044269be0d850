// GdCliName: the gadget client's name query, which the agent name label
// shows for gadget avatars. Main context.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/TextApi.h"

// The name of the gadget behind agent as an encoded text, null when unknown.
EncodedText GdCliGetName(uint32_t agent);
