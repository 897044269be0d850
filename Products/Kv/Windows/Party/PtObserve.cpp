// PtObserve: the observed-party panel, its party switch and buttons, and the
// observed-parties display.
//
// The display's columns keep a creation order of their own (the list's
// column order): a column that the new list needs is moved in front of the
// next stale one, so a party keeps its place while the others change around
// it. The observed parties come from the character client's recompute as
// {count, keys}; a record whose count has no keys is outside data gone
// wrong and is logged and ignored.
#include "Products/Kv/Windows/Party/PtObserve.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInsets.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Party/PtFrame.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

// These numbers are handed unchanged to the frame, list-panel and view creation calls below. They
// are grouped here because each belongs to one kind of child, so changing one affects just the
// matching FrCreate or FrAddProc call.
constexpr uint32_t kSwitchStyle = 0x300, kRosterViewStyle = 0x8300, kRosterStyle = 0x300;
constexpr uint32_t kListStyle = 0x300, kBorderFlags = 36;
constexpr uint32_t kTipReference = 8, kTipAlignment = 1;
constexpr float kSwitchGap = 8;
// The row step is the button side of 24 plus the ordinary gap of 1, so buttons stand as far apart
// vertically as they do within a row. Change it together with PT_SWITCH_BUTTON_SIDE and
// kButtonGap.
constexpr float kRowStep = 25, kPopOutGap = 8, kButtonGap = 1;
constexpr uint32_t kDefaultColour = 7;
constexpr uint32_t kArtFormat = IMG_FORMAT_DXT3, kArtOp = 7, kArtFlags = 18;
constexpr uint32_t kOpBlend = 7;
constexpr float kSolidDarken = 0.3f, kEmblemLighten = 0.6f;
constexpr uint32_t kEmblemWord = 5;
constexpr float kPushedGrow = 4;
constexpr uint32_t kNoFocusStyle = 0x4000;
// The view's notification that its content's size changed.
constexpr uint32_t kViewChanged = 0x7FFFFFFF;

// Both lists are shared by all the buttons, filled in ClassStartup and closed in ClassShutdown. 0
// means not loaded, and each draw call checks for it first.
HFrameImageList g_cells = 0, g_glow = 0;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The byte size covers one 16-bit unit more than TextLength counts, because the text is passed
// with its terminator.
void Tip(HFrame frame, EncodedText words)
{
    FrSetTip(frame, UI_TIP_NARROW, UiTipProc, words, uint32_t((TextLength(words) + 1) * sizeof(uint16_t)));
    const float offset[2] = {0, 0};
    FrSetTipParams(frame, kTipReference, kTipAlignment, offset);
}

// The party button -----------------------------------------------------------------------

// The material of a party: a solid blue square adjusted with the colour
// record (darker), and the emblem of the extra record over it (lighter).
HGrMaterial PartyMaterial(uint32_t party)
{
    // Without a colour record there is no material at all, and the button then draws no square in
    // its first layer.
    const ConstColorRecord* const colour = ConstGetColorRecord(PtObserveColourIndex(MsCliGetInstanceEntryValue(party)));
    if (colour == nullptr) return nullptr;
    uint8_t texels[4 * 4 * 4];
    for (size_t i = 0; i < sizeof texels; i += 4) {
        texels[i] = 255;      // blue (the texels are stored B, G, R, A)
        texels[i + 1] = 0;
        texels[i + 2] = 0;
        texels[i + 3] = 255;
    }
    // The image is a single level, so the address of this one pointer serves as the whole level
    // array.
    uint8_t* level = texels;
    const ImgSize size = {4, 4};
    HGrTexture textures[2] = {GrTextureCreateFromImage(&level, IMG_FORMAT_ARGB_8888, &size, 1, GR_TEX_DYNAMIC), nullptr};
    if (textures[0] == nullptr) return nullptr;
    // The same colour record adjusts both textures, and just its first value is shifted: 0.3 lower
    // for the square here, 0.6 higher for the emblem, which keeps the two apart in one party
    // colour.
    GrTextureAdjust(textures[0], colour->dye[0] - kSolidDarken, colour->dye[1], colour->dye[2], colour->dye[3], colour->dye[4]);
    uint32_t count = 1;
    if (const uint32_t* const extra = MsCliGetInstanceEntryExtra(party)) {
        const uint32_t emblem = extra[kEmblemWord];
        // Word 0 means the party has no emblem. That case and a picture that fails to load both
        // leave count at 1, so the material is built from the square alone.
        if (emblem != 0) {
            const HGrTexture picture = GrTextureLoad(UiCtlArtName(ConstGetEmblemEntry(emblem)).text, 0);
            if (picture == nullptr) {
                LogMsg(LOG_LEVEL_WARNING, "PtObserve: emblem %u of party %u has no picture", emblem, party);
            } else {
                GrTextureRemoveLevel(picture, 1);
                GrTextureRemoveLevel(picture, 1);
                GrTextureUnpack(picture, 1);
                GrTextureAdjust(picture, colour->dye[0] + kEmblemLighten, colour->dye[1], colour->dye[2], colour->dye[3], colour->dye[4]);
                // The emblem takes slot 1 and count becomes 2, so the material gets exactly the
                // filled slots and the loop below closes the same ones.
                textures[count++] = picture;
            }
        }
    }
    const uint32_t ops[2] = {kOpBlend, kOpBlend};
    const HGrMaterial material = GrMaterialCreate(count, textures, ops, nullptr, nullptr, nullptr, 0, 0);
    // These handles belong to this function and are closed even when the material could not be
    // created. The material is used long after this, so it must hold the textures on its own
    // account.
    for (uint32_t i = 0; i < count; ++i) HandleClose(textures[i]);
    return material;
}

// One class draws both kinds of button, told apart by the pop-out style bit: a party button shows
// its material under a frame cell, the pop-out one just a cell of its own. Checked and pressed
// states are not stored here but asked of the base button each time; the members are just the
// material, which the instance owns, and the hover state.
class CPtObserveButton : public CtlInstanceOps {
public:
    HGrMaterial material = nullptr;
    bool hovered = false;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlBtnProc; }
    static void ClassStartup()
    {
        // A 128 x 64 sheet has room for eight 32 x 32 cells, of which six are used: 0 to 3 frame a
        // party button, 4 and 5 are the pop-out button at rest and pressed.
        const uint32_t cell[2] = {32, 32}, sheet[2] = {128, 64}, glowSheet[2] = {32, 32};
        if (g_cells == 0)
            g_cells = FrImageListCreate(ImgFormat(kArtFormat), kArtOp, kArtFlags, cell, sheet, UiCtlArtName(PT_OBSERVE_ART_CELLS).text, 6);
        if (g_glow == 0)
            g_glow = FrImageListCreate(ImgFormat(kArtFormat), kArtOp, kArtFlags, cell, glowSheet, UiCtlArtName(PT_OBSERVE_ART_GLOW).text, 1);
    }
    static void ClassShutdown()
    {
        // Each handle is reset to 0 after closing, so a later ClassStartup loads the art again and
        // no draw call uses a closed list.
        for (HFrameImageList* list : {&g_cells, &g_glow}) {
            if (*list != 0) HandleClose(*list);
            *list = 0;
        }
    }

    bool PopOut() const { return FrTestStyle(frame, PT_SWITCH_POP_OUT_STYLE) != 0; }
    bool Pushed() const
    {
        // The answer is preset to 0, so a message that goes unanswered reads as unchecked. Pressed
        // works the same way.
        uint32_t check = 0;
        FrSendMsg(frame, CTL_BTN_MSG_GET_CHECK, 0, &check);
        return check != 0;
    }
    bool Pressed() const
    {
        uint32_t pressed = 0;
        FrSendMsg(frame, CTL_BTN_MSG_GET_PRESSED, 0, &pressed);
        return pressed != 0;
    }

    void Party(uint32_t party)
    {
        // The instance owns its material, so the old one is closed before the new one replaces it.
        // The new one may be null, which the drawing code allows for. The frame has to be
        // invalidated because the square is added to the content only when that is rebuilt.
        HandleCloseSafe(material);
        material = PartyMaterial(party);
        FrInvalidate(frame);
    }

    void OnDetach() override
    {
        HandleCloseSafe(material);
        material = nullptr;
    }

    void OnQueryInsets(float* insets) override
    {
        if (insets == nullptr || PopOut()) return;
        // A checked or pressed button changes its second and fourth insets from 2 and 2 to 1 and
        // 3. Their sum stays 4, so the content keeps its size and just shifts by one unit.
        const bool down = Pushed() || Pressed();
        CtlSetInsets(insets, 2, down ? 1 : 2, 2, down ? 3 : 2);
    }

    void OnMouseOver(uintptr_t entered) override
    {
        // The hover state picks both the frame cell and the glow, so either change needs a redraw.
        hovered = entered != 0;
        FrInvalidate(frame);
    }

    void OnBuildContent(uintptr_t arg) override
    {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (build == nullptr) return;
        const bool pushed = Pushed();
        // The rectangles are copied because the build record is const and a checked button
        // enlarges them.
        float content[4] = {build->client[0], build->client[1], build->client[2], build->client[3]};
        float outer[4] = {build->frame[0], build->frame[1], build->frame[2], build->frame[3]};
        if (pushed)
            for (float* r : {content, outer}) {
                // A checked button is drawn 4 larger on each side: a frame of 24 x 24 becomes 32 x
                // 32, the size of an art cell. It then reaches past the gap of 1 over its
                // neighbours, which is why Select also changes the frame order.
                r[0] -= kPushedGrow;
                r[1] -= kPushedGrow;
                r[2] += kPushedGrow;
                r[3] += kPushedGrow;
            }
        if ((build->layers & 1u) != 0) {
            if (PopOut()) {
                if (g_cells != 0) FrAddImageListItem(frame, outer, g_cells, Pressed() ? 5 : 4, 0, nullptr);
            } else if (material != nullptr) {
                const float uvExtent[2] = {1, 1}, uvOrigin[2] = {0, 0};
                HGrModel model = nullptr;
                FrAddImage(frame, content, material, uvExtent, uvOrigin, 0, &model);
                if (model != nullptr) {
                    // A quarter turn of the texture coordinates.
                    GrTransPush(GR_STACK_TEXTURE);
                    GrTransIdentity(GR_STACK_TEXTURE);
                    GrTransLoadAxes(GR_STACK_TEXTURE, Vec4{0, -1, 0, 0}, Vec4{1, 0, 0, 0}, Vec4{0, 0, 1, 0});
                    // This call must stand between the push and the pop, since the turned matrix
                    // is on the texture stack only there. The pop then leaves the stack as it was
                    // for whatever is drawn next.
                    GrModelSetTexTransform(model, 0);
                    GrTransPop(GR_STACK_TEXTURE, 1);
                    // FrAddImage hands back a model handle that is needed just for setting the
                    // transform, so it is closed here.
                    HandleClose(model);
                }
            }
        }
        if ((build->layers & 2u) != 0 && !PopOut() && g_cells != 0) {
            // The first state that applies wins: checked, then pressed, then hovered, then the
            // plain cell 0. The pressed cell is also ruled out by style 0x4000, which
            // PT_SWITCH_BUTTON_STYLE includes, so the switch's party buttons go on to the hover
            // test while pressed.
            const uint32_t cell = pushed ? 1 : Pressed() && FrTestStyle(frame, kNoFocusStyle) == 0 ? 2 : hovered ? 3 : 0;
            FrAddImageListItem(frame, outer, g_cells, cell, 1, nullptr);
        }
        // The glow does not ask for the kind of button, so the pop-out button gets it too.
        if ((build->layers & 0x100u) != 0 && hovered && g_glow != 0) FrAddImageListItem(frame, outer, g_glow, 0, 8, nullptr);
    }
};

// The switch -------------------------------------------------------------------------------

class CPtObserveSwitch : public CtlInstanceOps {
public:
    // 0 means no party is chosen, which works because a lookup result of 0 counts as no entry.
    // Child ids are the party index plus 1, since id 0 is the pop-out button: party 3 has button
    // 4.
    uint32_t current = 0;
    uint32_t buttons = 0;   // the party buttons, then the pop-out one

    void OnAttach(const uintptr_t*) override
    {
        std::vector<uint32_t> keys;
        MsCliListInstanceEntries(&keys);
        for (const uint32_t key : keys) {
            const uint32_t party = MsCliFindInstanceEntry(key, 0);
            if (party == 0) {
                // A key the table lists without an entry: no party to show.
                LogMsg(LOG_LEVEL_WARNING, "PtObserve: instance key %u has no entry", key);
                continue;
            }
            // Two listed keys can lead to the same party. It gets one button, because the child id
            // must be unique within the switch.
            if (FrGetChildById(frame, int32_t(party + 1)) != 0) continue;
            const HFrame button = FrCreate(frame, PT_SWITCH_BUTTON_STYLE, int32_t(party + 1), PtObserveButtonProc, 0, nullptr);
            FrSendMsg(button, PT_BUTTON_MSG_PARTY, party, nullptr);
            Tip(button, PtInstanceEntryTitle(party));
            ++buttons;
            // The first party that gets a button becomes the current one. No notification goes out
            // for it; the panel asks for the current party after creating the switch.
            if (current == 0) Select(party);
        }
        // The pop-out button must be created last: Buttons lists the children in creation order,
        // and the placement puts the wider gap in front of the last one.
        const HFrame popOut = FrCreate(frame, PT_SWITCH_POP_OUT_STYLE, PT_SWITCH_POP_OUT_BUTTON, PtObserveButtonProc, 0, nullptr);
        Tip(popOut, TextEncodeId(PT_SWITCH_POP_OUT_TIP));
        ++buttons;
    }

    // Moves the check mark and the raised order from the old button to the new one. It does not
    // notify the parent, so a caller that wants the roster to follow has to see to that itself. A
    // party without a button still becomes current; there is then just no button to check.
    void Select(uint32_t party)
    {
        if (party == current) return;
        if (const HFrame old = current != 0 ? FrGetChildById(frame, int32_t(current + 1)) : 0) {
            FrSendMsg(old, CTL_BTN_MSG_SET_CHECK, 0, nullptr);
            FrSetOrder(old, 0);
        }
        if (const HFrame now = FrGetChildById(frame, int32_t(party + 1))) {
            FrSendMsg(now, CTL_BTN_MSG_SET_CHECK, 1, nullptr);
            // A checked button draws beyond its own frame, so its order is set to 1 while the one
            // before it goes back to 0.
            FrSetOrder(now, 1);
        }
        current = party;
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId > 0 && note->code == CTL_BTN_ON) {
            Select(uint32_t(note->childId - 1));
            // This is sent even when Select found the party already current, and the panel then
            // rebuilds its roster.
            FrNotifyParent(frame, PT_SWITCH_CHOSEN, current, 0);
        } else if (note->childId == PT_SWITCH_POP_OUT_BUTTON && note->code == CTL_BTN_CLICKED) {
            // The record lives on the stack and its address is the notification's argument. The
            // panel passes the same pointer on to its own parent, so a receiver that needs it
            // later must copy it.
            PtObserveChoice choice = {{0, 0, 0, 0}, current};
            float pos[2] = {}, size[2] = {}, onRoot[2] = {};
            FrGetGeometry(note->frame, pos, size, nullptr, nullptr);
            // The position is relative to the switch and is mapped to the root frame; the size is
            // added unscaled. A 24 x 24 button mapped to {100, 50} gives the rectangle {100, 50,
            // 124, 74}.
            FrMapPoint(frame, pos, 0, onRoot);
            choice.rect[0] = onRoot[0];
            choice.rect[1] = onRoot[1];
            choice.rect[2] = onRoot[0] + size[0];
            choice.rect[3] = onRoot[1] + size[1];
            FrNotifyParent(frame, PT_SWITCH_POP_OUT, Ptr(&choice), 0);
        }
    }

    // The buttons in creation order.
    std::vector<HFrame> Buttons() const
    {
        std::vector<HFrame> all;
        // Creation order is used because Select changes the frame order; the buttons would
        // otherwise swap places as the choice moves.
        for (HFrame b = FrGetRelated(frame, FR_REL_FIRST_CREATED, 0); b != 0; b = FrGetRelated(frame, FR_REL_NEXT_CREATED, b)) all.push_back(b);
        return all;
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (m == nullptr) return;
        const std::vector<HFrame> all = Buttons();
        const auto places = PtObserveSwitchPlaces(uint32_t(all.size()), m->width, m->height);
        const float size[2] = {PT_SWITCH_BUTTON_SIDE, PT_SWITCH_BUTTON_SIDE};
        for (size_t i = 0; i < all.size(); ++i) {
            const float pos[2] = {places[i].first, places[i].second};
            FrSetPos(all[i], pos, size);
        }
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        // The count includes the pop-out button and has to match the one used for placing, or the
        // size would not fit the rows.
        PtObserveSwitchMeasure(uint32_t(Buttons().size()), m->width, m->size);
    }
};

// The panel ---------------------------------------------------------------------------------

class CPtObserve : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        const HFrame sw = FrCreate(frame, kSwitchStyle, PT_OBSERVE_SWITCH, PtObserveSwitchProc, 0, nullptr);
        // The switch has to be attached at this point, since its attach step chooses the first
        // party. With no party to observe the answer is 0, and Show then creates no roster.
        Show(Current(sw));
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    static uint32_t Current(HFrame sw)
    {
        uint32_t party = 0;
        FrSendMsg(sw, PT_SWITCH_MSG_CURRENT, 0, &party);
        return party;
    }

    void Show(uint32_t party)
    {
        if (party == 0) return;
        // The new roster uses the same child id, so the old one has to go first. This also runs
        // for the party already shown, whose roster is then built anew.
        if (const HFrame old = Child(PT_OBSERVE_ROSTER)) FrDestroy(old);
        // The description is a local passed by address, so it is valid only while FrCreate runs.
        const CtlViewFrameDesc roster = {kRosterStyle, PtRosterProc, party};
        FrCreate(frame, kRosterViewStyle, PT_OBSERVE_ROSTER, UiCtlViewProc, Ptr(&roster), nullptr);
        FrRequestLayout(frame);
        FrNotifyParent(frame, PT_OBSERVE_SHOWN, party, 0);
    }

    float RosterHeight() const
    {
        const HFrame roster = Child(PT_OBSERVE_ROSTER);
        if (roster == 0) return 0;
        // Nothing is offered, so the height comes from the roster itself and not from the panel's
        // present size.
        const float offered[2] = {0, 0};
        float size[2] = {};
        FrMeasure(roster, offered, size);
        return size[1];
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId == PT_OBSERVE_SWITCH) {
            if (note->code == PT_SWITCH_CHOSEN) Show(uint32_t(note->arg));
            else if (note->code == PT_SWITCH_POP_OUT) FrNotifyParent(frame, PT_OBSERVE_POP_OUT, note->arg, 0);
        } else if (note->childId == PT_OBSERVE_ROSTER && note->code == kViewChanged) {
            // The view reports size changes for its content, so the roster inside is asked whether
            // it really changed. Only then is the window told to fit; without an answer the preset
            // 0 keeps it quiet.
            uint32_t changed = 0;
            FrSendMsg(CtlViewGetContent(note->frame), PT_ROSTER_MSG_CHANGED, 0, &changed);
            if (changed != 0) FrNotifyParent(frame, PT_OBSERVE_FIT, 0, 0);
        }
    }

    // Layout and measuring share these steps so that they cannot drift apart; r is the space still
    // free and total collects the size used. Just the roster's flags differ: it fills the
    // remaining space when laid out but takes its own height when measured.
    void Lay(float* r, float* total, uint32_t rosterFlags) const
    {
        MarginsLay(Child(PT_OBSERVE_SWITCH), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, total);
        MarginsLayInset(MARGINS_TOP, r, kSwitchGap, total);
        if (const HFrame roster = Child(PT_OBSERVE_ROSTER)) MarginsLay(roster, rosterFlags, r, total);
    }
    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT); });
    }
    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT); });
    }
};

// The observed-parties display ---------------------------------------------------------------------

class CPtObservedList : public CtlInstanceOps {
public:
    // The parties of the last accepted record, in its order. There can be more than the width has
    // columns for, so this is not the list of what is visible.
    std::vector<uint32_t> parties;
    // Holds child ids, not party indices, for hidden columns as well as shown ones. Columns are
    // hidden and never destroyed here, so a returning party gets its old roster frame back.
    std::vector<int32_t> order;   // the columns' order, oldest first
    bool hovered = false;

    void OnAttach(const uintptr_t*) override
    {
        FrShow(frame, 0);
        FrRegisterMsg(frame, FR_MSG_HOVER_FRAME);
        FrRegisterMsg(frame, UI_MSG_OBSERVER_RANKING);
        // The recompute comes after the registrations, so that the ranking message it leads to
        // reaches this frame. The list stays hidden until a record brings at least one party.
        CharCliRecomputeObserver();
    }

    void Update(const StateMsgObserverRanking* r)
    {
        // While the pointer is over the list a record is dropped, not kept for later, so the
        // columns hold still until a record arrives after the pointer has left.
        if (hovered || r == nullptr) return;
        if (r->count != 0 && r->allegiances == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "PtObservedParties: %u observed parties without their keys; ignored", r->count);
            return;
        }
        std::vector<uint32_t> found;
        for (uint32_t i = 0; i < r->count; ++i)
            if (const uint32_t party = MsCliFindInstanceEntry(r->allegiances[i], 0); party != 0) found.push_back(party);
        if (!found.empty()) FrShow(frame, 1);
        if (found.empty()) {
            parties.clear();
            FrInvalidateSize(frame);
            return;
        }
        // The comparison heeds order, so {3, 5} followed by {5, 3} counts as a change and asks for
        // a layout. Arrange leaves columns that are already shown where they are, so both still
        // keep their places.
        if (found == parties) return;
        parties = found;
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    // Brings the columns in line with the first n parties; n must not exceed the size of parties.
    // Example: with columns A, B, C shown and the list D, B, the columns A and C are stale. D is
    // created and put in front of A, B is left alone, and A and C are hidden, so D, B remain
    // visible with D where A stood.
    void Arrange(uint32_t n)
    {
        // The flags run parallel to order, so each insertion or removal below must be made in
        // both. All columns start as stale, and the wanted ones are cleared next. The helper
        // returns order.size() for an id that is absent.
        std::vector<bool> stale(order.size(), true);
        auto at = [&](int32_t id) { return size_t(std::find(order.begin(), order.end(), id) - order.begin()); };
        for (uint32_t i = 0; i < n; ++i)
            if (const size_t p = at(int32_t(parties[i]) + PT_OBSERVED_COLUMN_BASE); p < order.size()) stale[p] = false;
        size_t scan = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t id = int32_t(parties[i]) + PT_OBSERVED_COLUMN_BASE;
            HFrame column = FrGetChildById(frame, id);
            // A column that is already visible keeps its place. Only new and hidden ones go
            // through the move below.
            if (column != 0 && FrIsShown(column) != 0) continue;
            if (column == 0) {
                column = FrCreate(frame, PT_OBSERVED_COLUMN_STYLE, id, PtRosterProc, parties[i], nullptr);
                // A new column is appended just so that the move below can treat it like a hidden
                // one that is already in the order.
                order.push_back(id);
                stale.push_back(false);
            }
            // Move it in front of the next stale column from the scan.
            const size_t from = at(id);
            order.erase(order.begin() + std::ptrdiff_t(from));
            stale.erase(stale.begin() + std::ptrdiff_t(from));
            // Taking out an entry before the scan shifts the rest down by one, so the scan has to
            // follow or it would skip an entry.
            if (from < scan) --scan;
            size_t next = scan;
            while (next < order.size() && !stale[next]) ++next;
            if (next < order.size()) {
                order.insert(order.begin() + std::ptrdiff_t(next), id);
                stale.insert(stale.begin() + std::ptrdiff_t(next), false);
                // The scan goes on behind the inserted column, so the next new party lands after
                // this one and new columns keep the list's order among themselves.
                scan = next + 1;
            } else {
                // No stale column left: it goes last, so the columns stand
                // in the order of the list.
                order.push_back(id);
                stale.push_back(false);
                scan = order.size();
            }
        }
        // The user values are set on all the columns before the first FrShow, so anything that
        // runs on showing or hiding already sees the final values: 1 for stale, 0 for wanted.
        for (size_t p = 0; p < order.size(); ++p) FrSetUserValue(FrGetChildById(frame, order[p]), stale[p] ? 1 : 0);
        for (size_t p = 0; p < order.size(); ++p) FrShow(FrGetChildById(frame, order[p]), stale[p] ? 0 : 1);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (m == nullptr) return;
        // The quotient is rounded up and then limited by the number of parties. With 5 parties, a
        // width of 880 gives 4 columns of 220, and 900 gives 5 of 180. Two parties in 560 get 280
        // each.
        const uint32_t n = std::min<uint32_t>(uint32_t(parties.size()), uint32_t(std::ceil(m->width / PT_OBSERVED_COLUMN_MIN)));
        // This must come before placing, because it decides which columns are shown and in what
        // order; the loop below skips the hidden ones.
        Arrange(n);
        // Without parties or width n is 0, and the test avoids dividing by it.
        const float width = n != 0 ? m->width / float(n) : 0;
        float r[4] = {0, 0, m->width, m->height};
        for (const int32_t id : order) {
            const HFrame column = FrGetChildById(frame, id);
            if (column == 0 || FrIsShown(column) == 0) continue;
            MarginsSpec desc = {MARGINS_SPEC_WIDTH, width, 0, 0, 0, 0, 0};
            MarginsPlace(column, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, &desc);
            MarginsInset(MARGINS_LEFT, r, PT_OBSERVED_COLUMN_GAP);
        }
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        // The width follows from the number of parties, not from the columns: two parties ask for
        // 560, cut to what is offered. The height below comes from the columns shown by the last
        // Arrange, so a party just added counts towards it only after a layout.
        m->size[0] = std::min(PT_OBSERVED_COLUMN_WIDTH * float(parties.size()), m->width);
        float tallest = 0;
        for (const int32_t id : order) {
            const HFrame column = FrGetChildById(frame, id);
            if (column == 0 || FrIsShown(column) == 0) continue;
            const float offered[2] = {0, 0};
            float size[2] = {};
            FrMeasure(column, offered, size);
            tallest = std::max(tallest, size[1]);
        }
        m->size[1] = tallest;
    }
};

class CPtObservedHud : public CtlInstanceOps {
public:
    // The corner the list is held in. Both values are used until the first placement message
    // reports where the display stands.
    bool left = true, lower = true;

    void OnAttach(const uintptr_t*) override
    {
        FrSetMouseFlags(frame, 0, ~0u);
        FrRegisterMsg(frame, UI_MSG_PARTY_FLAG8);
    }

    void Available()
    {
        // The message can arrive more than once, and the list is created just the first time.
        if (FrGetChildById(frame, PT_OBSERVED_LIST) != 0) return;
        const HFrame list = FrCreate(frame, kListStyle, PT_OBSERVED_LIST, PtObservedPartiesListProc, 0, nullptr);
        if (list != 0) FrAddProc(list, UiCtlPanelProc, kBorderFlags);
    }

    void OnPlaced(uintptr_t arg) override
    {
        const auto* const p = reinterpret_cast<const FrPlacedMsg*>(arg);
        if (p == nullptr) return;
        // The centre of the display is compared with the centre of its parent: at x 600 and width
        // 200 in a parent of 1000 the centre is 700, so the list goes right. A display exactly in
        // the middle counts as right and upper.
        const bool l = p->x + p->width / 2 < p->parentWidth / 2, b = p->y + p->height / 2 < p->parentHeight / 2;
        // Only a change of corner needs a new layout, so moves within the same quarter end here.
        if (l == left && b == lower) return;
        left = l;
        lower = b;
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrClientSizeMsg*>(arg);
        const HFrame list = FrGetChildById(frame, PT_OBSERVED_LIST);
        if (m == nullptr || list == 0) return;
        const float offered[2] = {m->width, m->height};
        float size[2] = {};
        FrMeasure(list, offered, size);
        // The list gets its measured size and is held against the chosen edges: 280 wide in 600,
        // it stands at x 0 on the left or 320 on the right.
        const float pos[2] = {left ? 0 : m->width - size[0], lower ? 0 : m->height - size[1]};
        FrSetPos(list, pos, size);
    }
};

} // namespace

std::vector<std::pair<float, float>> PtObserveSwitchPlaces(uint32_t count, float w, float h)
{
    std::vector<std::pair<float, float>> places;
    // The first row is the top one, since y counts upwards and each wrap subtracts a row step.
    float x = 0, y = h - PT_SWITCH_BUTTON_SIDE;
    for (uint32_t i = 0; i < count; ++i) {
        places.emplace_back(x, y);
        // The index test picks the button just before the last, so the gap of 8 falls in front of
        // the pop-out button. With 4 buttons and w 100 the first three stand at x 0, 25 and 50; x
        // then becomes 82, which exceeds 76, so the pop-out button wraps to x 0 one row down.
        x += PT_SWITCH_BUTTON_SIDE + (i + 2 == count ? kPopOutGap : kButtonGap);
        if (x > w - PT_SWITCH_BUTTON_SIDE) {
            x = 0;
            y -= kRowStep;
        }
    }
    return places;
}

void PtObserveSwitchMeasure(uint32_t count, float w, float* size)
{
    // The same walk as the placement: the gap before the pop-out button is
    // 8, a row wraps once x passes w - 24.
    float x = 0, widest = 0;
    uint32_t wraps = 0;
    for (uint32_t i = 0; i < count; ++i) {
        widest = std::max(widest, x);
        x += PT_SWITCH_BUTTON_SIDE + (i + 2 == count ? kPopOutGap : kButtonGap);
        // Nothing follows the last button, so it must not wrap, or an empty row would be added to
        // the height. The placement has no such test because a position after the last is never
        // used.
        if (i + 1 < count && x > w - PT_SWITCH_BUTTON_SIDE) {
            x = 0;
            ++wraps;
        }
    }
    // The widest value is a left edge, so one button side is added: 4 buttons at w 100 give 50 +
    // 24 = 74 wide and, with one wrap, 24 + 25 = 49 high. Without buttons the width is 0 but the
    // height stays 24.
    size[0] = count != 0 ? widest + PT_SWITCH_BUTTON_SIDE : 0;
    size[1] = PT_SWITCH_BUTTON_SIDE + kRowStep * float(wraps);
}

uint32_t PtObserveColourIndex(uint32_t entryValue) { return entryValue == 0 ? kDefaultColour : entryValue; }

uint32_t PtObserveProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The panel's own messages need its instance, so they are handled only while it is attached.
    // The rest goes to the class's general handling.
    if (CtlAttached(record)) {
        auto* const panel = UiCtlInstance<CPtObserve>::Get(record);
        switch (record->message) {
        case PT_OBSERVE_MSG_ROSTER_HEIGHT:
            if (out != nullptr) *static_cast<float*>(out) = panel->RosterHeight();
            return 0;
        case PT_OBSERVE_MSG_SELECT: {
            const HFrame sw = panel->Child(PT_OBSERVE_SWITCH);
            // The record is passed on as it came. The switch selects without notifying, so the
            // panel reads the current party back and shows it itself. A null record leaves the
            // choice alone, and the current roster is simply rebuilt.
            FrSendMsg(sw, PT_SWITCH_MSG_SELECT, arg, nullptr);
            panel->Show(CPtObserve::Current(sw));
            return 0;
        }
        default: break;
        }
    }
    return UiCtlInstance<CPtObserve>::Proc(record, arg, out);
}

uint32_t PtObserveSwitchProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const sw = UiCtlInstance<CPtObserveSwitch>::Get(record);
        switch (record->message) {
        case PT_SWITCH_MSG_CURRENT:
            ED_ASSERT_MSG(out != nullptr, "PtObserveSwitch: the current party asked without an answer word");
            if (out != nullptr) *static_cast<uint32_t*>(out) = sw->current;
            return 0;
        case PT_SWITCH_MSG_SELECT:
            // Only the party of the record is used here; its rectangle plays no part in the
            // selection.
            if (const auto* const choice = reinterpret_cast<const PtObserveChoice*>(arg)) sw->Select(choice->party);
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CPtObserveSwitch>::Proc(record, arg, out);
}

uint32_t PtObserveButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record) && record->message == PT_BUTTON_MSG_PARTY) {
        UiCtlInstance<CPtObserveButton>::Get(record)->Party(uint32_t(arg));
        return 0;
    }
    return UiCtlInstance<CPtObserveButton>::Proc(record, arg, out);
}

uint32_t PtObservedPartiesHudProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record) && record->message == UI_MSG_PARTY_FLAG8) {
        UiCtlInstance<CPtObservedHud>::Get(record)->Available();
        return 0;
    }
    return UiCtlInstance<CPtObservedHud>::Proc(record, arg, out);
}

uint32_t PtObservedPartiesListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const list = UiCtlInstance<CPtObservedList>::Get(record);
        switch (record->message) {
        case FR_MSG_HOVER_FRAME:
            // {the newly hovered frame, the one left}.
            if (const auto* const change = reinterpret_cast<const HFrame*>(arg)) list->hovered = FrIsDescendant(list->frame, change[0]) != 0;
            // The message is not consumed but goes on to the general handling after the hover
            // state is updated.
            break;
        case UI_MSG_OBSERVER_RANKING: list->Update(FrUiArg<UI_MSG_OBSERVER_RANKING>(arg)); return 0;
        case PT_OBSERVED_MSG_PARTIES:
            // The caller gets a pointer to the list's own vector, not a copy. It is valid only as
            // long as the list exists, and its contents change with the next accepted record.
            if (out != nullptr) *static_cast<std::vector<uint32_t>**>(out) = &list->parties;
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CPtObservedList>::Proc(record, arg, out);
}
