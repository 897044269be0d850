// Dx9Util: small routines both Direct3D back ends use.
#pragma once

#include <cstdint>

#include "Host/HostCom.h"

struct HostD3dGammaRamp;

// Releases the interface when there is one and clears the pointer.
template <class Interface>
void Dx9SafeRelease(Interface** object)
{
    if (*object) {
        (*object)->Release();
        *object = nullptr;
    }
}

// 1 for the 24- and 32-bit colour formats R8G8B8, A8R8G8B8 and X8R8G8B8.
uint32_t Dx9FormatIs32Bit(uint32_t format);

// out = a x b for row-major 4 x 4 matrices (out may be a or b).
void Dx9MatrixMultiply(float out[16], const float a[16], const float b[16]);

// Replaces the plane (a, b, c, d) by the row vector (a, b, c, d) x matrix.
void Dx9PlaneTransform(float plane[4], const float matrix[16]);

// The check of a Direct3D call that must not fail: on a failed result,
// asserts "!FAILED(result), result = 0x%x" under the source name (and line).
void Dx9CheckResult(HostHResult result, const char* file, int line = 0);

// The gamma ramp of a 16.16 gamma (0 = 1.0): floor(pow(i / 255, 1 / gamma)
// * 65535) in red, green and blue alike. A ramp equal to `current` (null:
// no comparison) has the lowest bit of entry 255 flipped, so that the
// driver applies it.
void Dx9GammaRamp(uint32_t gamma, const HostD3dGammaRamp* current, HostD3dGammaRamp* ramp);
