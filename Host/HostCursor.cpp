// Cursors and their bitmaps as numbered records in one table.
#include "Host/HostCursor.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "Host/HostTypes.h"

namespace {

// Keeps bitmaps and cursors in process-wide maps, and hands out their map keys dressed as
// pointers. A cursor is built either from recorded bitmaps or straight from the caller's planes;
// both ways copy the pixels, so a cursor does not depend on its sources afterwards. The cursor in
// force and the class cursors are stored as keys into the cursor map, with 0 for none, and
// destroying a cursor clears them. One mutex guards the maps, the key counter and the current
// cursor.
constexpr uint32_t kInvalidCursorHandle = 1402;   // ERROR_INVALID_CURSOR_HANDLE
constexpr int32_t kMaxSide = 256;

struct Plane {
    int32_t width = 0, height = 0;
    uint32_t bits = 0;
    std::vector<uint8_t> data;
};

struct State {
    std::mutex lock;
    // Bitmaps and cursors draw from this one counter, so a bitmap's key never matches a cursor's.
    // It starts at 1 because key 0 is the null handle.
    uintptr_t next = 1;
    std::map<uintptr_t, Plane> bitmaps;
    std::map<uintptr_t, HostCursorImage> cursors;
    // Holds either 0 or the key of a live cursor: setting checks the key, and destroying a cursor
    // zeroes it here.
    std::map<std::string, uintptr_t> classCursors;
    uintptr_t current = 0;
};

State& S()
{
    // Allocated once and never deleted, so calls made while static objects are being destroyed
    // still find a valid mutex and maps.
    static State* state = new State;
    return *state;
}

// Bytes of one row of width pixels: padded to an even number.
size_t RowBytes(int32_t width, uint32_t bits)
{
    // Rounds the bits up to whole 16-bit words, then counts two bytes a word: 17 pixels of 1 bit
    // give (17 + 15) / 16 * 2 = 4 bytes.
    return (static_cast<size_t>(width) * bits + 15) / 16 * 2;
}

uintptr_t Key(const void* handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

HHostCursor AsCursor(uintptr_t key)
{
    return reinterpret_cast<HHostCursor>(key);
}

// The caller must hold the lock, since this changes both the counter and the map.
uintptr_t AddCursor(State& s, HostCursorImage image)
{
    const uintptr_t key = s.next++;
    s.cursors.emplace(key, std::move(image));
    return key;
}

// The window's class name; false with HOST_ERROR_INVALID_HANDLE for an
// unknown window.
bool ClassOf(HHostWnd wnd, std::string* name)
{
    // Both callers run this before taking the cursor lock, so the window layer is not entered with
    // that lock held.
    char buffer[256] = {};
    if (!HostGetWindowClassName(wnd, buffer, sizeof buffer)) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return false;
    }
    *name = buffer;
    return true;
}

}   // namespace

HHostDdb HostCreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel, const void* bits)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || planes != 1 ||
        (bitsPerPixel != 1 && bitsPerPixel != 16 && bitsPerPixel != 32)) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Plane plane;
    plane.width = width;
    plane.height = height;
    plane.bits = bitsPerPixel;
    // The size limits checked above keep this product small: at most 256 rows of 1024 bytes. A
    // non-null bits must supply this many bytes, row padding included.
    plane.data.assign(RowBytes(width, bitsPerPixel) * static_cast<size_t>(height), 0);
    if (bits)
        std::copy_n(static_cast<const uint8_t*>(bits), plane.data.size(), plane.data.begin());
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    const uintptr_t key = s.next++;
    s.bitmaps.emplace(key, std::move(plane));
    return reinterpret_cast<HHostDdb>(key);
}

bool HostDeleteDdb(HHostDdb bitmap)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.bitmaps.erase(Key(bitmap)) == 0) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

HHostCursor HostCreateIconIndirect(const HostIconInfo* info)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!info) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A null mask becomes key 0, which is never issued, so it is refused as an unknown handle. The
    // iterators stay valid because the lock is held until the planes are copied.
    const auto mask = s.bitmaps.find(Key(info->mask));
    const auto colour = info->colour ? s.bitmaps.find(Key(info->colour)) : s.bitmaps.end();
    // The end iterator stands both for no colour bitmap and for an unknown one; testing
    // info->colour again tells them apart. Past this check, end means a monochrome cursor.
    if (mask == s.bitmaps.end() || (info->colour && colour == s.bitmaps.end())) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const Plane& m = mask->second;
    HostCursorImage image;
    image.width = m.width;
    image.xHotspot = info->xHotspot;
    image.yHotspot = info->yHotspot;
    const size_t maskRow = RowBytes(m.width, 1);
    if (colour != s.bitmaps.end()) {
        const Plane& c = colour->second;
        if (info->icon || m.bits != 1 || c.width != m.width || c.height != m.height) {
            HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        image.height = m.height;
        image.colourBits = c.bits;
        image.mask = m.data;
        image.colour = c.data;
    } else {
        // The mask holds two planes of equal height, so an odd number of rows cannot be split.
        if (info->icon || m.bits != 1 || m.height % 2 != 0) {
            HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        image.height = m.height / 2;
        image.colourBits = 1;
        // The upper half is the AND plane and the lower half the XOR plane. A 32 x 64 mask has
        // 4-byte rows and makes a cursor 32 high, so bytes 0 to 127 go to mask and 128 to 255 to
        // colour.
        const size_t half = maskRow * static_cast<size_t>(image.height);
        image.mask.assign(m.data.begin(), m.data.begin() + static_cast<std::ptrdiff_t>(half));
        image.colour.assign(m.data.begin() + static_cast<std::ptrdiff_t>(half), m.data.end());
    }
    return AsCursor(AddCursor(s, std::move(image)));
}

HHostCursor HostCreateCursor(int32_t xHotspot, int32_t yHotspot, int32_t width, int32_t height, const void* andPlane,
                             const void* xorPlane)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || xHotspot < 0 || yHotspot < 0 ||
        xHotspot >= width || yHotspot >= height || !andPlane || !xorPlane) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HostCursorImage image;
    image.width = width;
    image.height = height;
    image.xHotspot = static_cast<uint32_t>(xHotspot);
    image.yHotspot = static_cast<uint32_t>(yHotspot);
    image.colourBits = 1;
    // Both planes are 1 bit a pixel, so each must supply this many bytes: 128 for a 32 x 32
    // cursor.
    const size_t bytes = RowBytes(width, 1) * static_cast<size_t>(height);
    image.mask.assign(static_cast<const uint8_t*>(andPlane), static_cast<const uint8_t*>(andPlane) + bytes);
    image.colour.assign(static_cast<const uint8_t*>(xorPlane), static_cast<const uint8_t*>(xorPlane) + bytes);
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return AsCursor(AddCursor(s, std::move(image)));
}

bool HostDestroyCursor(HHostCursor cursor)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    const uintptr_t key = Key(cursor);
    if (s.cursors.erase(key) == 0) {
        HostSetLastError(kInvalidCursorHandle);
        return false;
    }
    // Clears each stored reference under the same lock as the erase, so no other call can fetch
    // the key of a destroyed cursor from here.
    if (s.current == key)
        s.current = 0;
    for (auto& [name, classCursor] : s.classCursors)
        if (classCursor == key)
            classCursor = 0;
    return true;
}

HHostCursor HostSetCursor(HHostCursor cursor)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    const uintptr_t key = Key(cursor);
    // Key 0 skips the lookup because null is a valid request for no cursor.
    if (key != 0 && s.cursors.count(key) == 0) {
        HostSetLastError(kInvalidCursorHandle);
        return nullptr;
    }
    // A null result also means that no cursor was in force; the last error is set only on the
    // refusal above.
    const uintptr_t previous = s.current;
    s.current = key;
    return AsCursor(previous);
}

HHostCursor HostGetCursor()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return AsCursor(s.current);
}

HHostCursor HostSetClassCursor(HHostWnd wnd, HHostCursor cursor)
{
    std::string name;
    if (!ClassOf(wnd, &name))
        return nullptr;
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    const uintptr_t key = Key(cursor);
    if (key != 0 && s.cursors.count(key) == 0) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Indexing adds a slot of 0 for a class seen for the first time, so its first call returns
    // null as the previous cursor.
    uintptr_t& slot = s.classCursors[name];
    const uintptr_t previous = slot;
    slot = key;
    return AsCursor(previous);
}

HHostCursor HostGetClassCursor(HHostWnd wnd)
{
    std::string name;
    if (!ClassOf(wnd, &name))
        return nullptr;
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Uses find rather than indexing, so that asking about a class does not add an entry for it.
    const auto found = s.classCursors.find(name);
    return AsCursor(found == s.classCursors.end() ? 0 : found->second);
}

void HostGetCursorSize(int32_t* width, int32_t* height)
{
    *width = 32;
    *height = 32;
}

bool HostGetCursorImage(HHostCursor cursor, HostCursorImage* image)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // On an unknown handle the caller's image is left untouched and no last error is set.
    const auto found = s.cursors.find(Key(cursor));
    if (found == s.cursors.end())
        return false;
    *image = found->second;
    return true;
}

uint32_t HostCursorCount()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<uint32_t>(s.cursors.size());
}

uint32_t HostDdbCount()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<uint32_t>(s.bitmaps.size());
}

void HostCursorReset()
{
    // The key counter is not restarted, so handles from before the reset stay unknown instead of
    // naming newer objects.
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.bitmaps.clear();
    s.cursors.clear();
    s.classCursors.clear();
    s.current = 0;
}
