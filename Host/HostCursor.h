// Mouse cursors made from bitmaps. Stands for CreateBitmap and DeleteObject
// of such a bitmap, CreateIconIndirect (cursors), CreateCursor,
// DestroyCursor, SetCursor, GetCursor, SetClassLongPtr / GetClassLongPtr with
// GCLP_HCURSOR and GetSystemMetrics(SM_CXCURSOR / SM_CYCURSOR).
//
// Differences from Windows: nothing is drawn. Each cursor keeps its own copy
// of its AND (mask) and colour planes, which tests read back
// (HostGetCursorImage), and the cursor in force is stored per process.
// Handles are numbers, never addresses: a deleted or made-up handle is
// refused with HOST_ERROR_INVALID_HANDLE. Destroying a cursor that is in
// force, or that a class names, leaves no cursor there (Windows keeps the
// stale handle). The class cursor is kept per class name. Thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "Host/HostWindow.h"

struct HostDdbTag;
typedef HostDdbTag* HHostDdb;          // a bitmap of CreateBitmap
struct HostCursorTag;
typedef HostCursorTag* HHostCursor;    // HCURSOR

// CreateBitmap: width x height (1..256 each), one plane, 1, 16 or 32 bits a
// pixel; bits (null: all zero) are rows of width x bits, each padded to an
// even number of bytes. Null with HOST_ERROR_INVALID_PARAMETER otherwise.
HHostDdb HostCreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel, const void* bits);
// DeleteObject of such a bitmap.
bool HostDeleteDdb(HHostDdb bitmap);

// ICONINFO.
struct HostIconInfo {
    int32_t icon;          // 0: a cursor (with the hotspot)
    uint32_t xHotspot;
    uint32_t yHotspot;
    HHostDdb mask;         // 1 bit a pixel; without colour: AND plane over XOR plane (twice the height)
    HHostDdb colour;       // null, or the colour plane of the mask's size
};
// CreateIconIndirect: copies the planes (the caller still owns and deletes
// the bitmaps). Null with HOST_ERROR_INVALID_HANDLE for an unknown bitmap,
// HOST_ERROR_INVALID_PARAMETER for a mask that is not 1 bit a pixel, sizes
// that differ or an icon (only cursors are made).
HHostCursor HostCreateIconIndirect(const HostIconInfo* info);
// CreateCursor: a monochrome cursor from AND and XOR planes (rows padded to
// an even number of bytes), with hotspot inside the cursor.
HHostCursor HostCreateCursor(int32_t xHotspot, int32_t yHotspot, int32_t width, int32_t height, const void* andPlane,
                             const void* xorPlane);
bool HostDestroyCursor(HHostCursor cursor);

// SetCursor: the previous cursor; null hides the cursor. An unknown handle
// leaves the cursor unchanged and gives null.
HHostCursor HostSetCursor(HHostCursor cursor);
HHostCursor HostGetCursor();
// SetClassLongPtr / GetClassLongPtr(GCLP_HCURSOR) of the window's class:
// the previous cursor (null with HOST_ERROR_INVALID_HANDLE for an unknown
// window or cursor).
HHostCursor HostSetClassCursor(HHostWnd wnd, HHostCursor cursor);
HHostCursor HostGetClassCursor(HHostWnd wnd);
// GetSystemMetrics(SM_CXCURSOR / SM_CYCURSOR): 32 x 32.
void HostGetCursorSize(int32_t* width, int32_t* height);

// Tests: a cursor's planes as made. The mask rows hold (width + 15) / 16 x 2
// bytes; the colour rows width x colourBits / 8 bytes padded to an even
// number (colourBits 1: the XOR plane of a monochrome cursor).
struct HostCursorImage {
    int32_t width, height;
    uint32_t xHotspot, yHotspot;
    uint32_t colourBits;
    std::vector<uint8_t> mask;
    std::vector<uint8_t> colour;
};
bool HostGetCursorImage(HHostCursor cursor, HostCursorImage* image);
// Tests: the cursors and bitmaps alive.
uint32_t HostCursorCount();
uint32_t HostDdbCount();
// Tests: destroys every cursor and bitmap and clears the cursor in force.
void HostCursorReset();
