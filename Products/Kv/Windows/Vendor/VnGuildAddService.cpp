// VnGuildAddService: the guild hall services panel, its rows and the detail
// row.
#include "Products/Kv/Windows/Vendor/VnGuildAddService.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInsets.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstGuild.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"

namespace {

// Builds the page on which a guild's services are listed, inspected and bought with the
// character's gold. The panel turns the two bit masks of the open record into one list row per
// offered service. The list's selection then decides what the detail row, the buy button, its
// tooltip and a purchase refer to. Buying sets a pending kind, sends the request and waits for a
// result message, which clears it and, on success, marks the service as owned. List rows and the
// detail share one row class, told apart by a style bit, and draw from one icon list that lives
// from class startup to class shutdown.
constexpr VnServiceConst kServices[VN_GSVC_LAST + 1] = {
    {VN_GSVC_TEXT_NONE, VN_GSVC_TEXT_NONE, VN_GSVC_ICON_NONE},
    {986, 987, 0},     {988, 989, 1},     {990, 991, 2},     {992, 993, 3},    {994, 995, 4},
    {996, 997, 5},     {998, 999, 6},     {1000, 1001, 7},   {1002, 1003, 8},  {1004, 1005, 9},
    {1006, 1007, 10},  {79112, 79113, 13}, {79114, 79115, 11}, {79116, 79117, 12},
};
// The bits of the open record that name services; higher bits come from the
// server and are ignored.
constexpr uint32_t kServiceBits = (1u << (VN_GSVC_LAST + 1)) - 1;

constexpr uint32_t kTextStyle = 0x100, kButtonStyle = 0x8100;
constexpr uint32_t kViewStyle = 0x8000, kListStyle = uint32_t(CTL_FRAMELIST_SEL_FOLLOW) | CTL_FRAMELIST_SEL_FIRST;
constexpr uint32_t kTipReference = 8, kTipAlignment = 1;
constexpr uint32_t kNameStyle = 0x8000, kNameEffects = 64, kDetailNameFont = 7;
constexpr uint32_t kOwnedStyle = 0x28100, kOwnedFont = 4;
constexpr uint32_t kPriceStyle = 0x8100;
constexpr uint32_t kDescriptionStyle = 0x8000;
constexpr uint32_t kColourName = 0xFFF0F0F0, kColourSelected = 0xFFFFEAB8;
// Icon list: (17, 7, 18), 64 x 64 cells on a 256 x 256 sheet.
constexpr uint32_t kIconFormat = 17, kIconOp = 7, kIconFlags = 18, kIconCells = 14;
// Layout sizes.
constexpr float kButtonWidth = 120, kRowIcon = 24, kDetailIcon = 64, kDetailHeight = 150;
// Compared at two levels in OnChildNotify: as the list's own code it refreshes the panel, and as
// the code inside a forwarded entry notification it presses the buy button.
constexpr uint32_t kSelectionMade = 8;

// Shared by the rows, which do not own it; ClassStartup creates it and ClassShutdown closes it. 0
// means there is no list.
HFrameImageList g_icons = 0;

// Only the address travels, so the object behind it must live for as long as the receiver reads
// it.
uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

EncodedText ServiceName(uint32_t kind) { return TextEncodeId(VnServiceOf(kind).name); }

// The row ------------------------------------------------------------------------------------

class CVnServiceRow : public CtlInstanceOps {
public:
    // Starts at the value SetKind compares against, so sending kind 15 to a new row changes
    // nothing and leaves the children as OnAttach made them.
    uint32_t kind = VN_GSVC_NONE;
    uint32_t owned = 0;

    static void ClassStartup()
    {
        // The sheet holds 4 x 4 = 16 cells, of which 14 (0 to 13) are used. Icon value 14 lies
        // just past them and so is free to mean no icon.
        const uint32_t cell[2] = {64, 64}, sheet[2] = {256, 256};
        g_icons = FrImageListCreate(ImgFormat(kIconFormat), kIconOp, kIconFlags, cell, sheet,
                                    UiCtlArtName(VN_GSVC_ICON_ART).text, kIconCells);
    }
    static void ClassShutdown()
    {
        if (g_icons != 0) HandleClose(g_icons);
        // Zeroed so that a repeated shutdown does not close the same handle twice.
        g_icons = 0;
    }

    // Asks the frame's style each time instead of keeping a member, so the answer is already there
    // while OnAttach chooses which children to build.
    bool Detail() const { return FrTestStyle(frame, VN_GSVC_ROW_DETAIL) != 0; }
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        // param points to the create word, and that word holds the record's address. The panel
        // creates its detail row with a zero word, which becomes a null record here.
        const auto* const create = param != nullptr ? reinterpret_cast<const VnServiceRowCreate*>(*param) : nullptr;
        const CtlImageListCell icons = {g_icons, -1};
        // Hidden until SetKind has picked a cell, so a row without a service shows no icon.
        FrShow(FrCreate(frame, 0, VN_GSVC_ROW_ICON, CtlImageListProc, Ptr(&icons), nullptr), 0);
        const HFrame name = FrCreate(frame, kNameStyle, VN_GSVC_ROW_NAME, CtlTextProc, 0, nullptr);
        FrSendMsg(name, CTL_TEXT_MSG_EFFECTS, kNameEffects, nullptr);
        if (Detail()) FrSetFont(name, kDetailNameFont);
        SetColour(name, kColourName);
        const HFrame mark = FrCreate(frame, kOwnedStyle, VN_GSVC_ROW_OWNED, CtlTextProc, 0, nullptr);
        FrSetFont(mark, kOwnedFont);
        CtlTextSetText(mark, TextEncodeId(VN_GSVC_TEXT_OWNED));
        // SetOwned takes the mark's visibility as the present state. If the mark were visible
        // here, the first SetOwned(1) would find nothing to change and leave the price showing
        // beside it.
        FrShow(mark, 0);
        const HFrame price = FrCreate(frame, kPriceStyle, VN_GSVC_ROW_PRICE, GmGoldProc, 0, nullptr);
        FrSetMouseFlags(price, 0, 0xFFFFFFFFu);
        if (Detail()) {
            // The description is the content of a scrolling view, so it must be reached through
            // CtlViewGetContent and not as a child of the row.
            const CtlViewFrameDesc content = {kDescriptionStyle, CtlTextProc, 0};
            FrCreate(frame, 0, VN_GSVC_ROW_TEXT, UiCtlViewProc, Ptr(&content), nullptr);
        } else {
            // A detail row has no highlight, which is why Look and OnMouseOver test for the child
            // before sending to it.
            FrSetOrder(FrCreate(frame, 0, VN_GSVC_ROW_SELECTION, GmCtlSelectionProc, 0, nullptr), -1);
        }
        // Both setters look children up by id, so they can run only after the children exist.
        if (create != nullptr) {
            SetKind(create->kind);
            SetOwned(create->owned != 0 ? 1 : 0);
        }
    }

    // The address of the parameter is sent, so the colour can be read only until this call
    // returns.
    static void SetColour(HFrame text, uint32_t colour) { FrSendMsg(text, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr); }

    // Changes the service shown but not the ownership; whoever reuses a row for another kind must
    // send the owned state too, as RefreshDetail does.
    void SetKind(uint32_t k)
    {
        if (k == kind) return;
        kind = k;
        const VnServiceConst c = VnServiceOf(k);
        const HFrame icon = Child(VN_GSVC_ROW_ICON);
        if (c.icon != VN_GSVC_ICON_NONE) {
            FrSendMsg(icon, CTL_IMAGELIST_MSG_SET_CELL, c.icon, nullptr);
            FrShow(icon, 1);
        } else {
            FrShow(icon, 0);
        }
        CtlTextSetText(Child(VN_GSVC_ROW_NAME), TextEncodeId(c.name));
        // VnServicePrice asserts on kinds outside its table, so kind 15 gets an amount of 0
        // without asking it.
        FrSendMsg(Child(VN_GSVC_ROW_PRICE), GM_GOLD_MSG_AMOUNT, k <= VN_GSVC_LAST ? VnServicePrice(k) : 0, nullptr);
        if (Detail())
            CtlTextSetText(CtlViewGetContent(Child(VN_GSVC_ROW_TEXT)), TextEncodeId(c.description));
    }

    // Price and mark exclude each other: an owned service shows the mark, any other the price. The
    // new state is stored even when the visibility already agrees and the rest is skipped.
    void SetOwned(uint32_t f)
    {
        const HFrame mark = Child(VN_GSVC_ROW_OWNED);
        owned = f;
        if ((FrIsShown(mark) != 0) == (f != 0)) return;
        FrShow(mark, f != 0 ? 1 : 0);
        FrShow(Child(VN_GSVC_ROW_PRICE), f != 0 ? 0 : 1);
        // Mark and price can differ in width, so the swap changes the room left for the name and
        // calls for a new layout.
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    void Look(uint32_t selected)
    {
        if (const HFrame highlight = Child(VN_GSVC_ROW_SELECTION))
            FrSendMsg(highlight, GM_CTL_SELECTION_MSG_SELECTED, selected, nullptr);
        SetColour(Child(VN_GSVC_ROW_NAME), selected != 0 ? kColourSelected : kColourName);
    }

    void OnQueryInsets(float* insets) override
    {
        if (insets == nullptr || Detail()) return;
        CtlSetInsets(insets, 0, 2, 0, 2);
    }
    // The row does not select itself here; its look changes only when message 64 or 65 arrives.
    void OnMouseDown(uintptr_t arg) override { UiNotifyButtonClick(this, reinterpret_cast<const FrMouseRecord*>(arg)); }
    void OnMouseOver(uintptr_t entered) override
    {
        if (const HFrame highlight = Child(VN_GSVC_ROW_SELECTION))
            FrSendMsg(highlight, GM_CTL_SELECTION_MSG_HOVER, entered != 0 ? 1 : 0, nullptr);
    }

    // A width or height of 0 means that side is not fixed: its spec bit stays unset and the
    // control's own size counts. Place(price, ..., 0, font0), for example, fixes the height alone.
    static float Place(HFrame child, uint32_t flags, float* r, float w, float h)
    {
        MarginsSpec desc = {(w > 0 ? MARGINS_SPEC_WIDTH : 0u) | (h > 0 ? MARGINS_SPEC_HEIGHT : 0u), w, h, 0, 0, 0, 0};
        MarginsPlace(child, flags, r, &desc);
        return desc.resultWidth;
    }

    // Icon, price or mark, and name are placed by the same code in both styles. q points to the
    // rectangle they use up: the whole row in a list, the strip in the detail.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        float r[4] = {0, 0, size->width, size->height};
        const uint32_t rightMid = MARGINS_RIGHT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH;
        const float font0 = FrGetFontHeightOf(0);
        const HFrame name = Child(VN_GSVC_ROW_NAME);
        float* q = r;
        float strip[4];
        if (Detail()) {
            // The top strip holds icon, price or mark and name; the description fills the rest.
            strip[0] = r[0];
            // r[3] is the upper edge, so y grows upwards. At a height of 150 the strip runs from
            // 86 to 150 and the inset below leaves 0 to 86 for the description. The max keeps the
            // strip inside a row lower than 64.
            strip[1] = std::max(r[1], r[3] - kDetailIcon);
            strip[2] = r[2];
            strip[3] = r[3];
            MarginsInset(MARGINS_TOP, r, kDetailIcon);
            q = strip;
            Place(Child(VN_GSVC_ROW_ICON), MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, q, kDetailIcon, kDetailIcon);
            MarginsInset(MARGINS_LEFT, q, 4);
            MarginsInset(MARGINS_RIGHT, q, 10);
        } else {
            // Placed before the insets so that the highlight covers the row up to its edges.
            MarginsPlace(Child(VN_GSVC_ROW_SELECTION), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
            MarginsInset(MARGINS_LEFT | MARGINS_RIGHT, r, 4);
            MarginsInset(MARGINS_BOTTOM | MARGINS_TOP, r, 2);
            Place(Child(VN_GSVC_ROW_ICON), MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, r, kRowIcon, kRowIcon);
            MarginsInset(MARGINS_LEFT, r, 4);
        }
        // A hidden price or mark is skipped and takes no width. Both come before the name, which
        // fills whatever they leave.
        if (const HFrame price = Child(VN_GSVC_ROW_PRICE); FrIsShown(price) != 0) {
            Place(price, rightMid, q, 0, font0);
            MarginsInset(MARGINS_RIGHT, q, 4);
        }
        if (const HFrame mark = Child(VN_GSVC_ROW_OWNED); FrIsShown(mark) != 0) {
            Place(mark, rightMid, q, 0, 0);
            MarginsInset(MARGINS_RIGHT, q, 4);
        }
        // Allows for two lines of name, the same height that OnMeasure reserves.
        Place(name, MARGINS_FILL_WIDTH | MARGINS_CENTRE, q, 0, 2 * FrGetFontHeight(name));
        if (Detail()) {
            MarginsInset(MARGINS_TOP, r, FrGetFontHeight(CtlViewGetContent(Child(VN_GSVC_ROW_TEXT))));
            MarginsPlace(Child(VN_GSVC_ROW_TEXT), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
        }
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        m->size[0] = m->width;
        // A list row is as high as two lines of name or the icon, whichever is more, plus the 2 +
        // 2 that OnClientSize insets. With a font height of 15 that is max(30, 24) + 4 = 34; with
        // 10 it is max(20, 24) + 4 = 28.
        m->size[1] = Detail() ? kDetailHeight
                              : std::max(2 * FrGetFontHeight(Child(VN_GSVC_ROW_NAME)), kRowIcon) + 4;
    }
};

// The panel ----------------------------------------------------------------------------------

class CVnGuildAddService : public CtlInstanceOps {
public:
    // Bit k stands for kind k. Filled from the open record and extended by OnResult after a
    // successful purchase.
    uint32_t owned = 0;
    // The kind whose purchase awaits an answer, or 15. While it is set the buy button stays
    // disabled, which keeps purchases to one at a time.
    uint32_t pending = VN_GSVC_NONE;
    // The current tooltip with its terminator, empty when there is none. It is also what
    // VN_GSVC_MSG_TIP hands out.
    std::vector<uint16_t> tipWords;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame List() const { return CtlViewGetContent(Child(VN_GSVC_LIST)); }
    // The list uses the kind as child id, so a kind finds its row directly; 0 means there is no
    // such row.
    HFrame Row(uint32_t kind) const
    {
        HFrame row = 0;
        if (const HFrame list = List()) FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, kind, &row);
        return row;
    }
    // Asked from the list each time and not cached, so the answer cannot lag behind it. A missing
    // list and an empty selection both give 15.
    uint32_t Selected() const
    {
        int32_t id = 0;
        const HFrame list = List();
        return list != 0 && CtlFrameListGetSelection(list, &id) != 0 ? uint32_t(id) : VN_GSVC_NONE;
    }
    // The range test comes first, so kind 15 is simply not owned and no shift goes past the known
    // bits.
    bool Owns(uint32_t kind) const { return kind <= VN_GSVC_LAST && (owned & (1u << kind)) != 0; }

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorServiceRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnGuildAddService: no open record");
        ED_ASSERT_MSG(record->head.kind == VN_KIND_GUILD_SERVICE, "VnGuildAddService: an open record of another kind");
        // Unknown bits are logged and dropped, and the page still opens. An offered word of 0x8007
        // is masked to 0x0007 and, without bit 0, becomes 0x0006: rows for kinds 1 and 2.
        if ((record->offered & ~kServiceBits) != 0 || (record->owned & ~kServiceBits) != 0)
            LogMsg(LOG_LEVEL_WARNING, "VnGuildAddService: service bits beyond 14 ignored (offered 0x%x, owned 0x%x)",
                   record->offered, record->owned);
        // Service 0 has no row of its own (kinds run from 1).
        const uint32_t offered = record->offered & kServiceBits & ~1u;
        owned = record->owned & kServiceBits;
        const HFrame help = FrCreate(frame, kTextStyle, VN_GSVC_HELP, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetText(help, TextEncodeId(VN_GSVC_TEXT_HELP));
        const HFrame buy = UiCtlBtnCreate(frame, kButtonStyle, VN_GSVC_BUY, VN_GSVC_TEXT_BUY);
        const float offset[2] = {0, 0};
        FrSetTipParams(buy, kTipReference, kTipAlignment, offset);
        UiCtlBtnCreate(frame, kButtonStyle, VN_GSVC_LEAVE, VN_EXIT_TEXT);
        VnListView(frame, kViewStyle, VN_GSVC_LIST, kListStyle, nullptr);
        // Must exist before the first row is added, as must the button and the owned mask: a
        // selection made while rows are added runs Refresh, which uses all three.
        FrCreate(frame, VN_GSVC_ROW_DETAIL | kTextStyle, VN_GSVC_DETAIL, VnGuildServiceRowProc, 0, nullptr);
        // The frame is tested on each pass because adding a row can run handlers that end it.
        for (uint32_t k = VN_GSVC_FIRST; k <= VN_GSVC_LAST && FrIsValid(frame) != 0; ++k) {
            if ((offered & (1u << k)) == 0) continue;
            ED_ASSERT_MSG(Row(k) == 0, "VnGuildAddService: a row added twice");
            const VnServiceRowCreate row = {k, Owns(k) ? 1u : 0u};
            if (const HFrame list = List()) CtlFrameListAddFrame(list, 0, int32_t(k), VnGuildServiceRowProc, Ptr(&row));
        }
        if (FrIsValid(frame) == 0) return;
        // With a row selected, the list's notification has already refreshed the panel. Without
        // one, for instance when nothing is offered, this call is what disables the button.
        if (Selected() == VN_GSVC_NONE) Refresh();
        VnResultRegister(frame);
        FrRegisterMsg(frame, VN_UI_GOLD);
    }

    void SetTip(EncodedText text)
    {
        const HFrame buy = Child(VN_GSVC_BUY);
        if (text == nullptr) {
            tipWords.clear();
            FrClearTip(buy);
            return;
        }
        // The count includes the terminator, and FrSetTip is given bytes: a text of 5 words is
        // stored as 6 and passed as 12 bytes.
        const uint32_t words = TextLength(text) + 1;
        tipWords.assign(text, text + words);
        FrSetTip(buy, 0, UiTipProc, tipWords.data(), words * sizeof(uint16_t));
    }

    // The cases go from strongest to weakest: pending or no selection disables without a reason,
    // then an owned service, then missing gold, each with its tooltip. Only what passes them all
    // enables the button.
    void RefreshButton()
    {
        const HFrame buy = Child(VN_GSVC_BUY);
        const uint32_t kind = Selected();
        bool enabled = false;
        if (pending != VN_GSVC_NONE || kind == VN_GSVC_NONE) {
            SetTip(nullptr);
        } else if (Owns(kind)) {
            SetTip(TextEncodeIdArgs(VN_GSVC_TEXT_TIP_OWNED, 10, ServiceName(kind), 0));
        } else if (const uint32_t gold = ItCliGetGold(), price = VnServicePrice(kind); gold < price) {
            // The name is copied first: the gold text may reuse the encoder's buffer.
            const EncodedText name = ServiceName(kind);
            const std::vector<uint16_t> nameWords(name, name + TextLength(name) + 1);
            // gold < price holds here, so the unsigned difference cannot wrap: a price of 500 with
            // 320 gold reports 180 missing.
            SetTip(TextEncodeIdArgs(VN_GSVC_TEXT_TIP_SHORT, 10, nameWords.data(), 11, ItCliFormatGold(price - gold, false), 0));
        } else {
            SetTip(nullptr);
            enabled = true;
        }
        FrEnable(buy, enabled ? 1 : 0);
    }

    void RefreshDetail() const
    {
        const uint32_t kind = Selected();
        // Without a selection the detail keeps what it last showed.
        if (kind == VN_GSVC_NONE) return;
        const HFrame detail = Child(VN_GSVC_DETAIL);
        FrSendMsg(detail, VN_GSVC_ROW_MSG_KIND, kind, nullptr);
        FrSendMsg(detail, VN_GSVC_ROW_MSG_OWNED, Owns(kind) ? 1 : 0, nullptr);
    }

    void Refresh()
    {
        RefreshButton();
        RefreshDetail();
    }

    void Buy()
    {
        const uint32_t kind = Selected();
        // These checks repeat the conditions under which RefreshButton enables the button. Any new
        // way into Buy must go through the enabled button as well.
        ED_ASSERT_MSG(pending == VN_GSVC_NONE, "VnGuildAddService: a purchase while one is pending");
        ED_ASSERT_MSG(kind != VN_GSVC_NONE, "VnGuildAddService: a purchase without a service");
        ED_ASSERT_MSG(!Owns(kind), "VnGuildAddService: a purchase of an owned service");
        const uint32_t price = VnServicePrice(kind);
        ED_ASSERT_MSG(ItCliGetGold() >= price, "VnGuildAddService: a purchase without the gold");
        // Set before the refresh and the request, so the button is already disabled when the
        // request goes out and the answer finds a pending kind.
        pending = kind;
        RefreshButton();
        CharCliSendRequest45(kind, price, 0, nullptr);
    }

    void OnResult(uint32_t message, uintptr_t arg)
    {
        uint32_t words[2];
        // Results for other vendor kinds, and results while nothing is pending, are not for this
        // panel. words is read only after VnResultWords has returned true.
        if (!VnResultWords(message, arg, words) || words[0] != VN_KIND_GUILD_SERVICE || pending == VN_GSVC_NONE) return;
        const uint32_t kind = pending;
        if (message == VN_UI_REFUSED) {
            // Cleared before the refresh, which would otherwise keep the button disabled; the
            // refused service can be tried again.
            pending = VN_GSVC_NONE;
            RefreshButton();
            VnShowRefusal(frame, VN_GSVC_DIALOG, VN_KIND_GUILD_SERVICE, words[1]);
            return;
        }
        const HFrame row = Row(kind);
        ED_ASSERT_MSG(row != 0, "VnGuildAddService: a purchase of a service without a row");
        FrSendMsg(row, VN_GSVC_ROW_MSG_OWNED, 1, nullptr);
        CommCliShowText(VN_GSVC_CHAT_CHANNEL, TextEncodeIdArgs(VN_GSVC_TEXT_BOUGHT, 10, ServiceName(kind), 0));
        // The bit must be set before the refreshes below, because both read it through Owns.
        owned |= 1u << kind;
        pending = VN_GSVC_NONE;
        // The selection may have moved to another service while the answer was on its way; the
        // detail then shows that one and needs no change. The button is refreshed either way,
        // since pending had blocked it.
        if (Selected() == kind) RefreshDetail();
        RefreshButton();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case VN_GSVC_BUY:
            if (note->code == CTL_BTN_CLICKED) Buy();
            break;
        case VN_GSVC_LEAVE:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_GSVC_LIST:
            if (note->code == FR_NOTIFY_CONTROL) {
                const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
                // The click is sent only to an enabled button, because Buy asserts the conditions
                // that enabling stands for.
                if (entry != nullptr && entry->code == kSelectionMade && FrIsEnabled(Child(VN_GSVC_BUY)) != 0)
                    FrSendMsg(Child(VN_GSVC_BUY), CTL_BTN_MSG_CLICK, 0, nullptr);
            } else if (note->code == kSelectionMade) {
                Refresh();
            }
            break;
        default: break;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        float r[4] = {0, 0, size->width, size->height};
        const HFrame help = Child(VN_GSVC_HELP);
        MarginsPlace(help, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, FrGetFontHeight(help));
        // The buttons share one strip and use up this copy from the right, Leave outermost. r
        // itself loses only the height of the taller one: 24 and 28 take 28.
        float q[4] = {r[0], r[1], r[2], r[3]};
        float a = 0;
        for (const int32_t id : {VN_GSVC_LEAVE, VN_GSVC_BUY}) {
            MarginsSpec desc = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
            MarginsPlace(Child(id), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, q, &desc);
            a = std::max(a, desc.resultHeight);
        }
        MarginsInset(MARGINS_BOTTOM, r, a);
        const HFrame detail = Child(VN_GSVC_DETAIL);
        const float available[2] = {r[2] - r[0], r[3] - r[1]};
        float wanted[2] = {0, 0};
        FrMeasure(detail, available, wanted);
        // The detail takes the bottom only while the list keeps half the height.
        const bool fits = (r[3] - r[1]) / 2 >= wanted[1];
        // The detail wants 150, so it needs 300 left after help and buttons: 320 / 2 = 160 shows
        // it, 280 / 2 = 140 hides it and gives the list everything.
        FrShow(detail, fits ? 1 : 0);
        if (fits) {
            MarginsSpec desc = {MARGINS_SPEC_HEIGHT, 0, wanted[1], 0, 0, 0, 0};
            MarginsPlace(detail, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, &desc);
        }
        MarginsPlace(Child(VN_GSVC_LIST), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

} // namespace

// Never fails: a kind outside 1 to 14 gets entry 0, the placeholder. The index is the kind, not
// the icon: kind 12 yields texts 79112 and 79113 with icon 13.
VnServiceConst VnServiceOf(uint32_t kind)
{
    return kind >= VN_GSVC_FIRST && kind <= VN_GSVC_LAST ? kServices[kind] : kServices[0];
}

// Stricter than VnServiceOf, so a caller that may hold kind 15 has to test for it first, as
// SetKind and RefreshButton do.
uint32_t VnServicePrice(uint32_t kind)
{
    ED_ASSERT_MSG(kind < CONST_GUILD_SERVICE_COUNT, "VnServicePrice: a service beyond 14");
    return ConstGetGuildServiceCost(kind, nullptr);
}

uint32_t VnGuildServiceRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Row messages are handled only once VnAttached accepts the record, since they need the
    // instance. Everything else falls through to the general Proc below.
    if (VnAttached(record)) {
        auto* const row = UiCtlInstance<CVnServiceRow>::Get(record);
        switch (record->message) {
        case VN_GSVC_ROW_MSG_DESELECT: row->Look(0); return 0;
        case VN_GSVC_ROW_MSG_SELECT: row->Look(1); return 0;
        case VN_GSVC_ROW_MSG_OWNED: row->SetOwned(arg != 0 ? 1 : 0); return 0;
        case VN_GSVC_ROW_MSG_KIND: row->SetKind(uint32_t(arg)); return 0;
        case VN_GSVC_ROW_MSG_STATE:
            ED_ASSERT_MSG(out != nullptr, "VnGuildServiceRow: no room for the state");
            *static_cast<VnServiceRowCreate*>(out) = {row->kind, row->owned};
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnServiceRow>::Proc(record, arg, out);
}

uint32_t VnGuildAddServiceProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnGuildAddService>::Get(record);
        switch (record->message) {
        case VN_UI_REFUSED:
        case VN_UI_SUCCEEDED: panel->OnResult(record->message, arg); return 0;
        // Gold affects only whether the selected service can be paid for, so the rows and the
        // detail are left alone.
        case VN_UI_GOLD: panel->RefreshButton(); return 0;
        case VN_PANEL_MSG_TAB_SWITCHED: return 0;
        case VN_GSVC_MSG_TIP:
            if (out != nullptr) *static_cast<std::vector<uint16_t>*>(out) = panel->tipWords;
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnGuildAddService>::Proc(record, arg, out);
}
