// UiCtlWebLink: see the header.
#include "Products/Kv/UiCtl/UiCtlWebLink.h"

#include <cstring>
#include <string>

#include "Base/platform/OsStr.h"
#include "Base/platform/OsUrl.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

// Values 1 to 5 are also the kinds that callers of UiWebLinkPageText pass in, so renumbering them
// changes that function's contract. kKindNone is the state before the first Target call.
enum : uint32_t {
    kKindLink = 0,
    kKindQuest = 1,
    kKindGuild = 2,
    kKindMap = 3,
    kKindSkill = 4,
    kKindProfession = 5,
    kKindNone = 6,
};
constexpr uint32_t kFirstLink = 4;
// These are exclusive bounds for InRange: the highest accepted quest id is 1438.
constexpr uint32_t kQuestCount = 1439, kSkillCount = 3405, kProfessionCount = 11;
constexpr uint32_t kButtonStyle = 768;
constexpr uint32_t kButtonPlace = MARGINS_LEFT | MARGINS_FILL_HEIGHT | MARGINS_TAKE_WIDTH;   // 196
constexpr uint32_t kTipStyle = 2048;
// One size serves the page, address and tip buffers in bytes and the wide tip in characters.
// UiWebLinkPageText takes no size and relies on its caller's buffer being this large.
constexpr uint32_t kPageSize = 256;

// Holds the target as kind, id, variant and name, not as an address. Messages change it through
// Target; Address turns it into text anew for each tooltip and each click, so no built address is
// kept that could go out of date.
class WebLink : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*)
    {
        // The button has to exist before Target runs, because UpdateTip looks up child 0 and sets
        // no tip without it.
        const HFrame button = FrCreate(frame, kButtonStyle, 0, CtlTextBtnProc,
                                       reinterpret_cast<uintptr_t>(TextEncodeId(3)), nullptr);
        (void)button;
        Target(kKindLink, kFirstLink, 0, nullptr);
        // The FR_MSG_TEXT_SET handler rebuilds the tip, which would otherwise keep the text of the
        // earlier build.
        FrRegisterMsg(frame, FR_MSG_TEXT_SET);
    }
    void OnDetach() {}
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    void Target(uint32_t kind, uint32_t id, uint32_t variant, const char16_t* name);
    bool Address(char* out) const;
    void UpdateTip();

    uint32_t m_shown = 1;
    uint32_t m_kind = kKindNone;
    std::u16string m_name;
    uint32_t m_id = 0;
    uint32_t m_variant = 0;
};

// Stores a new target and refreshes the tip. A change of kind first drops the old fields, so a
// guild name does not survive into a quest or map target. A null name leaves m_name as it is
// within the same kind.
void WebLink::Target(uint32_t kind, uint32_t id, uint32_t variant, const char16_t* name)
{
    if (kind != m_kind) {
        m_name.clear();
        m_id = 0;
        m_variant = 0;
    }
    m_kind = kind;
    m_id = id;
    m_variant = variant;
    if (name != nullptr) m_name = name;
    if (m_shown == 0) {
        // The flag is set before the parent hears of it, so a Target call made from the parent's
        // handler does not send notification 6 again.
        m_shown = 1;
        FrNotifyParent(frame, 6, 1, 0);
        // The parent may destroy this frame while handling the notification; there is then no
        // button left to give a tip.
        if (FrIsValid(frame) == 0) return;
    }
    UpdateTip();
}

// Builds the address of the current target into out, which must hold kPageSize bytes. A fixed link
// is built from its number alone; the other kinds first become a page text that is passed to the
// OS_URL_LINK_WIKI link. On false, out is an empty string and callers skip their work.
bool WebLink::Address(char* out) const
{
    out[0] = 0;
    ED_ASSERT_MSG(m_kind != kKindNone, "UiCtlWebLink: no target");
    if (m_kind == kKindNone) return false;
    if (m_kind == kKindLink) {
        OsUrlBuild(m_id, kPageSize, out);
    } else {
        char page[kPageSize];
        UiWebLinkPageText(m_kind, m_id, m_variant, m_name.c_str(), page);
        OsUrlBuild(OS_URL_LINK_WIKI, page, kPageSize, out);
    }
    ED_ASSERT_MSG(out[0] != 0, "UiCtlWebLink: an empty address");
    return out[0] != 0;
}

// Takes the target through four forms: address, shortened tip text, wide text, and finally the
// argument of encoded string 8. Without a button or an address the existing tip stays.
void WebLink::UpdateTip()
{
    const HFrame button = FrGetChildById(frame, 0);
    char address[kPageSize];
    if (button == 0 || !Address(address)) return;
    char tip[kPageSize];
    UiWebLinkTipText(address, tip, sizeof tip);
    char16_t wide[kPageSize];
    OsStrToWide(wide, tip, kPageSize, OS_CP_UTF8);
    // Guarantees a terminator for the encoding below, even if the converted text fills the whole
    // buffer.
    wide[kPageSize - 1] = 0;
    const EncodedText text = TextEncodeIdArgs(8, 7, static_cast<const char16_t*>(wide), 0);
    // The size is in bytes and includes the terminator: a text of length 10 is passed as 22 bytes.
    FrSetTip(button, kTipStyle, UiTipProc, text, (TextLength(text) + 1) * 2);
}

// A value from the game state outside its range is logged; the link keeps
// its target.
bool InRange(uint32_t value, uint32_t count, const char* what)
{
    if (value < count) return true;
    LogMsg(LOG_LEVEL_ERROR, "UiCtlWebLink: %s %u is out of range; the link keeps its target", what, value);
    return false;
}

// The UI_WEBLINK messages return true even when their argument is refused, so a sender cannot tell
// from the result whether the target changed. Of the engine messages, a completed measure returns
// true; the others return false.
bool WebLink::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const notify = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (notify == nullptr || notify->childId != 0) return false;
        // Code 6 is the click. The address is built at this moment, from whatever target is
        // current.
        if (notify->code == 6) {
            char address[kPageSize];
            if (Address(address)) UiOpenUrlText(address);
        } else if (notify->code == 8) {
            // The button's code 8 goes up as this control's notification 7 with its argument
            // unchanged.
            FrNotifyParent(frame, 7, notify->arg, 0);
        }
        return false;
    }
    case FR_MSG_CLIENT_SIZE: {
        const auto* const client = reinterpret_cast<const FrClientSizeMsg*>(arg);
        const HFrame button = FrGetChildById(frame, 0);
        if (client != nullptr && button != 0) {
            float rect[4] = {0, 0, client->width, client->height};
            MarginsPlace(button, kButtonPlace, rect, nullptr);
        }
        return false;
    }
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        const HFrame button = FrGetChildById(frame, 0);
        if (measure == nullptr || measure->size == nullptr || button == 0) return false;
        const float available[2] = {measure->width, measure->height};
        // The control has no size of its own: the button writes straight into the caller's size,
        // and the tall style then adds 8 to the height, so 20 becomes 28.
        FrMeasure(button, available, measure->size);
        if ((record->style & UI_WEBLINK_STYLE_TALL) != 0) measure->size[1] += 8;
        return true;
    }
    case FR_MSG_TEXT_SET:
        UpdateTip();
        return false;
    case UI_WEBLINK_LINK:
        ED_ASSERT_MSG(arg >= 1 && arg < OS_URL_LINK_COUNT, "UiCtlWebLink: link number outside 1-51");
        // The range is tested again besides the assertion, so a number outside it leaves the
        // target alone. Zero is refused too, as link numbers start at 1.
        if (arg >= 1 && arg < OS_URL_LINK_COUNT) Target(kKindLink, static_cast<uint32_t>(arg), 0, nullptr);
        return true;
    case UI_WEBLINK_QUEST:
        if (InRange(static_cast<uint32_t>(arg), kQuestCount, "quest")) Target(kKindQuest, static_cast<uint32_t>(arg), 0, nullptr);
        return true;
    case UI_WEBLINK_GUILD: {
        const auto* const name = reinterpret_cast<const char16_t*>(arg);
        // An empty name would yield the bare page "Guild:", so it is refused before Target can
        // replace a good link.
        if (name == nullptr || name[0] == 0) {
            LogMsg(LOG_LEVEL_ERROR, "UiCtlWebLink: an empty guild name; the link keeps its target");
            return true;
        }
        Target(kKindGuild, 0, 0, name);
        return true;
    }
    case UI_WEBLINK_MAP: {
        const auto* const map = reinterpret_cast<const UiWebLinkMap*>(arg);
        ED_ASSERT_MSG(map != nullptr, "UiCtlWebLink: no map record");
        if (map == nullptr) return true;
        // Both fields must pass before either is stored. A bad map id ends the test, so the
        // variant is then neither checked nor logged.
        if (InRange(map->map, CONST_MISSION_COUNT, "map") && InRange(map->variant, 2, "map variant"))
            Target(kKindMap, map->map, map->variant, nullptr);
        return true;
    }
    case UI_WEBLINK_SKILL:
        if (InRange(static_cast<uint32_t>(arg), kSkillCount, "skill")) Target(kKindSkill, static_cast<uint32_t>(arg), 0, nullptr);
        return true;
    case UI_WEBLINK_PROFESSION:
        if (InRange(static_cast<uint32_t>(arg), kProfessionCount, "profession"))
            Target(kKindProfession, static_cast<uint32_t>(arg), 0, nullptr);
        return true;
    case UI_WEBLINK_GET_CAPTION: {
        auto* const caption = static_cast<TArray<char16_t>*>(out);
        ED_ASSERT_MSG(caption != nullptr, "UiCtlWebLink: no caption out");
        if (caption == nullptr) return true;
        // Emptying the caller's array first makes the result exactly the caption plus a
        // terminator: five characters give six elements. With no button or no caption, one zero
        // element remains and the copy is skipped.
        caption->Shrink(0);
        const HFrame button = FrGetChildById(frame, 0);
        const uint32_t length = button != 0 ? CtlTextBtnGetLength(button) : 0;
        caption->GrowZero(length + 1);
        if (length > 0) CtlTextBtnGetText(button, caption->Data(), length + 1);
        return true;
    }
    case UI_WEBLINK_GET_SHOWN:
        ED_ASSERT_MSG(out != nullptr, "UiCtlWebLink: no out for the shown flag");
        if (out != nullptr) *static_cast<uint32_t*>(out) = m_shown;
        return true;
    case UI_WEBLINK_SET_CAPTION: {
        const auto* const caption = reinterpret_cast<const char16_t*>(arg);
        const HFrame button = FrGetChildById(frame, 0);
        // The length passed excludes the terminator. A null caption changes nothing.
        if (button != 0 && caption != nullptr) CtlTextBtnSetLabel(button, caption, static_cast<uint32_t>(StrLenW(caption)));
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// Starts with an empty string, which is what an unknown kind returns. Ids are printed as given,
// without a range check; the message handlers do that beforehand.
void UiWebLinkPageText(uint32_t kind, uint32_t id, uint32_t variant, const char16_t* name, char* out)
{
    out[0] = 0;
    switch (kind) {
    case kKindQuest: StrPrintf(out, kPageSize, "Game_link:Quest_%u", id); break;
    case kKindGuild: {
        // Spaces become underscores; the UTF-8 form is escaped for addresses.
        std::u16string underscored = name != nullptr ? name : u"";
        for (char16_t& c : underscored)
            if (c == u' ') c = u'_';
        // A UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its
        // two units, so this is the worst case plus a terminator: 5 units reserve 16 bytes.
        const int32_t capacity = static_cast<int32_t>(underscored.size() * 3 + 1);
        std::string utf8(static_cast<size_t>(capacity), '\0');
        OsStrToNarrow(utf8.data(), underscored.c_str(), capacity, OS_CP_UTF8);
        // Cuts the worst-case buffer back to the converted text.
        utf8.resize(std::strlen(utf8.c_str()));
        std::string escaped(OsUrlEncodedSize(utf8.c_str()), '\0');
        OsUrlEncode(escaped.data(), utf8.c_str(), static_cast<uint32_t>(escaped.size()));
        StrPrintf(out, kPageSize, "Guild:%s", escaped.c_str());
        break;
    }
    case kKindMap:
        // Variant 0 is decided before the map type matters: id 5 gives Outpost_5. With variant 1
        // it gives Explorable_5 or Mission_5 by the map's type. The id is compared with the count
        // first, so that ConstGetMission is not called for an id beyond it.
        if (variant == 0)
            StrPrintf(out, kPageSize, "Game_link:Outpost_%u", id);
        else if (id < CONST_MISSION_COUNT && ConstGetMission(id)->mapType == CONST_MAP_TYPE_EXPLORABLE)
            StrPrintf(out, kPageSize, "Game_link:Explorable_%u", id);
        else
            StrPrintf(out, kPageSize, "Game_link:Mission_%u", id);
        break;
    case kKindSkill: StrPrintf(out, kPageSize, "Game_link:Skill_%u", id); break;
    case kKindProfession: StrPrintf(out, kPageSize, "Game_link:Skills_for_profession_%u", id); break;
    default: break;
    }
}

// Writes at most n bytes including the terminator, so n must be at least 1.
void UiWebLinkTipText(const char* address, char* out, uint32_t n)
{
    ED_ASSERT(address != nullptr && out != nullptr && n > 0);
    // The plain web scheme, or its secure form, is dropped.
    const char* text = address;
    if (std::strncmp(text, "http://", 7) == 0)
        text += 7;
    else if (std::strncmp(text, "https://", 8) == 0)
        text += 8;
    // The search for the slash starts after the removed scheme; in the full address it would stop
    // at the scheme's own slashes. UiIsWikiUrl still gets the full address.
    size_t length = std::strlen(text);
    if (UiIsWikiUrl(address))
        if (const char* slash = std::strchr(text, '/')) length = static_cast<size_t>(slash - text);
    // Longer text is cut, not refused: with n = 256, 255 bytes are kept.
    if (length >= n) length = n - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
}

uint32_t UiCtlWebLinkProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<WebLink>::Proc(record, arg, out);
}
