// AttribFactions: the faction page of the attributes window: four faction
// standings as bars. Row 2 is always shown and first; the other three only
// once the character has points in any of them or the map counts them.
#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Character/AttribInt.h"
#include "Products/Kv/Windows/Character/AttribWindows.h"

namespace {

// Builds a list of four faction rows and keeps their visibility, numbers and tips in step with the
// character client's broadcasts. The page creates the rows, decides which are shown, puts the
// fixed one in front and then sends each a position word, which a row turns into gaps and a
// divider. Rows read their numbers from the client again on each refresh and store just their type
// and position. The two procs at the end catch the broadcasts and the position word themselves and
// hand the remaining messages to the instance template.
constexpr uint32_t kViewStyle = 0x8080;
constexpr uint32_t kNameStyle = 0x20300, kBarStyle = 0x300;
constexpr uint32_t kNameColour = 0xFFFFEAB8;
constexpr uint32_t kBarLook = 6;
constexpr uint32_t kCaption = 31262;
// The map kind whose missions count every faction.
constexpr uint32_t kFactionMapKind = 2;
constexpr uint32_t kIconSide = 32;
constexpr uint32_t kIconTextureFlags = 32, kIconOp = 7, kIconLayer = 18, kIconMode = 992;
constexpr float kGap = 6, kIconGap = 4;

struct FactionType {
    uint32_t icon;
    uint32_t total;       // the standing shown
    uint32_t (*maximum)();
    uint32_t tip;
    // The total the tip quotes, a different one from the bar's: 2 against 1 in the first entry.
    uint32_t tipTotal;
    uint32_t maxMsg;      // the broadcast of a new maximum
};
// The index is the faction type. It also serves as the row's id in the list, its attach parameter
// and the argument of the name lookup, so entries cannot be reordered on their own. The maximum is
// a function so that each refresh reads the current limit.
const FactionType kTypes[ATTRIB_FACTION_TYPES] = {
    {191406, 1, CharCliGetFactionValue1, 695, 2, UI_MSG_FACTION_1},
    {191408, 3, CharCliGetFactionValue2, 696, 4, UI_MSG_FACTION_2},
    {191412, 11, CharCliGetFactionValue3, 27708, 12, UI_MSG_FACTION_3},
    {369945, 5, CharCliGetFactionValue4, 95124, 6, UI_MSG_FACTION_4},
};
// The totals the visibility test reads.
constexpr uint32_t kShowTotals[] = {2, 4, 6};
// Both an index into kTypes and a list id. This type's tip total, 12, is not in kShowTotals
// because its row does not depend on that test.
constexpr int32_t kAlwaysShown = 2;

bool OthersShown()
{
    const uint32_t map = MsCliGetMapId();
    // The bound is checked before the table lookup. A map outside the table, or one without a
    // record, falls through to the totals.
    if (map < CONST_MISSION_COUNT) {
        const ConstMissionRecord* const mission = ConstGetMission(map);
        if (mission != nullptr && mission->value1 == kFactionMapKind) return true;
    }
    return std::any_of(std::begin(kShowTotals), std::end(kShowTotals),
                       [](uint32_t total) { return CharCliGetCharTotal(total) != 0; });
}

// The page ------------------------------------------------------------------------------------

class CAttribFactionsPage : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        const HFrame list = AttribMakeListView(frame, kViewStyle);
        for (uint32_t type = 0; type < ATTRIB_FACTION_TYPES; ++type)
            CtlFrameListAddFrame(list, 0, int32_t(type), AttribFactionRowProc, type);
        // Runs after the loop because it shows, moves and numbers rows that must already be in the
        // list.
        Show();
        FrRegisterMsg(frame, UI_MSG_TOTAL);
    }

    void Show() const
    {
        const HFrame list = AttribPageList(frame);
        // One answer covers the three optional rows, so they appear and disappear together.
        const uint32_t others = OthersShown() ? 1 : 0;
        for (int32_t type = 0; type < int32_t(ATTRIB_FACTION_TYPES); ++type)
            CtlFrameListShowFrame(list, type, type == kAlwaysShown ? 1 : others);
        // The position words come last: they depend on which rows are shown and in what order.
        // When the fixed row is alone it is both first and last, so it gets both bits and loses
        // its divider.
        CtlFrameListMoveFrame(list, kAlwaysShown, CTL_FRAMELIST_FIRST, 0);
        AttribSendRowPositions(list);
    }

    void OnClientSize(uintptr_t arg) override { AttribFillWithView(frame, reinterpret_cast<const FrClientSizeMsg*>(arg)); }
    void OnMeasure(uintptr_t arg) override { AttribMeasureView(frame, reinterpret_cast<const FrMeasureMsg*>(arg)); }
};

// A row ---------------------------------------------------------------------------------------

// The tip of a faction row: its total in the type's tip text.
void FactionTipText(uint32_t type, TArray<uint16_t>* text)
{
    const TextParam total = TextParam::Number(1, CharCliGetCharTotal(kTypes[type].tipTotal));
    // The tip hands over the same buffer at each rebuild, so the old text is dropped before the
    // new one is encoded.
    text->Shrink(0);
    TextBufferEncodeIdPairs(text, kTypes[type].tip, &total, 1);
}

class CAttribFactionRow : public CtlInstanceOps, public IUiTipSource {
public:
    uint32_t type = 0;
    // The last position word received. The divider exists exactly while ATTRIB_ROW_LAST is clear
    // here, which is why OnMessageUi can work from the changed bits alone.
    uint32_t position = 0;

    CUiTipProvider* CreateProvider() override
    {
        // The lambda copies the type instead of capturing the row, so the tip can rebuild its text
        // without reaching back into the row. It is rebuilt when the tip's total is broadcast,
        // separately from the bar.
        return new CAttribTip(UI_MSG_TOTAL, kTypes[type].tipTotal, [t = type](TArray<uint16_t>* text) { FactionTipText(t, text); });
    }
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        // A missing parameter is turned into the first invalid type, so it trips the same
        // assertion as a bad number. Should execution continue, the clamp keeps the kTypes index
        // in range: 4 becomes 3.
        const uintptr_t given = param != nullptr ? *param : ATTRIB_FACTION_TYPES;
        ED_ASSERT_MSG(given < ATTRIB_FACTION_TYPES, "AttribFactionRow: faction type above 3");
        type = uint32_t(std::min<uintptr_t>(given, ATTRIB_FACTION_TYPES - 1));
        const FactionType& t = kTypes[type];
        const HFrame name = FrCreate(frame, kNameStyle, ATTRIB_FACTION_NAME, CtlTextProc, 0, nullptr);
        CtlTextSetText(name, TextEncodeId(ConstGetCharTableValue(type)));
        FrSendMsg(name, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&kNameColour), nullptr);
        const HFrame bar = FrCreate(frame, kBarStyle, ATTRIB_FACTION_BAR, UiCtlProgressStatProc, 0, nullptr);
        FrSetMouseFlags(bar, 0, 0xFFFFFFFFu);
        FrSendMsg(bar, UI_PROGRESS_STAT_TYPE, kBarLook, nullptr);
        MakeIcon(FrCreate(frame, 0, ATTRIB_FACTION_ICON, CtlImgProc, 0, nullptr), t.icon);
        const float offset[2] = {0, 0};
        FrSetTipParams(frame, 10, 3, offset);
        // The cast selects the IUiTipSource base, whose address can differ from the row's because
        // it is the second base.
        FrSetTip(frame, 0, UiTipDynamicProc, static_cast<IUiTipSource*>(this), 0);
        // The position is still 0 here, so this creates a divider; the page's first position word
        // removes it again if the row turns out to be the last.
        AttribUpdateDivider(frame, ATTRIB_FACTION_DIVIDER, position);
        Refresh();
        // Each row registers for the maximum broadcasts of all four types; OnMessageUi then reacts
        // to its own one only.
        for (const uint32_t id : {uint32_t(UI_MSG_TOTAL), uint32_t(UI_MSG_FACTION_3), uint32_t(UI_MSG_FACTION_1),
                                  uint32_t(UI_MSG_FACTION_2), uint32_t(UI_MSG_FACTION_4)})
            FrRegisterMsg(frame, id);
    }

    static void MakeIcon(HFrame image, uint32_t file)
    {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(file, name);
        HGrTexture texture = GrTextureLoad(name, kIconTextureFlags);
        // Without a texture the image frame stays empty. The row keeps its shape, because layout
        // and measure use the fixed icon side and not the picture.
        if (texture == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "AttribFactionRow: the faction icon %u is missing", file);
            return;
        }
        HGrMaterial material = GrMaterialCreate(1, &texture, &kIconOp, &kIconLayer, nullptr, nullptr, kIconMode, 0);
        const CtlImgImage picture = {material, {0, 0}, {1, 1}, {float(kIconSide), float(kIconSide)}};
        FrSendMsg(image, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&picture), nullptr);
        // Both handles opened here are released here, and only after the message, since the
        // picture it carries names the material.
        HandleCloseSafe(material);
        HandleClose(texture);
    }

    void Refresh() const
    {
        const FactionType& t = kTypes[type];
        // Both numbers are fetched anew, so a refresh is right whichever of the two changed.
        const uint32_t current = CharCliGetCharTotal(t.total), maximum = t.maximum();
        const HFrame bar = Child(ATTRIB_FACTION_BAR);
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, maximum, nullptr);
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, current, nullptr);
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_CAPTION,
                  reinterpret_cast<uintptr_t>(TextEncodeIdArgs(kCaption, 1, current, 2, maximum, 0)), nullptr);
    }

    void OnMessageUi(uint32_t id, uintptr_t arg)
    {
        if (id == UI_MSG_TOTAL) {
            // The argument is the number of the total that changed, not its value. The first type
            // refreshes on total 1; a change of total 2 concerns only its tip.
            if (FrUiArg<UI_MSG_TOTAL>(arg) == kTypes[type].total) Refresh();
        } else if (id == kTypes[type].maxMsg) {
            Refresh();
        } else if (id == ATTRIB_ROW_MSG_POSITION) {
            const uint32_t old = position;
            position = uint32_t(arg);
            // The exclusive or leaves the bits that changed. If a lone row holding both bits gets
            // companions below it, ATTRIB_ROW_LAST flips: the divider is created and a new layout
            // requested. A repeated word changes nothing.
            if (((old ^ position) & ATTRIB_ROW_LAST) != 0) AttribUpdateDivider(frame, ATTRIB_FACTION_DIVIDER, position);
            // Only these two bits affect the row's height, through the gaps and the divider.
            if (((old ^ position) & (ATTRIB_ROW_FIRST | ATTRIB_ROW_LAST)) != 0) FrRequestLayout(frame);
        }
    }

    // The icon at the left, the name over the bar beside it, at least icon
    // deep; the divider under all but the last row.
    void Lay(float* r) const
    {
        // The rectangle is left, bottom, right, top, and each step eats into it from the top, so
        // the order of the calls is the order on screen. OnMeasure must add up the same parts.
        if ((position & ATTRIB_ROW_FIRST) == 0) MarginsInset(MARGINS_TOP, r, kGap);
        MarginsSpec icon = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, float(kIconSide), float(kIconSide), 0, 0, 0, 0};
        MarginsLay(Child(ATTRIB_FACTION_ICON), MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_WIDTH, r, nullptr, &icon);
        MarginsInset(MARGINS_LEFT, r, kIconGap);
        // Remembers the top edge after the gap, so that the depth of name and bar can be worked
        // out below.
        const float top = r[3];
        MarginsLay(Child(ATTRIB_FACTION_NAME), MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsSpec bar = {MARGINS_SPEC_HEIGHT, 0, ATTRIB_BAR_HEIGHT, 0, 0, 0, 0};
        MarginsLay(Child(ATTRIB_FACTION_BAR), MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, nullptr, &bar);
        const float used = top - r[3];
        // Pads short texts down to the icon's lower edge, so the divider cannot cross it. A name
        // 14 high over the bar's 16 uses 30, so 2 more are taken off.
        if (used < float(kIconSide)) MarginsInset(MARGINS_TOP, r, float(kIconSide) - used);
        if ((position & ATTRIB_ROW_LAST) == 0) {
            MarginsInset(MARGINS_TOP, r, kGap);
            MarginsLay(Child(ATTRIB_FACTION_DIVIDER), MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, nullptr);
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        float r[4] = {0, 0, size->width, size->height};
        Lay(r);
    }

    // The same steps: the gaps, the icon or the texts (the deeper), the divider.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        // The texts get what the icon and its gap leave: 200 offered gives 164. The lower limit of
        // 0 keeps a very narrow offer from turning negative.
        const float offered[2] = {std::max(0.0f, m->width - float(kIconSide) - kIconGap), m->height};
        float name[2] = {0, 0}, bar[2] = {0, 0}, divider[2] = {0, 0};
        FrMeasure(Child(ATTRIB_FACTION_NAME), offered, name);
        FrMeasure(Child(ATTRIB_FACTION_BAR), offered, bar);
        // The bar's measured height is replaced, since a bar takes whatever height it is offered
        // and would blow up the row.
        bar[1] = ATTRIB_BAR_HEIGHT;
        // With a name 14 high this is max(32, 30) = 32. A row that is neither first nor last then
        // adds 6 above, 6 below and the divider's height.
        float height = std::max(float(kIconSide), name[1] + bar[1]);
        if ((position & ATTRIB_ROW_FIRST) == 0) height += kGap;
        if ((position & ATTRIB_ROW_LAST) == 0) {
            if (const HFrame line = Child(ATTRIB_FACTION_DIVIDER)) FrMeasure(line, offered, divider);
            height += kGap + divider[1];
        }
        m->size[0] = float(kIconSide) + kIconGap + std::max(name[0], bar[0]);
        m->size[1] = height;
    }
};

} // namespace

uint32_t AttribFactionsPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_TOTAL) {
        const uint32_t total = FrUiArg<UI_MSG_TOTAL>(arg);
        // Only the totals that OthersShown reads can change the outcome, so other totals are
        // ignored. The parameter slot has to hold an instance before Get may use it.
        if (std::find(std::begin(kShowTotals), std::end(kShowTotals), total) != std::end(kShowTotals) &&
            record->param != nullptr && *record->param != 0)
            UiCtlInstance<CAttribFactionsPage>::Get(record)->Show();
        return 0;
    }
    return UiCtlInstance<CAttribFactionsPage>::Proc(record, arg, out);
}

uint32_t AttribFactionRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const uint32_t id = record->message;
    // The range test relies on the four faction messages having consecutive ids.
    if (id == UI_MSG_TOTAL || (id >= UI_MSG_FACTION_1 && id <= UI_MSG_FACTION_4) || id == ATTRIB_ROW_MSG_POSITION) {
        if (record->param != nullptr && *record->param != 0)
            UiCtlInstance<CAttribFactionRow>::Get(record)->OnMessageUi(id, arg);
        return 0;
    }
    return UiCtlInstance<CAttribFactionRow>::Proc(record, arg, out);
}
