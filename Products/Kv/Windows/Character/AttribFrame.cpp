// AttribFrame: the attributes window. The page the player picks is kept for
// the rest of the run, so that a window opened again shows it.
#include <algorithm>
#include <atomic>

#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Character/AttribWindows.h"

namespace {

// Assembles the attributes window from a header with doll, name and professions, a stats block and
// a set of pages, and arranges them from top to bottom. The page choice makes a round trip: the
// page control reports a switch, the window asks it for the current page and stores that in a
// variable outside the window, and the next window to attach shows it. The professions line is the
// one text refreshed later, when a broadcast names the player's own agent.
constexpr uint32_t kStatsStyle = 0x100, kDollStyle = 0x900, kPagesStyle = 0x100, kTextStyle = 0x20100;
constexpr uint32_t kNameFont = 8, kProfessionFont = 7;
constexpr uint32_t kProfessionPair = 767, kPlainText = 8;
// The doll's own settings: its view and its pose.
constexpr uint32_t kDollMsgView = 84, kDollMsgPose = 82;
constexpr uint32_t kCounterViewStyle = 0x8000;

struct PageRow {
    uint32_t caption;
    uint32_t style;
    int32_t id;
    FrProc proc;
};
// The id is both the page's id in the control and the value that is remembered. A row whose proc
// is UiCtlViewProc is given the counter descriptor as its parameter; the others get 0.
constexpr PageRow kPages[] = {
    {27539, 0, ATTRIB_PAGE_FACTIONS, AttribFactionsPageProc},
    {27540, 0, ATTRIB_PAGE_TITLES, AttribTitlesPageProc},
    {61659, kCounterViewStyle, ATTRIB_PAGE_COUNTER, UiCtlViewProc},
};

// Lives outside the window so that it survives the window's destruction. Until a switch is stored,
// the faction page is the one shown.
std::atomic<int32_t> g_page{ATTRIB_PAGE_FACTIONS};

class CAttribFrame : public CtlInstanceOps {
public:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t*) override
    {
        FrCreate(frame, kStatsStyle, ATTRIB_CHILD_STATS, AttribStatsProc, 0, nullptr);
        const HFrame doll = FrCreate(frame, kDollStyle, ATTRIB_CHILD_DOLL, GmAgentDollProc, 0, nullptr);
        FrSendMsg(doll, GM_AGENT_DOLL_MSG_AGENT, CharCliGetPlayerAgentId(), nullptr);
        const uint32_t view[2] = {0, 1};
        FrSendMsg(doll, kDollMsgView, reinterpret_cast<uintptr_t>(view), nullptr);
        const uint32_t pose[3] = {0, 0, 14};
        FrSendMsg(doll, kDollMsgPose, reinterpret_cast<uintptr_t>(pose), nullptr);
        const HFrame pages = FrCreate(frame, kPagesStyle, ATTRIB_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
        // The counter page is a scrolling view whose content is the page.
        static const CtlViewFrameDesc counter = {0, AttribCounterPageProc, 0};
        for (const PageRow& row : kPages) {
            // The descriptor is static, so this pointer stays valid after OnAttach has returned.
            const uintptr_t param = row.proc == UiCtlViewProc ? reinterpret_cast<uintptr_t>(&counter) : 0;
            CtlPageAddPage(pages, TextEncodeId(row.caption), row.style, row.id, row.proc, param);
        }
        // Sent once the loop has added the pages, because the remembered id must name a page the
        // control already has.
        FrSendMsg(pages, CTL_PAGE_MSG_SHOW, uint32_t(AttribRememberedPage()), nullptr);
        const HFrame professions = FrCreate(frame, kTextStyle, ATTRIB_CHILD_PROFESSIONS, CtlTextProc, 0, nullptr);
        FrSetFont(professions, kProfessionFont);
        const HFrame name = FrCreate(frame, kTextStyle, ATTRIB_CHILD_NAME, CtlTextProc, 0, nullptr);
        FrSetFont(name, kNameFont);
        CtlTextSetText(name, CharCliGetPlayerName(MsCliGetOwnPlayerNumber()));
        // Needs the professions child created above, as it writes its text there.
        ShowProfessions();
        FrRegisterMsg(frame, AV_MSG_CHAR_PROFESSIONS);
    }

    // "Primary/Secondary", the primary alone, or nothing without a profession.
    void ShowProfessions() const
    {
        // Zero stands for no profession, so the line stays empty if the call fills in nothing.
        uint32_t primary = 0, secondary = 0;
        AvGetCharProfessions(CharCliGetPlayerAgentId(), &primary, &secondary);
        // Without a profession the line stays empty.
        EncodedText text = TextEncodeIdArgs(kPlainText, 7, u"", 0);
        // Both set gives the pair text; one set gives that one's name, whichever slot it is in.
        // Primary 0 with secondary 3 shows the name of 3 without a separator.
        if (primary != 0 && secondary != 0)
            text = TextEncodeIdArgs(kProfessionPair, 10, TextEncodeId(ConstGetProfessionValueA(primary)), 11,
                                    TextEncodeId(ConstGetProfessionValueA(secondary)), 0);
        else if (primary != 0 || secondary != 0)
            text = TextEncodeId(ConstGetProfessionValueA(primary != 0 ? primary : secondary));
        CtlTextSetText(Child(ATTRIB_CHILD_PROFESSIONS), text);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        // Notifications from other children, or with other codes, must not touch the remembered
        // page.
        if (note == nullptr || note->childId != ATTRIB_CHILD_PAGES || note->code != CTL_PAGE_SWITCHED) return;
        // Minus one marks no answer. If the control leaves it untouched, the earlier choice is
        // kept.
        int32_t page = -1;
        FrSendMsg(Child(ATTRIB_CHILD_PAGES), CTL_PAGE_MSG_CURRENT, 0, &page);
        if (page >= 0) AttribSetRememberedPage(page);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        const float whole[4] = {0, 0, size->width, size->height};
        // The header: the doll, then the name over the professions beside it.
        float r[4] = {whole[0], whole[1], whole[2], whole[3]};
        // Passed by pointer because the placement also writes resultHeight into it, which the
        // header height needs below.
        MarginsSpec doll = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, 52, 52, 0, 0, 0, 0};
        // Takes the doll's width off the rectangle but not its height, so the name and professions
        // start beside it, at the same top edge plus their inset.
        MarginsPlace(Child(ATTRIB_CHILD_DOLL), MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_WIDTH, r, &doll);
        MarginsInset(MARGINS_LEFT, r, 10);
        MarginsInset(MARGINS_TOP, r, 8);
        MarginsPlace(Child(ATTRIB_CHILD_NAME), MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, 6);
        MarginsPlace(Child(ATTRIB_CHILD_PROFESSIONS), MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, nullptr);
        // The header is as deep as the deeper of its two columns. A name 18 high and professions
        // 14 high use 8 + 18 + 6 + 14 = 46, so a doll 52 high decides; with 24 and 16 the texts
        // need 54 and win.
        const float header = std::max(doll.resultHeight, whole[3] - r[3]);
        // Starts again from the full width, since the first rectangle has lost the doll's column.
        float rest[4] = {whole[0], whole[1], whole[2], whole[3]};
        MarginsInset(MARGINS_TOP, rest, header);
        MarginsInset(MARGINS_TOP, rest, 2);
        MarginsPlace(Child(ATTRIB_CHILD_STATS), MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_TAKE_HEIGHT, rest, nullptr);
        MarginsInset(MARGINS_TOP, rest, 4);
        // Placed last because it fills whatever height the header, stats and gaps have left.
        MarginsPlace(Child(ATTRIB_CHILD_PAGES), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, rest, nullptr);
    }
};

} // namespace

int32_t AttribRememberedPage() { return g_page.load(); }
// Changes what the next attach will show; a window already open does not switch, since it reads
// the value only while attaching.
void AttribSetRememberedPage(int32_t page) { g_page.store(page); }

uint32_t AttributesWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == AV_MSG_CHAR_PROFESSIONS) {
        const auto* const change = FrUiArg<AV_MSG_CHAR_PROFESSIONS>(arg);
        // The broadcast can name other agents, so the first word is compared with the player's
        // agent. The slot is checked before an instance is taken from it.
        if (change != nullptr && change->w[0] == CharCliGetPlayerAgentId() && record->param != nullptr &&
            *record->param != 0)
            UiCtlInstance<CAttribFrame>::Get(record)->ShowProfessions();
        return 0;
    }
    return UiCtlInstance<CAttribFrame>::Proc(record, arg, out);
}
