// UiCardSelect: the card selection control (see the header for its
// invariants).
//
// Space: the control's camera sits at (0, 0, -1.3032253) looking along +z
// with y up, so view space is world space moved by 1.3032253 along z. The
// field of view is horizontal: at 75 degrees the plane z = 0 shows x in
// -1..1. Cards stand on the track with their picture in their local x-y
// plane; a card flips in about its local x axis while it is revealed.
//
// Captions: the caption's text is laid out in pixels by the frame text
// layout into one cell (the card's inner rectangle as projected at the
// track's centre, over the text scale) and its models are drawn in card
// units: each model's transform is the card's frame, then the caption's
// offset (0.46875 cells below the card's centre, just in front of the
// picture), then the pixel-to-card scale. So the caption flips in and moves
// with its card and keeps the size the text scale gives it.
#include "Products/Kv/Ui/UiCardSelect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

// Shows a row of cards along a curved track and lets the user scroll, hover and choose among them.
// Messages from the owner change the card list, and each frame tick then advances the springs,
// clamps the scroll, places the cards in view and marks which are to be drawn. Painting and mouse
// hit tests rely on that stored placement and mark, so they follow the last tick. Choices and
// hover changes go to the parent as notes, and since a handler may destroy the frame, the code
// checks the frame before touching its state again. The ornament resources are shared by all
// controls and counted per card.
constexpr float kPi = 3.14159265358979f;
constexpr float kEyeDistance = 1.3032253f;
constexpr float kFarDistance = 100.0f;
constexpr float kNarrowFov = 1.3089969f;
// Half the tangent of 37.5 degrees, 0.767327 / 2; times a visible width at z = 0 it gives the
// tangent of half the field of view.
constexpr float kHalfTan = 0.3836635f;
// The eye is on the negative z side, so a smaller local z is nearer to it: the picture at -0.005,
// the caption at -0.01, then the glow at -0.015.
constexpr float kQuadDepth = -0.005f;
constexpr float kGlowDepth = -0.015f;
constexpr float kGlowWidth = 0.0234375f;
constexpr float kOrnamentInset = 0.18036f;
constexpr float kInnerScale = 0.875f;
constexpr float kCaptionDepth = -0.01f;
constexpr float kCaptionDrop = 0.46875f;
constexpr float kGlowSpeed = 0.5f;
constexpr uint32_t kVerticalLanguage = 7;
constexpr uint32_t kEnabledText = 0xFFFFFFFFu;
constexpr uint32_t kDisabledText = 0xFFA0A0A0u;

constexpr uint32_t kRevealSound = 175326;
constexpr uint32_t kHoverSound = 175324;
constexpr uint32_t kChooseSound = 175330;
constexpr uint32_t kOrnamentTexture = 164307;
constexpr uint32_t kGlowTexture = 164397;

// kDrawn is worked out anew by each frame tick for painting and hit tests; kSelectable, kChosen
// and kVertical follow messages and choices.
enum : uint32_t {
    kRevealed = 1,
    kSelectable = 2,
    kHovered = 4,
    kChosen = 8,
    kVertical = 16,
    kDrawn = 32,
};

void PlaySound(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    UiPlaySound(name, 0);
}

struct V3 {
    float x, y, z;
};
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Scale(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The shared ornament: four corner pieces of the 36-byte layout {position,
// part number, normal, texture coordinates}, one palette per part so that
// each part takes its own transform.
struct OrnamentVertex {
    float position[3];
    uint32_t part;
    float normal[3];
    float uv[2];
};
static_assert(sizeof(OrnamentVertex) == 36);

// One geometry and one material serve every card of every control; users counts the cards that
// hold them.
struct SharedOrnament {
    uint32_t users = 0;
    HGrGeoset geoset = nullptr;
    HGrMaterial material = nullptr;
};
SharedOrnament g_ornament;

// The generated light spot of the ornament's second layer: grey value
// floor(max(0, 1 - sqrt(u^2 + v^2))^2 * 200), u and v -1..1 across.
HGrTexture SpotTexture()
{
    uint32_t pixels[32 * 32];
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // Dividing by 31 puts the first and last texel exactly on -1 and 1. No texel falls on
            // the centre, since 32 is even.
            const float u = -1.0f + 2.0f * float(x) / 31.0f, v = -1.0f + 2.0f * float(y) / 31.0f;
            const float r = std::max(0.0f, 1.0f - std::sqrt(u * u + v * v));
            // Texel (15, 15) has u = v = -0.0323, so r is 0.9544 and the grey is floor(182.17) =
            // 182. Outside the unit circle r is 0 and the texel is black.
            const uint32_t grey = uint32_t(std::floor(r * r * 200.0f));
            pixels[y * 32 + x] = 0xFF000000u | grey << 16 | grey << 8 | grey;
        }
    }
    const ImgSize size = {32, 32};
    uint8_t* level = reinterpret_cast<uint8_t*>(pixels);
    return GrTextureCreateFromImage(&level, IMG_FORMAT_ARGB_8888, &size, 1, 0);
}

void OrnamentAcquire()
{
    // The count rises even if making the resources fails below, so each acquire still needs its
    // release; BuildModels checks for the missing handles.
    if (g_ornament.users++ > 0) return;
    // Each part: a small diamond of four vertices around its corner's
    // origin, facing the camera (-z), with the texture's quarter of that
    // corner.
    OrnamentVertex vertices[16];
    uint16_t indices[24];
    const float s = 0.06f;
    const float offsets[4][2] = {{0, s}, {s, 0}, {0, -s}, {-s, 0}};
    for (uint32_t part = 0; part < 4; ++part) {
        // Bit 0 of the part selects the right half of the texture and bit 1 the lower half,
        // matching the corner order used in OnViewport.
        const float u0 = (part & 1) != 0 ? 0.5f : 0.0f, v0 = (part & 2) != 0 ? 0.5f : 0.0f;
        for (uint32_t k = 0; k < 4; ++k) {
            OrnamentVertex& v = vertices[part * 4 + k];
            v.position[0] = offsets[k][0];
            v.position[1] = offsets[k][1];
            v.position[2] = -0.01f;
            v.part = part;
            v.normal[0] = 0;
            v.normal[1] = 0;
            v.normal[2] = -1;
            // The diamond touches the middle of its quarter's edges. For part 0 the right vertex
            // gets (0.5, 0.25) and the top one (0.25, 0), as v grows downwards while y grows
            // upwards.
            v.uv[0] = u0 + 0.25f + offsets[k][0] / s * 0.25f;
            v.uv[1] = v0 + 0.25f - offsets[k][1] / s * 0.25f;
        }
        const uint16_t b = uint16_t(part * 4);
        const uint16_t tri[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(indices + part * 6, tri, sizeof tri);
    }
    // Each part has a palette of one matrix, and palette n refers to transform n, so the model's
    // transform index equals the part number.
    const uint32_t palettes[4] = {1, 1, 1, 1};
    const uint32_t transforms[4] = {0, 1, 2, 3};
    g_ornament.geoset = GrGeosetCreateEx(16, GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_NORMAL | GR_FVF_TEX0,
                                         vertices, 24, indices, 4, palettes, 4, transforms, 0);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kOrnamentTexture, name);
    HGrTexture textures[2] = {GrTextureLoad(name, 0), SpotTexture()};
    // The material needs both layers. If either texture is missing it stays null and the cards are
    // shown without ornaments.
    if (textures[0] != nullptr && textures[1] != nullptr) {
        const uint32_t ops[2] = {7, 7};
        g_ornament.material = GrMaterialCreate(2, textures, ops, nullptr, nullptr, nullptr, 0x3E0, 0);
    }
    // The local handles are closed on both paths, whether or not a material was made.
    for (HGrTexture t : textures) HandleCloseSafe(t);
}

void OrnamentRelease()
{
    ED_ASSERT(g_ornament.users > 0);
    // Only the last card's release closes the shared handles; the reset below then lets a later
    // acquire build them again.
    if (--g_ornament.users > 0) return;
    HandleCloseSafe(g_ornament.geoset);
    HandleCloseSafe(g_ornament.material);
    g_ornament = SharedOrnament{};
}

struct QuadVertex {
    float position[3];
    float uv[2];
};

// Builds a rectangle from two triangles, showing the texture window that starts at origin and
// spans extent. The bottom edge takes origin v plus extent v because texture v runs downwards;
// origin (0, 0) with extent (1, 1) shows the whole picture.
HGrGeoset Quad(const float* rect, float depth, const float* origin, const float* extent)
{
    const QuadVertex vertices[4] = {
        {{rect[0], rect[1], depth}, {origin[0], origin[1] + extent[1]}},
        {{rect[2], rect[1], depth}, {origin[0] + extent[0], origin[1] + extent[1]}},
        {{rect[2], rect[3], depth}, {origin[0] + extent[0], origin[1]}},
        {{rect[0], rect[3], depth}, {origin[0], origin[1]}},
    };
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, vertices, 6, indices, 0);
}

// One ring of the glow border: five places around the rectangle (the first
// repeated), an outer and an inner vertex each, u running 0..1 around and v
// over the given rows.
HGrGeoset GlowRing(const float* rect, float v0, float v1)
{
    // The first corner comes back as the fifth place so that its u can be 1 instead of 0; without
    // it the last side would run the texture backwards from 0.75 to 0.
    const float cx[5] = {rect[0], rect[2], rect[2], rect[0], rect[0]};
    const float cy[5] = {rect[1], rect[1], rect[3], rect[3], rect[1]};
    QuadVertex vertices[10];
    for (uint32_t k = 0; k < 5; ++k) {
        // The sign of a coordinate gives the outward direction, which works because the rectangle
        // is centred on the origin: x = -0.5 moves out to -0.5234375.
        const float sx = cx[k] < 0 ? -1.0f : 1.0f, sy = cy[k] < 0 ? -1.0f : 1.0f;
        vertices[k * 2] = {{cx[k] + sx * kGlowWidth, cy[k] + sy * kGlowWidth, kGlowDepth}, {float(k) * 0.25f, v0}};
        vertices[k * 2 + 1] = {{cx[k], cy[k], kGlowDepth}, {float(k) * 0.25f, v1}};
    }
    uint16_t indices[24];
    for (uint16_t k = 0; k < 4; ++k) {
        const uint16_t a = uint16_t(k * 2);
        // Even vertices are outer and odd ones inner, so each side is made of outer, next outer,
        // inner and inner, next outer, next inner.
        const uint16_t tri[6] = {a, uint16_t(a + 2), uint16_t(a + 1), uint16_t(a + 1), uint16_t(a + 2), uint16_t(a + 3)};
        std::memcpy(indices + k * 6, tri, sizeof tri);
    }
    return GrGeosetCreate(10, GR_FVF_POSITION | GR_FVF_TEX0, vertices, 24, indices, 0);
}

// Holds raw handles and has no destructor that closes them. Copying a card therefore passes the
// handles on, and FreeCard must run exactly once for each card added.
struct Card {
    uint32_t flags = 0;
    HGrModel quad = nullptr;
    HGrModel ornament = nullptr;
    HGrModel glow = nullptr;
    HGrMaterial material = nullptr;
    // The part of the picture that the quad shows, as a start and a size in texture coordinates.
    float origin[2] = {0, 0};
    float extent[2] = {1, 1};
    // The size factor of picture and glow; its target is picked each tick from the chosen and
    // hovered flags.
    UiCardSpring growth{0.1f, 1.0f, 1.0f, 0.0f};
    // The flip-in, from 0 (edge-on, not drawn) to 1 (upright).
    UiCardSpring reveal{0.2f, 0.0f, 1.0f, 0.0f};
    float glowPhase = 0;
    // The caption: its characters as delivered, its text models (cached
    // while the card holds them) with the pixel rectangle each was laid out
    // in, and its offset in card units.
    std::u16string caption;
    std::vector<HGrModel> captionModels;
    std::vector<std::array<float, 4>> glyphRects;
    float captionOffset[3] = {0, 0, 0};
    bool captionTurned = false;   // laid out as one line drawn turned by -pi/2
    // The card's placement as last computed: rows of its transform.
    V3 position{0, 0, 0}, axisX{1, 0, 0}, axisY{0, 1, 0}, axisZ{0, 0, 1};
};

// The state behind one control frame. Cards are addressed by their index in the vector, which is
// also the index in notes and the key of text requests.
class CardSelect : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        // The record may come without a style field to fill, hence the test.
        if (info->style != nullptr) *info->style |= 0x40;
    }

    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    void OnClientSize(uintptr_t arg) override;
    void OnFrameTime(uintptr_t arg) override;
    void OnViewport(uintptr_t arg) override;
    void OnTextReady(uintptr_t arg) override;
    void OnTextSetChanged(uintptr_t arg) override;
    void OnKeyDown(uintptr_t arg) override;
    void OnMouseDown(uintptr_t arg) override;
    void OnMouseMove(uintptr_t arg) override;
    void OnMouseOver(uintptr_t entered) override { mouseOver = entered != 0; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    UiCardSelectParams params{};
    // Left, bottom, right and top of a card, centred on the origin in track units; inner is the
    // same rectangle shrunk by kInnerScale.
    float rect[4] = {};
    float inner[4] = {};
    float viewport[2] = {1, 1};
    UiCardTrack track;
    std::vector<Card> cards;
    // Offset of the whole row in track parameter units; moving by one card is 1 / (visible - 1).
    UiCardSpring scroll{0.5f, 0.0f, 0.0f, 0.0f};
    // Index of the chosen card, or -1 for none.
    int32_t chosen = -1;
    // View coordinates running -1..1; the start value -2 lies outside the view.
    float mouse[2] = {-2, -2};
    bool mouseOver = false;
    // Counts the first two ticks, 0 to 2. Reveals and the hover sound wait until it reaches 2.
    uint32_t revealState = 0;
    float revealTime = 0;
    // Caption area in text pixels. It is zero while the frame has no usable size, and BuildCaption
    // makes nothing then.
    float cell[2] = {0, 0};
    float pixelScale[3] = {0, 0, 0};

    void Layout(float a, float b);
    void Window(float* tx, float* ty) const;
    void PlaceCard(Card& card, uint32_t i);
    bool HitCard(const Card& card, float mx, float my) const;
    int32_t CardAtMouse(float mx, float my) const;
    void Choose(int32_t index, uint32_t value);
    void ScrollTo(int32_t index);
    void FreeCard(Card& card);
    void BuildModels(Card& card);
    void SetHovered(int32_t index, Card& card, bool hovered);
    void FreeCaption(Card& card);
    void BuildCaption(Card& card);
    void CaptionModel(Card& card, const char16_t* text, int32_t count, const float* box, uint32_t layoutFlags);
    void DrawCaption(const Card& card, TArray<HGrModel>* list) const;
    void CheckIndex(int32_t index) const
    {
        ED_ASSERT_MSG(index >= 0 && size_t(index) < cards.size(), "UiCardSelect.cpp: card index out of range");
    }
    std::vector<bool> Selectable() const
    {
        std::vector<bool> s(cards.size());
        for (size_t i = 0; i < cards.size(); ++i) s[i] = (cards[i].flags & kSelectable) != 0;
        return s;
    }
};

void CardSelect::OnAttach(const uintptr_t* param)
{
    ED_ASSERT_MSG(param != nullptr && *param != 0, "UiCardSelect.cpp: no parameters");
    // The parameters are copied, so the creator's record need not outlive this call.
    std::memcpy(&params, reinterpret_cast<const void*>(*param), sizeof params);
    // The track's control points are spread over V - 2 intervals.
    ED_ASSERT_MSG(params.visible >= 3, "UiCardSelect.cpp: visible count below 3");
    rect[0] = -params.cardWidth / 2;
    rect[1] = -params.cardHeight / 2;
    rect[2] = params.cardWidth / 2;
    rect[3] = params.cardHeight / 2;
    for (int k = 0; k < 4; ++k) inner[k] = rect[k] * kInnerScale;
    // Gives the track valid points and a field of view before the first size message arrives.
    Layout(1, 1);
    FrRegisterMsg(frame, FR_MSG_TEXT_SET);
    FrRegisterMsg(frame, FR_MSG_FRAME_TIME);
    // OnKeyDown treats 28 and 29 as "previous" and 30 and 31 as "next".
    for (uint32_t key = 28; key <= 31; ++key) FrRegisterKey(frame, key, 4);
}

void CardSelect::OnDetach()
{
    // Each card also gives back its share of the global ornament, so skipping this would keep the
    // shared resources alive.
    for (Card& card : cards) FreeCard(card);
    cards.clear();
}

void CardSelect::Layout(float a, float b)
{
    viewport[0] = a;
    viewport[1] = b;
    // An empty frame gets a 1 by 1 layout to avoid dividing by zero, while the text cell below
    // sees the real size and becomes zero.
    UiCardTrackLayout(params, a > 0 && b > 0 ? a : 1, a > 0 && b > 0 ? b : 1, &track);
    UiCardTextCell(params, a, b, cell, pixelScale);
}

void CardSelect::Window(float* tx, float* ty) const
{
    // The results are the half width and half height of the view at distance 1 from the eye. At 75
    // degrees and an aspect of 4:3 they are 0.7673 and 0.5755.
    const float aspect = viewport[0] > 0 && viewport[1] > 0 ? viewport[0] / viewport[1] : 1.0f;
    *tx = std::tan(track.fov * 0.5f);
    *ty = *tx / aspect;
}

void CardSelect::OnClientSize(uintptr_t arg)
{
    const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
    if (msg == nullptr) return;
    Layout(msg->width, msg->height);
    // The cell depends on the frame's size, so every caption has to be laid out again.
    for (Card& card : cards) BuildCaption(card);
    FrInvalidate(frame);
}

// The card's models are cached while the card holds them, so none is closed
// while the device may still draw it.
HGrModel Cached(HGrModel model)
{
    // A null model passes straight through, which lets callers wrap a creation call without
    // checking its result.
    if (model != nullptr) GrModelsCache(1, &model);
    return model;
}

// The counterpart of Cached: it takes the model out of the cache before closing the handle, and
// accepts null.
void Uncache(HGrModel model)
{
    if (model == nullptr) return;
    GrModelsUncache(1, &model);
    HandleClose(model);
}

void CardSelect::FreeCaption(Card& card)
{
    for (HGrModel model : card.captionModels) Uncache(model);
    card.captionModels.clear();
    card.glyphRects.clear();
}

void CardSelect::CaptionModel(Card& card, const char16_t* text, int32_t count, const float* box, uint32_t layoutFlags)
{
    TArray<HGrModel> built(4);
    // The colour is built into the text models, which is why enabling or disabling a card has to
    // rebuild its caption.
    const uint32_t colour = (card.flags & kSelectable) != 0 ? kEnabledText : kDisabledText;
    TArray<FrTextLine> lines(4);
    FrTextInfo info{FR_TEXTINFO_LINES, nullptr, nullptr, &lines, nullptr};
    FrBuildText(frame, text, count, box, layoutFlags, -1, 0, colour, &info, &built);
    for (uint32_t i = 0; i < built.Count(); ++i) {
        card.captionModels.push_back(Cached(built[i]));
        // Should there be fewer line records than models, the layout box stands in, keeping one
        // rectangle per model.
        const float* r = i < lines.Count() ? lines[i].rect : box;
        card.glyphRects.push_back({r[0], r[1], r[2], r[3]});
    }
}

// Lays the caption out again: after its text arrived, the frame's size or
// fonts changed, or the card was enabled or disabled (its colour).
void CardSelect::BuildCaption(Card& card)
{
    // Runs before the early return, so an emptied caption or a vanished cell leaves no old models
    // behind.
    FreeCaption(card);
    // The negated comparison also rejects a cell size that is not a number.
    if (card.caption.empty() || !(cell[0] > 0 && cell[1] > 0)) return;
    const float w = cell[0], h = cell[1];
    card.captionOffset[0] = 0;
    // h * pixelScale[1] is the inner height in card units. For a card height of 1 this gives
    // -0.46875 * 0.875 = -0.41015625.
    card.captionOffset[1] = -kCaptionDrop * h * pixelScale[1];
    card.captionOffset[2] = kCaptionDepth;
    const bool vertical = (card.flags & kVertical) != 0;
    card.captionTurned = vertical && TextGetLanguage() != kVerticalLanguage;
    if (vertical && !card.captionTurned) {
        // One character at a time, each a line below the previous, the
        // column centred in the cell.
        // A character outside the basic plane (a surrogate pair) stays whole.
        const std::u16string& text = card.caption;
        // Returns 2 for a high surrogate followed by a low one and 1 otherwise. A lone surrogate
        // counts as one unit, so the loops below always move on.
        auto length = [&](size_t i) {
            return text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                           text[i + 1] < 0xE000
                       ? 2
                       : 1;
        };
        uint32_t count = 0;
        for (size_t i = 0; i < text.size(); i += size_t(length(i))) ++count;
        const float line = FrGetFontHeight(frame) + 2.0f;
        // Centres the column without the gap after its last character. Three characters at font
        // height 10 give line = 12 and top = 17; the boxes are 5..17, -7..5 and -19..-7, and the
        // last two pixels are that gap.
        float top = (float(count) * line - 2.0f) / 2.0f;
        for (size_t i = 0; i < text.size(); top -= line) {
            const int32_t n = length(i);
            const float box[4] = {-w / 2, top - line, w / 2, top};
            CaptionModel(card, text.c_str() + i, n, box, FR_TEXT_CENTRE | FR_TEXT_ONE_LINE);
            i += size_t(n);
        }
        return;
    }
    // A vertical caption in any other language is the whole line turned by
    // -pi/2 as it is drawn: it is laid out along the cell's height.
    const float box[4] = {vertical ? -h / 2 : -w / 2, vertical ? -w / 2 : -h / 2, vertical ? h / 2 : w / 2,
                          vertical ? w / 2 : h / 2};
    // A horizontal caption may break into several lines, while a turned one is held to one line
    // because its box is only the cell's width high.
    CaptionModel(card, card.caption.c_str(), -1, box, FR_TEXT_CENTRE | FR_TEXT_VCENTRE | (vertical ? FR_TEXT_ONE_LINE : 0u));
}

// Undoes UI_CARD_MSG_ADD for one card. The models go before OrnamentRelease because the ornament
// model is built from the shared geometry. A second call on the same card would lower the user
// count once too often.
void CardSelect::FreeCard(Card& card)
{
    FreeCaption(card);
    Uncache(card.quad);
    Uncache(card.ornament);
    Uncache(card.glow);
    HandleCloseSafe(card.material);
    card.quad = card.ornament = card.glow = nullptr;
    card.material = nullptr;
    OrnamentRelease();
}

// Runs when a card is added and whenever its material changes. Only the picture quad is rebuilt
// each time; ornament and glow do not depend on the material and are kept once made.
void CardSelect::BuildModels(Card& card)
{
    Uncache(card.quad);
    card.quad = nullptr;
    // A card without a material has no picture but still gets its ornament and glow.
    if (card.material != nullptr) {
        HGrGeoset geoset = Quad(rect, kQuadDepth, card.origin, card.extent);
        if (geoset != nullptr) {
            card.quad = Cached(GrModelCreate(1, &geoset, &card.material, nullptr, nullptr));
            HandleClose(geoset);
        }
    }
    if (card.ornament == nullptr && g_ornament.geoset != nullptr && g_ornament.material != nullptr)
        card.ornament = Cached(GrModelCreate(1, &g_ornament.geoset, &g_ornament.material, nullptr, nullptr));
    if (card.glow == nullptr) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(kGlowTexture, name);
        HGrTexture texture = GrTextureLoad(name, 0);
        if (texture != nullptr) {
            const uint32_t op = 7;
            const uint32_t blend = 0x800;
            // The two layers share one texture: ring 0 uses its lower half with default blending,
            // ring 1 the upper half with the blend flag.
            HGrMaterial materials[2] = {GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0x3E0, 0),
                                        GrMaterialCreate(1, &texture, &op, &blend, nullptr, nullptr, 0x3E0, 0)};
            HGrGeoset rings[2] = {GlowRing(rect, 0.5f, 1.0f), GlowRing(rect, 0.0f, 0.5f)};
            // Needs all four pieces. Otherwise the glow stays null and is tried again at the next
            // BuildModels for this card.
            if (materials[0] != nullptr && materials[1] != nullptr && rings[0] != nullptr && rings[1] != nullptr)
                card.glow = Cached(GrModelCreate(2, rings, materials, nullptr, nullptr));
            for (HGrGeoset g : rings) HandleCloseSafe(g);
            for (HGrMaterial m : materials) HandleCloseSafe(m);
            HandleClose(texture);
        }
    }
}

bool CardSelect::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case UI_CARD_MSG_ADD: {
        const auto* add = reinterpret_cast<const UiCardAdd*>(arg);
        ED_ASSERT_MSG(add != nullptr, "UiCardSelect.cpp: no card");
        // Must come before BuildModels, which reads the shared geometry and material; FreeCard
        // gives the reference back.
        OrnamentAcquire();
        Card card;
        card.flags = add->selectable != 0 ? uint32_t(kSelectable) : 0u;
        // The control holds its own reference, so the sender may close its handle after the
        // message.
        card.material = add->material != nullptr ? HandleDuplicate(add->material) : nullptr;
        std::memcpy(card.origin, add->origin, sizeof card.origin);
        std::memcpy(card.extent, add->extent, sizeof card.extent);
        BuildModels(card);
        // The copy in the vector takes over the handles; the local card goes out of scope without
        // closing them.
        cards.push_back(card);
        return true;
    }
    case UI_CARD_MSG_CLEAR:
        for (Card& card : cards) FreeCard(card);
        cards.clear();
        // Indices and the scroll offset mean nothing without cards, so both go back to their
        // starting values.
        chosen = -1;
        scroll.current = scroll.target = scroll.velocity = 0;
        return true;
    case UI_CARD_MSG_DISABLE: {
        const auto index = int32_t(arg);
        CheckIndex(index);
        cards[size_t(index)].flags &= ~uint32_t(kSelectable);
        BuildCaption(cards[size_t(index)]);
        FrInvalidate(frame);
        if (index == chosen) {
            // The flag is already cleared, so the search cannot return this card. If no other card
            // is selectable, the disabled one stays chosen.
            const int32_t next = UiCardNextSelectable(Selectable(), index, 1);
            if (next >= 0) Choose(next, 0);
        }
        return true;
    }
    case UI_CARD_MSG_ENABLE: {
        const auto index = int32_t(arg);
        CheckIndex(index);
        cards[size_t(index)].flags |= kSelectable;
        BuildCaption(cards[size_t(index)]);
        FrInvalidate(frame);
        return true;
    }
    case UI_CARD_MSG_SELECTED:
        if (out != nullptr) *static_cast<int32_t*>(out) = chosen;
        return true;
    case UI_CARD_MSG_IN_VIEW: {
        const auto index = int32_t(arg);
        CheckIndex(index);
        // Uses the scroll as it is now, not its target, and ignores the reveal, so a card not yet
        // flipped in can count as in view.
        const float t = UiCardPlace(params.visible, uint32_t(cards.size()), uint32_t(index), scroll.current);
        if (out != nullptr) *static_cast<uint32_t*>(out) = t >= 0 && t <= 1 ? 1 : 0;
        return true;
    }
    case UI_CARD_MSG_REVEAL:
        for (Card& card : cards) {
            // Clearing the flag lets the reveal sound play again for every card, and the timer
            // reset below restarts the staggered delays.
            card.flags &= ~uint32_t(kRevealed);
            card.reveal = UiCardSpring{0.2f, 0.0f, 1.0f, 0.0f};
        }
        revealState = 0;
        revealTime = 0;
        return true;
    case UI_CARD_MSG_SELECT: {
        const auto index = int32_t(arg);
        // -1 clears the choice. Unlike Choose, this path is silent: it plays no sound, sends no
        // note and does not ask whether the card is selectable.
        if (index != -1) CheckIndex(index);
        for (Card& card : cards) card.flags &= ~uint32_t(kChosen);
        chosen = index;
        if (index >= 0) {
            cards[size_t(index)].flags |= kChosen;
            ScrollTo(index);
        }
        return true;
    }
    case UI_CARD_MSG_MATERIAL: {
        const auto* m = reinterpret_cast<const UiCardMaterial*>(arg);
        ED_ASSERT_MSG(m != nullptr, "UiCardSelect.cpp: no material record");
        CheckIndex(m->index);
        Card& card = cards[size_t(m->index)];
        HandleCloseSafe(card.material);
        // Duplicated as in the add message; a null material removes the picture in BuildModels.
        card.material = m->material != nullptr ? HandleDuplicate(m->material) : nullptr;
        BuildModels(card);
        return true;
    }
    case UI_CARD_MSG_CAPTION: {
        const auto* c = reinterpret_cast<const UiCardCaption*>(arg);
        ED_ASSERT_MSG(c != nullptr, "UiCardSelect.cpp: no caption record");
        CheckIndex(c->index);
        Card& card = cards[size_t(c->index)];
        // The direction is stored at once, ahead of the text, because OnTextReady lays out with
        // whatever flag is set by then.
        card.flags = (card.flags & ~uint32_t(kVertical)) | ((c->flags & 1) != 0 ? uint32_t(kVertical) : 0u);
        if (c->text == nullptr) {
            card.caption.clear();
            FreeCaption(card);
            return true;
        }
        // The index travels as the key and comes back in OnTextReady. Until then the old caption
        // stays on the card.
        FrRequestText(frame, c->text, uint32_t(c->index));
        return true;
    }
    default:
        return false;
    }
}

void CardSelect::SetHovered(int32_t index, Card& card, bool hovered)
{
    // Acts on changes only, so the parent gets one note per transition although this runs on every
    // tick.
    if (((card.flags & kHovered) != 0) == hovered) return;
    card.flags ^= kHovered;
    UiCardNote note{hovered ? 1u : 0u, index};
    // Silent during the first two ticks, so a card chosen before the reveal makes no hover sound;
    // the note is sent regardless.
    if (revealState >= 2) PlaySound(kHoverSound);
    FrNotifyParent(frame, UI_CARD_NOTE_HOVER, reinterpret_cast<uintptr_t>(&note), 0);
}

void CardSelect::OnFrameTime(uintptr_t arg)
{
    const float t = arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f;
    const uint32_t n = uint32_t(cards.size());
    // 1. The reveal: two updates to settle, then the time runs.
    if (revealState < 2) {
        ++revealState;
    } else {
        revealTime += t;
    }
    for (uint32_t i = 0; i < n && revealState >= 2; ++i) {
        // A row of one card starts at once (its delay would divide by zero).
        const float delay = n > 1 ? float(i) / float(n - 1) * 0.5f : 0.0f;
        // The start times are spread over half a second: five cards begin after 0, 0.125, 0.25,
        // 0.375 and 0.5 seconds.
        if (revealTime - delay <= 0) continue;
        Card& card = cards[i];
        UiCardSpringStep(&card.reveal, t);
        if ((card.flags & kRevealed) == 0) {
            card.flags |= kRevealed;
            PlaySound(kRevealSound);
        }
    }
    // 2. Scrolling by the mouse at the sides.
    UiCardSpringStep(&scroll, t);
    const float v = float(params.visible);
    // The mouse takes over only once the spring is at rest, so a scroll started by ScrollTo can
    // finish first.
    if (mouseOver && std::fabs(scroll.current - scroll.target) < 0.001f) {
        if (mouse[0] < -0.75f) {
            // k grows from 0 at -0.75 to 1 at the left edge and enters squared. With 5 visible
            // places, a mouse at -0.875 gives k = 0.5 and a speed of 0.25 * 8 / 5 = 0.4 per
            // second.
            const float k = (-mouse[0] - 0.75f) * 4.0f;
            scroll.current += k * k * 8.0f / v * t;
            // The target moves along; otherwise the spring would pull the row back on the next
            // tick.
            scroll.target = scroll.current;
        } else if (mouse[0] > 0.75f) {
            const float k = (mouse[0] - 0.75f) * 4.0f;
            scroll.current -= k * k * 8.0f / v * t;
            scroll.target = scroll.current;
        }
    }
    const float m = UiCardScrollLimit(params.visible, n);
    // Both ends are clamped, since a target beyond the limit would keep the spring pressing
    // against it and block scrolling by mouse.
    scroll.current = std::clamp(scroll.current, -m, m);
    scroll.target = std::clamp(scroll.target, -m, m);
    // 3. The cards.
    const int32_t under = mouseOver ? CardAtMouse(mouse[0], mouse[1]) : -1;
    // The hit test above ran on the placement from the previous tick; the loop now renews that
    // placement.
    for (uint32_t i = 0; i < n; ++i) {
        Card& card = cards[i];
        const float place = UiCardPlace(params.visible, n, i, scroll.current);
        if (place < 0 || place > 1) {
            // A card out of view is neither moved nor notified; its growth, glow phase and hover
            // flag stay as they were until it returns.
            card.flags &= ~uint32_t(kDrawn);
            continue;
        }
        if (card.reveal.current > 0) card.flags |= kDrawn;
        else card.flags &= ~uint32_t(kDrawn);
        // Being chosen takes precedence over being hovered. The 1.2 matches the height reserved in
        // UiCardTrackLayout.
        card.growth.target = (card.flags & kChosen) != 0 ? 1.2f : (card.flags & kHovered) != 0 ? 1.1f : 1.0f;
        UiCardSpringStep(&card.growth, t);
        // At 0.5 per second the glow goes round once in two seconds; fmod keeps the phase below 1.
        card.glowPhase = std::fmod(card.glowPhase + t * kGlowSpeed, 1.0f);
        PlaceCard(card, i);
        // The chosen card counts as hovered even without the mouse, so the parent keeps getting
        // its hover state.
        const bool hovered = int32_t(i) == under || int32_t(i) == chosen;
        SetHovered(int32_t(i), card, hovered);
        // The parent's handler may have destroyed this frame, in which case neither the card nor
        // any member may be touched any more.
        if (FrIsValid(frame) == 0) return;
    }
}

void CardSelect::PlaceCard(Card& card, uint32_t i)
{
    const float t = UiCardPlace(params.visible, uint32_t(cards.size()), i, scroll.current);
    float p[3], d[3];
    // UiCardTrackEval asserts on a parameter outside 0..1, hence the clamp.
    UiCardTrackEval(track, std::clamp(t, 0.0f, 1.0f), p, d);
    const V3 x{d[0], d[1], d[2]};
    // The horizontal normal to the track: a tangent of (1, 0, 0) gives (0, 0, 1), a card facing
    // the eye squarely.
    V3 z{-d[2], 0, d[0]};
    const float zl = std::sqrt(Dot(z, z));
    z = zl > 0 ? Scale(z, 1.0f / zl) : V3{0, 0, 1};
    const V3 y{0, 1, 0};
    // The flip about the card's own x axis.
    const float a = card.reveal.current * kPi / 2 - kPi / 2;
    card.position = {p[0], p[1], p[2]};
    card.axisX = x;
    card.axisY = Add(Scale(y, std::cos(a)), Scale(z, std::sin(a)));
    card.axisZ = Add(Scale(y, -std::sin(a)), Scale(z, std::cos(a)));
}

// The first visible card whose grown rectangle the mouse ray hits.
bool CardSelect::HitCard(const Card& card, float mx, float my) const
{
    float tx, ty;
    Window(&tx, &ty);
    const V3 eye{0, 0, -kEyeDistance};
    // The ray passes through the mouse point on the plane one unit in front of the eye, where the
    // view spans -tx..tx and -ty..ty.
    const V3 dir{mx * tx, my * ty, 1};
    const float denom = Dot(dir, card.axisZ);
    // The ray runs almost parallel to the card, and the division below would blow up.
    if (std::fabs(denom) < 1e-6f) return false;
    const float g = card.growth.current;
    // The picture lies slightly in front of the card's origin, and that distance grows with the
    // card just as in OnViewport.
    const V3 planePoint = Add(card.position, Scale(card.axisZ, kQuadDepth * g));
    const float s = Dot(Sub(planePoint, eye), card.axisZ) / denom;
    // The card's plane is met behind the eye.
    if (s <= 0) return false;
    const V3 hit = Sub(Add(eye, Scale(dir, s)), card.position);
    // The depth offset along axisZ drops out because that axis is perpendicular to the other two.
    // Dividing by the growth allows a comparison with the ungrown rectangle.
    const float lx = Dot(hit, card.axisX) / g, ly = Dot(hit, card.axisY) / g;
    return lx >= rect[0] && lx <= rect[2] && ly >= rect[1] && ly <= rect[3];
}

int32_t CardSelect::CardAtMouse(float mx, float my) const
{
    // Where cards overlap, the lowest index wins, whatever their depth.
    for (size_t i = 0; i < cards.size(); ++i) {
        if ((cards[i].flags & kDrawn) != 0 && HitCard(cards[i], mx, my)) return int32_t(i);
    }
    return -1;
}

void CardSelect::ScrollTo(int32_t index)
{
    const uint32_t n = uint32_t(cards.size());
    const float v = float(params.visible);
    // Measured against the target rather than the current scroll, so several steps in quick
    // succession add up correctly.
    const float t = UiCardPlace(params.visible, n, uint32_t(index), scroll.target);
    // The first visible place: t = k / (V - 1) for integers k.
    const float step = 1.0f / (v - 1.0f);
    float goal = -1;
    // A card near the right end is brought to the third place from the end, one near the left end
    // to the second place. With 7 places and t = 1 the goal is 4/6, so the row moves left by two
    // cards.
    if (t > 0.9f) goal = (v - 3.0f) * step;
    else if (t < 0.1f) goal = step;
    // The card already stands well inside the track and nothing scrolls.
    if (goal < 0) return;
    const float m = UiCardScrollLimit(params.visible, n);
    scroll.target = std::clamp(scroll.target + goal - t, -m, m);
}

// The path for choices by mouse, by key and after disabling the chosen card. The parent is told
// first, so a handler that asks for the selection still gets the previous index.
void CardSelect::Choose(int32_t index, uint32_t value)
{
    PlaySound(kChooseSound);
    UiCardNote note{value, index};
    const HFrame self = frame;
    FrNotifyParent(self, UI_CARD_NOTE_CHOSEN, reinterpret_cast<uintptr_t>(&note), 0);
    // The handler may have destroyed the frame; self was copied beforehand so that this check
    // reads no member.
    if (FrIsValid(self) == 0) return;
    chosen = index;
    // A nonzero value, as a double click sends, ends here with the highlight and the scroll left
    // alone.
    if (note.value != 0) return;
    for (Card& card : cards) card.flags &= ~uint32_t(kChosen);
    cards[size_t(index)].flags |= kChosen;
    ScrollTo(index);
}

void CardSelect::OnKeyDown(uintptr_t arg)
{
    const auto* key = reinterpret_cast<const FrKeyRecord*>(arg);
    if (key == nullptr || key->code < 28 || key->code > 31 || cards.empty()) return;
    const bool previous = key->code <= 29;
    // With nothing chosen the search starts at the far end, so its first step wraps round:
    // "previous" begins with the last card and "next" with card 0.
    const int32_t from = chosen >= 0 ? chosen : previous ? 0 : int32_t(cards.size()) - 1;
    const int32_t next = UiCardNextSelectable(Selectable(), from, previous ? -1 : 1);
    if (next >= 0) Choose(next, 0);
}

void CardSelect::OnMouseMove(uintptr_t arg)
{
    const auto* m = reinterpret_cast<const FrMouseRecord*>(arg);
    if (m == nullptr) return;
    mouse[0] = m->x;
    mouse[1] = m->y;
    // Only the state is stored here; the next frame tick works out hover and side scrolling from
    // it.
    mouseOver = m->over != 0;
}

void CardSelect::OnMouseDown(uintptr_t arg)
{
    const auto* m = reinterpret_cast<const FrMouseRecord*>(arg);
    if (m == nullptr) return;
    mouse[0] = m->x;
    mouse[1] = m->y;
    const int32_t index = CardAtMouse(m->x, m->y);
    if (index < 0) return;
    if ((cards[size_t(index)].flags & kSelectable) != 0) {
        // The double-click bit becomes the note's value: 0 selects, 1 confirms.
        Choose(index, m->doubleClick & 1);
    } else {
        // A card that is not selectable leaves the choice alone, but the parent still learns which
        // one was clicked.
        FrNotifyParent(frame, UI_CARD_NOTE_DISABLED, uintptr_t(index), 0);
    }
}

void CardSelect::OnViewport(uintptr_t)
{
    TArray<HGrModel> list;
    float tx, ty;
    Window(&tx, &ty);
    for (Card& card : cards) {
        if ((card.flags & kDrawn) == 0) continue;
        const float g = card.growth.current;
        // Each row collects one coordinate of the three axes and the position, so the columns of
        // the matrix are the card's axes.
        const Vec4 r0{card.axisX.x, card.axisY.x, card.axisZ.x, card.position.x};
        const Vec4 r1{card.axisX.y, card.axisY.y, card.axisZ.y, card.position.y};
        const Vec4 r2{card.axisX.z, card.axisY.z, card.axisZ.z, card.position.z};
        GrTransPush(GR_STACK_MODEL);
        GrTransIdentity(GR_STACK_MODEL);
        GrTransLoadAxes(GR_STACK_MODEL, r0, r1, r2);
        if (card.ornament != nullptr) {
            // Parts 0-3: top left, top right, bottom left, bottom right.
            const float corners[4][2] = {{inner[0] + kOrnamentInset * params.cardWidth, inner[3] - kOrnamentInset * params.cardHeight},
                                         {inner[2] - kOrnamentInset * params.cardWidth, inner[3] - kOrnamentInset * params.cardHeight},
                                         {inner[0] + kOrnamentInset * params.cardWidth, inner[1] + kOrnamentInset * params.cardHeight},
                                         {inner[2] - kOrnamentInset * params.cardWidth, inner[1] + kOrnamentInset * params.cardHeight}};
            // Each corner's offset is pushed and popped on its own, so the four do not add up; the
            // transform index is the part number from the vertices.
            for (uint32_t part = 0; part < 4; ++part) {
                GrTransPush(GR_STACK_MODEL);
                GrTransTranslate(GR_STACK_MODEL, Vec3{corners[part][0], corners[part][1], 0});
                GrModelSetTransform(card.ornament, part);
                GrTransPop(GR_STACK_MODEL, 1);
            }
            list.Append(&card.ornament, 1);
        }
        // Applied after the ornament's transforms were taken, so picture and glow grow while the
        // ornament keeps its size.
        GrTransScale(GR_STACK_MODEL, g, g, g);
        for (HGrModel model : {card.quad, card.glow}) {
            if (model == nullptr) continue;
            GrModelSetTransform(model, 0);
            list.Append(&model, 1);
        }
        GrTransPop(GR_STACK_MODEL, 1);
        if (card.glow != nullptr) {
            // The glow runs around the border: its second layer's texture
            // (u runs 0..1 around each ring) moves along by the phase.
            GrTransPush(GR_STACK_TEXTURE);
            GrTransIdentity(GR_STACK_TEXTURE);
            GrTransTranslate(GR_STACK_TEXTURE, Vec3{card.glowPhase, 0, 0});
            GrModelSetTexTransform(card.glow, 0);
            GrTransPop(GR_STACK_TEXTURE, 1);
        }
        if (!card.captionModels.empty()) DrawCaption(card, &list);
    }
    if (list.Count() == 0) return;
    const HGrDevice device = FrGetDevice();
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_PROJECTION);
    // The window is given at the far distance, so the half sizes for distance 1 are multiplied by
    // it.
    const GrRectF window = {-tx * kFarDistance, -ty * kFarDistance, tx * kFarDistance, ty * kFarDistance};
    GrTransFrustum(GR_STACK_PROJECTION, &window, kFarDistance);
    // Looking from (0, 0, -1.3032253) at the origin with y up is a move by
    // +1.3032253 along z.
    GrTransIdentity(GR_STACK_VIEW);
    GrTransTranslate(GR_STACK_VIEW, Vec3{0, 0, kEyeDistance});
    const uint32_t black = 0;
    GrDeviceClear(device, 2, &black);
    // Has to happen while the projection and view set above are still on their stacks.
    GrModelsAttachView(list.Count(), list.Data());
    GrDeviceRender(nullptr, list.Count(), list.Data(), 0);
    GrTransPop(GR_STACK_VIEW, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

// Message 48: a caption's text arrived (the key is the card's index).
void CardSelect::OnTextReady(uintptr_t arg)
{
    const auto* msg = reinterpret_cast<const FrTextReadyMsg*>(arg);
    // Text arrives later than it was requested, and the cards may have been cleared since; the key
    // is checked against the present count.
    if (msg == nullptr || msg->text == nullptr || msg->key >= cards.size()) return;
    Card& card = cards[msg->key];
    card.caption = msg->text;
    BuildCaption(card);
}

// Message 58: the fonts were laid out again; so are the captions.
void CardSelect::OnTextSetChanged(uintptr_t)
{
    for (Card& card : cards) BuildCaption(card);
}

// The caption's models in card units: the card's frame (the transform on
// the model stack), the offset, for a turned caption the quarter turn, and
// the pixel-to-card scale.
void CardSelect::DrawCaption(const Card& card, TArray<HGrModel>* list) const
{
    const bool turned = card.captionTurned;
    // The offset follows the card's own axes and so flips with it. The growth factor is not
    // applied, so the caption keeps its size on a chosen card.
    const V3 o = Add(card.position, Add(Scale(card.axisX, card.captionOffset[0]),
                                        Add(Scale(card.axisY, card.captionOffset[1]), Scale(card.axisZ, card.captionOffset[2]))));
    // Turned by -pi/2: the text's x runs down the card, its y to the right.
    const V3 ax = turned ? Scale(card.axisY, -pixelScale[0]) : Scale(card.axisX, pixelScale[0]);
    const V3 ay = turned ? Scale(card.axisX, pixelScale[1]) : Scale(card.axisY, pixelScale[1]);
    const V3 az = Scale(card.axisZ, pixelScale[2]);
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransLoadAxes(GR_STACK_MODEL, Vec4{ax.x, ay.x, az.x, o.x}, Vec4{ax.y, ay.y, az.y, o.y}, Vec4{ax.z, ay.z, az.z, o.z});
    for (HGrModel model : card.captionModels) {
        GrModelSetTransform(model, 0);
        list->Append(&model, 1);
    }
    GrTransPop(GR_STACK_MODEL, 1);
}

} // namespace

// Moves a value towards its target without oscillation, for any step length. The factor e
// approximates exp(-x), so a long tick cannot make it diverge. With time 0.5, a step of 0.1 s,
// current 0, target 1 and velocity 0: w = 4, e = 0.6708, and current becomes 1 - 1.4 * 0.6708 =
// 0.0608. The time must not be zero; a step of 0 seconds changes nothing.
void UiCardSpringStep(UiCardSpring* spring, float seconds)
{
    const float w = 2.0f / spring->time;
    const float x = w * seconds;
    const float e = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float change = spring->current - spring->target;
    const float temp = (spring->velocity + w * change) * seconds;
    spring->velocity = (spring->velocity - w * temp) * e;
    spring->current = spring->target + (change + temp) * e;
}

void UiCardTrackLayout(const UiCardSelectParams& params, float a, float b, UiCardTrack* track)
{
    ED_ASSERT_MSG(params.visible >= 3, "UiCardSelect.cpp: visible count below 3");
    const float aspect = a / b;
    const float band = params.cardHeight * 1.2f;
    // 2 / aspect is the height visible at z = 0 with 75 degrees. If a card grown to 1.2 does not
    // fit into it, the view is widened: aspect 2 and card height 1 give width 2.4 and about 85.3
    // degrees.
    if (2.0f / aspect > band) {
        track->width = 2.0f;
        track->fov = kNarrowFov;
    } else {
        track->width = aspect * band;
        track->fov = 2.0f * std::atan(aspect * band * kHalfTan);
    }
    // Half a card beyond the view's edge, so at z = 0 a card at either end of the track is just
    // out of sight.
    const float r = (params.cardWidth + track->width) / 2.0f;
    const uint32_t count = params.visible - 1;
    track->points.assign(size_t(count) * 3, 0.0f);
    for (uint32_t i = 0; i < count; ++i) {
        // The points are evenly spaced in angle. Five visible places give four points at 0, 60,
        // 120 and 180 degrees, with x at -r, -r/2, r/2 and r.
        const float alpha = float(i) / float(params.visible - 2) * kPi;
        track->points[i * 3 + 0] = -r * std::cos(alpha);
        track->points[i * 3 + 1] = 0;
        // The depth is nearDepth at both ends and differs from it most in the middle of the track.
        track->points[i * 3 + 2] = r * (params.farDepth - params.nearDepth) * std::sin(alpha) + params.nearDepth;
    }
}

// Turns a card index into a track parameter, centring the row on 0.5 when the offset is 0. Three
// cards on five places stand at 0.25, 0.5 and 0.75. Results outside 0..1 mean the card is off the
// track.
float UiCardPlace(uint32_t visible, uint32_t n, uint32_t i, float offset)
{
    const float v1 = float(visible) - 1.0f;
    return 0.5f - (float(n) - 1.0f) * 0.5f / v1 + float(i) / v1 + offset;
}

void UiCardTrackEval(const UiCardTrack& track, float t, float* position, float* direction)
{
    ED_ASSERT_MSG(t >= 0.0f && t <= 1.0f, "UiCardSelect.cpp: track parameter outside 0..1");
    const int32_t count = int32_t(track.points.size() / 3);
    ED_ASSERT(count >= 2);
    const float u = t * float(count - 1);
    // t = 1 would start a segment past the end; the limit makes it the end of the last one, with s
    // = 1.
    int32_t k = std::min(int32_t(std::floor(u)), count - 2);
    const float s = u - float(k);
    // Neighbours beyond either end repeat the end point, which the curve through four points needs
    // on its first and last segment.
    auto point = [&](int32_t j, int c) { return track.points[size_t(std::clamp(j, 0, count - 1)) * 3 + size_t(c)]; };
    float len2 = 0;
    for (int c = 0; c < 3; ++c) {
        const float p0 = point(k - 1, c), p1 = point(k, c), p2 = point(k + 1, c), p3 = point(k + 2, c);
        position[c] = 0.5f * (2 * p1 + (-p0 + p2) * s + (2 * p0 - 5 * p1 + 4 * p2 - p3) * s * s +
                              (-p0 + 3 * p1 - 3 * p2 + p3) * s * s * s);
        // The derivative of the position polynomial above; a change to one has to be made in the
        // other.
        direction[c] = 0.5f * ((-p0 + p2) + 2 * (2 * p0 - 5 * p1 + 4 * p2 - p3) * s + 3 * (-p0 + 3 * p1 - 3 * p2 + p3) * s * s);
        len2 += direction[c] * direction[c];
    }
    // The curve stands still here and has no direction, so the x axis is used instead of dividing
    // by zero.
    if (len2 < 1e-8f) {
        direction[0] = 1;
        direction[1] = direction[2] = 0;
        return;
    }
    const float len = std::sqrt(len2);
    for (int c = 0; c < 3; ++c) direction[c] /= len;
}

float UiCardScrollLimit(uint32_t visible, uint32_t n)
{
    // Rows that fit do not scroll. The subtraction is unsigned and relies on visible being at
    // least 2; OnAttach asserts 3.
    if (visible - 2 >= n) return 0;
    // With 5 places and 9 cards the limit is (4 - 0.5) / 4 = 0.875 to either side.
    const float m = ((float(n) - 1.0f) * 0.5f - (float(visible) * 0.5f - 2.0f)) / (float(visible) - 1.0f);
    return m < 0 ? 0 : m;
}

void UiCardTextCell(const UiCardSelectParams& params, float a, float b, float* cell, float* scale)
{
    // Zeroes are the answer for an empty frame or a text scale that is not positive, and callers
    // take them as "no caption".
    cell[0] = cell[1] = 0;
    scale[0] = scale[1] = scale[2] = 0;
    if (!(a > 0 && b > 0) || !(params.textScale > 0)) return;
    UiCardTrack track;
    UiCardTrackLayout(params, a, b, &track);
    // The inner rectangle at the origin, seen from the eye: its projected
    // size (the view spans -1..1) in pixels, over the text scale.
    const float tx = std::tan(track.fov * 0.5f) * kEyeDistance;
    const float ty = tx * b / a;
    const float innerW = params.cardWidth * kInnerScale, innerH = params.cardHeight * kInnerScale;
    // A frame of 1000 by 750 with card width 0.5 and text scale 1 sees 2 units across, so the
    // inner width of 0.4375 becomes 218.75 pixels and the scale 0.002. Text scale 2 halves the
    // cell and doubles the scale, so the text appears twice as large.
    cell[0] = innerW / tx * a * 0.5f / params.textScale;
    cell[1] = innerH / ty * b * 0.5f / params.textScale;
    scale[0] = innerW / cell[0];
    scale[1] = innerH / cell[1];
    scale[2] = scale[0];
}

// Searches round the row in the given direction, starting beside from. The card itself comes last,
// at k = n, so it is returned when it is the only selectable one; an empty row gives -1.
int32_t UiCardNextSelectable(const std::vector<bool>& selectable, int32_t from, int32_t step)
{
    const auto n = int32_t(selectable.size());
    for (int32_t k = 1; k <= n; ++k) {
        // The second modulo repairs negative remainders: with five cards, from 0 and step -1, -1
        // becomes 4.
        const int32_t i = (((from + k * step) % n) + n) % n;
        if (selectable[size_t(i)]) return i;
    }
    return -1;
}

uint32_t UiCardSelect(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CardSelect>::Proc(record, arg, out);
}
