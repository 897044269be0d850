// GmNpc: see the header.
//
// The window holds the speaker's name (child 0), the optional push button
// (child 1) and the front end's view (child 2) whose content is the body:
// the page text (child 0) and the option frames (child ids 1 from the
// server, 2 from the text's links) in the body's creation order, which is
// also the order they are laid out in.
#include "Products/Kv/GameView/GmNpc.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmWinControls.h"
#include "Products/Kv/GameView/GmTipSkill.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/GdCliName.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"


namespace {
namespace npc_impl {

constexpr uint32_t kNameStyle = 768;
constexpr uint32_t kNameFont = 8;
constexpr uint32_t kViewStyle = 0x8300;
constexpr uint32_t kButtonStyle = 0x8300;
constexpr uint32_t kBodyTextStyle = 0x1300;
constexpr uint32_t kBodyTextColour = 0xFFF0F0F0;
constexpr uint32_t kOptionStyle = 768;
constexpr uint32_t kIconKindDefault = 29;
constexpr uint32_t kIconKindButton = 12;
constexpr uint32_t kIconKindSkill = 27;
constexpr uint32_t kIconKindLink = 28;
// Choose accepts web link ids from 1 to 51, both ends included. An extra of 0 means the option has
// no web link and is dealt with before this range is tested.
constexpr uint32_t kFirstLink = 1;
constexpr uint32_t kLastLink = 51;
constexpr uint32_t kSkillIconSkill = 81;
constexpr uint32_t kSkillIconHover = 75;

// The same gap separates an option's icon from its caption and the page text from the options, so
// each measuring function has to count it just as its arranging function does.
constexpr float kGap = 4.0f;
constexpr float kSkillIcon = 32.0f;
constexpr float kOptionMaxWidth = 250.0f;
constexpr float kButtonMinWidth = 100.0f;
constexpr float kWindowMinWidth = 272.0f;
constexpr float kViewMaxHeight = 350.0f;
// Offered as a width or height where a child should report its natural size instead of fitting
// itself to the window.
constexpr float kUnbounded = 100000.0f;
constexpr uint32_t kBorderLayer = 0;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

std::u16string Copy(const char16_t* text)
{
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// Clears the size before anything else, so a child that does not exist counts as 0 by 0.
// MeasureWindow relies on this for a window without a name label.
void Measure(HFrame frame, float width, float height, float* size)
{
    size[0] = size[1] = 0;
    if (frame == 0) return;
    const float offered[2] = {width, height};
    FrMeasure(frame, offered, size);
}

// The option sheets --------------------------------------------------------------------------

HFrameImageList g_sheets[2] = {0, 0};

// These index g_sheets and fill the sheet field of kIcons. A negative sheet must be tested for
// before it is used as an index.
constexpr int8_t kSheetA = 0;
constexpr int8_t kSheetB = 1;

// Kinds 0-28: {sheet, cell}; sheet -1 has no icon.
constexpr GmNpcIcon kIcons[] = {
    {kSheetA, 20}, {kSheetA, 12}, {kSheetA, 14}, {kSheetA, 2},  {kSheetA, 16}, {kSheetA, 8},
    {kSheetA, 10}, {kSheetA, 6},  {kSheetA, 22}, {kSheetA, 18}, {kSheetA, 24}, {kSheetB, 0},
    {-1, 0},       {kSheetB, 10}, {kSheetB, 12}, {kSheetB, 2},  {kSheetA, 0},  {kSheetA, 2},
    {kSheetB, 4},  {kSheetB, 20}, {kSheetB, 18}, {kSheetB, 6},  {kSheetB, 8},  {kSheetA, 4},
    {kSheetB, 10}, {kSheetB, 12}, {kSheetB, 14}, {-1, 0},       {kSheetB, 16},
};

// Option ---------------------------------------------------------------------------------------

struct COption : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    static void ClassStartup();
    static void ClassShutdown();
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // These fields keep a copy of the creation record, with the caption's characters owned here,
    // because the release of the mouse builds the same record again long after the original may be
    // gone.
    uint32_t iconKind = kIconKindDefault;
    std::u16string caption;
    uint32_t value = 0;
    uint32_t extra = 0;
    uint32_t state = 0;   // bit 0 hovered, bit 1 pressed
};

// Prefers the skill icon to the image and returns 0 for an option with neither, in which case the
// caption starts at the left edge.
HFrame Icon(const COption* o)
{
    if (const HFrame skill = FrGetChildById(o->frame, GM_NPC_OPTION_CHILD_SKILL); skill != 0) return skill;
    return FrGetChildById(o->frame, GM_NPC_OPTION_CHILD_IMAGE);
}

// A skill icon is not measured but fixed at 32 by 32, while an image reports its own size. The
// size stays 0 by 0 without an icon, and MeasureOption takes that as a sign to leave out the gap
// as well.
void IconSize(const COption* o, float* size)
{
    size[0] = size[1] = 0;
    if (FrGetChildById(o->frame, GM_NPC_OPTION_CHILD_SKILL) != 0) {
        size[0] = size[1] = kSkillIcon;
    } else if (const HFrame image = FrGetChildById(o->frame, GM_NPC_OPTION_CHILD_IMAGE); image != 0) {
        Measure(image, kUnbounded, kUnbounded, size);
    }
}

// Copies the record first, since the caption child is created from the option's own string and not
// from the caller's pointer. The icon kind then decides between a skill icon with a tip, a sheet
// image and no icon.
void CreateOption(COption* o, const GmNpcOption* r)
{
    o->iconKind = r->iconKind;
    o->caption = Copy(r->caption);
    o->value = r->value;
    o->extra = r->extra;
    const HFrame frame = o->frame;
    if (o->iconKind == kIconKindSkill) {
        if (&GmCtlSkImageProc != nullptr) {
            const HFrame icon = FrCreate(frame, kOptionStyle, GM_NPC_OPTION_CHILD_SKILL, GmCtlSkImageProc, 0, nullptr);
            if (icon != 0) FrSendMsg(icon, kSkillIconSkill, o->extra, nullptr);
        }
        // For a skill option, extra is the skill given to both icon and tip. The tip hangs on the
        // option's frame, not on the icon, and is left off when extra is 0.
        const GmTipSkillParam tip{o->extra, 0, GMTIP_SKILL_NO_RANK, 0, 0};
        if (o->extra != 0) FrSetTip(frame, 0, GmTipSkillProc, &tip, sizeof tip);
    } else if (const GmNpcIcon icon = GmNpcIconOf(o->iconKind); icon.sheet >= 0 && g_sheets[icon.sheet] != 0) {
        // Kind 11 gives sheet B, cell 0. Kind 12 has sheet -1 in the table, and kind 29, the
        // default, lies past its end, so neither gets an image.
        const CtlImageListCell cell{g_sheets[icon.sheet], int32_t(icon.cell)};
        FrCreate(frame, kOptionStyle, GM_NPC_OPTION_CHILD_IMAGE, CtlImageListProc, Ptr(&cell), nullptr);
    }
    const HFrame caption = FrCreate(frame, kOptionStyle, GM_NPC_OPTION_CHILD_CAPTION, CtlTextMlProc,
                                    Ptr(o->caption.c_str()), nullptr);
    if (caption != 0) {
        FrSetFont(caption, GM_NPC_CAPTION_FONT);
        FrSetMouseFlags(caption, 0, 0xFFFFFFFFu);
    }
    // SetHovered depends on this registration: the hover changes it brings are what OnMessage
    // turns into the hovered bit.
    FrRegisterMsg(frame, FR_MSG_HOVER_FRAME);
}

void SetHovered(COption* o, bool hovered)
{
    // Hover changes that leave this option's state as it was end here, so moving between the
    // option's own children causes no redraw.
    if (((o->state & 1) != 0) == hovered) return;
    o->state = hovered ? (o->state | 1) : (o->state & ~1u);
    // The sheets hold each icon twice, its hovered look in the odd cell
    // right after it: the image child's cell takes the hovered bit.
    if (const HFrame image = FrGetChildById(o->frame, GM_NPC_OPTION_CHILD_IMAGE); image != 0) {
        // Kind 3 has cell 2, so hovering sends (2 & ~1) | 1 = 3 and leaving sends 2 again. The
        // pressed bit is masked out and has no effect on the cell. This works only while the cells
        // in kIcons are even.
        const GmNpcIcon icon = GmNpcIconOf(o->iconKind);
        if (icon.sheet >= 0)
            FrSendMsg(image, CTL_IMAGELIST_MSG_SET_CELL, (icon.cell & ~1u) | (o->state & 1), nullptr);
    }
    if (const HFrame skill = FrGetChildById(o->frame, GM_NPC_OPTION_CHILD_SKILL); skill != 0 && hovered)
        FrSendMsg(skill, kSkillIconHover, 1, nullptr);
    if (const HFrame caption = FrGetChildById(o->frame, GM_NPC_OPTION_CHILD_CAPTION); caption != 0)
        FrSetFont(caption, hovered ? GM_NPC_CAPTION_FONT_HOVER : GM_NPC_CAPTION_FONT);
    FrInvalidate(o->frame);
}

// Draws the border when the build asks for layer 0, that is, when bit 0 of the layer mask is set.
// The art follows the hovered bit, which is why SetHovered ends by invalidating the frame.
void BuildOption(const COption* o, const FrBuildRecord* build)
{
    if (build == nullptr || (build->layers & (1u << kBorderLayer)) == 0) return;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName((o->state & 1) != 0 ? GM_NPC_ART_BORDER_HOVER : GM_NPC_ART_BORDER, name);
    const uint32_t texSize[2] = {32, 32};
    FrAddTextureBorder(o->frame, build->frame, name, texSize, 7, 410, kBorderLayer, nullptr);
}

// Puts the icon at the left, centred in height, and gives the caption what remains. With 200 by 40
// and a 32 wide icon, the icon sits at y 4 and the caption starts at x 36 and is 164 wide.
void ArrangeOption(const COption* o, float width, float height)
{
    float icon[2];
    IconSize(o, icon);
    float x = 0;
    if (const HFrame i = Icon(o); i != 0) {
        const float pos[2] = {0, (height - icon[1]) / 2};
        FrSetPos(i, pos, icon);
        x = icon[0] + kGap;
    }
    if (const HFrame caption = FrGetChildById(o->frame, GM_NPC_OPTION_CHILD_CAPTION); caption != 0) {
        const float pos[2] = {x, 0};
        const float size[2] = {std::max(width - x, 0.0f), height};
        FrSetPos(caption, pos, size);
    }
}

// The caption is measured in the width left beside the icon, as ArrangeOption will place it, so
// that its line breaks agree. Offered 250 with a 32 wide icon, it gets 250 - 36 = 214. The taller
// of icon and caption sets the height.
void MeasureOption(const COption* o, const FrMeasureMsg* m)
{
    if (m == nullptr || m->size == nullptr) return;
    float icon[2];
    IconSize(o, icon);
    const float room = icon[0] > 0 ? icon[0] + kGap : 0;
    float caption[2];
    Measure(FrGetChildById(o->frame, GM_NPC_OPTION_CHILD_CAPTION), std::max(m->width - room, 0.0f), m->height, caption);
    m->size[0] = room + caption[0];
    m->size[1] = std::max(icon[1], caption[1]);
}

// Body -----------------------------------------------------------------------------------------

struct CBody : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // A server option after which link options are inserted. It may have been destroyed since, so
    // it must pass FrIsValid before use; AddOption then puts the next server option in its place.
    HFrame firstOption = 0;
    // Bit 0 is set by NpcDialogAnswer and not cleared again, which limits a body to one answer.
    uint32_t answered = 0;
    uint32_t speakerKind = 0;
    // The answer held back while a web link is being opened or declined; 0 means that nothing
    // waits.
    uint32_t pendingValue = 0;
};

// The live bodies, entered in OnAttach and removed in OnDetach. They let NpcDialogAnswer, which is
// given just a frame, find the instance behind it.
std::vector<CBody*>& Bodies()
{
    static std::vector<CBody*> bodies;
    return bodies;
}

CBody* BodyOf(HFrame frame)
{
    for (CBody* b : Bodies())
        if (b->frame == frame) return b;
    return nullptr;
}

// Turns a record into an option frame, from the server or from a link in the page text. A
// push-button record makes no frame here but is passed up to the window, which shows it outside
// the view.
void AddOption(CBody* b, const GmNpcOption& r, bool fromText)
{
    if (r.iconKind == kIconKindButton) {
        if (fromText) {
            LogMsg(LOG_LEVEL_ERROR, "GmNpc: a push-button option among the page text's links; ignored");
            return;
        }
        // The window receives this under the view's child id and reads the record in AddButton
        // during the notification; the pointer must not be kept.
        FrNotifyParent(b->frame, GM_NPC_NOTIFY_BUTTON, Ptr(&r), 0);
        return;
    }
    const HFrame option = FrCreate(b->frame, kOptionStyle, fromText ? GM_NPC_OPTION_LINK : GM_NPC_OPTION_SERVER,
                                   NpcDialogOptionProc, Ptr(&r), nullptr);
    if (option == 0) return;
    FrSetUserValue(option, r.value);
    if (!fromText) {
        FrReorderChild(option, FR_REORDER_AFTER, 0);
        if (b->firstOption == 0 || FrIsValid(b->firstOption) == 0) b->firstOption = option;
    } else {
        // Link options go behind the remembered server option. If there is none, or it no longer
        // exists, they stay where creation put them.
        const HFrame after = b->firstOption != 0 && FrIsValid(b->firstOption) != 0 ? b->firstOption : 0;
        if (after != 0) FrReorderChild(option, FR_REORDER_AFTER, after);
    }
    FrInvalidateSize(b->frame);
}

// Swaps the link options for those of the text's latest report and leaves the server's options
// alone. A null report just removes the old ones.
void ReplaceLinks(CBody* b, const CtlTextMlLinks* links)
{
    // The frames are collected before the first is destroyed, because the walk needs the current
    // frame to find the next one.
    std::vector<HFrame> old;
    for (HFrame c = FrGetRelated(b->frame, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(b->frame, FR_REL_NEXT_CREATED, c))
        if (FrGetChildId(c) == GM_NPC_OPTION_LINK) old.push_back(c);
    for (const HFrame c : old) FrDestroy(c);
    if (links == nullptr) return;
    for (uint32_t i = 0; i < links->count; ++i) {
        const CtlTextMlLink& link = links->links[i];
        // A link without text gets text 1 as its caption. The encoded caption has to last only
        // until the new option has copied it in CreateOption.
        const EncodedText caption =
            link.text != nullptr && link.text[0] != 0 ? TextEncodeIdArgs(8, 7, link.text, 0) : TextEncodeId(1);
        // The link's id doubles as the answer value. Id 128, for example, gives icon kind 15,
        // hence sheet B, cell 2. The kinds possible here are 11, 15, 21 and 26, so a text link is
        // neither a push button nor a web link.
        const GmNpcOption r{GmNpcLinkIconKind(link.id), reinterpret_cast<const char16_t*>(caption), link.id, 0};
        AddOption(b, r, true);
    }
}

// The single place where a choice is acted on, for option frames and the push button alike. The
// close value is tested first, so it closes the window without an answer whatever the icon kind
// is.
void Choose(CBody* b, uint32_t iconKind, uint32_t value, uint32_t extra)
{
    if (value == GM_NPC_CLOSE_VALUE) {
        FrNotifyParent(b->frame, GM_NPC_NOTIFY_CLOSE, 0, 0);
        return;
    }
    // A web link option with extra 0 has nothing to open and falls through to a direct answer. One
    // with an id outside the range is logged and sends no answer, so the dialogue stays open to
    // another choice.
    if (iconKind == kIconKindLink && extra != 0) {
        if (extra < kFirstLink || extra > kLastLink) {
            LogMsg(LOG_LEVEL_ERROR, "GmNpc: web link id %u of an option lies outside 1-51; ignored", extra);
            return;
        }
        // Once the body has answered, a web link does not open its page any more.
        if (b->answered != 0) return;
        // Stored before the page is opened, so that the value is in place whenever the opened or
        // declined notice arrives.
        b->pendingValue = value;
        UiOpenUrl(extra);
        return;
    }
    NpcDialogAnswer(b->frame, value);
}

// Opening and declining a link both end here and both send the answer that was held back. The
// notices are registered for by any body with text, so one with nothing pending must ignore them.
void LinkEnded(CBody* b)
{
    if (b->pendingValue == 0) return;
    const uint32_t value = b->pendingValue;
    // Cleared before the answer goes out, so a second notice finds nothing to send.
    b->pendingValue = 0;
    NpcDialogAnswer(b->frame, value);
}

// The options in the body's child order.
std::vector<HFrame> Options(HFrame body)
{
    std::vector<HFrame> out;
    for (HFrame c = FrGetRelated(body, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(body, FR_REL_NEXT_CREATED, c)) {
        const int32_t id = FrGetChildId(c);
        // The filter by child id leaves out the page text, which is a child of the same body.
        if (id == GM_NPC_OPTION_SERVER || id == GM_NPC_OPTION_LINK) out.push_back(c);
    }
    return out;
}

// Stacks the text and then the options downwards; y is counted from the bottom edge, so it starts
// at the full height and shrinks. With height 300 and a text 100 high, the text sits at y 200 and
// a first option 20 high at 300 - 100 - 4 - 20 = 176.
void ArrangeBody(const CBody* b, float width, float height)
{
    float y = height;
    if (const HFrame text = FrGetChildById(b->frame, GM_NPC_BODY_CHILD_TEXT); text != 0) {
        float size[2];
        Measure(text, width, kUnbounded, size);
        y -= size[1];
        const float pos[2] = {0, y};
        const float placed[2] = {width, size[1]};
        FrSetPos(text, pos, placed);
    }
    y -= kGap;
    for (const HFrame option : Options(b->frame)) {
        float size[2];
        const float room = std::min(width, kOptionMaxWidth);
        Measure(option, room, kUnbounded, size);
        size[0] = std::min(size[0], room);
        y -= size[1];
        // Centres the option. In a width of 272 the room is capped at 250, so an option that fills
        // it starts at x 11.
        const float pos[2] = {(width - size[0]) / 2, y};
        FrSetPos(option, pos, size);
    }
}

// Must add up the same parts as ArrangeBody: the text, one gap even without a text, and the
// options at the same capped width. A text 100 high with two options of 24 gives 152. A difference
// between the two would push the last options out of the body or leave space below them.
void MeasureBody(const CBody* b, const FrMeasureMsg* m)
{
    if (m == nullptr || m->size == nullptr) return;
    float width = 0;
    float height = 0;
    if (const HFrame text = FrGetChildById(b->frame, GM_NPC_BODY_CHILD_TEXT); text != 0) {
        float size[2];
        Measure(text, m->width, kUnbounded, size);
        width = size[0];
        height = size[1];
    }
    height += kGap;
    for (const HFrame option : Options(b->frame)) {
        float size[2];
        const float room = std::min(m->width, kOptionMaxWidth);
        Measure(option, room, kUnbounded, size);
        width = std::max(width, std::min(size[0], room));
        height += size[1];
    }
    m->size[0] = width;
    m->size[1] = height;
}

// Window ---------------------------------------------------------------------------------------

struct CWindow : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    bool empty = false;   // opened without a page text: closes at once
};

// Asks the view for its content frame. The result stays 0 when the window has no view, which
// callers must check.
HFrame BodyOfWindow(HFrame window)
{
    const HFrame view = FrGetChildById(window, GM_NPC_CHILD_VIEW);
    HFrame body = 0;
    if (view != 0) FrSendMsg(view, CTL_VIEW_MSG_GET_CONTENT, 0, &body);
    return body;
}

void CreateWindow(CWindow* w, const GmNpcPage* page)
{
    if (page == nullptr || page->text == nullptr || page->text[0] == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmNpc: a dialogue page without text; no window");
        // The window is only marked here, while it is still being attached; its FR_MSG_CREATED
        // handler destroys it afterwards.
        w->empty = true;
        return;
    }
    if (page->agent != 0 && AvExists(page->agent)) {
        EncodedText name = nullptr;
        // Speaker kind 0 takes its name from GdCliGetName, other kinds from the character names.
        // There an encoded name wins, and a plain one is wrapped as encoded text because the label
        // is given an encoded string in both cases.
        if (page->speakerKind == 0) {
            name = GdCliGetName(page->agent);
        } else {
            const CharCliName n = CharCliGetAgentName(page->agent);
            name = n.encoded != nullptr ? n.encoded
                                        : (n.plain != nullptr && n.plain[0] != 0 ? TextEncodeIdArgs(8, 7, n.plain, 0) : nullptr);
        }
        const HFrame label = FrCreate(w->frame, kNameStyle, GM_NPC_CHILD_NAME, CtlTextProc, Ptr(name), nullptr);
        if (label != 0) FrSetFont(label, kNameFont);
    }
    // Hands the page on to the body as its creation parameter; CBody::OnAttach reads the text and
    // the speaker kind from it.
    const CtlViewFrameDesc content{0, NpcDialogBodyProc, Ptr(page)};
    FrCreate(w->frame, kViewStyle, GM_NPC_CHILD_VIEW, UiCtlViewProc, Ptr(&content), nullptr);
}

// The window has room for one push button, so a later button record replaces the earlier one. The
// answer value is kept as the button's user value, where WindowNotify reads it on a click.
void AddButton(CWindow* w, const GmNpcOption* r)
{
    if (r == nullptr) return;
    if (const HFrame old = FrGetChildById(w->frame, GM_NPC_CHILD_BUTTON); old != 0) FrDestroy(old);
    const HFrame button = FrCreate(w->frame, kButtonStyle, GM_NPC_CHILD_BUTTON, UiCtlBtnProc, 0, nullptr);
    if (button == 0) return;
    CtlButtonSetText(button, reinterpret_cast<const uint16_t*>(r->caption));
    FrSetUserValue(button, r->value);
    FrReorderChild(button, FR_REORDER_AFTER, 0);
    FrInvalidateSize(w->frame);
}

// Connects the view and the push button: close and button requests from the body arrive through
// the view, while a click goes the other way, down to the body.
void WindowNotify(CWindow* w, const FrNotifyRecord* n)
{
    if (n->childId == GM_NPC_CHILD_VIEW) {
        if (n->code == GM_NPC_NOTIFY_CLOSE)
            FrClose(w->frame);
        else if (n->code == GM_NPC_NOTIFY_BUTTON)
            AddButton(w, reinterpret_cast<const GmNpcOption*>(n->arg));
    } else if (n->childId == GM_NPC_CHILD_BUTTON && n->code == CTL_BTN_CLICKED) {
        // The value goes to the body instead of straight to the server, so that the close value
        // and the one-answer limit apply to the button too.
        if (const HFrame body = BodyOfWindow(w->frame); body != 0)
            FrSendMsg(body, GM_NPC_MSG_BUTTON_VALUE, FrGetUserValue(n->frame), nullptr);
    }
}

// Places the name along the top and the button at the bottom right; the view comes last because it
// fills whatever the others left.
void ArrangeWindow(const CWindow* w, float width, float height)
{
    // The space still free, as {left, bottom, right, top}. Raising the bottom by the button's
    // height keeps the view above it.
    float rect[4] = {0, 0, width, height};
    if (const HFrame name = FrGetChildById(w->frame, GM_NPC_CHILD_NAME); name != 0)
        MarginsPlace(name, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
    if (const HFrame button = FrGetChildById(w->frame, GM_NPC_CHILD_BUTTON); button != 0) {
        float size[2];
        Measure(button, width, kUnbounded, size);
        size[0] = std::max(size[0], kButtonMinWidth);
        // In a width of 300 a 100 wide button starts at x 200. The lower bound of 0 keeps a button
        // wider than the window from starting left of it.
        const float pos[2] = {std::max(rect[2] - size[0], 0.0f), rect[1]};
        FrSetPos(button, pos, size);
        rect[1] += size[1];
    }
    if (const HFrame view = FrGetChildById(w->frame, GM_NPC_CHILD_VIEW); view != 0) {
        const float pos[2] = {rect[0], rect[1]};
        const float size[2] = {std::max(rect[2] - rect[0], 0.0f), std::max(rect[3] - rect[1], 0.0f)};
        FrSetPos(view, pos, size);
    }
}

// Takes the widest child, but at least 272, and the sum of the heights with the view counted up to
// 350. A name of 20, a body of 500 and a button of 30 give 20 + 350 + 30 = 400.
void MeasureWindow(const CWindow* w, const FrMeasureMsg* m)
{
    if (m == nullptr || m->size == nullptr) return;
    float width = kWindowMinWidth;
    float height = 0;
    float size[2];
    Measure(FrGetChildById(w->frame, GM_NPC_CHILD_NAME), m->width, kUnbounded, size);
    width = std::max(width, size[0]);
    height += size[1];
    Measure(FrGetChildById(w->frame, GM_NPC_CHILD_VIEW), m->width, kUnbounded, size);
    width = std::max(width, size[0]);
    height += std::min(size[1], kViewMaxHeight);
    if (const HFrame button = FrGetChildById(w->frame, GM_NPC_CHILD_BUTTON); button != 0) {
        Measure(button, m->width, kUnbounded, size);
        width = std::max(width, std::max(size[0], kButtonMinWidth));
        height += size[1];
    }
    m->size[0] = width;
    m->size[1] = height;
}

} // namespace npc_impl
} // namespace


// Kinds past the end of the table, such as the default 29, come back with sheet -1, the same mark
// the table uses for no icon, so callers need one test for both.
GmNpcIcon GmNpcIconOf(uint32_t iconKind)
{
    using namespace npc_impl;
    return iconKind < std::size(kIcons) ? kIcons[iconKind] : GmNpcIcon{-1, 0};
}

uint32_t GmNpcLinkIconKind(uint32_t value)
{
    using namespace npc_impl;
    switch (value) {
    case 127: return 26;
    case 128: return 15;
    case 130: return 21;
    default: return 11;
    }
}

// Sends the player's answer at most once per body. The flag is set before the request goes out,
// and a frame that is not a live body is ignored. The speaker kind picks the request: 76 for kind
// 0, 52 for the rest.
void NpcDialogAnswer(HFrame body, uint32_t value)
{
    using namespace npc_impl;
    CBody* const b = BodyOf(body);
    if (b == nullptr || (b->answered & 1) != 0) return;
    b->answered |= 1;
    if (b->speakerKind == 0)
        CharCliSendRequest76(value);
    else
        CharCliSendRequest52(value);
}

void npc_impl::CWindow::OnAttach(const uintptr_t* param)
{
    CreateWindow(this, param != nullptr ? reinterpret_cast<const GmNpcPage*>(param[0]) : nullptr);
}

bool npc_impl::CWindow::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CWindow* const w = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CREATED:
        FrCallBaseProc(record, arg, out);
        // The base handles the creation first. The window may be gone after this call, so nothing
        // of it is touched again.
        if (w->empty) FrDestroy(record->frame);
        return true;
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0) WindowNotify(w, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [w](float width, float height) { ArrangeWindow(w, width, height); });
        return true;
    case FR_MSG_MEASURE:
        FrCallBaseProc(record, arg, out);
        // Runs after the base so that the size computed here is the one that stands. The body and
        // the options do the same.
        MeasureWindow(w, reinterpret_cast<const FrMeasureMsg*>(arg));
        return true;
    default:
        return false;
    }
}

void npc_impl::CBody::OnAttach(const uintptr_t* param)
{
    const auto* page = param != nullptr ? reinterpret_cast<const GmNpcPage*>(param[0]) : nullptr;
    // Entered before the page is checked and before the text is set: OnDetach then has a matching
    // entry, and the body can be found while its links are being reported.
    Bodies().push_back(this);
    if (page == nullptr || page->text == nullptr || page->text[0] == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmNpc: a dialogue body without its page text");
        return;
    }
    speakerKind = page->speakerKind;
    const HFrame text = FrCreate(frame, kBodyTextStyle, GM_NPC_BODY_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
    if (text != 0) {
        // The colour first: the text reports its links as soon as it is set.
        FrSendMsg(text, CTL_TEXTML_MSG_TEXT_COLOUR, Ptr(&kBodyTextColour), nullptr);
        // Setting the text makes it report its links, which come back as a child notification and
        // become options through ReplaceLinks.
        CtlTextMlSetText(text, page->text);
    }
    // A body without text has returned by now and registers for nothing, so it receives no server
    // options or link notices.
    for (const uint32_t id : {uint32_t(GM_NPC_MSG_OPTION), uint32_t(GM_NPC_MSG_LINK_DECLINED),
                              uint32_t(GM_NPC_MSG_LINK_OPENED)})
        FrRegisterMsg(frame, id);
}

void npc_impl::CBody::OnDetach()
{
    // Without this the list would keep a pointer to a dead body, and BodyOf would read through it
    // at the next lookup.
    std::erase(Bodies(), this);
}

bool npc_impl::CBody::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CBody* const b = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n == nullptr) return true;
        if (n->childId == GM_NPC_BODY_CHILD_TEXT && n->code == 6) {
            // Code 6 is the text's report of its links; the argument is read as a CtlTextMlLinks
            // and may be null.
            ReplaceLinks(b, reinterpret_cast<const CtlTextMlLinks*>(n->arg));
        } else if ((n->childId == GM_NPC_OPTION_SERVER || n->childId == GM_NPC_OPTION_LINK) &&
                   n->code == GM_NPC_NOTIFY_CHOSEN && n->arg != 0) {
            const auto* r = reinterpret_cast<const GmNpcOption*>(n->arg);
            Choose(b, r->iconKind, r->value, r->extra);
        }
        return true;
    }
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [b](float w, float h) { ArrangeBody(b, w, h); });
        return true;
    case FR_MSG_MEASURE:
        FrCallBaseProc(record, arg, out);
        MeasureBody(b, reinterpret_cast<const FrMeasureMsg*>(arg));
        return true;
    case GM_NPC_MSG_BUTTON_VALUE:
        // A button brings just its value. Passing the button kind and an extra of 0 keeps Choose
        // out of its web link branch.
        Choose(b, kIconKindButton, uint32_t(arg), 0);
        return true;
    case GM_NPC_MSG_OPTION:
        // Message 114's notice {icon kind, caption, value, extra}.
        if (const ChCliTextNotice* n = FrUiArg<GM_NPC_MSG_OPTION>(arg); n != nullptr)
            AddOption(b, GmNpcOption{n->value, n->text, n->value2, n->value3}, false);
        return true;
    case GM_NPC_MSG_LINK_DECLINED:
    case GM_NPC_MSG_LINK_OPENED:
        LinkEnded(b);
        return true;
    default:
        return false;
    }
}

// Loads the two sheets shared by the options. Sheet A is 8 by 4 cells of 32 and sheet B 8 by 4
// cells of 16. The last arguments, 26 and 22, just cover the highest cells kIcons leads to with
// their hovered twins, 24 + 1 and 20 + 1, so a higher cell in the table needs a higher number
// here.
void npc_impl::COption::ClassStartup()
{
    const uint32_t cellA[2] = {32, 32};
    const uint32_t sheetA[2] = {256, 128};
    const uint32_t cellB[2] = {16, 16};
    const uint32_t sheetB[2] = {128, 64};
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(GM_NPC_ART_SHEET_A, name);
    g_sheets[kSheetA] = FrImageListCreate(ImgFormat(2), 7, 18, cellA, sheetA, name, 26);
    FileIdName(GM_NPC_ART_SHEET_B, name);
    g_sheets[kSheetB] = FrImageListCreate(ImgFormat(2), 7, 18, cellB, sheetB, name, 22);
}

void npc_impl::COption::ClassShutdown()
{
    for (HFrameImageList& sheet : g_sheets) UiCtlArtCloseList(&sheet);
}

void npc_impl::COption::OnAttach(const uintptr_t* param)
{
    const auto* r = param != nullptr ? reinterpret_cast<const GmNpcOption*>(param[0]) : nullptr;
    // Stands in for a missing record and gives an option without icon or caption whose value is 0.
    const GmNpcOption none{kIconKindDefault, nullptr, 0, 0};
    CreateOption(this, r != nullptr ? r : &none);
}

bool npc_impl::COption::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    COption* const o = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_BUILD:
        BuildOption(o, reinterpret_cast<const FrBuildRecord*>(arg));
        return true;
    case FR_MSG_INSETS:
        if (out != nullptr) {
            auto* const insets = static_cast<float*>(out);   // {left, bottom, right, top}
            // Pressing shifts the content one unit right and up. Left plus right stays 8, as does
            // bottom plus top, so the option keeps its size.
            const bool pressed = (o->state & 2) != 0;
            insets[0] = pressed ? 5.0f : 4.0f;
            insets[1] = pressed ? 5.0f : 4.0f;
            insets[2] = pressed ? 3.0f : 4.0f;
            insets[3] = pressed ? 3.0f : 4.0f;
        }
        return true;
    case FR_MSG_MOUSE_DOWN:
        if (const auto* mouse = reinterpret_cast<const FrMouseRecord*>(arg);
            mouse != nullptr && mouse->button == 0 && mouse->over != 0) {
            // The insets depend on the pressed bit, so the size is invalidated along with the
            // picture, here and again on release.
            o->state |= 2;
            FrInvalidateSize(o->frame);
            FrInvalidate(o->frame);
            return true;
        }
        return false;
    case FR_MSG_MOUSE_UP:
        if (const auto* mouse = reinterpret_cast<const FrMouseRecord*>(arg);
            mouse != nullptr && mouse->button == 0 && (o->state & 2) != 0) {
            // The press ends wherever the button is released, but the option is chosen only if the
            // mouse is still over it; dragging away first cancels the choice.
            o->state &= ~2u;
            FrInvalidateSize(o->frame);
            FrInvalidate(o->frame);
            if (mouse->over != 0) {
                // The record lives on the stack and borrows the option's caption, so the body must
                // use it during the call. The choice may close the window, which is why the state
                // was updated beforehand and the option is not used afterwards.
                const GmNpcOption r{o->iconKind, o->caption.c_str(), o->value, o->extra};
                FrNotifyParent(o->frame, GM_NPC_NOTIFY_CHOSEN, Ptr(&r), 0);
            }
            return true;
        }
        return false;
    case FR_MSG_HOVER_FRAME: {
        const auto* change = reinterpret_cast<const HFrame*>(arg);
        const HFrame now = change != nullptr ? change[0] : 0;
        // The mouse is often over the icon or caption rather than the option's own frame, so
        // descendants count as hovering too.
        SetHovered(o, now != 0 && FrIsDescendant(o->frame, now) != 0);
        return true;
    }
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [o](float w, float h) { ArrangeOption(o, w, h); });
        return true;
    case FR_MSG_MEASURE:
        FrCallBaseProc(record, arg, out);
        MeasureOption(o, reinterpret_cast<const FrMeasureMsg*>(arg));
        return true;
    default:
        return false;
    }
}

// The entry points for FrCreate: this one expects a GmNpcPage as its creation parameter, as does
// the body's, while the option's expects a GmNpcOption. The instance classes above do the work.
uint32_t NpcInteractWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<npc_impl::CWindow>::Proc(record, arg, out);
}

uint32_t NpcDialogBodyProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<npc_impl::CBody>::Proc(record, arg, out);
}

uint32_t NpcDialogOptionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<npc_impl::COption>::Proc(record, arg, out);
}
