// The marked-up text control (see CtlTextMl.h).
//
// The instance's text array holds the encoded text and its terminator, then,
// from the display start, the display text and its terminator (display start
// -1: not arrived yet). Every use of the display text is a walk of the
// parser with a layout sink (Walker) in one of four modes: build (draw the
// plain runs), children (image controls and one text button per line of a
// link), measure, and the link list.
//
// The walk's geometry: the text area {x0, bottom, x1, top}; top is the top
// of the current line and flow x the position reached on it. Left and right
// images narrow the area while text flows beside them; such an image stays
// pending until the current line's top reaches its bottom.
// Main event context's thread only.
#include "Engine/Controls/CtlTextMl.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"

using namespace CtlTextMl;

namespace {

// Lays out marked-up text and turns its links and pictures into child controls. The encoded text
// is stored and requested; once the display text arrives, layout and drawing are asked for. Each
// pass then runs the parser from the control's default state with a fresh Walker, which tracks the
// current line and the images beside it. The build, children and measure passes must move through
// the text alike, or buttons and pictures would not match the drawn runs. Clicks on link children
// come back as notifications and go on to the parent with the link's id.
constexpr uint32_t kTextLayerBit = 1u << FR_LAYER_TEXT;

// The picture drawn as a list bullet. size serves both as the drawn size and as the size of the
// view into the art; a null material means no bullet.
struct Bullet {
    HGrMaterial material = nullptr;
    float artSize[2] = {};
    float viewPos[2] = {};
    float size[2] = {};
    float offset[2] = {};
};

// One bullet for all text controls, created on first use. CtlTextMlSetBullet fills it and
// Walker::Bullet reads it during a walk.
Bullet& TheBullet()
{
    static Bullet bullet;
    return bullet;
}

enum class Mode { Build, Children, Measure, Links };

// An image that text flows beside.
struct Pending {
    float bottom;
    float width;
    uint32_t right;
    // Non-zero: once the image is passed, text starts again at the beginning of a line.
    uint32_t textFlow;
};

// Holds the state of one walk and is thrown away after it. The mode decides what a run or picture
// causes, drawing, child frames, or neither, while the position advances by the same rules in the
// build, children and measure modes.
class Walker : public Sink {
public:
    Walker(HFrame frame, Mode mode, const float* rect) : m_frame(frame), m_mode(mode)
    {
        std::copy(rect, rect + 4, m_rect);
        // y grows upwards, so the walk starts at rect[3] and goes down by subtracting.
        m_top = rect[3];
        // The frame's own font height. Indents are counted in it, so a style change inside the
        // text does not shift them.
        m_base = FrGetFontHeight(frame);
        m_hideLinks = FrTestStyle(frame, CTL_TEXTML_HIDE_LINKS) != 0;
        m_layoutFlags = FrTestStyle(frame, CTL_TEXTML_ONE_LINE) != 0 ? uint32_t(FR_TEXT_ONE_LINE) : 0u;
    }

    bool Text(const State& state, const char16_t* text, uint32_t count) override;
    void Break(const State& state, uint32_t tag) override;
    void Picture(const State& state, const Image& image) override;
    void Bullet(const State& state) override;
    void StateChanged(const State& before, const State& after) override;

    // The bounding rectangle of everything placed (inverted when nothing was).
    float bound[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    // Borrowed from the caller, who sets it before the walk; without it, link texts are skipped.
    TArray<CtlTextMlLink>* links = nullptr;   // Links mode

private:
    // A negative style means the frame's own font.
    float LineHeight(const State& s) const { return s.style >= 0 ? FrGetFontHeightOf(s.style) : m_base; }
    // Left edge for text: with the area at 0, an indent of 42 and a pending left image 50 wide,
    // lines start at 92.
    float X0() const { return m_rect[0] + m_indentX + m_leftWidth; }
    float X1() const { return m_rect[2] - m_rightWidth; }
    void Include(const float* r)
    {
        bound[0] = std::min(bound[0], r[0]);
        bound[1] = std::min(bound[1], r[1]);
        bound[2] = std::max(bound[2], r[2]);
        bound[3] = std::max(bound[3], r[3]);
    }
    void Expire();
    void NewLine(float pitch)
    {
        m_top -= pitch;
        m_flowX = 0;
    }
    uint32_t LayOut(const State& state, const char16_t* text, uint32_t count, const float* area, float* flow);
    void Place(const State& state, HGrMaterial material, const float* rect, const float* artSize,
               const float* viewPos, const float* viewSize);

    HFrame m_frame;
    Mode m_mode;
    float m_rect[4];
    float m_top;
    float m_flowX = 0;
    float m_base;
    float m_indentX = 0;
    float m_leftWidth = 0;
    float m_rightWidth = 0;
    bool m_hideLinks;
    uint32_t m_layoutFlags;
    TArray<Pending> m_pending{4};
};

// Gives back the width of images that the current line has passed. Text and Picture call it before
// they read X0 or X1, which would otherwise still be narrowed.
void Walker::Expire()
{
    for (uint32_t i = 0; i < m_pending.Count();) {
        const Pending p = m_pending[i];
        // An image ending at 100 is still pending with the line top at 101 and released with it at
        // 100.
        if (m_top > p.bottom) {
            ++i;
            continue;
        }
        (p.right != 0 ? m_rightWidth : m_leftWidth) -= p.width;
        if (p.textFlow != 0) {
            // A new line below the image.
            m_top = std::min(m_top, p.bottom);
            m_flowX = 0;
        }
        // Closes the gap, so the next entry now sits at index i; that is why i does not advance
        // here.
        m_pending.MoveRange(i, i + 1, m_pending.Count() - i - 1);
        m_pending.Shrink(m_pending.Count() - 1);
    }
    // Sets the widths to exactly 0, so that rounding left by the additions and subtractions cannot
    // build up.
    if (m_pending.Empty()) m_leftWidth = m_rightWidth = 0;
}

// Lays out as much of a run as fits the area and returns the characters taken. flow brings in the
// x reached on the line and takes out the new x and the vertical movement. Plain runs are drawn in
// build mode and measured in the others with the same area, flags and style, so the walks stay in
// step.
uint32_t Walker::LayOut(const State& state, const char16_t* text, uint32_t count, const float* area, float* flow)
{
    uint32_t consumed = 0;
    float rect[4];
    TArray<FrTextLine> lines(8);
    FrTextInfo info = {FR_TEXTINFO_RECT | FR_TEXTINFO_CONSUMED | FR_TEXTINFO_FLOW, rect, &consumed, nullptr, flow};
    const bool link = state.inLink != 0;
    if (link && m_mode == Mode::Children) {
        info.flags |= FR_TEXTINFO_LINES;
        info.lines = &lines;
    }
    // The link's own flags count only inside a link; outside it the run has just its effects.
    const uint32_t effects = state.effects | (link ? state.linkTextFlags : 0);
    if (m_mode == Mode::Build && !link) {
        FrAddText(m_frame, text, int32_t(count), area, m_layoutFlags, state.style, effects, state.textColour, &info,
                  nullptr, FR_LAYER_TEXT);
    } else {
        float size[2];
        FrMeasureText(m_frame, text, int32_t(count), area, m_layoutFlags, state.style, effects, &info, size);
    }
    // An inverted rectangle means nothing was placed and must not widen the bounds.
    if (rect[0] <= rect[2]) Include(rect);
    // One text button per line of a link.
    for (const FrTextLine& line : lines) {
        // Id 2 marks a link's text button; SetLinkCaptions and the notification handler look for
        // it.
        const HFrame button = FrCreate(m_frame, 0, 2, CtlTextBtnProc, 0, nullptr);
        if (button == 0) continue;
        // Carries the link's id, which is read back when the button is clicked.
        FrSetUserValue(button, state.linkId);
        if (state.style >= 0) FrSetFont(button, uint32_t(state.style));
        // line.start points into the running display text, so the count is what ends the label at
        // the line's end. The button keeps its own copy.
        CtlTextBtnSetLabel(button, line.start, line.drawn);
        FrSendMsg(button, CTL_TEXTBTN_MSG_COLOUR, reinterpret_cast<uintptr_t>(&state.linkColour), nullptr);
        FrSendMsg(button, CTL_TEXTBTN_MSG_HOVER, reinterpret_cast<uintptr_t>(&state.linkHoverColour), nullptr);
        // The same flags the line was measured with above, so the button's text keeps that size.
        CtlTextBtnSetTextFlags(button, state.linkTextFlags | state.effects);
        const float pos[2] = {line.rect[0], line.rect[1]};
        const float size[2] = {line.rect[2] - line.rect[0], line.rect[3] - line.rect[1]};
        FrSetPos(button, pos, size);
    }
    return consumed;
}

// Places a run piece by piece, each in an area of whole lines, and goes on below an image when the
// space beside it is used up. Returns false when the text area has no room for the rest of the
// run.
bool Walker::Text(const State& state, const char16_t* text, uint32_t count)
{
    if (m_mode == Mode::Links) {
        if (state.inLink != 0 && links != nullptr) {
            // The copy belongs to the links array; TextMlCtl::FreeLinks releases it.
            char16_t* const copy = static_cast<char16_t*>(MEM_ALLOC(sizeof(char16_t) * (count + 1), 0));
            std::copy(text, text + count, copy);
            copy[count] = 0;
            links->Add({state.linkId, copy});
        }
        return true;
    }
    // A hidden link takes no space; ReportLinks hands it to the parent instead.
    if (state.inLink != 0 && m_hideLinks) return true;
    const float lh = LineHeight(state);
    const float pitch = lh + 2.0f;
    while (count > 0) {
        // Needed in each round, as the last one may have moved the line below an image and freed
        // its width.
        Expire();
        float bottom;
        if (!m_pending.Empty()) {
            // Beside the images: the lines that reach down to the highest image bottom.
            float highest = -1e30f;
            for (const Pending& p : m_pending) highest = std::max(highest, p.bottom);
            // Rounded up to whole lines: with the top at 200, an image bottom at 150 and a pitch
            // of 16, 50 / 16 gives 4 lines and the area ends at 136.
            bottom = m_top - std::max(1.0f, std::ceil((m_top - highest) / pitch)) * pitch;
        } else {
            // One line more than fits: from 100 down to 0 with a pitch of 16, 6 whole lines fit
            // and the area ends at -12, so the last line may reach below the text area.
            const float n = std::max(0.0f, std::floor((m_top - m_rect[1]) / pitch));
            bottom = m_top - (n + 1.0f) * pitch;
        }
        const float area[4] = {X0(), bottom, X1(), m_top};
        float flow[2] = {m_flowX, 0.0f};
        // Limited to count, so that the subtraction at the end of the loop cannot wrap.
        const uint32_t consumed = std::min(LayOut(state, text, count, area, flow), count);
        m_top += flow[1];
        m_flowX = flow[0];
        // The flow position is still on the finished line, so a closing line break has to move it
        // down here.
        if (consumed > 0 && text[consumed - 1] == u'\n') NewLine(pitch);
        if (consumed == count) return true;
        // Taking nothing would repeat for ever. An area that reaches the bottom edge was the last
        // one, which holds for each area laid out without images.
        if (consumed == 0 || !(bottom > m_rect[1])) return false;
        // The area beside an image is full: on below it.
        if (text[consumed - 1] != u'\n') NewLine(pitch);
        text += consumed;
        count -= consumed;
    }
    return true;
}

// Moves down by the tag's step. With a line height of 14 a plain break steps 16 and TAG_P 32,
// which leaves one empty line.
void Walker::Break(const State& state, uint32_t tag)
{
    const float lh = LineHeight(state);
    float step = lh + 2.0f;
    if (tag == TAG_BRX) step = FrSnapToPixel(1.5f * lh) + 2.0f;
    if (tag == TAG_P) step = 2.0f * (lh + 2.0f);
    NewLine(step);
}

void Walker::StateChanged(const State& before, const State& after)
{
    if (after.indent != before.indent) {
        // Three base heights per level: with a base of 14, going from level 1 to 2 adds 42 and
        // from 2 to 0 takes 84 away. Bullet counts on the same step.
        m_indentX += (float(after.indent) - float(before.indent)) * 3.0f * m_base;
    }
    const float was = LineHeight(before), now = LineHeight(after);
    if (was != now) {
        // Going from height 14 to 20 lowers the line top by 6, and going back raises it by 6. A
        // style of equal height leaves the line as it is.
        m_top -= now - was;
        m_flowX = 0;
    }
}

// Counts the rectangle into the bounds and, in children mode, makes an image control for it.
// artSize must not be 0, as the view is turned into fractions of it: a view at 32 in art 128 wide
// starts at 0.25.
void Walker::Place(const State& state, HGrMaterial material, const float* rect, const float* artSize,
                   const float* viewPos, const float* viewSize)
{
    Include(rect);
    if (m_mode != Mode::Children) return;
    const bool link = state.inLink != 0;
    // Id 1 marks a linked image, whose clicks are passed on; a plain one gets id 0 and no mouse
    // flags.
    const HFrame child = FrCreate(m_frame, 0, link ? 1 : 0, CtlImgProc, 0, nullptr);
    if (child == 0) return;
    if (link) {
        FrSetMouseFlags(child, FR_MOUSE_LEFT | FR_MOUSE_HOVER, 0);
        FrSetUserValue(child, state.linkId);
    }
    CtlImgImage image{material,
                      {viewPos[0] / artSize[0], viewPos[1] / artSize[1]},
                      {viewSize[0] / artSize[0], viewSize[1] / artSize[1]},
                      {rect[2] - rect[0], rect[3] - rect[1]}};
    FrSendMsg(child, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), nullptr);
    const float pos[2] = {rect[0], rect[1]};
    const float size[2] = {rect[2] - rect[0], rect[3] - rect[1]};
    FrSetPos(child, pos, size);
}

void Walker::Picture(const State& state, const Image& image)
{
    // The link list needs no positions, and its walk has an empty area.
    if (m_mode == Mode::Links) return;
    Expire();
    const float lh = LineHeight(state);
    // A picture does not share a line with text already on it, so it starts on the next one.
    if (m_flowX > 0) NewLine(lh + 2.0f);
    const float w = image.size[0], h = image.size[1];
    float x = X0();
    if (image.halign == ALIGN_RIGHT) x = X1() - w;
    // Between 100 and 500 a picture 100 wide starts at 250 and so ends at 350, with 150 free on
    // each side.
    if (image.halign == ALIGN_CENTER) x = (X0() + X1() - w) / 2.0f;
    const float rect[4] = {x, m_top - h, x + w, m_top};
    Place(state, image.material, rect, image.artSize, image.viewPos, image.viewSize);
    // These pictures use up their height, and the text goes on below them.
    if (image.consumeV != 0 || image.halign == ALIGN_CENTER) {
        m_top -= h;
        return;
    }
    const uint32_t right = image.halign == ALIGN_RIGHT ? 1 : 0;
    (right != 0 ? m_rightWidth : m_leftWidth) += w;
    // The line top stays, so text flows beside the picture. The entry records the width just
    // added, and Expire subtracts that same amount.
    m_pending.Add({m_top - h, w, right, image.textFlow});
}

void Walker::Bullet(const State& state)
{
    // The plain name would find this method, so the struct needs the qualifier.
    const ::Bullet& b = TheBullet();
    if (b.material == nullptr || m_mode == Mode::Links) return;
    const float lh = LineHeight(state);
    // The right edge lies half a line height before the next indent level: with X0 at 0, both
    // heights 14, a width of 8 and no offset, the bullet spans 27 to 35 and that level starts at
    // 42.
    const float x = X0() - b.size[0] - lh / 2.0f + b.offset[0] + 3.0f * m_base;
    const float y = m_top - b.size[1] + b.offset[1];
    const float rect[4] = {x, y, x + b.size[0], y + b.size[1]};
    // 1 replaces a missing art size, because Place divides by it.
    const float artSize[2] = {b.artSize[0] > 0 ? b.artSize[0] : 1.0f, b.artSize[1] > 0 ? b.artSize[1] : 1.0f};
    Place(state, b.material, rect, artSize, b.viewPos, b.size);
}

// The control ------------------------------------------------------------------------------------

constexpr State kDefaultState = {0, 0xFF64BEEBu, 256, 0xFF78D2FFu, 0, 0, -1, 0, 0};

// Owns the text, the image materials and the collected link texts. Nothing of the layout is kept
// between passes except the child frames, so a changed default takes effect with the next walks.
class TextMlCtl : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override
    {
        CloseImages();
        FreeLinks();
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    bool HasDisplay() const { return !m_text.Empty() && m_start >= 0; }
    const char16_t* Display() const { return m_text.Data() + m_start; }
    void SetText(const uint16_t* text);
    void CloseImages();
    void FreeLinks();
    void Changed();
    void DropDisplay();
    void TextReady(const FrTextReadyMsg* msg);
    void Children(const FrClientSizeMsg* msg);
    void Measure(const FrMeasureMsg* msg);
    void SetLinkCaptions(const CtlTextMlCaption* caption, const char16_t* text);
    void ReportLinks();

    TArray<char16_t> m_text{128};
    int32_t m_start = -1;
    // Non-zero: the parent may rewrite each display text before it is shown.
    uint32_t m_filter = 0;
    // The state each walk starts from; the colour, flag and effect messages change it.
    State m_defaults = kDefaultState;
    TArray<CtlTextMlLink> m_links{32};
    // Owned materials, in the order of the names they were given by.
    TArray<HGrMaterial> m_images{4};
};

void TextMlCtl::OnAttach(const uintptr_t* param)
{
    FrRegisterMsg(frame, FR_MSG_TEXT_SET);
    if (param != nullptr && *param != 0) SetText(reinterpret_cast<const uint16_t*>(*param));
}

void TextMlCtl::CloseImages()
{
    for (HGrMaterial m : m_images) HandleCloseSafe(m);
    m_images.Shrink(0);
}

// Frees the copies made by Walker::Text, so link texts handed to the parent earlier are gone after
// this.
void TextMlCtl::FreeLinks()
{
    for (CtlTextMlLink& link : m_links) MemFree(link.text);
    m_links.Shrink(0);
}

// Leaves the images alone: the messages that set a text close the old ones first, and may have
// loaded new ones for this text.
void TextMlCtl::SetText(const uint16_t* text)
{
    CtlStoreEncoded(&m_text, text);
    m_start = -1;
    FrRequestText(frame, text, 0);
}

void TextMlCtl::Changed()
{
    FrInvalidateSize(frame);
    FrRequestLayout(frame);
    FrInvalidate(frame);
}

// Cuts the array back to the encoded text and its terminator, which is all a new request needs.
void TextMlCtl::DropDisplay()
{
    if (m_start > 0) m_text.Shrink(uint32_t(m_start));
    m_start = -1;
}

void TextMlCtl::TextReady(const FrTextReadyMsg* msg)
{
    if (!CtlStoreDisplay(&m_text, &m_start, msg->text)) return;
    if (m_filter != 0) {
        // The parent works on a copy, so it can resize or rewrite it without touching the stored
        // encoded text.
        TArray<char16_t> copy(128);
        copy.Append(Display(), StrLenW(Display()) + 1);
        FrNotifyParent(frame, FR_NOTIFY_CONTROL + 2, reinterpret_cast<uintptr_t>(&copy), 0);
        // The parent may have destroyed the frame, and this instance with it, so the test comes
        // before the next use of a member.
        if (!FrIsValid(frame)) return;
        // Removes the unfiltered display text; m_start stays, and the parent's version goes to the
        // same place.
        m_text.Shrink(uint32_t(m_start));
        // The parent's version, terminated whatever it did to the array.
        uint32_t n = 0;
        while (n < copy.Count() && copy[n] != 0) ++n;
        m_text.Append(copy.Data(), n);
        m_text.Add(u'\0');
    }
    Changed();
    FrNotifyParent(frame, FR_NOTIFY_CONTROL + 3, msg->key, 0);
    // The notification just sent may have destroyed the frame as well. Only hidden links are
    // reported, as shown ones have their own children.
    if (FrIsValid(frame) && FrTestStyle(frame, CTL_TEXTML_HIDE_LINKS) != 0) ReportLinks();
}

// Needs a display text, which TextReady has just stored. The list struct lives on the stack, so
// the parent may use it only during the notification.
void TextMlCtl::ReportLinks()
{
    FreeLinks();
    const float rect[4] = {0, 0, 0, 0};
    Walker walker(frame, Mode::Links, rect);
    walker.links = &m_links;
    Markup(m_defaults, Display(), m_images.Count(), m_images.Data(), &walker);
    CtlTextMlLinks list{m_links.Empty() ? nullptr : m_links.Data(), m_links.Count()};
    FrNotifyParent(frame, FR_NOTIFY_CONTROL, reinterpret_cast<uintptr_t>(&list), 0);
}

// Destroys all children and makes them anew, as their places depend on the client size.
void TextMlCtl::Children(const FrClientSizeMsg* msg)
{
    while (const HFrame child = FrGetRelated(frame, FR_REL_FIRST_CREATED)) FrDestroy(child);
    // Tested after the children are gone, so that a dropped text leaves no old buttons behind.
    if (!HasDisplay()) return;
    const float rect[4] = {0, 0, msg->width, msg->height};
    Walker walker(frame, Mode::Children, rect);
    Markup(m_defaults, Display(), m_images.Count(), m_images.Data(), &walker);
}

void TextMlCtl::Measure(const FrMeasureMsg* msg)
{
    msg->size[0] = msg->size[1] = 0;
    if (!HasDisplay()) return;
    const float rect[4] = {0, 0, msg->width, msg->height};
    Walker walker(frame, Mode::Measure, rect);
    Markup(m_defaults, Display(), m_images.Count(), m_images.Data(), &walker);
    // The bounds are still inverted when nothing was placed, and the size stays 0.
    if (walker.bound[0] > walker.bound[2]) return;
    msg->size[0] = std::max(0.0f, walker.bound[2] - rect[0]);
    // Height runs down from the top: with 500 available and the lowest edge at 440 the text needs
    // 60.
    msg->size[1] = std::max(0.0f, rect[3] - walker.bound[1]);
}

// Spreads a new caption over the buttons of one link, in the order they were created, which is
// their line order.
void TextMlCtl::SetLinkCaptions(const CtlTextMlCaption* caption, const char16_t* text)
{
    ED_ASSERT_MSG(caption != nullptr && text != nullptr, "CtlTextMlProc: no link caption");
    uint32_t left = caption->count;
    for (HFrame child = FrGetRelated(frame, FR_REL_FIRST_CREATED); child != 0;
         child = FrGetRelated(frame, FR_REL_NEXT_CREATED, child)) {
        if (FrGetChildId(child) != 2 || FrGetUserValue(child) != caption->linkId) continue;
        // Each button takes as many characters as it showed; the last of the
        // link's buttons gets the rest.
        HFrame next = FrGetRelated(frame, FR_REL_NEXT_CREATED, child);
        // Looks ahead for another button of the link; finding none makes this one the last.
        while (next != 0 && (FrGetChildId(next) != 2 || FrGetUserValue(next) != caption->linkId))
            next = FrGetRelated(frame, FR_REL_NEXT_CREATED, next);
        // Buttons showing 10 and 6 characters split a caption of 20 into 10 and 10, and one of 7
        // into 7 and 0. The minimum keeps left from wrapping.
        const uint32_t n = next == 0 ? left : std::min(left, CtlTextBtnGetLength(child));
        CtlTextBtnSetLabel(child, text, n);
        // Setting a label does not ask for drawing or layout by itself.
        FrInvalidate(child);
        FrRequestLayout(child);
        text += n;
        left -= n;
    }
}

bool TextMlCtl::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    // No base procedure: every message ends here.
    *result = 0;
    auto changeColour = [this, arg](uint32_t* field) {
        ED_ASSERT_MSG(arg != 0, "CtlTextMlProc: no colour");
        const uint32_t v = *reinterpret_cast<const uint32_t*>(arg);
        // An unchanged colour causes no new layout.
        if (v != *field) {
            *field = v;
            Changed();
        }
    };
    switch (record->message) {
    case CTL_TEXTML_MSG_REFILTER:
        // The stored display text is already filtered, so the parent gets a fresh one by decoding
        // again.
        if (m_filter != 0 && HasDisplay()) {
            DropDisplay();
            CtlRequestStored(frame, &m_text, 0);
        }
        break;
    case CTL_TEXTML_MSG_LINK_CAPTION:
        SetLinkCaptions(reinterpret_cast<const CtlTextMlCaption*>(arg), static_cast<const char16_t*>(out));
        break;
    case CTL_TEXTML_MSG_GET_DISPLAY:
    case CTL_TEXTML_MSG_GET_TEXT: {
        auto* const copy = static_cast<Array*>(out);
        ED_ASSERT_MSG(copy != nullptr, "CtlTextMlProc: no array for the text");
        const char16_t* text = u"";
        if (record->message == CTL_TEXTML_MSG_GET_DISPLAY && HasDisplay()) text = Display();
        if (record->message == CTL_TEXTML_MSG_GET_TEXT && !m_text.Empty()) text = m_text.Data();
        ArrayShrinkCount(copy, 0);
        // The length stops at the first terminator, so asking for the encoded text does not copy
        // the display text behind it.
        ArrayAppend(copy, sizeof(char16_t), text, StrLenW(text) + 1);
        break;
    }
    case CTL_TEXTML_MSG_LINK_COLOUR: changeColour(&m_defaults.linkColour); break;
    case CTL_TEXTML_MSG_LINK_FLAGS:
        if (uint32_t(arg) != m_defaults.linkTextFlags) {
            m_defaults.linkTextFlags = uint32_t(arg);
            Changed();
        }
        break;
    case CTL_TEXTML_MSG_LINK_HOVER: changeColour(&m_defaults.linkHoverColour); break;
    case CTL_TEXTML_MSG_TEXT_COLOUR: changeColour(&m_defaults.textColour); break;
    case CTL_TEXTML_MSG_GET_TEXT_COLOUR:
        if (out != nullptr) *static_cast<uint32_t*>(out) = m_defaults.textColour;
        break;
    // Works on texts that arrive from now on; CTL_TEXTML_MSG_REFILTER applies it to the one shown.
    case CTL_TEXTML_MSG_FILTER: m_filter = uint32_t(arg); break;
    case CTL_TEXTML_MSG_EFFECTS:
        if (uint32_t(arg) != m_defaults.effects) {
            m_defaults.effects = uint32_t(arg);
            Changed();
        }
        break;
    case CTL_TEXTML_MSG_SET_TEXT:
        ED_ASSERT_MSG(arg != 0, "CtlTextMlProc: no encoded text");
        CloseImages();
        SetText(reinterpret_cast<const uint16_t*>(arg));
        break;
    case CTL_TEXTML_MSG_SET_TEXT_IMAGES: {
        const auto* const msg = reinterpret_cast<const CtlTextMlImages*>(arg);
        ED_ASSERT_MSG(msg != nullptr && msg->text != nullptr, "CtlTextMlProc: no encoded text");
        ED_ASSERT_MSG(msg->count == 0 || msg->names != nullptr, "CtlTextMlProc: no image names");
        // The old images go and the new ones are loaded before the text is requested, so they are
        // in place when a walk needs them.
        CloseImages();
        for (uint32_t i = 0; i < msg->count; ++i) {
            ED_ASSERT_MSG(msg->names[i] != nullptr, "CtlTextMlProc: no image name");
            m_images.Add(FrTextureMaterial(msg->names[i], 7, 410));
        }
        SetText(msg->text);
        break;
    }
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (!HasDisplay() || (build->layers & kTextLayerBit) == 0) break;
        Walker walker(frame, Mode::Build, build->client);
        Markup(m_defaults, Display(), m_images.Count(), m_images.Data(), &walker);
        break;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // An image reports its click with another code than a text button, and both leave as one
        // notification. A text button's hover notice has the image's code, so the ids must be
        // tested too.
        if ((n->childId == 1 && n->code == FR_NOTIFY_CONTROL + 1) || (n->childId == 2 && n->code == FR_NOTIFY_CONTROL))
            FrNotifyParent(frame, FR_NOTIFY_CONTROL + 1, FrGetUserValue(n->frame), 0);
        break;
    }
    case FR_MSG_CLIENT_SIZE: Children(reinterpret_cast<const FrClientSizeMsg*>(arg)); break;
    case FR_MSG_MEASURE: Measure(reinterpret_cast<const FrMeasureMsg*>(arg)); break;
    case FR_MSG_FONT:
        FrInvalidate(frame);
        FrRequestLayout(frame);
        break;
    case FR_MSG_TEXT_READY: TextReady(reinterpret_cast<const FrTextReadyMsg*>(arg)); break;
    case FR_MSG_TEXT_SET:
        CtlRedecodeStored(frame, &m_text, &m_start, reinterpret_cast<const uint32_t*>(arg));
        break;
    default: break;
    }
    return true;
}

}  // namespace

uint32_t CtlTextMlProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<TextMlCtl>::Proc(record, arg, out);
}

void CtlTextMlSetText(HFrame frame, const uint16_t* text)
{
    FrSendMsg(frame, CTL_TEXTML_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
}

// Replaces the shared bullet; a null texture turns bullets off. No control is told, so the change
// shows with the next walks.
void CtlTextMlSetBullet(const char16_t* texture, const float* artSize, const float* viewPos, const float* size,
                        const float* offset)
{
    Bullet& b = TheBullet();
    // Closed first, as the next line overwrites the handle.
    HandleCloseSafe(b.material);
    b.material = texture != nullptr ? FrTextureMaterial(texture, 7, 18) : nullptr;
    for (int i = 0; i < 2; ++i) {
        // Null arrays count as zeros; Walker::Bullet then uses an art size of 1.
        b.artSize[i] = artSize != nullptr ? artSize[i] : 0;
        b.viewPos[i] = viewPos != nullptr ? viewPos[i] : 0;
        b.size[i] = size != nullptr ? size[i] : 0;
        b.offset[i] = offset != nullptr ? offset[i] : 0;
    }
}
