// BkButton: corner and book buttons, page background, picture control and
// fold shadows.
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/Windows/Book/BkButton.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Products/Kv/Windows/Book/BkArt.h"
#include "Products/Kv/Windows/Book/BkContext.h"

namespace {

// Builds the small frame controls of the book window: two buttons, a page background, a picture
// and two fold shadows. Setter messages store a value and invalidate the frame, and the next build
// of layer 0 turns the stored values into an image-list cell or a material. The buttons stand on
// CtlBtnProc, which supplies the pressed state, and swap its face for their own cells. Image lists
// are made at class startup and closed at class shutdown, so all frames of a class share them.
constexpr uint32_t kCellNone = 15;
constexpr uint32_t kImageListFormat = 0, kImageListOp = 7, kImageListFlags = 18;
constexpr uint32_t kLayerBit0 = 1;
constexpr uint32_t kCoverLayout = 1;

// 0 means not made. The draw code tests for it and then adds nothing.
HFrameImageList g_corner = 0, g_buttonFirst = 0, g_buttonSecond = 0;
// One flag per shadow kind, not per frame: frames of the same kind share it, and a frame created
// later starts with the last value sent.
uint32_t g_mirror[2] = {0, 0};

// Expects an empty list variable. A second startup without a shutdown between would overwrite a
// live handle, which the assertion catches.
void MakeList(HFrameImageList* list, uint32_t file, uint32_t cellW, uint32_t cellH, uint32_t sheetW, uint32_t sheetH,
              uint32_t cells, const char* what)
{
    ED_ASSERT_MSG(*list == 0, what);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(file, name);
    const uint32_t cell[2] = {cellW, cellH}, sheet[2] = {sheetW, sheetH};
    *list = FrImageListCreate(ImgFormat(kImageListFormat), kImageListOp, kImageListFlags, cell, sheet, name, cells);
}

// False for a null record too, so callers may read the build record once this returns true. Builds
// without the layer bit must add no image.
bool BuildsLayer0(uintptr_t arg)
{
    const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
    return build != nullptr && (build->layers & kLayerBit0) != 0;
}

// Answers a fixed size whatever space is offered; without a record or size array nothing is
// written.
void AnswerSize(uintptr_t arg, float width, float height)
{
    const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
    if (m != nullptr && m->size != nullptr) {
        m->size[0] = width;
        m->size[1] = height;
    }
}

// The buttons share the automatic state and their invalidations.
class CBkButtonBase : public CtlInstanceOps {
public:
    bool hovered = false;

    // Enabled and pressed are asked of the frame at each build and only hovering is stored. That
    // is why an enable message needs no more than an invalidation.
    uint32_t State(uint32_t look) const
    {
        return BkButtonState(look, FrIsEnabled(frame) != 0, UiCtlArtQuery(frame, CTL_BTN_MSG_GET_PRESSED) != 0, hovered);
    }

    // Messages common to both buttons; true when answered.
    bool Common(const FrMsgRecord* record, uintptr_t arg)
    {
        switch (record->message) {
        case FR_MSG_ELEMENT: {
            // The push button's own face is not drawn.
            const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
            // Only element kind 0 is swallowed here; other kinds carry on to the caller's own
            // switch.
            return element != nullptr && element->kind == 0;
        }
        case FR_MSG_MOUSE_OVER:
            // The cell is chosen while building, so a changed hover flag shows only after the
            // invalidation. Returning false leaves the message open to further handling.
            hovered = arg != 0;
            FrInvalidate(frame);
            return false;
        case FR_MSG_ENABLE:
            FrInvalidate(frame);
            return false;
        default:
            return false;
        }
    }
};

// Picks its cell from row and state. It starts in the row that has no cells, so it stays invisible
// until a row message arrives.
class CBkCornerButton : public CBkButtonBase {
public:
    uint32_t look = BK_CORNER_LOOK_AUTO;
    uint32_t row = BK_CORNER_ROW_NONE;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlBtnProc; }
    // A 256 x 64 sheet holds 8 x 2 = 16 cells of 32 x 32. The first 15 are used, as 5 rows of 3
    // states.
    static void ClassStartup() { MakeList(&g_corner, BK_ART_CORNER_CELLS, 32, 32, 256, 64, 15, "BkCornerButton: cells made twice"); }
    static void ClassShutdown() { UiCtlArtCloseList(&g_corner); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        if (Common(record, arg)) return true;
        switch (record->message) {
        case BK_CORNER_MSG_LOOK:
            // Not range-checked here: BkButtonState takes 0-2 as a fixed state and treats anything
            // from 3 up as automatic.
            look = uint32_t(arg);
            FrInvalidate(frame);
            return true;
        case BK_CORNER_MSG_ROW:
            row = uint32_t(arg);
            FrInvalidate(frame);
            return true;
        case FR_MSG_BUILD:
            // Returns false even after drawing, so the build is not reported as answered.
            if (BuildsLayer0(arg)) Draw(reinterpret_cast<const FrBuildRecord*>(arg));
            return false;
        case FR_MSG_MEASURE:
            AnswerSize(arg, 22, 22);
            return true;
        default:
            return false;
        }
    }

    void Draw(const FrBuildRecord* build) const
    {
        const uint32_t cell = BkCornerButtonCell(row, State(look));
        // Row 5 lands on 15 after the cap whatever the state, which draws nothing.
        if (cell >= kCellNone || g_corner == 0) return;
        // The art reaches past the frame, 5 off the first pair of values and 6 onto the second, so
        // layout works with the measured 22 x 22 while the picture is larger.
        const float rect[4] = {build->frame[0] - 5, build->frame[1] - 5, build->frame[2] + 6, build->frame[3] + 6};
        FrAddImageListItem(frame, rect, g_corner, cell, 0, nullptr);
    }
};

// Its state is the cell number itself, since each look has its own list of three cells.
class CBkButton : public CBkButtonBase {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlBtnProc; }
    static void ClassStartup()
    {
        // The cells stand in one column: 3 x 36 = 108 of the sheet's 128 rows are used.
        MakeList(&g_buttonFirst, BK_ART_BUTTON_FIRST, 64, 36, 64, 128, 3, "BkButton: cells made twice");
        MakeList(&g_buttonSecond, BK_ART_BUTTON_SECOND, 64, 36, 64, 128, 3, "BkButton: cells made twice");
    }
    static void ClassShutdown()
    {
        UiCtlArtCloseList(&g_buttonFirst);
        UiCtlArtCloseList(&g_buttonSecond);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        if (Common(record, arg)) return true;
        switch (record->message) {
        case FR_MSG_BUILD:
            if (BuildsLayer0(arg)) {
                const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
                // The style bit is read at each build, so the look is not cached in the instance.
                const HFrameImageList list = FrTestStyle(frame, BK_BUTTON_FIRST_LOOK) != 0 ? g_buttonFirst : g_buttonSecond;
                if (list != 0) FrAddImageListItem(frame, build->frame, list, State(BK_CORNER_LOOK_AUTO), 0, nullptr);
            }
            return false;
        case FR_MSG_MEASURE:
            AnswerSize(arg, 64, 36);
            return true;
        default:
            return false;
        }
    }
};

// Background that other page classes use as their base. Until a side is set it draws nothing,
// though it still answers size and insets.
class CBkPageBack : public CtlInstanceOps {
public:
    // Matters only for a left page outside the cover layout; Draw ignores it otherwise.
    uint32_t plain = 0;
    uint32_t side = BK_SIDE_NONE;

    void OnAttach(const uintptr_t*) { FrSetMouseFlags(frame, 0, 0xFFFFFFFFu); }

    // Existence is tested first because BkContextGet asserts without a context. Such a page then
    // falls back to the ordinary left or right look.
    static bool CoverLayout() { return BkContextExists() && BkContextGet()->layout == kCoverLayout; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_PAGE_BACK_MSG_PLAIN:
            // A repeated value causes no redraw.
            if (plain != arg) {
                plain = uint32_t(arg);
                FrInvalidate(frame);
            }
            return true;
        case BK_PAGE_BACK_MSG_SIDE:
            if (side != arg) {
                side = uint32_t(arg);
                FrInvalidate(frame);
            }
            return true;
        case FR_MSG_BUILD:
            if (BuildsLayer0(arg) && side != BK_SIDE_NONE) Draw(reinterpret_cast<const FrBuildRecord*>(arg));
            return false;
        // The cover layout wins over the side. Right and left swap the first and third inset, 8
        // and 20, and a page without a side gets the left set.
        case FR_MSG_INSETS: {
            auto* const insets = static_cast<float*>(out);
            if (insets == nullptr) return true;
            const float* chosen;
            static const float kCover[4] = {8, 12, 16, 24}, kRight[4] = {8, 20, 20, 24}, kLeft[4] = {20, 12, 8, 24};
            if (CoverLayout()) chosen = kCover;
            else if (side == BK_SIDE_RIGHT) chosen = kRight;
            else chosen = kLeft;
            std::copy(chosen, chosen + 4, insets);
            return true;
        }
        case FR_MSG_MEASURE:
            AnswerSize(arg, 256, 450);
            return true;
        default:
            return false;
        }
    }

    void Draw(const FrBuildRecord* build) const
    {
        uint32_t art;
        if (CoverLayout()) art = BK_ART_COVER_PAGE;
        else if (side == BK_SIDE_RIGHT) art = BK_ART_RIGHT;
        else art = plain != 0 ? BK_ART_LEFT_PLAIN : BK_ART_LEFT_PICTURE;
        float size[2];
        BkArtGetSize(art, size);
        const HGrMaterial material = BkArtGet(art);
        // The page art fills 256 x 450 of its texture, so the extent is the used fraction: a 256 x
        // 512 texture would give 1 x 0.879.
        const float extent[2] = {256 / size[0], 450 / size[1]}, origin[2] = {0, 0};
        FrAddImage(frame, build->frame, material, extent, origin, 0, nullptr);
        // BkArtGet's handle belongs to this draw and must be closed each time, or every build
        // would leave one open.
        HandleClose(material);
    }
};

// A frame around one image child, id 0. The child covers the whole client area and its measured
// size becomes the size of this control.
class CBkPicture : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*)
    {
        const HFrame image = FrCreate(frame, 0x380, 0, CtlImgProc, 0, nullptr);
        if (image != 0) FrSetMouseFlags(image, 0, 0xFFFFFFFFu);
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_PICTURE_MSG_SHOW:
            Show(reinterpret_cast<const BkPictureRequest*>(arg));
            return true;
        case FR_MSG_CLIENT_SIZE: {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            const HFrame image = FrGetChildById(frame, 0);
            if (size != nullptr && image != 0) {
                const float pos[2] = {0, 0}, whole[2] = {size->width, size->height};
                FrSetPos(image, pos, whole);
            }
            return false;
        }
        case FR_MSG_MEASURE: {
            const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
            const HFrame image = FrGetChildById(frame, 0);
            if (m != nullptr && m->size != nullptr && image != 0) {
                const float available[2] = {m->width, m->height};
                // Without the child the size stays untouched, but the message still counts as
                // answered.
                FrMeasure(image, available, m->size);
            }
            return true;
        }
        default:
            return false;
        }
    }

    // Loads a texture, wraps it in a material and sends that to the image child. The message goes
    // out even with no file or after a failed load, so an earlier picture does not stay on screen.
    void Show(const BkPictureRequest* request) const
    {
        ED_ASSERT_MSG(request != nullptr, "BkPicture: no request");
        HGrTexture texture = nullptr;
        if (request->file == 0) {
            // No picture: the image control shows nothing.
        } else if (request->source == 1) {
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdName(request->file, name);
            // Greying a texture file also changes its load flags; the adjustment further down
            // applies to both sources.
            texture = GrTextureLoad(name, request->greyed != 0 ? BK_ART_TEXTURE_FLAGS_GREY : BK_ART_TEXTURE_FLAGS);
        } else {
            texture = CompositeLoadUiTexture(request->file);
        }
        CtlImgImage image = {};
        if (texture == nullptr) {
            if (request->file != 0) LogMsg(LOG_LEVEL_WARNING, "BkPicture: the picture %u cannot be loaded", request->file);
        } else {
            if (request->greyed != 0) GrTextureAdjust(texture, 0, 1.0f, 0, 0.3f, 0.8f);
            // The texture handle is closed once the material exists; the material stays open until
            // the image message has been sent.
            image.image = BkArtMakeMaterial(texture);
            HandleClose(texture);
        }
        if (request->sizeKind == 0) {
            image.uvSize[0] = image.uvSize[1] = 1;
            image.size[0] = image.size[1] = 64;
        } else if (request->sizeKind == 1) {
            // 240 / 256 = 0.9375 and 330 / 512 = 0.64453125, the part of the texture the picture
            // fills. Any other size kind leaves both sizes at zero.
            image.uvSize[0] = 0.9375f;
            image.uvSize[1] = 0.64453125f;
            image.size[0] = 240;
            image.size[1] = 330;
        }
        if (const HFrame control = FrGetChildById(frame, 0))
            FrSendMsg(control, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), nullptr);
        // Null when there was no file or the load failed.
        HandleCloseSafe(image.image);
    }
};

// Which selects both the art and the entry of g_mirror, so the two shadows mirror independently of
// each other.
template <uint32_t Which>
class CBkFoldShadow : public CtlInstanceOps {
public:
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_SHADOW_MSG_MIRROR:
            // Any nonzero argument counts as 1, so a 2 after a 1 changes nothing and costs no
            // redraw.
            if (g_mirror[Which] != (arg != 0 ? 1u : 0u)) {
                g_mirror[Which] = arg != 0 ? 1 : 0;
                FrInvalidate(frame);
            }
            return true;
        case FR_MSG_BUILD:
            if (BuildsLayer0(arg)) {
                const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
                const HGrMaterial material = BkArtGet(Which == 0 ? BK_ART_SHADOW_A : BK_ART_SHADOW_B);
                // Mirrored: the texture's left and right edges swap.
                const float extent[2] = {g_mirror[Which] != 0 ? -1.0f : 1.0f, 1},
                            origin[2] = {g_mirror[Which] != 0 ? 1.0f : 0.0f, 0};
                FrAddImage(frame, build->frame, material, extent, origin, 0, nullptr);
                HandleClose(material);
            }
            return false;
        default:
            return false;
        }
    }
};

} // namespace

// Row 1 with state 2 gives cell 5, and row 4 with state 2 gives 14, the last real cell. Row 5
// gives 15 to 17, all capped to 15.
uint32_t BkCornerButtonCell(uint32_t row, uint32_t state) { return std::min(row * 3 + state, kCellNone); }

uint32_t BkButtonState(uint32_t look, bool enabled, bool pressed, bool hovered)
{
    // A fixed look wins even over a disabled or pressed button.
    if (look < BK_CORNER_LOOK_AUTO) return look;
    if (!enabled || pressed) return 2;
    return hovered ? 1 : 0;
}

uint32_t BkCornerButtonProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkCornerButton>::Proc(r, a, o); }
uint32_t BkButtonProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkButton>::Proc(r, a, o); }
uint32_t BkPageBackProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkPageBack>::Proc(r, a, o); }
uint32_t BkPictureProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkPicture>::Proc(r, a, o); }
uint32_t BkFoldShadowAProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkFoldShadow<0>>::Proc(r, a, o); }
uint32_t BkFoldShadowBProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkFoldShadow<1>>::Proc(r, a, o); }
