// The core's own copies: stretch (with format conversion), same-format
// copies, rectangle clears, and sampling probes for tests. Stands for the
// driver's side of StretchRect, CopyRects, GetRenderTargetData,
// UpdateSurface-like uploads and ColorFill.
//
// Rectangles are Direct3D rectangles (row 0 at the top); GL rows are the
// same rows, so no copy flips. Every function runs on the core's thread and
// changes GL state a front end may cache (see HostGfxCore::glStateEpoch).
#pragma once

#include "Host/Gfx/HostD3dTypes.h"

#include <cstdint>
#include <vector>

struct HostGfxCore;
class CHostGfxSurface;
class CHostGfxTexture;

// StretchRect: draws the source rectangle (null: all) into the destination
// rectangle (null: all) through the source format's sampling (so any
// sampled format converts to any render-target format), with POINT/NONE
// (nearest) or LINEAR filtering. The source must be in GL (not system
// memory; a cube face is not a source); the destination a colour render
// target. INVALIDCALL otherwise or for rectangles outside the surfaces.
HostHResult HostGfxBlitStretch(CHostGfxSurface* source, const HostD3dRect* sourceRect, CHostGfxSurface* dest,
                               const HostD3dRect* destRect, uint32_t filter);

// CopyRects / GetRenderTargetData / image-surface uploads: copies the source
// rectangle (null: all) to (x, y) of the destination, byte for byte. Same
// format only (INVALIDCALL otherwise, or for rectangles outside the
// surfaces or, for DXT, off the 4-texel grid). Works between any pools:
// system memory to GL is an upload, GL to system memory a read-back, GL to
// GL a copy on the GPU.
HostHResult HostGfxBlitCopy(CHostGfxSurface* source, const HostD3dRect* sourceRect, CHostGfxSurface* dest, int32_t x,
                            int32_t y);

// Fills the rectangle (null: all) of a colour render target with
// (r, g, b, a) (converted to the format as a draw would), or of a depth
// surface with depth rgba[0] and stencil uint8(rgba[1]). INVALIDCALL for
// other surfaces.
HostHResult HostGfxBlitClear(CHostGfxSurface* dest, const HostD3dRect* rect, const float rgba[4]);

// Samples `texture` at `count` coordinates (2-D: x, y; cube: the
// direction x, y, z; three floats each) with nearest filtering at `level`,
// as a texture stage reads it, into (r, g, b, a) floats. False when the
// texture has no GL side.
bool HostGfxBlitSample(CHostGfxTexture* texture, const float* coords, uint32_t count, uint32_t level,
                       std::vector<float>* rgba);

// Present: draws `source` into the current window's default framebuffer,
// which is `drawWidth` × `drawHeight`: black everywhere, the image in
// `image` (Direct3D rectangle, row 0 at the top of the window), each window
// pixel the source texel under its centre (nearest). With `ramp`, each
// 8-bit channel value c shows as ramp[c] / 65535. False when the source has
// no GL side.
bool HostGfxBlitPresent(CHostGfxSurface* source, int32_t drawWidth, int32_t drawHeight, const HostD3dRect& image,
                        const HostD3dGammaRamp* ramp);

// Deletes the blit programs and objects (HostGfxCoreRelease).
void HostGfxBlitShutdown(HostGfxCore* core);
