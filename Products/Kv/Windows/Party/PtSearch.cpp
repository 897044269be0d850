// PtSearch: the party search window (see the header).
//
// A command button is shown only in the page and selection its command
// needs; a command arriving outside them is a programming error. The search
// store follows the server: the own entry's id may arrive before the entry
// or outlive it, so a missing own or selected entry is logged and the
// window reads as without it.
#include "Products/Kv/Windows/Party/PtSearch.h"

#include <algorithm>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Party/PtSearchDescription.h"
#include "Products/Kv/Windows/Party/PtSearchHero.h"
#include "Products/Kv/Windows/Party/PtSearchList.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

// Runs the party search window: three tabbed pages listing parties, heroes and henchmen, a row of
// command buttons, and a listing box with its description panel. OnAttach builds the children and
// pages, shows the remembered page or the next usable one, and then registers for broadcasts. Page
// notifications store a key per page in selected. Buttons turns the current page's key into a mask
// of shown and enabled buttons, and Command checks that key again before sending a request. State
// broadcasts come back through OnMessage, which refreshes the buttons, title, boxes or tabs they
// affect.
constexpr uint32_t kButtonStyle = 0x8100, kBoxStyle = 0x2100, kPanelStyle = 0x100, kTitleStyle = 0x100;
constexpr uint32_t kPages = 3;
// Indexed by mask bit, so the order must match the kBit constants below: bit 0 is the add-hero
// button and bit 7 the contact button.
constexpr int32_t kMaskButtons[8] = {PT_SEARCH_ADD_HERO, PT_SEARCH_ADD_HENCHMAN, PT_SEARCH_ACCEPT, PT_SEARCH_DECLINE,
                                     PT_SEARCH_REQUEST,  PT_SEARCH_REMOVE,       PT_SEARCH_WITHDRAW, PT_SEARCH_CONTACT};
// Indexed by the button's child id, not by mask bit, so the nine button ids must lie in 0 to 8 and
// keep this order.
constexpr uint32_t kButtonTexts[9] = {1219, 57768, 57765, 1220, 40, 1210, 1209, 1211, 39926};
constexpr uint32_t kBoxAllLanguagesText = 57829, kBoxListMineText = 53637;
constexpr uint32_t kPageTexts[kPages] = {52140, 52139, 52138};
constexpr uint32_t kNoListingKind = 4, kNoListingLimit = 1, kNoListingWord9 = 1;
constexpr uint32_t kNoticeListed = 62, kNoticeRelisted = 72;
constexpr float kButtonWidth = 100, kPanelWidth = 400;
// Button order of the lower row from the right edge inward.
constexpr int32_t kRightButtons[8] = {PT_SEARCH_CLOSE,   PT_SEARCH_REMOVE,   PT_SEARCH_ADD_HENCHMAN, PT_SEARCH_ADD_HERO,
                                      PT_SEARCH_REQUEST, PT_SEARCH_WITHDRAW, PT_SEARCH_DECLINE,      PT_SEARCH_ACCEPT};
// Mask bits.
constexpr uint32_t kBitHero = 0x01, kBitHenchman = 0x02, kBitAccept = 0x04, kBitDecline = 0x08, kBitRequest = 0x10,
                   kBitRemove = 0x20, kBitWithdraw = 0x40, kBitContact = 0x80;

// Messages the window registers for itself. The party messages recognised by PtIsPartyMessage are
// registered separately by PtRegisterPartyMessages.
constexpr uint32_t kBroadcasts[] = {
    UI_MSG_HENCHMAN_ADDED,  UI_MSG_HENCHMAN_REMOVED,   UI_MSG_HERO_DATA_ADDED,      UI_MSG_PARTY_OWN,
    UI_MSG_PARTY_REQUEST_RESULT, UI_MSG_PARTY_LEADER,  UI_MSG_SEARCH_OWN,           UI_MSG_SEARCH_CHANGED,
    UI_MSG_SEARCH_REQUEST_IN, UI_MSG_SEARCH_REQUEST_ENDED, UI_MSG_SEARCH_REQUEST_OUT, PREF_MSG_FLAG,
    UI_MSG_PARTY_SEARCH_QUERY,
};

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

std::u16string Text32(const char16_t* text, size_t capacity)
{
    std::u16string s;
    // Stops at the first zero or at capacity, so a buffer filled to its end without a terminator
    // is still read within bounds. Null gives an empty string.
    for (size_t i = 0; text != nullptr && i < capacity && text[i] != 0; ++i) s.push_back(text[i]);
    return s;
}

EncodedText FirstPlayerName()
{
    // Asks for a player record first, so an own party with no players yields PT_NO_TEXT instead of
    // a name lookup.
    return PyCliGetPartyPlayer(0, 0) != nullptr ? PtPartyPlayerName(0) : TextEncodeId(PT_NO_TEXT);
}

// The own entry, null (logged) when the store does not hold it.
const PyCliSearchEntry* OwnEntry()
{
    const uint32_t own = PyCliGetOwnSearchIndex();
    // Index 0 means the party is not listed, which is an ordinary state and is not logged.
    if (own == 0) return nullptr;
    const PyCliSearchEntry* const e = PyCliFindSearchEntry(own);
    if (e == nullptr) LogMsg(LOG_LEVEL_WARNING, "PartySearch: the own entry %u is not in the store; read as none", own);
    return e;
}

class CPtSearch : public CtlInstanceOps {
public:
    // One key per page, 0 for nothing selected: index 0 is a party entry, 1 a hero, 2 a henchman.
    // Each page keeps its own key while another is in front.
    uint32_t selected[kPages] = {};
    uint32_t page = 0;
    uint32_t ownPartySize = 0;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame Pages() const { return Child(PT_SEARCH_PAGES); }
    HFrame PageFrame(uint32_t p) const
    {
        // Starts at 0 so that a page control that gives no answer reads as having no such page.
        // Callers that can do without the page test for 0.
        HFrame f = 0;
        FrSendMsg(Pages(), CTL_PAGE_MSG_PAGE, p, &f);
        return f;
    }
    bool Shown(int32_t id) const { return FrIsShown(Child(id)) != 0; }
    void Relayout() const
    {
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    static uint32_t Remembered()
    {
        const GmContext* const context = GmContextPeek();
        // Without a game context the window starts on page 0.
        return context != nullptr ? context->partySearchTab : 0;
    }

    void OnAttach(const uintptr_t*)
    {
        const uint32_t remembered = Remembered();
        ED_ASSERT_MSG(remembered <= 2, "PartySearch: a remembered page beyond 2");
        CtlTextSetText(FrCreate(frame, kTitleStyle, PT_SEARCH_TITLE, CtlTextProc, 0, nullptr), TextEncodeId(PT_SEARCH_TITLE_LEADER));
        UiCtlBtnCreate(frame, kBoxStyle, PT_SEARCH_ALL_LANGUAGES, kBoxAllLanguagesText);
        UiCtlBtnCreate(frame, kBoxStyle, PT_SEARCH_LIST_MINE, kBoxListMineText);
        FrCreate(frame, kPanelStyle, PT_SEARCH_DESCRIPTION, PtSearchDescriptionProc, 0, nullptr);
        // The buttons, title, boxes and panel are made before the pages are shown, because Show
        // ends in Buttons and Title, which address these children by id.
        for (const int32_t id : {PT_SEARCH_ACCEPT, PT_SEARCH_ADD_HENCHMAN, PT_SEARCH_ADD_HERO, PT_SEARCH_DECLINE, PT_SEARCH_CLOSE,
                                 PT_SEARCH_REQUEST, PT_SEARCH_REMOVE, PT_SEARCH_WITHDRAW, PT_SEARCH_CONTACT})
            UiCtlBtnCreate(frame, kButtonStyle, id, kButtonTexts[id]);
        FrCreate(frame, 0, PT_SEARCH_PAGES, UiCtlPageProc, 0, nullptr);

        const bool listing = PtSearchListingAllowed();
        // Where listing is not allowed the parties page is still added, but without a procedure
        // and with its tab disabled. This keeps the page numbers the same on each map.
        const FrProc procs[kPages] = {listing ? PtSearchPartyListProc : nullptr, PtSearchHeroListProc, PtSearchHenchmanListProc};
        for (uint32_t p = 0; p < kPages; ++p) {
            const CtlPageAdd add = {TextEncodeId(kPageTexts[p]), 0, int32_t(p), procs[p], 0};
            FrSendMsg(Pages(), CTL_PAGE_MSG_ADD, Ptr(&add), nullptr);
            if (p == PT_SEARCH_PAGE_PARTIES && !listing) FrSendMsg(Pages(), CTL_PAGE_MSG_DISABLE_TAB, p, nullptr);
            // No move to another page is made here, since the later pages do not exist yet. The
            // starting page is chosen after the loop, once each tab has its final state.
            if (p == PT_SEARCH_PAGE_HEROES) CheckPage(p, HeroesUsable(), false);
            if (p == PT_SEARCH_PAGE_HENCHMEN) CheckPage(p, HenchmenUsable(), false);
        }
        page = remembered;
        Show(FirstEnabled(remembered));

        SendOwnPartySize();
        RefreshAllLanguages();
        PtRegisterPartyMessages(frame);
        for (const uint32_t id : kBroadcasts) FrRegisterMsg(frame, id);
        // Sent last, so whoever reacts to it finds the window built, with a page chosen and its
        // messages registered.
        FrUiBroadcast<UI_MSG_PARTY_SEARCH_OPENED>();
    }

    void OnDetach() { FrUiBroadcast<UI_MSG_PARTY_SEARCH_CLOSED>(); }

    // Pages ------------------------------------------------------------------------------

    static bool HeroesUsable() { return (MsCliGetMapFlags() & PT_MAP_FLAG_NO_HEROES) == 0 && CharCliGetHeroDataCount() != 0; }
    static bool HenchmenUsable()
    {
        // A fresh cursor asks for the first henchman id, and a non-zero answer is enough to know
        // that the list is not empty.
        uint32_t cursor = 0;
        return CharCliNextHenchmanId(&cursor) != 0;
    }

    bool Enabled(uint32_t p) const
    {
        uint32_t on = 0;
        FrSendMsg(Pages(), CTL_PAGE_MSG_TAB_ENABLED, p, &on);
        return on != 0;
    }

    // Looks for an enabled tab from the given page onward, wrapping at the end. From page 2 with
    // tabs 2 and 0 disabled it tries 2, 0, then returns 1. With no tab enabled it comes back to
    // the start and returns that. The start must be below kPages, as the loop ends on meeting it
    // again.
    uint32_t FirstEnabled(uint32_t from) const
    {
        uint32_t i = from;
        while (!Enabled(i)) {
            i = (i + 1) % kPages;
            if (i == from) break;
        }
        return i;
    }

    void CheckPage(uint32_t p, bool usable, bool move)
    {
        FrSendMsg(Pages(), usable ? CTL_PAGE_MSG_ENABLE_TAB : CTL_PAGE_MSG_DISABLE_TAB, p, nullptr);
        // The window moves only if the page in front lost its tab. The tab is disabled first, so
        // FirstEnabled passes over it.
        if (move && !usable && p == page) Show(FirstEnabled(p));
    }

    // For page changes made by the window itself. A switch made in the page control arrives as
    // CTL_PAGE_SWITCHED and goes straight to MakeCurrent.
    void Show(uint32_t p)
    {
        FrSendMsg(Pages(), CTL_PAGE_MSG_SHOW, p, nullptr);
        MakeCurrent(p);
    }

    void MakeCurrent(uint32_t p)
    {
        const HFrame f = PageFrame(p);
        ED_ASSERT_MSG(f != 0, "PartySearch: the page control has no such page");
        uint32_t key = 0;
        // The page is asked for its present selection rather than trusting the stored key, which
        // may be out of date by the time the page comes to the front.
        FrSendMsg(f, PT_SEARCH_PAGE_MSG_SELECTED, 0, &key);
        selected[p] = key;
        if (GmContext* const context = GmContextPeek(); context != nullptr) context->partySearchTab = p;
        // page and selected[p] must both be set before Buttons and Title, which derive what they
        // show from them. The context keeps the page for the next time the window opens.
        page = p;
        Buttons();
        Title();
    }

    void SendOwnPartySize()
    {
        // Henchmen are left out of this size, as in the party limit test of PtSearchPartyButtons.
        ownPartySize = PtPartySizeNoHenchmen(0);
        for (const uint32_t p : {PT_SEARCH_PAGE_PARTIES, PT_SEARCH_PAGE_HENCHMEN, PT_SEARCH_PAGE_HEROES})
            if (const HFrame f = PageFrame(p); f != 0) FrSendMsg(f, PT_SEARCH_PAGE_MSG_PARTY_SIZE, ownPartySize, nullptr);
    }

    // Buttons, title, boxes --------------------------------------------------------------

    void Buttons() const
    {
        // Each page has its own function from key to mask. They hold the rules for what is
        // allowed, while this method applies the result to the frames.
        PtSearchMask mask = {};
        if (page == PT_SEARCH_PAGE_PARTIES) mask = PtSearchPartyButtons(selected[0]);
        else if (page == PT_SEARCH_PAGE_HEROES) mask = PtSearchHeroButtons(selected[1]);
        else mask = PtSearchHenchmanButtons(selected[2]);
        bool changed = false;
        for (uint32_t bit = 0; bit < 8; ++bit) {
            const HFrame button = Child(kMaskButtons[bit]);
            // Shift binds tighter than the mask: a shown value of 0x90 has bits 4 and 7 set, so
            // the request and contact buttons appear.
            const bool shown = (mask.shown >> bit & 1) != 0;
            // Compared before FrShow changes the state. Lay leaves out hidden buttons, so a
            // visibility change needs a new layout, while a change of enabling alone does not.
            changed = changed || (FrIsShown(button) != 0) != shown;
            FrShow(button, shown ? 1 : 0);
            FrEnable(button, (mask.enabled >> bit & 1) != 0 ? 1 : 0);
        }
        if (changed) Relayout();
    }

    EncodedText TitleText() const
    {
        const bool leader = PyCliIsFlag7();
        // The hero title is the same for everyone. The other two pages distinguish by
        // PyCliIsFlag7.
        if (page == PT_SEARCH_PAGE_HEROES) return TextEncodeId(PT_SEARCH_TITLE_HEROES);
        if (page == PT_SEARCH_PAGE_HENCHMEN)
            return leader ? TextEncodeId(PT_SEARCH_TITLE_HENCHMEN)
                          : TextEncodeIdArgs(PT_SEARCH_TITLE_HENCHMEN_NOT_LEADER, 10, FirstPlayerName(), 0);
        if (leader) return TextEncodeId(PT_SEARCH_TITLE_LEADER);
        const PyCliSearchEntry* const e = OwnEntry();
        // A party that is not listed, or whose entry has not reached the store, gets the title
        // with the first player's name.
        if (e == nullptr) return TextEncodeIdArgs(PT_SEARCH_TITLE_NO_ENTRY, 10, FirstPlayerName(), 0);
        const std::u16string name = Text32(e->name, std::size(e->name));
        const std::u16string description = Text32(e->message, std::size(e->message));
        // An entry without a description uses its own text, so the title has no empty slot where
        // the description would go.
        return TextEncodeIdArgs(description.empty() ? PT_SEARCH_TITLE_LISTED_BARE : PT_SEARCH_TITLE_LISTED, 7, name.c_str(), 8,
                                description.c_str(), 0);
    }

    void Title() const
    {
        const bool shown = PtSearchListingAllowed() && PyCliIsFlag7();
        const HFrame box = Child(PT_SEARCH_LIST_MINE), panel = Child(PT_SEARCH_DESCRIPTION);
        // The box mirrors the own entry's index, so it shows whether the party is listed whatever
        // was last clicked.
        FrSendMsg(box, CTL_BTN_MSG_SET_CHECK, PyCliGetOwnSearchIndex() != 0 ? 1 : 0, nullptr);
        FrShow(box, shown ? 1 : 0);
        // Passes 1 just when the hidden panel is about to appear. This has to come before FrShow,
        // which would make the panel look already shown.
        FrSendMsg(panel, PT_DESC_MSG_RELOAD, FrIsShown(panel) == 0 && shown ? 1 : 0, nullptr);
        FrShow(panel, shown ? 1 : 0);
        CtlTextSetText(Child(PT_SEARCH_TITLE), TitleText());
        Relayout();
    }

    void RefreshAllLanguages() const
    {
        const HFrame box = Child(PT_SEARCH_ALL_LANGUAGES);
        FrShow(box, PtIsSecondTerritory() ? 1 : 0);
        FrSendMsg(box, CTL_BTN_MSG_SET_CHECK, PrefGetFlag(PT_PREF_ALL_LANGUAGES) != 0 ? 1 : 0, nullptr);
        // The parties page may be missing, for instance where listing is not allowed, so its frame
        // is tested before it is told to filter again.
        if (const HFrame list = PageFrame(PT_SEARCH_PAGE_PARTIES); list != 0) FrSendMsg(list, PT_LIST_MSG_REFILTER, 0, nullptr);
        Relayout();
    }

    // Posts the own entry: only its type when the description is unchanged,
    // nothing when neither changed, else the whole entry.
    void Post(uint32_t target) const
    {
        char16_t text[PT_DESC_CAPACITY] = {};
        uint32_t type = 0;
        const HFrame panel = Child(PT_SEARCH_DESCRIPTION);
        // Text and type are read from the panel at the time of posting, so what is published is
        // what the panel holds now.
        FrSendMsg(panel, PT_DESC_MSG_TEXT, PT_DESC_CAPACITY, text);
        FrSendMsg(panel, PT_DESC_MSG_TYPE, 0, &type);
        if (const PyCliSearchEntry* e = OwnEntry(); e != nullptr) {
            // Both sides are cut at the first zero, so leftover characters behind the terminator
            // do not count as a change. The target is used only when a whole entry is published.
            if (Text32(e->message, PT_DESC_CAPACITY) == Text32(text, PT_DESC_CAPACITY)) {
                if (e->f6 != type) PyCliSetSearchValue(type);
                return;
            }
        }
        PyCliPublishSearchEntry(type, text, target);
    }

    // Commands ----------------------------------------------------------------------------

    uint32_t Need(uint32_t p, const char* what) const
    {
        // States the precondition of a command: the right page in front and something selected on
        // it. Buttons keeps to the same condition by showing nothing for key 0.
        ED_ASSERT_MSG(page == p && selected[p] != 0, what);
        return selected[p];
    }

    void Contact() const
    {
        const PyCliSearchEntry* const e = PyCliFindSearchEntry(Need(PT_SEARCH_PAGE_PARTIES, "PartySearch: contact without a party"));
        // The entry can leave the store between selection and click, so this is logged and
        // dropped, not asserted.
        if (e == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "PartySearch: the selected entry %u is not in the store; nobody to contact", selected[0]);
            return;
        }
        const std::u16string name = Text32(e->name, std::size(e->name));
        FrUiBroadcast<GM_FRIENDS_MSG_WHISPER>(name.c_str());
    }

    void Command(int32_t child, uint32_t code, uintptr_t arg)
    {
        switch (child) {
        case PT_SEARCH_ACCEPT:
            // Accepting sends the same request as asking does, here towards a party that has
            // already asked.
            if (code == CTL_BTN_CLICKED) PyCliSendSearchRequest(Need(PT_SEARCH_PAGE_PARTIES, "PartySearch: accept without a party"));
            break;
        case PT_SEARCH_ADD_HERO:
            if (code == CTL_BTN_CLICKED) CharCliSendAddHero(Need(PT_SEARCH_PAGE_HEROES, "PartySearch: add without a hero"));
            break;
        case PT_SEARCH_ADD_HENCHMAN:
            if (code == CTL_BTN_CLICKED) PyCliAddHenchman(Need(PT_SEARCH_PAGE_HENCHMEN, "PartySearch: add without a henchman"));
            break;
        // Declining an incoming request and withdrawing an outgoing one are the same call on the
        // selected entry.
        case PT_SEARCH_DECLINE:
        case PT_SEARCH_WITHDRAW:
            if (code == CTL_BTN_CLICKED)
                PyCliWithdrawSearchRequest(Need(PT_SEARCH_PAGE_PARTIES, "PartySearch: withdraw without a party"));
            break;
        case PT_SEARCH_CLOSE:
            if (code == CTL_BTN_CLICKED) FrClose(frame);
            break;
        case PT_SEARCH_REQUEST:
            if (code == CTL_BTN_CLICKED) {
                const uint32_t entry = Need(PT_SEARCH_PAGE_PARTIES, "PartySearch: request without a party");
                // A listed party sends a plain request. An unlisted one first needs an entry, so
                // Post publishes it with the wanted party as its target.
                if (PyCliGetOwnSearchIndex() != 0) PyCliSendSearchRequest(entry);
                else Post(entry);
            }
            break;
        case PT_SEARCH_REMOVE:
            if (code != CTL_BTN_CLICKED) break;
            ED_ASSERT_MSG((page == PT_SEARCH_PAGE_HEROES || page == PT_SEARCH_PAGE_HENCHMEN) && selected[page] != 0,
                          "PartySearch: remove without a hero or henchman");
            // One button serves two pages, so the page in front decides whether the key is a hero
            // or a henchman.
            if (page == PT_SEARCH_PAGE_HEROES) CharCliSendKickHero(selected[1]);
            else PyCliRemoveHenchman(selected[2]);
            break;
        case PT_SEARCH_CONTACT:
            if (code == CTL_BTN_CLICKED) Contact();
            break;
        case PT_SEARCH_ALL_LANGUAGES:
            // Just stores the preference. The box and the list filter are refreshed when
            // PREF_MSG_FLAG arrives, which also covers a change made elsewhere.
            if (code == CTL_BTN_ON || code == CTL_BTN_OFF) PrefSetFlag(PT_PREF_ALL_LANGUAGES, code == CTL_BTN_ON ? 1 : 0);
            break;
        case PT_SEARCH_LIST_MINE:
            if (code == CTL_BTN_ON) Post(0);
            else if (code == CTL_BTN_OFF) PyCliWithdrawSearchEntry();
            break;
        case PT_SEARCH_DESCRIPTION:
            if (code == PT_DESC_NOTIFY_ENTER) {
                // Enter in the description lists the party even if the box was off, so the box is
                // set to match before posting.
                FrSendMsg(Child(PT_SEARCH_LIST_MINE), CTL_BTN_MSG_SET_CHECK, 1, nullptr);
                Post(0);
            } else if (code == PT_DESC_NOTIFY_TYPE) {
                uint32_t length = 0;
                FrSendMsg(Child(PT_SEARCH_DESCRIPTION), PT_DESC_MSG_LENGTH, 0, &length);
                // Changing the type posts if the party is already listed or a description is
                // written. Picking a type beside an empty description does not list an unlisted
                // party.
                if (PyCliGetOwnSearchIndex() != 0 || length != 0) Post(0);
            }
            break;
        case PT_SEARCH_PAGES:
            if (code == CTL_PAGE_SWITCHED) {
                // The argument is a page number in this case and a pointer to a CtlPageNotify in
                // the relayed one, so the code must be tested before it is read.
                if (arg < kPages) MakeCurrent(uint32_t(arg));
            } else if (code == CTL_PAGE_RELAYED) {
                if (const auto* n = reinterpret_cast<const CtlPageNotify*>(arg); n != nullptr) PageNotify(*n);
            }
            break;
        default:
            break;
        }
    }

    void PageNotify(const CtlPageNotify& n)
    {
        if (n.pageId < 0 || uint32_t(n.pageId) >= kPages) return;
        const uint32_t p = uint32_t(n.pageId);
        if (n.code == PT_LIST_NOTIFY_ACTIVATED) {
            // Activating a row clicks the button that suits it. On the hero and henchman pages
            // that is add when shown and enabled, otherwise remove. On the parties page it is
            // request under the same condition, otherwise accept. Going through the button keeps
            // one path for each command.
            int32_t button = PT_SEARCH_REMOVE;
            if (p == PT_SEARCH_PAGE_PARTIES) button = FrIsEnabled(Child(PT_SEARCH_REQUEST)) != 0 && Shown(PT_SEARCH_REQUEST) ? PT_SEARCH_REQUEST : PT_SEARCH_ACCEPT;
            else if (p == PT_SEARCH_PAGE_HEROES && FrIsEnabled(Child(PT_SEARCH_ADD_HERO)) != 0 && Shown(PT_SEARCH_ADD_HERO)) button = PT_SEARCH_ADD_HERO;
            else if (p == PT_SEARCH_PAGE_HENCHMEN && FrIsEnabled(Child(PT_SEARCH_ADD_HENCHMAN)) != 0 && Shown(PT_SEARCH_ADD_HENCHMAN)) button = PT_SEARCH_ADD_HENCHMAN;
            FrSendMsg(Child(button), CTL_BTN_MSG_CLICK, 0, nullptr);
        } else if (n.code == PT_LIST_NOTIFY_SELECTION) {
            // The key is stored for a page in the background too, but the buttons follow only the
            // page in front.
            selected[p] = uint32_t(n.arg);
            if (p == page) Buttons();
        }
    }

    // Layout --------------------------------------------------------------------------------

    void Lay(float* r, float* total) const
    {
        const float font = FrGetFontHeight(frame);
        MarginsLay(Child(PT_SEARCH_TITLE), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
        MarginsLayInset(MARGINS_TOP, r, font, total);
        if (Shown(PT_SEARCH_LIST_MINE)) {
            // Measuring works on copies of the rectangle, so r stays whole until the row's height
            // is known.
            float a[4] = {r[0], r[1], r[2], r[3]}, b[4] = {r[0], r[1], r[2], r[3]}, box[2] = {}, panel[2] = {};
            MarginsMeasure(Child(PT_SEARCH_LIST_MINE), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, a, box, nullptr);
            MarginsMeasure(Child(PT_SEARCH_DESCRIPTION), MARGINS_TOP | MARGINS_FILL_WIDTH, b, panel, nullptr);
            // The row is as tall as the taller of box and panel, but no taller than the space
            // left: 20 and 60 with 300 free give 60, with 45 free they give 45.
            const float height = std::min(std::max(box[1], panel[1]), r[3] - r[1]);
            float row[4] = {r[0], r[3] - height, r[2], r[3]};
            if (total != nullptr) {
                total[0] = std::max(total[0], box[0] + kPanelWidth);
                total[1] += height;
            } else {
                MarginsPlace(Child(PT_SEARCH_LIST_MINE), MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, row, nullptr);
                // The panel is 400 wide at the right edge, or as wide as the row if that is
                // narrower.
                MarginsSpec wide = {MARGINS_SPEC_WIDTH, std::min(kPanelWidth, row[2] - row[0]), 0, 0, 0, 0, 0};
                MarginsPlace(Child(PT_SEARCH_DESCRIPTION), MARGINS_RIGHT | MARGINS_CENTRE, row, &wide);
            }
            // Takes the listing row off the bottom, so the buttons and pages below are fitted
            // above it.
            r[3] -= height;
        }
        if (Shown(PT_SEARCH_ALL_LANGUAGES))
            MarginsLay(Child(PT_SEARCH_ALL_LANGUAGES), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, total);
        MarginsLayInset(MARGINS_TOP, r, font, total);
        // The button row at the lower edge, each button at least 100 wide.
        float rowHeight = 0, rowWidth = 0;
        // Walks the ids from accept to contact, so a button whose id lies outside that range would
        // not be measured. Hidden buttons add neither width nor height.
        for (int32_t id = PT_SEARCH_ACCEPT; id <= PT_SEARCH_CONTACT; ++id) {
            if (!Shown(id)) continue;
            float probe[4] = {r[0], r[1], r[2], r[3]}, size[2] = {};
            MarginsSpec least = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
            MarginsMeasure(Child(id), MARGINS_BOTTOM | MARGINS_LEFT, probe, size, &least);
            rowHeight = std::max(rowHeight, size[1]);
            // Widths add up because the buttons stand side by side: 100, 100 and 130 need 330.
            rowWidth += size[0];
        }
        rowHeight = std::min(rowHeight, r[3] - r[1]);
        if (total == nullptr) {
            // The strip begins at the present top r[1]. After both passes r[1] moves down by its
            // height, and the pages get what remains.
            float row[4] = {r[0], r[1], r[2], r[1] + rowHeight};
            auto place = [&](int32_t id, uint32_t side) {
                if (!Shown(id)) return;
                MarginsSpec least = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
                MarginsPlace(Child(id), MARGINS_BOTTOM | side | MARGINS_TAKE_WIDTH, row, &least);
            };
            // Contact goes to the left edge, and the others fill in from the right in the order of
            // kRightButtons. A hidden button is skipped without leaving a gap.
            place(PT_SEARCH_CONTACT, MARGINS_LEFT);
            for (const int32_t id : kRightButtons) place(id, MARGINS_RIGHT);
        } else {
            total[0] = std::max(total[0], rowWidth);
            total[1] += rowHeight;
        }
        r[1] += rowHeight;
        // When placing, the pages take all the remaining height. When measuring, they report the
        // height they need.
        if (total == nullptr)
            MarginsPlace(Pages(), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
        else
            MarginsLay(Pages(), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
    }

    // Messages ------------------------------------------------------------------------------

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        const uint32_t message = record->message;
        switch (message) {
        case FR_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr) Command(n->childId, n->code, n->arg);
            return true;
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            MarginsLayMessage(record->message, arg, [this](float* r, float* t) { Lay(r, t); });
            return true;
        case UI_MSG_HENCHMAN_ADDED:
        case UI_MSG_HENCHMAN_REMOVED:
            // A change in the henchmen may empty the page, so here the window is allowed to move
            // to another tab.
            CheckPage(PT_SEARCH_PAGE_HENCHMEN, HenchmenUsable(), true);
            return true;
        case UI_MSG_HERO_DATA_ADDED:
            CheckPage(PT_SEARCH_PAGE_HEROES, HeroesUsable(), true);
            return true;
        case UI_MSG_PARTY_OWN:
            Buttons();
            return true;
        case UI_MSG_PARTY_REQUEST_RESULT:
            // Of the results just these two codes concern the listing. The box is then set from
            // the store again, and the panel reloads with 0, unlike the 1 it gets when it appears.
            if (const auto* r = FrUiArg<UI_MSG_PARTY_REQUEST_RESULT>(arg);
                r != nullptr && (r->code == kNoticeListed || r->code == kNoticeRelisted)) {
                FrSendMsg(Child(PT_SEARCH_LIST_MINE), CTL_BTN_MSG_SET_CHECK, PyCliGetOwnSearchIndex() != 0 ? 1 : 0, nullptr);
                FrSendMsg(Child(PT_SEARCH_DESCRIPTION), PT_DESC_MSG_RELOAD, 0, nullptr);
            }
            return true;
        case UI_MSG_PARTY_LEADER:
        case UI_MSG_SEARCH_OWN:
            Buttons();
            Title();
            return true;
        case UI_MSG_SEARCH_CHANGED:
            if (const auto* s = FrUiArg<UI_MSG_SEARCH_CHANGED>(arg); s != nullptr && s->entry != nullptr) {
                // The two tests are independent: the changed entry may be the selected one, the
                // own one, or both, and the title depends on the own entry alone.
                if (page == PT_SEARCH_PAGE_PARTIES && s->entry->index == selected[0]) Buttons();
                if (s->entry->index == PyCliGetOwnSearchIndex()) Title();
            }
            return true;
        case UI_MSG_SEARCH_REQUEST_IN:
        case UI_MSG_SEARCH_REQUEST_ENDED:
        case UI_MSG_SEARCH_REQUEST_OUT:
            if (const auto* w = FrUiArgOf<UI_MSG_SEARCH_REQUEST_IN, UI_MSG_SEARCH_REQUEST_ENDED, UI_MSG_SEARCH_REQUEST_OUT>(message, arg);
                w != nullptr && page == PT_SEARCH_PAGE_PARTIES && w->w[0] == selected[0])
                Buttons();
            return true;
        case PREF_MSG_FLAG:
            if (const auto* p = FrUiArg<PREF_MSG_FLAG>(arg); p != nullptr && p->index == PT_PREF_ALL_LANGUAGES) RefreshAllLanguages();
            return true;
        case UI_MSG_PARTY_SEARCH_QUERY:
            // An open window answers the query with 1. With none open this code does not run and
            // the asker's value is left as it was.
            if (out != nullptr) *static_cast<uint32_t*>(out) = 1;
            return true;
        default:
            break;
        }
        if (PtIsPartyMessage(message)) {
            // The first word is the party index and 0 is the own party. A change in its size can
            // alter whether another party still fits, so the buttons are worked out again after
            // the new size is sent.
            if (const auto* words = reinterpret_cast<const uint32_t*>(arg); words != nullptr && words[0] == 0) {
                SendOwnPartySize();
                Buttons();
            }
            return true;
        }
        return false;
    }
};

} // namespace

int32_t PtSearchMaskButton(uint32_t bit) { return bit < 8 ? kMaskButtons[bit] : -1; }

PtSearchMask PtSearchPartyButtons(uint32_t k)
{
    if (k == 0) return {0, 0};
    const bool leader = PyCliIsFlag7();
    // The own entry shows contact, but enables it only for members without flag 7.
    if (k == PyCliGetOwnSearchIndex()) return {kBitContact, leader ? 0u : kBitContact};
    if (!leader) return {kBitContact, kBitContact};
    const bool incoming = PyCliIsSearchEntryA(k), outgoing = PyCliIsSearchEntryB(k);
    // With requests in both directions at once neither accept nor withdraw is offered, just
    // contact.
    if (incoming && outgoing) return {kBitContact, kBitContact};
    const PyCliSearchEntry* const e = PyCliFindSearchEntry(k);
    if (e == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "PartySearch: the selected entry %u is not in the store; no buttons", k);
        return {0, 0};
    }
    // Joining must not exceed the mission's party limit. With a limit of 8 and 3 in the own party,
    // an entry whose f4 is 5 fits and one with 6 does not.
    const bool fits = PtMissionPartyLimit() >= PtPartySizeNoHenchmen(0) + e->f4;
    // Withdrawing does not depend on the size, so it stays enabled even when the parties no longer
    // fit together.
    if (outgoing) return {kBitContact | kBitWithdraw, kBitContact | kBitWithdraw};
    if (incoming) {
        const uint32_t shown = kBitContact | kBitAccept | kBitDecline;
        // A party that does not fit can still be declined: shown is 0x8C, and without the accept
        // bit enabled becomes 0x88.
        return {shown, fits ? shown : shown & ~kBitAccept};
    }
    const uint32_t shown = kBitContact | kBitRequest;
    return {shown, fits ? shown : shown & ~kBitRequest};
}

PtSearchMask PtSearchHeroButtons(uint32_t k)
{
    if (k == 0) return {0, 0};
    const ChCliHeroPoolEntry* const hero = CharCliFindHeroData(k);
    if (hero == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "PartySearch: hero %u is not in the pool; no buttons", k);
        return {0, 0};
    }
    // Both buttons are shown and exactly one is enabled: remove (0x20) when the hero has an agent
    // id, otherwise add (0x01).
    return {kBitHero | kBitRemove, hero->agentId != 0 ? kBitRemove : kBitHero};
}

PtSearchMask PtSearchHenchmanButtons(uint32_t k)
{
    // Without flag 7 the henchman page has no buttons, whatever is selected.
    if (!PyCliIsFlag7() || k == 0) return {0, 0};
    // Membership in party 0 decides between the two, so a henchman already in the party can be
    // removed but not added again.
    return {kBitHenchman | kBitRemove, PyCliFindPartyMember(0, k, nullptr) ? kBitRemove : kBitHenchman};
}

bool PtSearchListingAllowed()
{
    const uint32_t map = MsCliGetMapId();
    // The range is checked before the table lookup, and the null test comes before the record's
    // fields are read. A map without a mission record does not allow listing.
    if (map >= CONST_MISSION_COUNT) return false;
    const ConstMissionRecord* const mission = ConstGetMission(map);
    return mission != nullptr && mission->mapType != kNoListingKind && PtMissionPartyLimit() != kNoListingLimit &&
           mission->party[3] != kNoListingWord9;
}

uint32_t PartySearchWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtSearch>::Proc(record, arg, out);
}
