// GmCtlSkImageEffect: see the header.
//
// Each layer is a class bound to its procedure (CtlInstance): the class
// makes its image lists when it is first used and closes them when it ends;
// an instance lives with its frame.
#include "Products/Kv/Windows/Controls/GmCtlSkImageEffect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/UiCtl/GmClock.h"
#include "Products/Kv/UiCtl/UiCtlProgress.h"
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"

namespace {

// One image list of a layer: three layer parameters, cell, sheet, art, cells.
struct ListDesc {
    uint32_t format, op, flags;
    uint32_t cell[2];
    uint32_t sheet[2];
    uint32_t fileId;
    uint32_t cells;
};

// The values index both kLists and s_lists, so a new entry needs its row at the same position in
// kLists. kListCount stays last, as it sizes both arrays; a row left out would be zero-filled
// without a compile error.
enum : uint32_t {
    kListA, kListFill, kListC, kListKey, kListDownload, kListD, kListE, kListF, kListReady, kListG,
    kListReqKind, kListReqTarget, kListReqWeapon, kListReqUnusable, kListCount,
};
// The number of cells has to fit the sheet: 64 by 64 with cells of 32 gives 2 * 2 = 4, and 128 by
// 128 with cells of 24 gives 5 * 5 = 25, enough for the 22 used. kListA and kListF have equal rows
// on purpose of the code's bookkeeping: they belong to two classes, and each class makes and
// closes a list of its own.
constexpr ListDesc kLists[kListCount] = {
    {0, 7, 410, {32, 32}, {64, 64}, 157942, 4},
    {15, 13, 394, {64, 64}, {256, 256}, 143772, 16},
    {2, 7, 384, {56, 56}, {64, 64}, 265557, 1},
    {17, 7, 10, {24, 24}, {128, 128}, 143032, 22},
    {19, 7, 410, {56, 56}, {64, 64}, 257172, 1},
    {21, 14, 1048960, {64, 64}, {64, 64}, 144753, 1},
    {21, 14, 1048960, {64, 64}, {256, 256}, 143774, 16},
    {0, 7, 410, {32, 32}, {64, 64}, 157942, 4},
    {21, 14, 1048960, {64, 64}, {64, 64}, 143776, 1},
    {2, 7, 410, {56, 56}, {64, 64}, 265562, 1},
    {0, 7, 410, {32, 32}, {128, 64}, 164476, 6},
    {0, 7, 410, {32, 32}, {128, 64}, 164477, 6},
    {19, 7, 410, {21, 64}, {128, 128}, 158160, 9},
    {0, 7, 410, {56, 56}, {64, 64}, 158162, 1},
};
// One handle per list, shared by the instances of the class that owns it. A slot is 0 outside the
// span between ClassStartup and ClassShutdown.
HFrameImageList s_lists[kListCount] = {};
HFrameImageList s_notUsable = 0;

void MakeList(uint32_t n)
{
    // A filled slot means that two classes name the same list or that a shutdown was missed;
    // writing over it would lose the old handle.
    ED_ASSERT_MSG(s_lists[n] == 0, "skill icon layer list made twice");
    const ListDesc& list = kLists[n];
    char16_t name[FILE_ID_NAME_CHARS];
    // The art is named by its file id: FileIdName turns the id into the name that
    // FrImageListCreate takes, in a buffer of FILE_ID_NAME_CHARS.
    FileIdName(list.fileId, name);
    s_lists[n] = FrImageListCreate(ImgFormat(list.format), list.op, list.flags, list.cell, list.sheet, name,
                                   list.cells);
}

void CloseList(uint32_t n)
{
    ED_ASSERT_MSG(s_lists[n] != 0, "skill icon layer list closed while absent");
    HandleCloseSafe(s_lists[n]);
    // Back to 0, so that the check in MakeList passes when the class is used again.
    s_lists[n] = 0;
}

// A layer class with the image lists it makes on its class's first use and
// closes when the class ends.
template <uint32_t... Lists>
class CLayer : public CtlInstanceOps {
public:
    // The fold makes the lists from left to right. A list may be named by one class only: two
    // instantiations of CStaticLayer with the same list and different cells are two classes, and
    // the second one to start would trip the assertion in MakeList.
    static void ClassStartup() { (MakeList(Lists), ...); }
    static void ClassShutdown() { (CloseList(Lists), ...); }
};

const FrBuildRecord* Build(uintptr_t arg, uint32_t layers)
{
    // The argument is read without a null check, so callers pass it on only from a content build.
    // The result is null when none of the asked layer bits is being built, which lets a caller
    // test and draw in one condition.
    const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
    return (build->layers & layers) != 0 ? build : nullptr;
}

// A static overlay: one cell of its list over the build rectangle.
template <uint32_t List, uint32_t Cell>
class CStaticLayer : public CLayer<List> {
public:
    void OnBuildContent(uintptr_t arg) override
    {
        // The frame is reached through this-> because the base class depends on a template
        // parameter; a plain name would not be looked up there.
        if (const FrBuildRecord* b = Build(arg, 0x1))
            FrAddImageListItem(this->frame, b->client, s_lists[List], Cell, 0, nullptr);
    }
};

// The frame animation of the fill and highlight E: 16 cells once a second.
constexpr float kCellSeconds = 0.0625f;
// Each instance has its own cell and time, while the image list behind them is shared.
struct Animation {
    uint32_t cell = 0;
    float time = 0;
};
void StartAnimation(Animation* a, HFrame frame)
{
    // A random cell and a random part of its duration, so that icons attached together do not
    // flicker in step. The mask 15 keeps the cell within the 16 of the list.
    a->cell = RandomGet() & 15;
    a->time = RandomRangeFloat(0, kCellSeconds);
    FrRegisterMsg(frame, FR_MSG_TIME);
}
void Animate(Animation* a, HFrame frame, float elapsed)
{
    // Moves on by at most one cell per call and drops the time left over, so a long frame slows
    // the animation instead of skipping cells: a step of 0.2 s advances one cell, not three. With
    // steps of 1/60 s a cell lasts four steps, about 0.067 s, and the round takes a little over a
    // second.
    a->time += elapsed;
    if (a->time >= kCellSeconds) {
        a->cell = (a->cell + 1) & 15;
        a->time = 0;
        // Redraws only when the cell changed. 0x1 is the layer bit that the OnBuildContent methods
        // test.
        FrInvalidateLayers(frame, 0x1);
    }
}
// Time messages carry a pointer to the elapsed seconds; a null pointer counts as no time passed.
float Elapsed(uintptr_t arg) { return arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f; }

// The adrenaline fill: the animated cells up to its fraction, blinking
// faster and faster over the last seconds of its time, then hidden.
class CFillLayer : public CLayer<kListFill> {
public:
    float fraction = 1;
    Animation animation;
    // Infinity means that no time was set: subtracting from it leaves it infinite, so the toggle
    // and the expiry in OnTime are never reached.
    float remaining = std::numeric_limits<float>::infinity();
    // The value of remaining at which hidden flips next. It counts down like remaining, so it is a
    // time left and not a time of day.
    float nextToggle = 0;
    uint32_t hidden = 0;

    void OnAttach(const uintptr_t*) override { StartAnimation(&animation, frame); }

    void OnTime(uintptr_t arg) override
    {
        const float elapsed = Elapsed(arg);
        Animate(&animation, frame, elapsed);
        // Once the time has run out nothing more happens here, and hidden keeps its value until
        // GMCTL_SKFX_MSG_SET2 brings a new time. The cell animation above goes on regardless.
        if (!(remaining > 0)) return;
        remaining -= elapsed;
        if (remaining > 0 && remaining <= nextToggle) {
            hidden ^= 1;
            // The gap to the next toggle is an eighth of the time left, held between 1/16 and 1/3
            // second. With 4 s left the eighth is 0.5, cut to 0.333, so the next toggle is at
            // 3.667; with 2 s left the gap is 0.25; from 0.5 s down it stays at 0.0625.
            const float d = std::clamp(remaining * 0.125f, 0.0625f, 0.33333334f);
            // Counted from the actual time left, so a long frame causes one toggle and not a burst
            // of them. The floor of 0 leaves the end to the expiry branch, which hides the fill
            // whatever the last toggle did.
            nextToggle = std::max(remaining - d, 0.0f);
            FrInvalidateLayers(frame, 0x1);
        } else if (remaining <= 0) {
            hidden = 1;
            FrInvalidateLayers(frame, 0x1);
        }
    }

    void OnBuildContent(uintptr_t arg) override
    {
        const FrBuildRecord* const b = Build(arg, 0x1);
        if (b == nullptr) return;
        float size[2] = {}, origin[2] = {};
        HGrMaterial material = FrImageListGetCell(s_lists[kListFill], animation.cell, size, origin);
        // Without a material there is nothing to draw and no handle to close, so this return comes
        // before any use.
        if (material == nullptr) return;
        const float left = b->client[0], bottom = b->client[1], right = b->client[2], top = b->client[3];
        // The height of the filled part, also used as the y at which the two rectangles meet. For
        // a client rectangle from 0 to 64 and a fraction of 0.25 it is 16; hidden makes it 0,
        // which gives the whole height to the upper rectangle.
        const float h = hidden != 0 ? 0.0f : (top - bottom) * fraction;
        const float upper[4] = {left, h, right, top};
        // The part above the fill takes a texture height of 0, so one row of the cell is stretched
        // over it.
        const float row[2] = {size[0], 0};
        FrAddImage(frame, upper, material, row, origin, 0, nullptr);
        const float lower[4] = {left, bottom, right, h};
        // The texture height shrinks by the same fraction as the rectangle, so the art is cut off
        // at the fill level and not squeezed: at 0.25 a quarter of the cell covers a quarter of
        // the icon.
        const float part[2] = {size[0], size[1] * fraction};
        FrAddImage(frame, lower, material, part, origin, 0, nullptr);
        // The handle from FrImageListGetCell belongs to this method and is closed after both
        // images were added.
        HandleClose(material);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t*)
    {
        switch (record->message) {
        case GMCTL_SKFX_MSG_SET:
            if (arg != 0) {
                // Clamped, because a fraction outside 0 to 1 would put the meeting line outside
                // the icon and the texture height outside the cell.
                const float f = std::clamp(*reinterpret_cast<const float*>(arg), 0.0f, 1.0f);
                if (f != fraction) {
                    fraction = f;
                    FrInvalidateLayers(frame, 0x1);
                }
            }
            return false;
        case GMCTL_SKFX_MSG_SET2:
            if (arg != 0) {
                remaining = std::max(*reinterpret_cast<const float*>(arg), 0.0f);
                // Blinking begins at 4 s left: a time of 10 waits until then, while a time of 2
                // starts at 2 and so toggles on the next tick. A time of 0 leaves the fill shown,
                // since OnTime returns before its expiry branch.
                nextToggle = std::min(remaining, 4.0f);
                hidden = 0;
            }
            return false;
        default: return false;
        }
    }
};

// Highlight E: the animated cells of its list.
class CAnimatedLayer : public CLayer<kListE> {
public:
    Animation animation;

    void OnAttach(const uintptr_t*) override { StartAnimation(&animation, frame); }
    void OnTime(uintptr_t arg) override { Animate(&animation, frame, Elapsed(arg)); }
    void OnBuildContent(uintptr_t arg) override
    {
        if (const FrBuildRecord* b = Build(arg, 0x1))
            FrAddImageListItem(frame, b->client, s_lists[kListE], animation.cell, 0, nullptr);
    }
};

// The not-usable shade: one cell made from its texture, at half alpha.
class CNotUsableLayer : public CtlInstanceOps {
public:
    static void ClassStartup()
    {
        ED_ASSERT_MSG(s_notUsable == 0, "skill icon layer list made twice");
        const uint32_t cell[2] = {56, 56};
        s_notUsable = FrImageListCreateEx(ImgFormat(15), 7, 410, cell);
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(122685, name);
        HGrTexture texture = GrTextureLoad(name, 0x10);
        // The index is not kept: OnBuildContent draws cell 0, so this must stay the first cell
        // allocated. The cell is allocated even when the texture did not load; only the copy into
        // it is skipped.
        const uint32_t n = FrImageListAllocCell(s_notUsable);
        const uint32_t origin[2] = {0, 0};
        if (texture != nullptr) FrImageListBlit(s_notUsable, n, texture, origin, 0, 0);
        // The art has been copied into the list by now, and the texture is not needed after that.
        HandleCloseSafe(texture);
    }
    static void ClassShutdown()
    {
        ED_ASSERT_MSG(s_notUsable != 0, "skill icon layer list closed while absent");
        HandleCloseSafe(s_notUsable);
        s_notUsable = 0;
    }

    void OnBuildContent(uintptr_t arg) override
    {
        if (const FrBuildRecord* b = Build(arg, 0x1)) {
            HGrModel model = nullptr;
            // Asks for the model of the image just added, because the alpha is set on the model
            // and not on the shared list.
            FrAddImageListItem(frame, b->client, s_notUsable, 0, 0, &model);
            if (model != nullptr) {
                // The top byte is the alpha, 0x80 of 0xFF or about one half; the white below it
                // leaves the art's colours as they are. The returned handle is then closed here.
                GrModelSetColor(model, 0x80FFFFFFu);
                HandleClose(model);
            }
        }
    }
};

// The timer strip: a thin progress bar near the icon's top that runs down
// over a time (message 65) in a colour (message 64).
class CTimerStripLayer : public CtlInstanceOps {
public:
    // Looked up by id at each use instead of being stored, so a strip that could not be created
    // shows up as 0, which both users check for.
    HFrame Strip() const { return FrGetChildById(frame, 0); }

    void OnAttach(const uintptr_t*) override
    {
        const HFrame strip = FrCreate(frame, FR_STYLE_MEASURE_PARENT, 0, UiCtlProgressThinProc, 0, nullptr);
        if (FrIsValid(strip) != 0) {
            // The range is the resolution of the countdown: Run maps times onto 0 to 10000. The
            // strip starts empty and stays so until a time arrives.
            FrSendMsg(strip, CTL_PROGRESS_MSG_SET_MAX, 10000, nullptr);
            FrSendMsg(strip, CTL_PROGRESS_MSG_SET_VALUE, 0, nullptr);
        }
    }

    void OnClientSize(uintptr_t) override
    {
        const HFrame strip = Strip();
        if (strip == 0) return;
        float pos[2] = {}, size[2] = {}, parent[2] = {};
        uint32_t flags = 0;
        FrGetGeometry(frame, pos, size, parent, &flags);
        // The strip gets 85 percent of the width; its height is whatever it measures for that
        // width.
        const float available[2] = {size[0] * 0.85f, size[1]};
        float measured[2] = {};
        FrMeasure(strip, available, measured);
        const float u = FrGetPixelUnit();
        // Centres the strip and rounds its offset down to a whole pixel. For a frame of 64 by 64
        // and a pixel unit of 1, x is (64 - 54.4) / 2 = 4.8 and y is floor(2.56) = 2. The test on
        // u avoids a division by zero.
        const float at[2] = {(size[0] - 0.85f * size[0]) / 2, u > 0 ? std::floor(0.04f * size[1] / u) * u : 0};
        const float extent[2] = {size[0] * 0.85f, measured[1]};
        FrSetPos(strip, at, extent);
    }

    // Runs the strip down from times[0] of times[1] seconds (an infinite
    // times[0]: full and still).
    static void Run(HFrame strip, const float* times)
    {
        // The current value is read before anything is set, because the flash below depends on
        // comparing it with the new one.
        uint32_t value = 0, range = 0;
        FrSendMsg(strip, CTL_PROGRESS_MSG_GET_VALUE, 0, &value);
        FrSendMsg(strip, CTL_PROGRESS_MSG_GET_MAX, 0, &range);
        uint32_t target = range;
        float rate = 0;
        // The infinite case is sorted out first: it keeps the full range and a rate of 0, and
        // times[1] is not read at all.
        if (!std::isinf(times[0])) {
            // A total of 0 cannot be divided by: the strip is emptied and stopped without a flash.
            if (times[1] == 0) {
                FrSendMsg(strip, CTL_PROGRESS_MSG_SET_VALUE, 0, nullptr);
                FrSendMsg(strip, CTL_PROGRESS_MSG_SET_SPEED, reinterpret_cast<uintptr_t>(&rate), nullptr);
                return;
            }
            // With times {5, 20} and a range of 10000, the target is floor(0.25 * 10000) = 2500
            // and the rate -500 a second, which reaches 0 after exactly the 5 s left.
            target = uint32_t(std::floor(times[0] / times[1] * float(range)));
            rate = -float(range) / times[1];
        }
        // Flashes only when the strip jumps up, as when the time is started again or extended; a
        // correction downwards is silent.
        if (value < target) FrSendMsg(strip, UI_PROGRESS_THIN_FLASH, 0, nullptr);
        FrSendMsg(strip, CTL_PROGRESS_MSG_SET_VALUE, target, nullptr);
        FrSendMsg(strip, CTL_PROGRESS_MSG_SET_SPEED, reinterpret_cast<uintptr_t>(&rate), nullptr);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t*)
    {
        const bool own = record->message == GMCTL_SKFX_MSG_SET || record->message == GMCTL_SKFX_MSG_SET2;
        // For both messages an argument of 0 means nothing to apply. The colour argument is passed
        // on to the strip unread, while the times are read as two floats.
        if (!own || arg == 0) return false;
        if (const HFrame strip = Strip(); strip != 0) {
            if (record->message == GMCTL_SKFX_MSG_SET) FrSendMsg(strip, UI_PROGRESS_THIN_COLOUR, arg, nullptr);
            else Run(strip, reinterpret_cast<const float*>(arg));
        }
        return false;
    }
};

// The key label: the cell of a key code (117: none), at most 24 square.
class CKeyLayer : public CLayer<kListKey> {
public:
    uint32_t code = 117;

    void OnBuildContent(uintptr_t arg) override
    {
        if (const FrBuildRecord* b = Build(arg, 0x1)) {
            // A negative cell means that the code has no picture, and the label stays blank. The
            // sign has to be tested before the cast, which would turn it into a huge cell index.
            const int32_t cell = GmCtlItemKeyCell(code);
            if (cell >= 0) FrAddImageListItem(frame, b->client, s_lists[kListKey], uint32_t(cell), 0, nullptr);
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_MEASURE: {
            *result = FrCallBaseProc(record, arg, out);
            // The base procedure supplies only the result; the size it may have written is
            // replaced. An offer of 64 by 20 gives 24 by 20, as each side is limited on its own.
            const auto* const offered = reinterpret_cast<const float*>(arg);
            auto* const size = static_cast<float*>(out);
            if (size != nullptr && offered != nullptr) {
                size[0] = std::min(offered[0], 24.0f);
                size[1] = std::min(offered[1], 24.0f);
            }
            return true;
        }
        case GMCTL_SKFX_MSG_SET:
            ED_ASSERT_MSG(arg <= 117, "key label code above 117");
            // The limit is tested again after the assertion, so a code out of range leaves the
            // label as it was. An equal code causes no redraw.
            if (arg <= 117 && uint32_t(arg) != code) {
                code = uint32_t(arg);
                FrInvalidate(frame);
            }
            return false;
        default: return false;
        }
    }
};

// The download placeholder: shown until its file is in the archive, then
// faded out.
class CDownloadLayer : public CLayer<kListDownload> {
public:
    uint32_t fileId = 0;

    void OnAttach(const uintptr_t* param) override
    {
        // The creation parameter points to the file id; a null pointer is treated like an id of 0.
        const uintptr_t id = param != nullptr ? *param : 0;
        ED_ASSERT_MSG(id != 0, "download placeholder without a file id");
        fileId = uint32_t(id);
        // Starts the polling of OnTimer, which sets the timer anew after each miss.
        FrSetTimer(frame, 0, 1.0f);
    }

    void OnBuildContent(uintptr_t arg) override
    {
        if (const FrBuildRecord* b = Build(arg, 0x1))
            FrAddImageListItem(frame, b->client, s_lists[kListDownload], 0, 0, nullptr);
    }

    void OnTimer(const FrTimerMsg* timer) override
    {
        if (timer->id != 0) return;
        // Asks the archive about once a second. On success the timer is not set again, which ends
        // the polling, so the fade starts once. With a file id of 0 the test cannot succeed and
        // the placeholder stays.
        if (fileId != 0 && ArchiveStreamExists(nullptr, fileId, 0))
            // Faded out, the layer stays (no FR_FADE_DESTROY) until the icon's
            // next skill change destroys it.
            FrFadeAlpha(frame, 0, 1.0f, 0.0f, 1.5f);
        else
            FrSetTimer(frame, 0, 1.0f);
    }
};

// The recharge clock: runs from the elapsed part of a time (message 64) and
// tells its parent when it ran out.
class CClockLayer : public CtlInstanceOps {
public:
    GmClock clock;
    // Built from the clock in OnAttach, owned by this layer and closed in OnDetach before the
    // clock is released.
    HGrModel model = nullptr;

    void OnAttach(const uintptr_t*) override
    {
        GmClockInit(&clock, 0);
        // The model is built over a unit square, so a new icon size needs no new model:
        // OnBuildContent scales it to the build's width and height.
        const float unit[4] = {0, 0, 1, 1};
        model = GmClockBuildModel(&clock, unit);
    }

    void OnDetach() override
    {
        HandleCloseSafe(model);
        GmClockRelease(&clock);
    }

    void OnBuildContent(uintptr_t arg) override
    {
        if (const FrBuildRecord* b = Build(arg, 0x1); b != nullptr && model != nullptr) {
            // Prepares the scale on the transform stack and then stores it as the model's
            // transform 0. Starting from identity keeps whatever was left there out of it.
            GrTransIdentity(2);
            GrTransScale(2, b->width, b->height, 1);
            GrModelSetTransform(model, 0);
            FrAddModels(frame, 1, &model, 0);
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        switch (record->message) {
        case GMCTL_SKFX_MSG_SET:
            if (arg != 0) {
                const auto* const times = reinterpret_cast<const float*>(arg);
                const float remaining = times[0], total = times[1];
                // The message gives the time left and the total, while the clock wants the time
                // gone: {3, 10} gives 7. More time left than the total, as in {12, 10}, counts as
                // 0 gone. Equal values skip the subtraction, so two infinite ones also give 0.
                const float elapsed = remaining != total && total - remaining >= 0 ? total - remaining : 0.0f;
                GmClockSet(&clock, elapsed, total);
                // Needed at every start, because the time handler unregisters itself when the
                // clock runs out.
                FrRegisterMsg(frame, FR_MSG_TIME);
                FrInvalidateLayers(frame, 0x1);
            }
            return false;
        case FR_MSG_TIME: {
            const bool running = GmClockAdvance(&clock, Elapsed(arg));
            FrInvalidateLayers(frame, 0x1);
            if (running) return false;
            // This comes before the notification: once the parent has been told, the frame and
            // this object may be gone, so no member may be used after that call. It also keeps the
            // parent from being told again on the next tick.
            FrUnregisterMsg(frame, FR_MSG_TIME);
            FrNotifyParent(frame, FR_NOTIFY_CONTROL, 0, 0);
            *result = 0;
            return true;   // the parent may have destroyed this frame
        }
        default: return false;
        }
    }
};

// The requirement indicators: the kind, weapon or target marks in the
// icon's corners and the unusable shade.
class CRequirementLayer : public CLayer<kListReqKind, kListReqTarget, kListReqWeapon, kListReqUnusable> {
public:
    // For kind and target 6 stands for no mark, and for weapon 9 does, as the tests in
    // OnBuildContent show.
    GmCtlSkRequirement values = {6, 6, 9, 1};

    void OnBuildContent(uintptr_t arg) override
    {
        const auto* const b = reinterpret_cast<const FrBuildRecord*>(arg);
        const GmCtlSkRequirement& v = values;
        // The shade belongs to layer 0, bit 0x1, and the marks to layer 5, bit 0x20. The layer
        // number passed to FrAddImageListItem has to match the bit tested, or the images would be
        // added during the wrong build.
        if ((b->layers & 0x1) != 0 && v.unusable != 0)
            FrAddImageListItem(frame, b->client, s_lists[kListReqUnusable], 0, 0, nullptr);
        if ((b->layers & 0x20) == 0) return;
        const float right = b->client[2], top = b->client[3];
        const float w = b->client[2] - b->client[0], h = b->client[3] - b->client[1];
        // Mark sizes as shares of a 56 unit icon: 32/56, 64/56 and 21/56, which match the cells of
        // the lists. At that size the marks appear unscaled, and the weapon mark, 64 high, reaches
        // 8 units below the icon's lower edge.
        const float k47 = 0.5714286f, k87 = 1.1428572f, k38 = 0.375f;
        if (v.kind != 6) {
            const float rect[4] = {right - k47 * w, top - k47 * h, right, top};
            FrAddImageListItem(frame, rect, s_lists[kListReqKind], GmCtlSkKindCell(v.kind), 5, nullptr);
        }
        // The weapon and target marks share the upper left corner, so a weapon mark takes
        // precedence and the target mark is left out.
        if (v.weapon < 9) {
            const float rect[4] = {0, top - k87 * h, k38 * w, top};
            FrAddImageListItem(frame, rect, s_lists[kListReqWeapon], GmCtlSkWeaponCell(v.weapon), 5, nullptr);
            return;
        }
        if (v.target != 6) {
            const float rect[4] = {0, top - k47 * h, k47 * w, top};
            FrAddImageListItem(frame, rect, s_lists[kListReqTarget], GmCtlSkTargetCell(v.target), 5, nullptr);
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t*)
    {
        switch (record->message) {
        case GMCTL_SKFX_MSG_SET:
            ED_ASSERT_MSG(out != nullptr, "requirement query without an out word");
            // For this layer the message is a query: it reads the unusable state into out and
            // changes nothing.
            if (out != nullptr) *static_cast<uint32_t*>(out) = values.unusable;
            return false;
        case GMCTL_SKFX_MSG_SET2: {
            const auto* const v = reinterpret_cast<const GmCtlSkRequirement*>(arg);
            if (v == nullptr) return false;
            ED_ASSERT_MSG(v->weapon <= 9, "weapon state above 9");
            const GmCtlSkRequirement& s = values;
            // Worked out before the assignment, because s refers to values itself and would
            // compare equal afterwards. The caller can learn through out whether anything changed;
            // a null out is accepted here.
            const bool changed = v->kind != s.kind || v->target != s.target || v->weapon != s.weapon ||
                                 v->unusable != s.unusable;
            if (out != nullptr) *static_cast<uint32_t*>(out) = changed ? 1 : 0;
            if (changed) {
                values = *v;
                FrInvalidate(frame);
            }
            return false;
        }
        default: return false;
        }
    }
};

// The capture burst ---------------------------------------------------------------------------------

HGrModel CaptureModel()
{
    // Format 259: position, the matrix-index word (the vertex's palette),
    // one uv set. Each quad is a palette of its own, blending the one
    // transform of its number: CaptureStep turns the three quads by model
    // transforms 0, 1 and 2.
    struct Vertex {
        float x, y, z;
        uint32_t word;
        float s, t;
    };
    // The geoset reads the vertices as raw memory: 12 bytes of position, 4 of index word and 8 of
    // uv. Padding or an added field would shift each vertex after the first.
    static_assert(sizeof(Vertex) == 24);
    // Each row is s0, t0, s1, t1. The first two quads show the same piece of the texture and
    // differ only in how Step turns them.
    static constexpr float kUv[3][4] = {
        {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
        {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
        {0.390625f, 0.375f, 1.015625f, 1.0f},
    };
    Vertex vertices[12];
    uint16_t indices[18];
    for (uint32_t q = 0; q < 3; ++q) {
        const float s0 = kUv[q][0], t0 = kUv[q][1], s1 = kUv[q][2], t1 = kUv[q][3];
        vertices[4 * q + 0] = {-1, 1, 0, q, s0, t1};
        vertices[4 * q + 1] = {1, 1, 0, q, s1, t1};
        vertices[4 * q + 2] = {1, -1, 0, q, s1, t0};
        vertices[4 * q + 3] = {-1, -1, 0, q, s0, t0};
        // Two triangles per quad share the diagonal from corner 0 to corner 2. For q = 1 the base
        // is 4 and the indices are 4, 6, 5 and 4, 7, 6.
        const uint16_t b = uint16_t(4 * q);
        const uint16_t tri[6] = {b, uint16_t(b + 2), uint16_t(b + 1), b, uint16_t(b + 3), uint16_t(b + 2)};
        for (uint32_t i = 0; i < 6; ++i) indices[6 * q + i] = tri[i];
    }
    const uint32_t paletteSizes[3] = {1, 1, 1};
    const uint32_t transforms[3] = {0, 1, 2};
    HGrGeoset geoset =
        GrGeosetCreateEx(12, GrFvf(259), vertices, 18, indices, 3, paletteSizes, 3, transforms, 0);
    // The geoset is this file's own data: a refusal is a programming error.
    ED_ASSERT(geoset != nullptr);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(85012, name);
    HGrTexture texture = GrTextureLoad(name, 0);
    const uint32_t op = 4, flags = 410;
    // Without the texture there is no material and then no model, and the function returns null.
    // CCaptureLayer accepts that: it draws nothing but still runs its time.
    HGrMaterial material = texture != nullptr ? GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 992, 0)
                                              : nullptr;
    HGrModel model = nullptr;
    if (geoset != nullptr && material != nullptr) {
        model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        if (model != nullptr) GrModelSetLayer(model, 6);
    }
    // The local handles are closed on success and failure alike. The model goes to the caller,
    // which closes it in OnDetach.
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    return model;
}

// Three quads turning and shrinking while the burst brightens and fades
// over three seconds; then the frame destroys itself.
class CCaptureLayer : public CtlInstanceOps {
public:
    HGrModel model = nullptr;
    float time = 0;

    void OnAttach(const uintptr_t*) override
    {
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        FrRegisterMsg(frame, FR_MSG_FRAME_TIME);
        model = CaptureModel();
    }

    void OnDetach() override { HandleCloseSafe(model); }

    void OnBuildContent(uintptr_t) override
    {
        if (model != nullptr) FrAddModels(frame, 1, &model, 4);
    }

    void Step(float elapsed)
    {
        // The time is added before the test for a missing model, so that a burst without one still
        // reaches its end and destroys its frame.
        time += elapsed;
        const float c = std::min(time / 3.0f, 1.0f);
        const float b = std::clamp(GmFadeEnvelope(c), 0.0f, 1.0f);
        // One brightness goes into all four bytes, alpha and colours alike: 0.5 gives 127, or
        // 0x7F7F7F7F. The clamp above keeps v within 255, so that no byte spills into the next.
        const uint32_t v = uint32_t(std::floor(b * 255.0f));
        if (model == nullptr) return;
        GrModelSetColor(model, v << 24 | v << 16 | v << 8 | v);
        float pos[2] = {}, size[2] = {}, parent[2] = {};
        uint32_t flags = 0;
        FrGetGeometry(frame, pos, size, parent, &flags);
        const float m = (size[0] + size[1]) / 2;
        const float pi = std::numbers::pi_v<float>;
        // The first two quads shrink from 1 to 0.75 and the third from 1.5 to 0.75, so all three
        // end at the same size. Over the burst they turn by half a turn, by 0.6 pi the other way
        // and by a quarter turn.
        const float scales[3] = {1 - c / 4, 1 - c / 4, (2 - c) * 0.75f};
        const float angles[3] = {c * pi, -1.8849556f * c, c * pi / 2};
        for (uint32_t i = 0; i < 3; ++i) {
            // The corners lie at -1 and 1, so k is half the side of the quad. Halfway through, in
            // a frame of 64 by 64, it is 64 * 0.875 * 0.8 = 44.8 for the first two and 57.6 for
            // the third.
            const float k = m * scales[i] * 0.8f;
            // Reset for each quad, or the transforms would pile up from one to the next. The index
            // i is also the matrix-index word that CaptureModel gave to the quad's vertices.
            GrTransIdentity(2);
            GrTransScaleTranslate(2, Vec3{k, k, k}, Vec3{size[0] / 2, size[1] / 2, 0});
            GrTransRotate(2, Vec3{0, 0, -1}, angles[i]);
            GrModelSetTransform(model, i);
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        if (record->message != FR_MSG_FRAME_TIME) return false;
        Step(Elapsed(arg));
        // 0x10 is the bit of layer 4, the one to which OnBuildContent adds the model.
        FrInvalidateLayers(frame, 0x10);
        if (time <= 3.0f) return false;
        // The instance ends with its frame, so nothing after this call may touch a member; only
        // the result is written, and true tells the caller that the message is dealt with.
        FrDestroy(frame);
        *result = 0;
        return true;
    }
};

} // namespace

uint32_t GmCtlSkWeaponCell(uint32_t state)
{
    // Each of the nine cells of the weapon list appears once: state 0 shows cell 3, state 1 cell 0
    // and state 8 cell 1. The value 9, which means no weapon, must be sorted out by the caller.
    static constexpr uint32_t kCells[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
    ED_ASSERT_MSG(state < 9, "weapon state outside its table");
    return kCells[state % 9];
}

uint32_t GmCtlSkKindCell(uint32_t kind)
{
    static constexpr uint32_t kCells[6] = {3, 0, 1, 2, 4, 5};
    ED_ASSERT_MSG(kind < 6, "indicator kind outside its table");
    // The remainder keeps the index inside the table even when the assertion lets execution go on;
    // the cell is then that of a smaller kind.
    return kCells[kind % 6];
}

uint32_t GmCtlSkTargetCell(uint32_t state)
{
    // Five states use cells 0 to 4 of a list with six, so cell 5 is not reached from here.
    static constexpr uint32_t kCells[5] = {3, 0, 1, 2, 4};
    ED_ASSERT_MSG(state < 5, "target state outside its table");
    return kCells[state % 5];
}

// These functions are the way into the classes above, which are local to this file. Highlights A
// and F draw cells 3 and 1 of the same art, but as separate classes they need the separate entries
// kListA and kListF.
uint32_t GmCtlSkHighlightAProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CStaticLayer<kListA, 3>>::Proc(r, a, o); }
uint32_t GmCtlSkHighlightCProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CStaticLayer<kListC, 0>>::Proc(r, a, o); }
uint32_t GmCtlSkHighlightDProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CStaticLayer<kListD, 0>>::Proc(r, a, o); }
uint32_t GmCtlSkHighlightFProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CStaticLayer<kListF, 1>>::Proc(r, a, o); }
uint32_t GmCtlSkReadyProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CStaticLayer<kListReady, 0>>::Proc(r, a, o); }
uint32_t GmCtlSkHighlightGProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CStaticLayer<kListG, 0>>::Proc(r, a, o); }
// The set messages mean something different to each procedure from here on. For GMCTL_SKFX_MSG_SET
// the fill takes a pointer to a fraction, the key label the code itself, the recharge clock a
// pointer to the time left and the total, and the requirement layer an out word to fill.
uint32_t GmCtlSkFillProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CFillLayer>::Proc(r, a, o); }
uint32_t GmCtlSkHighlightEProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CAnimatedLayer>::Proc(r, a, o); }
uint32_t GmCtlSkNotUsableProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CNotUsableLayer>::Proc(r, a, o); }
uint32_t GmCtlSkTimerStripProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CTimerStripLayer>::Proc(r, a, o); }
uint32_t GmCtlSkKeyLabelProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CKeyLayer>::Proc(r, a, o); }
uint32_t GmCtlSkDownloadProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CDownloadLayer>::Proc(r, a, o); }
uint32_t GmCtlSkRechargeProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CClockLayer>::Proc(r, a, o); }
uint32_t GmCtlSkRequirementProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CRequirementLayer>::Proc(r, a, o); }
uint32_t GmCtlSkCaptureProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CCaptureLayer>::Proc(r, a, o); }
