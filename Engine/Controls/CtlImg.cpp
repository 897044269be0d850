// The image control and the image-list control (see CtlImg.h).
// Main event context's thread only.
#include "Engine/Controls/CtlImg.h"

#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Draws one picture per frame in layer 5 and redraws it when the picture changes. CtlInstance
// hands a frame's messages to OnMessage of its ImageCtl or ImageListCtl; these hold their own
// reference to the material or image list and invalidate the layer after a change. ImageCtl's
// Build works out the rectangle and the texture region and leaves a rectangle in m_map, which
// ToFrame and ToImage read, so points convert by the last build of the layer. The bit defined here
// must match the layer number 5 passed to FrAddImage and FrAddImageListItem.
constexpr uint32_t kImageLayerBit = 1u << 5;

// Notifications 6, 7 and 8 of a hover change, a press and a drag's end.
void NotifyMouse(HFrame frame, uint32_t message, uintptr_t arg)
{
    if (message == FR_MSG_MOUSE_OVER) FrNotifyParent(frame, FR_NOTIFY_CONTROL, arg, 0);
    if (message == FR_MSG_MOUSE_DOWN) FrNotifyParent(frame, FR_NOTIFY_CONTROL + 1, arg, 0);
    if (message == FR_MSG_DRAG_END) FrNotifyParent(frame, FR_NOTIFY_CONTROL + 2, arg, 0);
}

class ImageCtl : public CtlInstanceOps {
public:
    // param points to a word that holds the address of a CtlImgImage. Without one the control
    // starts empty: Build draws nothing and a measure answers 0 by 0 until message 66 brings a
    // picture.
    void OnAttach(const uintptr_t* param) override
    {
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        if (param != nullptr && *param != 0) SetImage(reinterpret_cast<const CtlImgImage*>(*param));
    }
    // Gives back the reference SetImage took. m_image is not reset, because DetachEnd deletes the
    // instance right after this call.
    void OnDetach() override { HandleCloseSafe(m_image); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    void SetImage(const CtlImgImage* image);
    void Build(const FrBuildRecord* build);
    void ToFrame(const float* uv, float* out) const;
    void ToImage(const float* xy, float* out) const;

    float m_size[2] = {};
    // {low x, low y, high x, high y} in frame coordinates, written by Build. It stays all zero
    // until the first build with a picture, and ToImage answers {0, 0} for such an empty
    // rectangle.
    float m_map[4] = {};
    HGrMaterial m_image = nullptr;
    float m_uvOrigin[2] = {};
    float m_uvSize[2] = {};
    // Kept across picture changes: Build applies them again to the new model it makes, until
    // message 67 replaces them.
    TArray<CtlImgTransform> m_transforms{4};
};

void ImageCtl::SetImage(const CtlImgImage* image)
{
    // The record must exist, but its material may be null; that empties the control while the size
    // it reports is still taken from the record.
    ED_ASSERT_MSG(image != nullptr, "CtlImgProc: no image record");
    const HGrMaterial old = m_image;
    // The new reference is taken before the old one is closed. If the caller passes the material
    // already held and this is its last reference, closing first would destroy it.
    m_image = image->image != nullptr ? HandleDuplicate(image->image) : nullptr;
    HandleCloseSafe(old);
    for (int i = 0; i < 2; ++i) {
        m_uvOrigin[i] = image->uvOrigin[i];
        m_uvSize[i] = image->uvSize[i];
        m_size[i] = image->size[i];
    }
    FrInvalidateLayers(frame, kImageLayerBit);
    // The natural size is the answer to FR_MSG_MEASURE, so a new picture can change the layout as
    // well as the drawing.
    FrRequestLayout(frame);
}

void ImageCtl::Build(const FrBuildRecord* build)
{
    // Returning here leaves m_map as the last image build set it.
    if (m_image == nullptr || (build->layers & kImageLayerBit) == 0) return;
    const float W = build->width, H = build->height;
    float rect[4] = {0, 0, W, H};
    float uvOrigin[2] = {m_uvOrigin[0], m_uvOrigin[1]};
    float uvSize[2] = {m_uvSize[0], m_uvSize[1]};
    const uint32_t style = FrTestStyle(frame, CTL_IMG_FIT | CTL_IMG_FILL | CTL_IMG_FILL_CENTRED);
    // An empty frame or picture is stretched: no ratio to keep.
    const bool ratios = W > 0 && H > 0 && m_size[0] > 0 && m_size[1] > 0;
    float l[2] = {1, 1};
    // Fit shrinks the one side that is too long. A 100 by 100 picture in a 200 by 100 frame has m
    // = 2 and o = 1, so l[0] = 0.5, w = 100 and the rectangle is {50, 0, 150, 100}. This style is
    // tested first and wins over both fill styles.
    if (ratios && (style & CTL_IMG_FIT) != 0) {
        const float m = W / H, o = m_size[0] / m_size[1];
        if (m > o) l[0] = o / m; else l[1] = m / o;
        const float w = W * l[0], h = H * l[1];
        rect[0] = (W - w) / 2, rect[1] = (H - h) / 2, rect[2] = rect[0] + w, rect[3] = rect[1] + h;
        for (int i = 0; i < 4; ++i) m_map[i] = rect[i];
    } else if (ratios && (style & (CTL_IMG_FILL | CTL_IMG_FILL_CENTRED)) != 0) {
        const float m = W / H, o = m_size[0] / m_size[1];
        // Fill keeps the whole frame as the rectangle and shrinks the texture region instead. The
        // same 100 by 100 picture in 200 by 100 gives l[1] = 0.5, so half of the region's height
        // is shown.
        if (m > o) l[1] = o / m; else l[0] = m / o;
        // CTL_IMG_FILL wins when both fill bits are set.
        const bool centred = (style & CTL_IMG_FILL) == 0;
        for (int i = 0; i < 2; ++i) {
            // Must run before uvSize is scaled, since it needs the full size: with origin 0, size
            // 1 and l = 0.5 the origin moves to 0.25 and the size becomes 0.5, which crops a
            // quarter at either end.
            if (centred) uvOrigin[i] += uvSize[i] * (1 - l[i]) / 2;
            uvSize[i] *= l[i];
        }
        const float w = W * l[0], h = H * l[1];
        m_map[0] = centred ? (W - w) / 2 : 0, m_map[1] = centred ? (H - h) / 2 : 0;
        m_map[2] = m_map[0] + w, m_map[3] = m_map[1] + h;
    } else {
        for (int i = 0; i < 4; ++i) m_map[i] = rect[i];
    }
    HGrModel model = nullptr;
    FrAddImage(frame, rect, m_image, uvSize, uvOrigin, 5, &model);
    // Without a model there is nothing to transform and no reference to close.
    if (model == nullptr) return;
    for (const CtlImgTransform& t : m_transforms) {
        // Each record is loaded on a pushed level of the texture stack, so the level below keeps
        // its value for whoever set it and one record does not build on another.
        GrTransPush(GR_STACK_TEXTURE);
        GrTransIdentity(GR_STACK_TEXTURE);
        const Vec4 r0{t.axes[0][0], t.axes[0][1], t.axes[0][2], t.axes[0][3]};
        const Vec4 r1{t.axes[1][0], t.axes[1][1], t.axes[1][2], t.axes[1][3]};
        const Vec4 r2{t.axes[2][0], t.axes[2][1], t.axes[2][2], t.axes[2][3]};
        GrTransLoadAxes(GR_STACK_TEXTURE, r0, r1, r2);
        GrModelSetTexTransform(model, t.stage);
        GrTransPop(GR_STACK_TEXTURE, 1);
    }
    // Closes the reference FrAddImage handed out for the loop above.
    HandleClose(model);
}

// Turns normalised picture coordinates into frame coordinates, with v running against y. With
// m_map {50, 0, 150, 100}, {0.25, 0.25} gives x = 50 + 25 = 75 and y = 0.75 * 100 = 75.
void ImageCtl::ToFrame(const float* uv, float* out) const
{
    ED_ASSERT_MSG(m_map[0] <= m_map[2] && m_map[1] <= m_map[3], "CtlImgProc: mapping rectangle out of order");
    out[0] = m_map[0] + (m_map[2] - m_map[0]) * uv[0];
    out[1] = m_map[1] + (1 - uv[1]) * (m_map[3] - m_map[1]);
}

// The inverse of ToFrame: with m_map {50, 0, 150, 100}, {75, 75} gives back {0.25, 0.25}. Points
// outside the rectangle give values below 0 or above 1; they are not clamped.
void ImageCtl::ToImage(const float* xy, float* out) const
{
    ED_ASSERT_MSG(m_map[0] <= m_map[2] && m_map[1] <= m_map[3], "CtlImgProc: mapping rectangle out of order");
    const float w = m_map[2] - m_map[0], h = m_map[3] - m_map[1];
    // An empty rectangle would divide by zero.
    if (w == 0 || h == 0) {
        out[0] = out[1] = 0;
        return;
    }
    out[0] = (xy[0] - m_map[0]) / w;
    out[1] = 1 - (xy[1] - m_map[1]) / h;
}

// Returning true for every message makes CtlInstance::Proc stop here, so neither the operation
// slots nor the base procedure see it. Attach and detach do not come this way and do reach the
// base.
bool ImageCtl::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    // The image control passes nothing on.
    *result = 0;
    switch (record->message) {
    case CTL_IMG_MSG_TO_FRAME:
    case CTL_IMG_MSG_TO_IMAGE:
        ED_ASSERT_MSG(arg != 0 && out != nullptr, "CtlImgProc: no point");
        if (record->message == CTL_IMG_MSG_TO_FRAME)
            ToFrame(reinterpret_cast<const float*>(arg), static_cast<float*>(out));
        else
            ToImage(reinterpret_cast<const float*>(arg), static_cast<float*>(out));
        break;
    case CTL_IMG_MSG_SET_IMAGE:
        SetImage(reinterpret_cast<const CtlImgImage*>(arg));
        break;
    case CTL_IMG_MSG_TRANSFORMS: {
        const auto* const t = reinterpret_cast<const CtlImgTransforms*>(arg);
        ED_ASSERT_MSG(t != nullptr && (t->count == 0 || t->records != nullptr), "CtlImgProc: no transforms");
        // The new records replace the old set; a count of 0 removes the transforms, and records
        // may then be null.
        m_transforms.Shrink(0);
        m_transforms.Append(t->records, t->count);
        FrInvalidateLayers(frame, kImageLayerBit);
        break;
    }
    case FR_MSG_BUILD: Build(reinterpret_cast<const FrBuildRecord*>(arg)); break;
    case FR_MSG_MEASURE: {
        const auto* const msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        // The natural size is reported whatever size was offered.
        msg->size[0] = m_size[0], msg->size[1] = m_size[1];
        break;
    }
    case FR_MSG_MOUSE_DOWN:
    case FR_MSG_MOUSE_OVER:
    case FR_MSG_DRAG_END: NotifyMouse(frame, record->message, arg); break;
    default: break;
    }
    return true;
}

class ImageListCtl : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override
    {
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        // As in the image control, the word holds the address of the record; without it the list
        // stays null and nothing is drawn.
        if (param != nullptr && *param != 0) Set(reinterpret_cast<const CtlImageListCell*>(*param));
    }
    void OnDetach() override { HandleCloseSafe(m_list); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    void Set(const CtlImageListCell* cell)
    {
        // Unlike the image control, this one cannot be emptied with a null handle; a cell of -1
        // hides the picture instead.
        ED_ASSERT_MSG(cell != nullptr && cell->list != nullptr, "CtlImageListProc: no image list");
        const HFrameImageList old = m_list;
        m_list = HandleDuplicate(cell->list);
        HandleCloseSafe(old);
        m_cell = cell->cell;
        FrInvalidateLayers(frame, kImageLayerBit);
    }

    HFrameImageList m_list = nullptr;
    int32_t m_cell = -1;
};

bool ImageListCtl::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case CTL_IMAGELIST_MSG_GET: {
        auto* const cell = static_cast<CtlImageListCell*>(out);
        ED_ASSERT_MSG(cell != nullptr, "CtlImageListProc: no out record");
        // Hands out a reference of its own, so the caller may keep the list after this control is
        // gone and has to close it.
        cell->list = m_list != nullptr ? HandleDuplicate(m_list) : nullptr;
        cell->cell = m_cell;
        return true;
    }
    case CTL_IMAGELIST_MSG_GET_CELL:
        ED_ASSERT_MSG(out != nullptr, "CtlImageListProc: no out word");
        *static_cast<int32_t*>(out) = m_cell;
        return true;
    case CTL_IMAGELIST_MSG_SET_CELL:
        ED_ASSERT_MSG(m_list != nullptr, "CtlImageListProc: no image list");
        m_cell = int32_t(arg);
        FrInvalidateLayers(frame, kImageLayerBit);
        return true;
    case CTL_IMAGELIST_MSG_SET:
        Set(reinterpret_cast<const CtlImageListCell*>(arg));
        return true;
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        // The test for -1 must come before the cast below, which would turn it into a huge cell
        // index.
        if (m_list != nullptr && m_cell != -1 && (build->layers & kImageLayerBit) != 0) {
            const float rect[4] = {0, 0, build->width, build->height};
            FrAddImageListItem(frame, rect, m_list, uint32_t(m_cell), 5, nullptr);
        }
        // False lets the message go on to the base procedure.
        return false;
    }
    case FR_MSG_MEASURE: {
        const auto* const msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        // Without a list or a cell the size is left for the base procedure to answer.
        if (m_list != nullptr && m_cell != -1) FrImageListGetCellSize(m_list, msg->size);
        return false;
    }
    case FR_MSG_MOUSE_DOWN:
    case FR_MSG_MOUSE_OVER:
    case FR_MSG_DRAG_END: NotifyMouse(frame, record->message, arg); return false;
    default: return false;
    }
}

}  // namespace

uint32_t CtlImgProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<ImageCtl>::Proc(record, arg, out);
}

// Each of the three arrays must hold two floats. The record lives on the stack for the length of
// the call, which is enough because SetImage copies the numbers and duplicates the handle; the
// caller keeps its own reference.
void CtlImgSetImage(HFrame frame, HGrMaterial image, const float* uvOrigin, const float* uvSize, const float* size)
{
    CtlImgImage record{image, {uvOrigin[0], uvOrigin[1]}, {uvSize[0], uvSize[1]}, {size[0], size[1]}};
    FrSendMsg(frame, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&record), nullptr);
}

uint32_t CtlImageListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<ImageListCtl>::Proc(record, arg, out);
}

CtlImageListCell CtlImageListGet(HFrame frame)
{
    // The preset values are what the caller gets when nothing on the frame answers the message.
    CtlImageListCell cell{nullptr, -1};
    FrSendMsg(frame, CTL_IMAGELIST_MSG_GET, 0, &cell);
    return cell;
}

int32_t CtlImageListGetCell(HFrame frame)
{
    int32_t cell = -1;
    FrSendMsg(frame, CTL_IMAGELIST_MSG_GET_CELL, 0, &cell);
    return cell;
}
