// The message-of-the-day panel: the announcements of the profile file that
// the authentication server delivers (archive file 10), those addressed to
// the player's text language and territory, each a header with a body that
// folds open and shut.
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Fills a panel with announcements read from a profile, keeping those whose flags fit the player's
// language and territory. Motd::Load does the work: it runs at creation, again when the text set
// changes, and again when a territory it had to wait for is announced. A section that passes
// becomes an Item, which takes its strings through an ItemCreate while the profile is still open.
// ActMotdMask and the kTokens table share one bit layout, languages in the low 16 bits and
// territories in the high 16, and the filter rests on both keeping to it.
constexpr uint32_t kMotdFile = 10;
constexpr uint32_t kPanelArt = 192406;
constexpr uint32_t kToggleSound = 175330;
constexpr uint32_t kNotifyTerritory = 10;
constexpr float kFade = 0.25f;
constexpr float kTextWidth = 310;

struct FlagToken {
    const char16_t* name;
    uint32_t bit;
};
// The bits must agree with ActMotdMask: language n is 1 << n and territory n is 0x10000 << n. So
// LangFrench (0x4) is language 2 and LocEurope (0x40000) is territory 2.
constexpr FlagToken kTokens[] = {
    {u"LangEnglish", 0x1},      {u"LangKorean", 0x2},     {u"LangFrench", 0x4},   {u"LangGerman", 0x8},
    {u"LangItalian", 0x10},     {u"LangSpanish", 0x20},   {u"LangCHT", 0x40},     {u"LangCHS", 0x80},
    {u"LangJPN", 0x100},        {u"LangPolish", 0x200},   {u"LangRussian", 0x400}, {u"LocAmerica", 0x10000},
    {u"LocKorea", 0x20000},     {u"LocEurope", 0x40000},  {u"LocCHT", 0x80000},   {u"LocJPN", 0x100000},
    {u"LocCHS", 0x200000},      {u"LocCHN", 0x400000},
};

// An announcement item -----------------------------------------------------------------------

enum : int32_t {
    kItemButton = 0,
    kItemHeader = 1,
    kItemBody = 2,
};

// The strings are held by pointer only, so they must stay valid until the item's creation is over;
// Load closes the profile only after its loop. A nonzero first makes the item start unfolded.
struct ItemCreate {
    const char16_t* header;
    const char16_t* text;
    uint32_t first;
};

class Item : public CtlInstanceOps {
public:
    ItemCreate create{};
    bool expanded = false;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override
    {
        if (param != nullptr && *param != 0) create = *reinterpret_cast<const ItemCreate*>(*param);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] {
            Build();
            create = ItemCreate{};   // the texts live during the creation only
        });
    }

    // The header toggles just as the button does. A link notification from the body carries the
    // link's number in arg, and the caption fetched for that number is itself the address to open.
    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if ((n->childId == kItemButton && n->code == 5) ||
            (n->childId == kItemHeader && (n->code == 7 || n->code == 5))) {
            Toggle();
        } else if (n->childId == kItemBody && n->code == 7) {
            char16_t target[256] = {};
            CtlTextMlCaption caption{uint32_t(n->arg), 256};
            FrSendMsg(n->frame, CTL_TEXTML_MSG_LINK_CAPTION, reinterpret_cast<uintptr_t>(&caption), target);
            // Ends the string inside the buffer however long the caption is.
            target[255] = 0;
            UiOpenUrlW(target);
        }
    }

    // Must add up to the height OnMeasure reports. With a header 18 high and a body 40 high, the
    // open item has its body at y 10, its header at 40 + 20 = 60 and its button at 60 + 18 - 13 =
    // 65. Folded, the header moves to y 10 and the button to 15.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (msg == nullptr || msg->width == 0 || msg->height == 0) return;
        const float header[2] = {kTextWidth, Measure(kItemHeader)};
        float y = 10;
        if (expanded) {
            const float body[2] = {kTextWidth, Measure(kItemBody)};
            const float pos[2] = {20, 10};
            if (const HFrame b = FrGetChildById(frame, kItemBody)) FrSetPos(b, pos, body);
            y = body[1] + 10 + 10;
        }
        const float hpos[2] = {20, y};
        if (const HFrame h = FrGetChildById(frame, kItemHeader)) FrSetPos(h, hpos, header);
        const float bpos[2] = {0, y + header[1] - 13};
        const float bsize[2] = {16, 16};
        if (const HFrame b = FrGetChildById(frame, kItemButton)) FrSetPos(b, bpos, bsize);
    }

    // The height is the header plus a margin of 10 on both sides, and when open the body plus a
    // gap of 10. For the sizes 18 and 40 that gives 38 folded and 18 + 20 + 40 + 10 = 88 open, the
    // same sums OnClientSize lays out.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (msg == nullptr || msg->size == nullptr) return;
        float width = 0;
        const float header = Measure(kItemHeader, &width);
        msg->size[0] = width;
        msg->size[1] = header + 20 + (expanded ? Measure(kItemBody) + 10 : 0);
    }

private:
    void Build()
    {
        const HFrame self = frame;
        const HFrame header =
            FrCreate(self, 0x300, kItemHeader, CtlTextMlProc,
                     reinterpret_cast<uintptr_t>(TextEncodeIdArgs(8, 7, create.header, 0)), nullptr);
        const HFrame body = FrCreate(self, 0x301, kItemBody, CtlTextMlProc,
                                     reinterpret_cast<uintptr_t>(TextEncodeIdArgs(8, 7, create.text, 0)), nullptr);
        const HFrame button = FrCreate(self, 0, kItemButton, UiCtlBtnExpandProc, 0, nullptr);
        if (FrIsValid(self) == 0) return;
        if (FrIsValid(header) != 0) {
            // Language 6 is the one kTokens names LangCHT, since 1 << 6 is 0x40. It gets a font
            // and a header colour of its own.
            const bool six = TextGetLanguage() == 6;
            FrSetFont(header, six ? 1 : 7);
            uint32_t colour = six ? 0xFFFFFFFF : 0xFFF0F0F0;
            FrSendMsg(header, CTL_TEXTML_MSG_TEXT_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
            FrSendMsg(header, CTL_TEXTML_MSG_EFFECTS, 272, nullptr);
            FrSetCursor(header, 1);
        }
        if (FrIsValid(button) != 0) FrSetCursor(button, 1);
        // The body's visibility and the button's check mark both follow this flag; Toggle keeps
        // the three in step afterwards.
        expanded = create.first != 0;
        if (FrIsValid(body) != 0) FrShow(body, expanded ? 1 : 0);
        if (FrIsValid(button) != 0) FrSendMsg(button, CTL_BTN_MSG_SET_CHECK, expanded ? 1 : 0, nullptr);
    }

    // Asks a child for its size at the fixed text width, with a height limit too large to matter,
    // so wrapped text reports its full height. A missing child counts as 0 high and leaves the
    // width argument untouched.
    float Measure(int32_t id, float* width = nullptr)
    {
        const HFrame child = FrGetChildById(frame, id);
        if (child == 0) return 0;
        const float available[2] = {kTextWidth, 100000.0f};
        float size[2] = {0, 0};
        FrMeasure(child, available, size);
        if (width != nullptr) *width = size[0];
        return size[1];
    }

    void Toggle()
    {
        char16_t sound[32] = {};
        FileIdName(kToggleSound, sound);
        UiPlaySound(sound, 0);
        expanded = !expanded;
        if (const HFrame body = FrGetChildById(frame, kItemBody)) FrShow(body, expanded ? 1 : 0);
        // The height depends on expanded, so the size has to be asked for again once the flag has
        // changed; otherwise the item would keep its old height.
        FrInvalidateSize(frame);
        if (const HFrame b = FrGetChildById(frame, kItemButton))
            FrSendMsg(b, CTL_BTN_MSG_SET_CHECK, expanded ? 1 : 0, nullptr);
    }
};

uint32_t ItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Item>::Proc(record, arg, out);
}

// The panel ------------------------------------------------------------------------------------

enum : int32_t {
    kAnnounce = 0,
    kList = 1,
};

class Motd : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] { Build(); });
    }

    void OnQueryInsets(float* insets) override
    {
        if (insets == nullptr) return;
        for (uint32_t i = 0; i < 4; ++i) insets[i] = 16;
    }

    // Draws the border for the layer of bit 0 only; a build of other layers adds nothing.
    void OnBuildContent(uintptr_t arg) override
    {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (build != nullptr && (build->layers & 1u) != 0)
            UiCtlArtBorder(frame, build->frame, kPanelArt, 128, 128, 0, nullptr);
    }

    // A new text language changes the mask, so the whole list is filtered and built again.
    void OnTextSetChanged(uintptr_t) override { Load(); }

    // Heard only while Load waits for the territory. The registration is dropped before loading,
    // because Load registers again by itself if the territory is still not there.
    void OnOsEvent(uintptr_t arg) override
    {
        const auto* event = reinterpret_cast<const FrOsEventMsg*>(arg);
        if (event == nullptr || event->words[0] != kNotifyTerritory) return;
        FrUnregisterMsg(frame, FR_MSG_OS_EVENT);
        Load();
    }

private:
    void Build()
    {
        // Creating children or loading can end this frame, so the handle is kept in a local that
        // can still be tested when the members may be gone.
        const HFrame self = frame;
        const HFrame announce =
            FrCreate(self, 0, kAnnounce, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(33250)), u"Announce");
        if (FrIsValid(announce) != 0) FrSetFont(announce, 8);
        FrCreate(self, 0, kList, UiCtlViewProc, 0, u"List");
        if (FrIsValid(self) == 0) return;
        FrSetAlpha(self, 0);
        FrRegisterMsg(self, FR_MSG_TEXT_SET);
        Load();
        if (FrIsValid(self) != 0) FrApplyForm(self, u"Motd");
    }

    // Fades the panel out first and back in only at the end, when at least one announcement was
    // added. A missing territory, a profile that does not load or a file with nothing for this
    // player therefore leaves the panel invisible.
    void Load()
    {
        const HFrame self = frame;
        FrFadeAlpha(self, 0, 1, 0, kFade);
        int32_t territory = -1;
        // Without a territory the mask cannot be formed. OnOsEvent calls Load again when the
        // notification comes.
        if (GcGetMotdGroup(&territory) != 0) {
            FrRegisterMsg(self, FR_MSG_OS_EVENT);
            return;
        }
        char16_t name[32] = {};
        FileIdName(kMotdFile, name);
        const HProfile profile = ProfileCreate();
        if (ProfileLoad(profile, name) == 0) {
            LogMsgW(LOG_LEVEL_WARNING, u"Failed to load message of the day file.");
            HandleClose(profile);
            return;
        }
        const HFrame view = FrGetChildById(self, kList);
        if (view == 0) {
            HandleClose(profile);
            return;
        }
        // A new list is set as the content on each load, so announcements of an earlier language
        // are not mixed with the new ones and the index can start at 0.
        CtlViewSetContent(view, 0, CtlFrameListProc, 0);
        const HFrame list = CtlViewGetContent(view);
        const uint32_t mask = ActMotdMask(TextGetLanguage(), territory);
        uint32_t added = 0;
        const HProfSectionEnum sections = ProfileSectionEnumOpen(profile);
        for (const char16_t* section = ProfileSectionEnumNext(sections); section != nullptr && list != 0;
             section = ProfileSectionEnumNext(sections)) {
            if (StrCmpNIW(section, u"ChatFilter") == 0) continue;
            uint32_t exact = 0, partial = 0;
            if (!Flags(profile, section, u"exact", &exact) || !Flags(profile, section, u"partial", &partial)) continue;
            // Every exact flag must be in the mask. For language 2 and territory 2 the mask is
            // 0x40004, so exact 0x40008 (LangGerman LocEurope) leaves 0x40000 and is skipped. Two
            // languages in exact never match, as the mask holds one at most.
            if ((exact & mask) != exact) continue;
            // One partial flag in the mask is enough: 0xC (LangFrench LangGerman) passes with mask
            // 0x40004. No partial flags means no condition.
            if (partial != 0 && (partial & mask) == 0) continue;
            // Since added counts accepted sections, the announcement that starts open is the first
            // one shown, not the first in the file.
            const ItemCreate create{ProfileGetString(profile, section, u"header", u"", 0),
                                    ProfileGetString(profile, section, u"text", u"", 0), added == 0 ? 1u : 0u};
            CtlFrameListAddFrame(list, 0, int32_t(added), ItemProc, reinterpret_cast<uintptr_t>(&create));
            // Leaves the loop instead of returning, so that the enumeration and the profile are
            // still closed below.
            if (FrIsValid(self) == 0) break;
            ++added;
        }
        HandleClose(sections);
        HandleClose(profile);
        if (added != 0 && FrIsValid(self) != 0) FrFadeAlpha(self, 0, 0, 1, kFade);
    }

    // Returns false only for an unknown token, on which Load drops the section. A missing key is
    // not an error: it gives 0 flags, which sets no condition.
    static bool Flags(HProfile profile, const char16_t* section, const char16_t* key, uint32_t* flags)
    {
        const char16_t* const value = ProfileGetString(profile, section, key, nullptr, 0);
        *flags = 0;
        if (value == nullptr) return true;
        char16_t unknown[64] = {};
        if (ActMotdParseFlags(value, flags, unknown, 64) != 0) return true;
        char narrow[64] = {};
        // The log line is narrow, so units from 0x80 up become '?'. The zero-filled array and the
        // limit of 63 keep it terminated.
        for (uint32_t i = 0; i < 63 && unknown[i] != 0; ++i) narrow[i] = unknown[i] < 0x80 ? char(unknown[i]) : '?';
        LogMsg(LOG_LEVEL_ERROR, "Unknown flag token '%s' in MotD file", narrow);
        return false;
    }
};

} // namespace

// Yields at most one language bit and one territory bit. Language 2 with territory 2 gives 0x4 |
// 0x40000 = 0x40004. A negative territory counts as 0, and a number of 16 or more adds no bit,
// which also keeps the shifts within 32 bits.
uint32_t ActMotdMask(uint32_t language, int32_t territory)
{
    const uint32_t t = territory < 0 ? 0 : uint32_t(territory);
    return (language < 16 ? 1u << language : 0u) | (t < 16 ? 0x10000u << t : 0u);
}

// Splits the text at spaces and tabs and collects the bits, so "LangEnglish LocEurope" gives
// 0x40001. Empty or blank text succeeds with 0. The first unknown token ends the parse with 0;
// flags then holds the bits found so far, and unknown is written only in this case.
uint32_t ActMotdParseFlags(const char16_t* text, uint32_t* flags, char16_t* unknown, uint32_t capacity)
{
    ED_ASSERT(text != nullptr && flags != nullptr && unknown != nullptr && capacity > 0);
    *flags = 0;
    const char16_t* p = text;
    while (*p != 0) {
        while (*p == u' ' || *p == u'\t') ++p;
        if (*p == 0) break;
        const char16_t* const start = p;
        while (*p != 0 && *p != u' ' && *p != u'\t') ++p;
        const uint32_t length = uint32_t(p - start);
        bool found = false;
        for (const FlagToken& t : kTokens) {
            // The lengths must be equal as well, or a shortened token such as "LangCH" would match
            // LangCHT on its first six units.
            if (StrLenW(t.name) == length && StrCmpNIW(start, t.name, length) == 0) {
                *flags |= t.bit;
                found = true;
                break;
            }
        }
        if (!found) {
            // A token too long for the buffer is cut to capacity - 1 units to leave room for the
            // terminator.
            const uint32_t n = length < capacity - 1 ? length : capacity - 1;
            std::memcpy(unknown, start, n * sizeof(char16_t));
            unknown[n] = 0;
            return 0;
        }
    }
    return 1;
}

uint32_t ActMotdProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Motd>::Proc(record, arg, out);
}
