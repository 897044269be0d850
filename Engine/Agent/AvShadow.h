// AvShadow: the avatars' shadow setting (option ShadowQuality).
#pragma once

#include <cstdint>

void AvSetShadowSetting(uint32_t value);
uint32_t AvGetShadowSetting();
