// DnCtl: the controls of the download windows (pictures, the background
// pattern, fills and frames, bevelled buttons, links, labels, two progress
// bars and the light sweep), the built-in pictures and the operation that
// centres a picture.
//
// Every control has a rectangle, a flags word (DN_CTL_*), an id (0 for
// decorations) and one data block it owns (a text with its terminating
// zero, a u32 value, colours or decoded picture data). Controls are made
// with new by the window that shows them and belong to its dialog once
// added (DnDialogAddControls).
#pragma once

#include "Products/Kv/Content/DnDlg.h"

#include <cstdint>

// A built-in picture: DXT1 blocks (width / 4 x height / 4 blocks of 8 bytes
// in row order, size bytes) kept compressed (compressedSize bytes) with the
// program's compressor.
struct DnPicture {
    uint32_t width;
    uint32_t height;
    uint32_t compressedSize;
    const uint8_t* compressed;
    uint32_t size;
};

// The background pattern every download window paints: two columns of grey
// 115, two of grey 125.
constexpr uint32_t DN_PATTERN_COUNT = 4;
extern const uint32_t kDnPatternColours[DN_PATTERN_COUNT];

class DnControl {
public:
    void* data = nullptr;
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t id = 0;
    DnRect rect {};
    int32_t width = 0;
    int32_t height = 0;

    DnControl(uint32_t id, const DnRect& rect, uint32_t flags, const void* data, uint32_t size);
    DnControl(const DnControl&) = delete;
    DnControl& operator=(const DnControl&) = delete;
    virtual ~DnControl();
    // Paints the control into the canvas.
    virtual void Draw(DnCanvas* canvas) = 0;
    // Replaces the data by a copy of the bytes (none for size 0).
    void SetData(const void* bytes, uint32_t byteCount);
    // The text in the data, or null when there is none.
    const char* Text() const;
    // The u32 value in the data, or 0 when there is none.
    uint32_t Value() const;
};

class DnButton : public DnControl {
public:
    uint32_t face;
    uint32_t textColour;
    DnButton(uint32_t id, const DnRect& rect, uint32_t face, uint32_t textColour, uint32_t extraFlags, const char* text);
    void Draw(DnCanvas* canvas) override;
};

class DnFill : public DnControl {
public:
    uint32_t colour;
    DnFill(uint32_t id, const DnRect& rect, uint32_t colour);
    void Draw(DnCanvas* canvas) override;
};

class DnFrame : public DnControl {
public:
    uint32_t colour;
    DnFrame(uint32_t id, const DnRect& rect, uint32_t colour);
    void Draw(DnCanvas* canvas) override;
};

// A diagonal light band that sweeps across the rectangle as its position
// (the u32 data) grows, brightening only pixels between low and high.
class DnShine : public DnControl {
public:
    uint32_t peak;
    uint32_t low;
    uint32_t high;
    DnShine(uint32_t id, const DnRect& rect, uint32_t peak, uint32_t low, uint32_t high);
    void Draw(DnCanvas* canvas) override;
};

// A picture tiled in whole 4 x 4 blocks from the top-left corner; only its
// opaque pixels are written.
class DnImage : public DnControl {
public:
    const DnPicture* picture;
    DnImage(uint32_t id, const DnRect& rect, const DnPicture* picture);
    void Draw(DnCanvas* canvas) override;
};

// A picture multiplied into the canvas, tiled as DnImage.
class DnShade : public DnImage {
public:
    DnShade(uint32_t id, const DnRect& rect, const DnPicture* picture);
    void Draw(DnCanvas* canvas) override;
};

// Colours copied (not blended) column after column along every row.
class DnPattern : public DnControl {
public:
    DnPattern(uint32_t id, const DnRect& rect, uint32_t count, const uint32_t* colours);
    void Draw(DnCanvas* canvas) override;
};

// A bar filled to the value 0..4096 (the data).
class DnBar : public DnControl {
public:
    uint32_t colour;
    DnBar(uint32_t id, const DnRect& rect, uint32_t colour, uint32_t value);
    void Draw(DnCanvas* canvas) override;
};

// A framed bar filled to the percentage 0..100 (the data), with the figure.
class DnPercentBar : public DnControl {
public:
    uint32_t barColour;
    uint32_t textColour;
    DnPercentBar(uint32_t id, const DnRect& rect, uint32_t barColour, uint32_t textColour, uint32_t value);
    void Draw(DnCanvas* canvas) override;
};

class DnLabel : public DnControl {
public:
    uint32_t colour;
    uint32_t textFlags;
    DnLabel(uint32_t id, const DnRect& rect, uint32_t colour, uint32_t textFlags, const char* text);
    void Draw(DnCanvas* canvas) override;
};

class DnLink : public DnControl {
public:
    uint32_t normalColour;
    uint32_t focusColour;
    uint32_t textFlags;
    DnLink(uint32_t id, const DnRect& rect, uint32_t normalColour, uint32_t focusColour, uint32_t textFlags,
           uint32_t extraFlags, const char* text);
    void Draw(DnCanvas* canvas) override;
};

// Centres a size.width x size.height rectangle in the area and keeps it
// inside (0, 0)-(bounds.width, bounds.height).
void DnRectCentre(DnRect* out, const DnRect& area, DnSize size, DnSize bounds);

// The built-in pictures. The banner is the 512 x 360 variant when the
// system's code page is Traditional Chinese and so is the user's language.
const DnPicture* DnPictureBanner();
const DnPicture* DnPictureShade();
const DnPicture* DnPictureFolder();
const DnPicture* DnPictureLogo();

// Decodes one DXT1 block: 16 pixels (row by row) of blue, green, red into
// bgr, and the mask of opaque pixels (bit i for pixel i).
uint32_t DnDecodeDxt1Block(const uint8_t block[8], uint8_t bgr[16 * 3]);
// Decompresses a picture into a new MemAlloc block of picture->size bytes;
// null (logged) when its data are corrupt.
uint8_t* DnPictureDecompress(const DnPicture* picture);
