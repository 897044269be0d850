// The avatar modules reach the graphics engine through weak references: this
// library does not list it, and the avatar tests run without it (each module
// then takes its no-device path).
#pragma once

#define AV_WEAK(f) extern decltype(f) f __attribute__((weak))
