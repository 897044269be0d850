// FrCursor: the mouse cursor and the drag image.
//
// A cursor record is a 32 x 32 texture with a hot spot. Six standard slots
// hold the application's cursors (slot 0 the normal pointer, 2-5 the resize
// pointers); a frame may hold a record of its own. The displayed record is
// the shown frame's own, slot 0 for a shown frame without one, or the
// default slot when no frame is shown. On a hardware device the displayed
// record is handed to the device once per UI step when it changed; otherwise
// a quad model showing it follows the pointer and is drawn after the frame
// tree.
//
// Invariants:
// - The module lives while frame records exist and the framework has a
//   device: it is set up with the first record made after FrInitialize (the
//   root) and released with the last record torn down.
// - Every texture handle of a record is its own (a duplicate or a load), so
//   a record is released without looking at the others; textures made here
//   are dynamic, so copying into one copies on write and never changes the
//   image another record shows.
// - The cursor is visible while the show counter is 0 or more; only a
//   crossing between -1 and 0 changes what the device is told.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

struct FrCursorRecord {
    uint32_t hotX = 0;
    uint32_t hotY = 0;
    HGrTexture texture = nullptr;
    HGrMaterial material = nullptr;
    bool dirty = true;
};

namespace {

constexpr uint32_t kSlots = 6;
constexpr uint32_t kSide = 32;
constexpr uint32_t kTextureFlags = 0x44;   // cursor image, dynamic
constexpr uint32_t kCapHardware = 0x10;
// The drag image is placed by its bottom-left corner in root coordinates.
constexpr uint32_t kDragAnchors = FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM;

struct NamedImage {
    std::u16string name;
    uint32_t hash;
    HGrTexture texture;
};

struct CursorGlobals {
    bool live = false;
    uint32_t frames = 0;              // live frame records
    FrCursorRecord slots[kSlots];
    int32_t showCount = 0;
    FrCursorRecord* current = nullptr;
    HFrame shown = 0;
    uint32_t defaultSlot = 0;
    float pointer[2] = {0.0f, 0.0f};  // normalised
    bool hardware = false;
    HGrModel model = nullptr;         // the software cursor
    HFrame drag = 0;
    float dragOffset[2] = {0.0f, 0.0f};
    float dragSize[2] = {0.0f, 0.0f};
    std::vector<NamedImage> named;
};

CursorGlobals& G()
{
    static CursorGlobals* globals = new CursorGlobals();
    return *globals;
}

// The built-in arrow, row 0 at the top: B black outline, W white fill, .
// transparent.
constexpr const char* kArrow[] = {
    "B..........", "BB.........", "BWB........", "BWWB.......", "BWWWB......", "BWWWWB.....", "BWWWWWB....",
    "BWWWWWWB...", "BWWWWWWWB..", "BWWWWWWWWB.", "BWWWWWWWWWB", "BWWWWWWBBBB", "BWWWBWWB...", "BWWBBWWB...",
    "BWB..BWWB..", "BB...BWWB..", "......BWWB.", "......BWWB.", ".......BWWB", ".......BWWB", "........BB.",
};

// The 2-bit code of a pixel: colour 0 is black and colour 1 white (0x0000 <=
// 0xFFFF selects the block mode with grey and transparent as codes 2 and 3).
uint32_t ArrowCode(uint32_t x, uint32_t y)
{
    if (y >= sizeof(kArrow) / sizeof(kArrow[0]) || x >= std::strlen(kArrow[y])) return 3;
    switch (kArrow[y][x]) {
    case 'B': return 0;
    case 'W': return 1;
    default: return 3;
    }
}

HGrTexture BuildArrow()
{
    const ImgSize size = {kSide, kSide};
    static uint8_t pixels[kSide / 4 * kSide / 4 * 8];
    uint8_t* block = pixels;
    for (uint32_t by = 0; by < kSide / 4; ++by) {
        for (uint32_t bx = 0; bx < kSide / 4; ++bx, block += 8) {
            block[0] = block[1] = 0x00;   // colour 0: 0x0000
            block[2] = block[3] = 0xFF;   // colour 1: 0xFFFF
            for (uint32_t row = 0; row < 4; ++row) {
                uint8_t bits = 0;
                for (uint32_t col = 0; col < 4; ++col)
                    bits |= static_cast<uint8_t>(ArrowCode(bx * 4 + col, by * 4 + row) << (2 * col));
                block[4 + row] = bits;
            }
        }
    }
    uint8_t* levels[1] = {pixels};
    return GrTextureCreateFromImage(levels, IMG_FORMAT_DXT1, &size, 1, kTextureFlags);
}

void ReleaseRecord(FrCursorRecord* record)
{
    if (record->material != nullptr) HandleClose(record->material);
    if (record->texture != nullptr) HandleClose(record->texture);
    record->material = nullptr;
    record->texture = nullptr;
}

// Copies an image into a record (blit option for an existing texture).
void CopyImage(FrCursorRecord* record, HGrTexture source, uint32_t option)
{
    if (source == nullptr) return;
    if (record->texture != nullptr) {
        const GrTexelPos origin = {0, 0};
        GrTextureCopy(record->texture, &origin, source, option);
    } else {
        record->texture = GrTextureDuplicate(source);
    }
    record->dirty = true;
}

// The texture of a named image, loaded once.
HGrTexture NamedTexture(const char16_t* name)
{
    CursorGlobals& g = G();
    const uint32_t hash = StrHashIW(name);
    for (const NamedImage& entry : g.named) {
        if (entry.hash == hash && StrCmpNIW(entry.name.c_str(), name) == 0) return entry.texture;
    }
    HGrTexture texture = GrTextureLoad(name, kTextureFlags);
    if (texture == nullptr) {
        LogMsgW(LOG_LEVEL_WARNING, u"Fr: cursor image %s not loaded", name);
        return nullptr;
    }
    g.named.push_back({name, hash, texture});
    return texture;
}

HGrMaterial MaterialOf(FrCursorRecord* record)
{
    if (record->material == nullptr && record->texture != nullptr) {
        const uint32_t op = 0;
        const uint32_t layerFlags = 0x12;
        record->material =
            GrMaterialCreate(1, &record->texture, &op, &layerFlags, nullptr, nullptr, 992, 16);
    }
    return record->material;
}

bool Visible() { return G().showCount >= 0; }

// Places the software model at the pointer with the current hot spot.
void PlaceModel()
{
    CursorGlobals& g = G();
    if (g.model == nullptr) return;
    const FrCursorRecord* const record = g.current != nullptr ? g.current : &g.slots[0];
    const float unit = FrGetPixelUnit();
    float screen[2];
    FrGetScreenSize(screen);
    const float x = g.pointer[0] * screen[0] - unit * (static_cast<float>(record->hotX) + 0.5f);
    const float y = g.pointer[1] * screen[1] - unit * (static_cast<float>(kSide - record->hotY) - 0.5f);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransTranslate(GR_STACK_MODEL, Vec3{x, y, 0.0f});
    GrModelSetTransform(g.model, 0);
}

// Closes the software model.
void CloseModel()
{
    CursorGlobals& g = G();
    if (g.model == nullptr) return;
    GrModelsUncache(1, &g.model);
    HandleClose(g.model);
    g.model = nullptr;
}

// Builds the software model showing a record; it is cached for drawing, as
// the draw list's models are.
void BuildModel(FrCursorRecord* record)
{
    CursorGlobals& g = G();
    CloseModel();
    const HGrMaterial material = MaterialOf(record);
    if (material == nullptr) return;
    const float side = FrGetPixelUnit() * kSide;
    const float rect[4] = {0.0f, 0.0f, side, side};
    const float uvA[2] = {0.0f, 0.0f};
    const float uvB[2] = {1.0f, 1.0f};
    g.model = FrModelQuad(rect, uvA, uvB, material);
    if (g.model == nullptr) return;
    GrModelsCache(1, &g.model);
    PlaceModel();
}

void MoveDragImage()
{
    CursorGlobals& g = G();
    if (FrIsValid(g.drag) == 0) return;
    float screen[2];
    FrGetScreenSize(screen);
    const float pos[2] = {g.pointer[0] * screen[0] - g.dragOffset[0], g.pointer[1] * screen[1] - g.dragOffset[1]};
    FrSetPosEx(g.drag, pos, g.dragSize, kDragAnchors);
}

// The frame's own record, made when it has none; *made tells whether it was.
FrCursorRecord* OwnRecord(CFrame* frame, bool* made)
{
    *made = frame->cursor.own == nullptr;
    if (*made) frame->cursor.own = new FrCursorRecord();
    return frame->cursor.own;
}

void CopyRecord(FrCursorRecord* record, const FrCursorRecord* source)
{
    CopyImage(record, source->texture, 0);
    record->hotX = source->hotX;
    record->hotY = source->hotY;
}

void SwitchIfShown(CFrame* frame, bool made)
{
    if (made && G().shown == FrHandleOf(frame)) FrCursorChoose(frame);
}

void SetUp()
{
    CursorGlobals& g = G();
    g.live = true;
    const HGrTexture arrow = BuildArrow();
    for (FrCursorRecord& slot : g.slots) {
        slot = FrCursorRecord{};
        CopyImage(&slot, arrow, 0);
    }
    if (arrow != nullptr) HandleClose(arrow);
    uint32_t caps = 0;
    GrDeviceQueryCaps(0, 0, 0, nullptr, &caps, nullptr);
    g.hardware = (caps & kCapHardware) != 0;
    if (!g.hardware) BuildModel(&g.slots[0]);
    FrCursorChoose(nullptr);
}

void TearDown()
{
    CursorGlobals& g = G();
    CloseModel();
    for (FrCursorRecord& slot : g.slots) ReleaseRecord(&slot);
    for (NamedImage& entry : g.named) HandleClose(entry.texture);
    g.named.clear();
    g.current = nullptr;
    g.shown = 0;
    g.defaultSlot = 0;
    g.drag = 0;
    g.showCount = 0;
    g.live = false;
}

}  // namespace

// Record hooks ------------------------------------------------------------------------------------

void FrCursorInit(CFrame* frame)
{
    CursorGlobals& g = G();
    frame->cursor.own = nullptr;
    if (g.frames++ == 0 && FrGetDevice() != nullptr) SetUp();
}

void FrCursorFree(CFrame* frame)
{
    CursorGlobals& g = G();
    if (g.live && g.shown != 0 && g.shown == FrHandleOf(frame)) FrCursorChoose(nullptr);
    if (FrCursorRecord* const own = frame->cursor.own) {
        if (g.current == own) g.current = nullptr;
        ReleaseRecord(own);
        delete own;
        frame->cursor.own = nullptr;
    }
    if (--g.frames == 0 && g.live) TearDown();
}

// The module's calls ------------------------------------------------------------------------------

void FrCursorChoose(CFrame* frame)
{
    CursorGlobals& g = G();
    if (!g.live) return;
    FrCursorRecord* record = frame == nullptr          ? &g.slots[g.defaultSlot]
                             : frame->cursor.own != nullptr ? frame->cursor.own
                                                            : &g.slots[0];
    if (record != g.current) {
        g.current = record;
        if (!g.hardware) {
            if (g.model != nullptr) BuildModel(record);
        } else {
            record->dirty = true;
        }
    }
    g.shown = frame != nullptr ? FrHandleOf(frame) : 0;
}

void FrCursorSetDefaultSlot(uint32_t slot)
{
    ED_ASSERT(slot < kSlots);
    if (slot >= kSlots) return;
    CursorGlobals& g = G();
    g.defaultSlot = slot;
    if (g.shown == 0) FrCursorChoose(nullptr);
}

void FrCursorPointerMoved(const float* position)
{
    CursorGlobals& g = G();
    g.pointer[0] = position[0];
    g.pointer[1] = position[1];
    PlaceModel();
    MoveDragImage();
}

void FrCursorUpdate()
{
    CursorGlobals& g = G();
    if (!g.live || !g.hardware || !Visible() || g.current == nullptr || !g.current->dirty) return;
    GrDeviceSetCursor(FrGetDevice(), g.current->texture, static_cast<int32_t>(g.current->hotX),
                      static_cast<int32_t>(g.current->hotY));
    g.current->dirty = false;
}

void FrCursorDraw(float)
{
    CursorGlobals& g = G();
    if (!g.live || g.model == nullptr || !Visible()) return;
    const CFrame* const root = FrGetRoot();
    if (root == nullptr) return;
    FrSetClientView(root);
    GrModelsAttachView(1, &g.model);
    GrDeviceRender(nullptr, 1, &g.model, 0);
}

void FrCursorOnScreenSize()
{
    CursorGlobals& g = G();
    if (!g.live || g.hardware) return;
    BuildModel(&g.slots[0]);
    if (g.current != nullptr && g.current != &g.slots[0]) BuildModel(g.current);
}

HFrame FrCursorDragImage() { return G().drag; }

int32_t FrCursorShowCount() { return G().showCount; }

const FrCursorRecord* FrCursorCurrent() { return G().current; }

HGrModel FrCursorModel() { return G().model; }

void FrCursorRecordInfo(const FrCursorRecord* record, uint32_t* hotX, uint32_t* hotY, HGrTexture* texture)
{
    ED_ASSERT(record != nullptr);
    *hotX = record->hotX;
    *hotY = record->hotY;
    *texture = record->texture;
}

const FrCursorRecord* FrCursorSlot(uint32_t slot)
{
    ED_ASSERT(slot < kSlots);
    return &G().slots[slot];
}

// Public calls ----------------------------------------------------------------------------------

void FrSetCursor(HFrame frame, uint32_t slot)
{
    CFrame* const f = FrResolve(frame);
    ED_ASSERT(slot < kSlots);
    if (slot >= kSlots || !G().live) return;
    bool made;
    CopyRecord(OwnRecord(f, &made), &G().slots[slot]);
    SwitchIfShown(f, made);
}

void FrSetCursorImage(HFrame frame, const char16_t* name, uint32_t hotX, uint32_t hotY)
{
    CFrame* const f = FrResolve(frame);
    ED_ASSERT(name != nullptr);
    if (name == nullptr || !G().live) return;
    bool made;
    FrCursorRecord* const record = OwnRecord(f, &made);
    CopyImage(record, NamedTexture(name), 0);
    record->hotX = hotX;
    record->hotY = hotY;
    // Shown at once, even when the pointer is elsewhere: the next hover change replaces it.
    G().current = nullptr;
    FrCursorChoose(f);
}

void FrSetCursorTexture(HFrame frame, HGrTexture texture)
{
    CFrame* const f = FrResolve(frame);
    ED_ASSERT(texture != nullptr);
    if (texture == nullptr || !G().live) return;
    bool made;
    FrCursorRecord* const record = OwnRecord(f, &made);
    if (made) CopyRecord(record, &G().slots[0]);
    const GrTexelPos origin = {0, 0};
    GrTextureCopy(record->texture, &origin, texture, 1);
    record->dirty = true;
    SwitchIfShown(f, made);
}

void FrSetCursorByName(HFrame frame, const char16_t* name)
{
    FrResolve(frame);
    ED_ASSERT(name != nullptr);
    if (name == nullptr || !G().live) return;
    if (const HGrTexture texture = NamedTexture(name)) FrSetCursorTexture(frame, texture);
}

void FrClearCursor(HFrame frame)
{
    CFrame* const f = FrResolve(frame);
    CursorGlobals& g = G();
    FrCursorRecord* const own = f->cursor.own;
    if (own == nullptr) return;
    f->cursor.own = nullptr;
    if (g.current == own) g.current = nullptr;
    if (g.shown == frame) FrCursorChoose(f);
    ReleaseRecord(own);
    delete own;
}

void FrSetStdCursorImage(uint32_t slot, const char16_t* name, uint32_t hotX, uint32_t hotY)
{
    ED_ASSERT(slot < kSlots);
    ED_ASSERT(name != nullptr);
    if (slot >= kSlots || name == nullptr || !G().live) return;
    FrCursorRecord* const record = &G().slots[slot];
    CopyImage(record, NamedTexture(name), 0);
    record->hotX = hotX;
    record->hotY = hotY;
}

void FrShowCursor(uint32_t show)
{
    CursorGlobals& g = G();
    const bool was = Visible();
    g.showCount += show != 0 ? 1 : -1;
    const bool now = Visible();
    if (was == now || !g.live || !g.hardware) return;
    if (!now)
        GrDeviceSetCursor(FrGetDevice(), nullptr, 0, 0);
    else if (g.current != nullptr)
        g.current->dirty = true;
}

HFrame FrCreateDragImage(uint32_t style, FrProc proc, uintptr_t param, const float* size, const float* offset)
{
    CursorGlobals& g = G();
    ED_ASSERT(proc != nullptr && size != nullptr && offset != nullptr);
    ED_ASSERT_MSG(FrIsValid(g.drag) == 0, "a drag image exists already");
    const HFrame frame = FrCreate(0, style | FR_STYLE_TOP_LEVEL, FR_DRAG_CHILD_ID, proc, param, nullptr);
    if (FrIsValid(frame) == 0) return frame;
    g.drag = frame;
    g.dragOffset[0] = offset[0];
    g.dragOffset[1] = offset[1];
    g.dragSize[0] = size[0];
    g.dragSize[1] = size[1];
    FrSetMouseFlags(frame, 0, ~0u);
    MoveDragImage();
    return frame;
}

void FrDestroyDragImage()
{
    CursorGlobals& g = G();
    const HFrame drag = g.drag;
    g.drag = 0;
    if (FrIsValid(drag) != 0) FrClose(drag);
}
