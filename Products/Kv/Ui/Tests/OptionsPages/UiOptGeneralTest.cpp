// The general options page on the UI kit, with a text decoder double that
// answers later (at Flush) and keeps the language each request was made in,
// as the real decoder does: the language lists stay disabled until every
// own-language name arrived, and the name of language n arrives written in
// language n although the page switched the text language back meanwhile;
// refusals and their messages, the territory rules of the filter list and
// the ratings box, and the switches' flags.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Text/textint.h"
#include "Products/Kv/Ui/LangApi.h"
#include "Products/Kv/Ui/UiOptGeneral.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiLanguage.h"

namespace {
struct GenPending {
    TextDecodeCallback callback;
    uintptr_t context;
    std::u16string answer;
};
std::vector<GenPending>& GenQueue()
{
    static std::vector<GenPending> q;
    return q;
}
std::string GenHex(uint16_t w)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(w >> shift) & 15];
    return out;
}
// An encoded text's words as the decoder double writes non-literal words.
std::string GenWords(EncodedText text)
{
    std::string out;
    for (; *text != 0; ++text) out += "#" + GenHex(*text);
    return out;
}
int32_t g_genScreen = 0;
bool g_genMapFlag3 = false;
} // namespace

// The decoder double: "L<language>:T<id>{params}", answered at Flush.
TextRequest* TextDecodeRequest(EncodedText text, TextDecodeCallback callback, uintptr_t context)
{
    const uint16_t* end = text;
    while (*end != 0) ++end;
    uint32_t id = 0;
    uint64_t key = 0;
    const uint16_t* after = TextReadIdKey(text, end + 1, TEXT_LENIENT, &id, &key);
    std::string out = "L" + std::to_string(TextGetLanguage()) + ":T" + std::to_string(id) + "{";
    for (const uint16_t* w = after != nullptr ? after : end; w < end; ++w) {
        // Literal characters read as they stand, other words in hex.
        if (*w >= 32 && *w < 127) out += char(*w);
        else out += "#" + GenHex(*w);
    }
    out += "}";
    GenQueue().push_back({callback, context, std::u16string(out.begin(), out.end())});
    return nullptr;
}
void TextDecodeCancel(TextDecodeCallback callback, uintptr_t context)
{
    std::erase_if(GenQueue(), [&](const GenPending& p) { return p.callback == callback && p.context == context; });
}
// Answers every pending request (the key-binding page's tests use it too).
void UiOptTestFlushTexts()
{
    while (!GenQueue().empty()) {
        const GenPending p = GenQueue().front();
        GenQueue().erase(GenQueue().begin());
        p.callback(p.context, p.answer.c_str());
    }
}
int32_t UiGetScreenMode() { return g_genScreen; }
bool MsCliIsMapFlag3() { return g_genMapFlag3; }
void CharCliSendPrefsBlock(uint32_t, const void*) {}
void MsCliSetVoiceLanguage(uint32_t) {}

namespace {

std::string GenNarrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class UiOptGen : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PrefInitialize();
        PrefSetFlag(UI_OPT_GEN_FLAG_AUDIO_FOLLOWS, 0);
        GenQueue().clear();
        g_genScreen = 0;
        g_genMapFlag3 = false;
        UiKitSetAccount(u"a", 0, 1);
        UiLanguageResetState();
        LangBuildOrder(0);
        UiLanguageSet(0, UI_LANG_TEXT);
        UiLanguageSet(0, UI_LANG_AUDIO);
    }
    void TearDown() override
    {
        if (page != 0) FrDestroy(page);
        GenQueue().clear();
        UiKitTest::TearDown();
    }
    void Open(uintptr_t param = 0)
    {
        page = FrCreate(0, 0, 40, UiOptGeneralPageProc, param, u"General");
        ASSERT_NE(FrIsValid(page), 0u);
    }
    // Answers every pending request, the page's own and its controls'.
    void Flush() { UiOptTestFlushTexts(); }
    HFrame Child(int32_t id) const { return FrGetChildById(page, id); }
    uint32_t Count(int32_t list) const
    {
        uint32_t n = 0;
        FrSendMsg(Child(list), CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&n), &n);
        return n;
    }
    uint32_t ValueAt(int32_t list, int32_t index) const
    {
        CtlDropListValue v{index, 0};
        FrSendMsg(Child(list), CTL_DROP_LIST_MSG_GET_VALUE, reinterpret_cast<uintptr_t>(&v), &v.value);
        return v.value;
    }
    int32_t Chosen(int32_t list) const
    {
        int32_t i = -1;
        FrSendMsg(Child(list), CTL_DROP_LIST_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&i), nullptr);
        return i;
    }
    int32_t IndexOf(int32_t list, uint32_t value) const
    {
        for (uint32_t i = 0; i < Count(list); ++i)
            if (ValueAt(list, int32_t(i)) == value) return int32_t(i);
        return -1;
    }
    std::string ItemText(int32_t list, int32_t index) const
    {
        char16_t buffer[256] = {};
        CtlDropListText t{index, 256, buffer};
        FrSendMsg(Child(list), CTL_DROP_LIST_MSG_GET_TEXT, reinterpret_cast<uintptr_t>(&t), nullptr);
        return GenNarrow(buffer);
    }
    void Choose(int32_t list, uint32_t value)
    {
        const int32_t index = IndexOf(list, value);
        ASSERT_GE(index, 0) << value;
        FrSendMsg(Child(list), CTL_DROP_LIST_MSG_CHOOSE, uint32_t(index), nullptr);
        FrNotifyParent(Child(list), CTL_DROP_LIST_CHANGED, uintptr_t(index), 0);
        Flush();
    }
    // The texts the refusal dialog draws, "" without one.
    std::string Refusal()
    {
        if (Child(UI_OPT_GEN_REFUSAL) == 0) return "";
        for (int i = 0; i < 3; ++i) {
            Step();
            Flush();
        }
        std::string all;
        std::function<void(const UiKitNode&)> walk = [&](const UiKitNode& x) {
            for (const std::u16string& t : x.texts) all += GenNarrow(t) + "|";
            for (const UiKitNode& k : x.children) walk(k);
        };
        walk(UiKitSnapshot(Child(UI_OPT_GEN_REFUSAL)));
        return all.empty() ? "(dialog)" : all;
    }
    HFrame page = 0;
};

TEST_F(UiOptGen, ListsWaitForEveryOwnNameWrittenInItsLanguage)
{
    Open();
    EXPECT_EQ(TextGetLanguage(), 0u);   // switched back after the requests
    // Hold back the name of language 10 (asked in language 10): every other
    // answer arrives, the lists stay disabled.
    const std::u16string last = u"L10:T58781{}";
    std::vector<GenPending> held;
    for (int round = 0; round < 4; ++round) {
        std::vector<GenPending> now;
        now.swap(GenQueue());
        for (const GenPending& p : now) {
            if (p.answer == last) held.push_back(p);
            else p.callback(p.context, p.answer.c_str());
        }
    }
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_GEN_LANG)), 0u);
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_GEN_AUDIO)), 0u);
    held[0].callback(held[0].context, held[0].answer.c_str());
    Flush();
    EXPECT_NE(FrIsEnabled(Child(UI_OPT_GEN_LANG)), 0u);
    EXPECT_NE(FrIsEnabled(Child(UI_OPT_GEN_AUDIO)), 0u);

    // Another language's item shows its own-language name, decoded in that
    // language; the current language (0) and language 7 have their own forms.
    const std::string french = ItemText(UI_OPT_GEN_LANG, IndexOf(UI_OPT_GEN_LANG, 2));
    EXPECT_NE(french.find("T71289"), std::string::npos) << french;
    EXPECT_NE(french.find("L2:T2565"), std::string::npos) << french;
    EXPECT_EQ(ItemText(UI_OPT_GEN_LANG, IndexOf(UI_OPT_GEN_LANG, 0)), "L0:T2563{}");
    EXPECT_EQ(IndexOf(UI_OPT_GEN_LANG, 7), -1);   // no text language
    EXPECT_EQ(Chosen(UI_OPT_GEN_LANG), IndexOf(UI_OPT_GEN_LANG, 0));
    // The audio list: "follow the text" first, then the spoken languages.
    EXPECT_EQ(ValueAt(UI_OPT_GEN_AUDIO, 0), uint32_t(UI_OPT_GEN_AUDIO_FOLLOWS));
    for (uint32_t l : {6u, 8u, 9u, 10u, 17u}) EXPECT_EQ(IndexOf(UI_OPT_GEN_AUDIO, l), -1) << l;
    EXPECT_EQ(IndexOf(UI_OPT_GEN_AUDIO, 7), -1);   // refused outside territories 5 and 6
}

TEST_F(UiOptGen, LanguageSevenIsShownWithItsOwnText)
{
    UiKitSetAccount(u"a", 5, 1);
    Open();
    Flush();
    const int32_t seven = IndexOf(UI_OPT_GEN_AUDIO, 7);
    ASSERT_GE(seven, 0);
    const std::string text = ItemText(UI_OPT_GEN_AUDIO, seven);
    EXPECT_EQ(text.rfind("L0:T2573", 0), 0u) << text;
    EXPECT_EQ(Chosen(UI_OPT_GEN_AUDIO), IndexOf(UI_OPT_GEN_AUDIO, 0));   // flag 19 clear: the audio language
}

TEST_F(UiOptGen, RefusalsShowTheirMessageOnlyForReasonsOneAndThree)
{
    EXPECT_EQ(UiOptGenRefusalText(1), 1382u);
    EXPECT_EQ(UiOptGenRefusalText(3), 40930u);
    for (uint32_t r : {0u, 2u, 4u}) EXPECT_EQ(UiOptGenRefusalText(r), 0u) << r;

    // Audio 7 offered in territory 5, refused (reason 1) once the account is
    // in territory 0: message 1382 with the name, the list back on 0.
    UiKitSetAccount(u"a", 5, 1);
    Open();
    Flush();
    UiKitSetAccount(u"a", 0, 1);
    Choose(UI_OPT_GEN_AUDIO, 7);
    EXPECT_EQ(UiLanguageGet(UI_LANG_AUDIO), 0);
    EXPECT_EQ(Chosen(UI_OPT_GEN_AUDIO), IndexOf(UI_OPT_GEN_AUDIO, 0));
    EXPECT_EQ(PrefGetFlag(UI_OPT_GEN_FLAG_AUDIO_FOLLOWS), 0u);
    const std::string shown = Refusal();
    EXPECT_NE(shown.find("T1382"), std::string::npos) << shown;
    EXPECT_NE(shown.find(GenWords(TextEncodeId(LangGetNameTextId(7)))), std::string::npos) << shown;   // the name

    // Reason 4 (audio 2 in territory 5): no message.
    FrDestroy(Child(UI_OPT_GEN_REFUSAL));
    UiKitSetAccount(u"a", 0, 1);
    FrDestroy(page);
    Open();
    Flush();
    UiKitSetAccount(u"a", 5, 1);
    Choose(UI_OPT_GEN_AUDIO, 2);
    EXPECT_EQ(UiLanguageGet(UI_LANG_AUDIO), 0);
    EXPECT_EQ(Child(UI_OPT_GEN_REFUSAL), 0u);
    EXPECT_EQ(Chosen(UI_OPT_GEN_AUDIO), IndexOf(UI_OPT_GEN_AUDIO, 0));
}

TEST_F(UiOptGen, TextAndAudioChoicesAndFollowing)
{
    Open();
    Flush();
    // "Follow the text" sets flag 19 and takes the text language.
    Choose(UI_OPT_GEN_AUDIO, 3);
    EXPECT_EQ(UiLanguageGet(UI_LANG_AUDIO), 3);
    Choose(UI_OPT_GEN_AUDIO, UI_OPT_GEN_AUDIO_FOLLOWS);
    EXPECT_EQ(PrefGetFlag(UI_OPT_GEN_FLAG_AUDIO_FOLLOWS), 1u);
    EXPECT_EQ(UiLanguageGet(UI_LANG_AUDIO), 0);
    // A text choice while following moves both.
    Choose(UI_OPT_GEN_LANG, 2);
    EXPECT_EQ(UiLanguageGet(UI_LANG_TEXT), 2);
    EXPECT_EQ(UiLanguageGet(UI_LANG_AUDIO), 2);
    EXPECT_EQ(TextGetLanguage(), 2u);
}

TEST_F(UiOptGen, FilterListTerritoryAndBroadcast)
{
    struct Case {
        int32_t territory;
        uintptr_t param;
        bool enabled;
        bool ratings;
    };
    const Case cases[] = {{0, 0, true, false}, {1, 0, true, true}, {5, 0, false, false}, {6, 0, false, false},
                          {0, 1, false, false}};
    for (const Case& c : cases) {
        UiKitSetAccount(u"a", c.territory, 1);
        Open(c.param);
        Flush();
        EXPECT_EQ(FrIsEnabled(Child(UI_OPT_GEN_FILTER)) != 0, c.enabled) << c.territory << " " << c.param;
        EXPECT_EQ(Child(UI_OPT_GEN_KOREAN_RATINGS) != 0, c.ratings) << c.territory;
        if (c.territory == 5) EXPECT_EQ(Chosen(UI_OPT_GEN_FILTER), 2);   // the layer answers 3, capped
        FrDestroy(page);
        page = 0;
    }
    UiKitSetAccount(u"a", 0, 1);
    Open();
    Flush();
    // A frame registered for the broadcast hears the chosen level.
    static uint32_t heard;
    heard = 99;
    const HFrame ear = FrCreate(0, 0, 41, [](const FrMsgRecord* r, uintptr_t arg, void* out) -> uint32_t {
        if (r->message == UI_OPT_GEN_MSG_FILTER && arg != 0) heard = *reinterpret_cast<const uint32_t*>(arg);
        return FrCallBaseProc(r, arg, out);
    }, 0, nullptr);
    FrRegisterMsg(ear, UI_OPT_GEN_MSG_FILTER);
    Choose(UI_OPT_GEN_FILTER, 1);
    EXPECT_EQ(heard, 1u);
    EXPECT_EQ(PrefGetChatFilterLevel(), 1u);
    FrDestroy(ear);
}

TEST_F(UiOptGen, CheckBoxesWriteTheirFlagsInTheirSense)
{
    UiKitSetAccount(u"a", 1, 1);
    PrefSetFlag(23, 1);
    Open();
    Flush();
    for (const UiOptGenCheck& c : UI_OPT_GEN_CHECKS) {
        if (c.name == nullptr) break;
        const HFrame b = Child(c.child);
        ASSERT_NE(b, 0u) << c.child;
        for (uint32_t code : {uint32_t(CTL_BTN_ON), uint32_t(CTL_BTN_OFF)}) {
            FrNotifyParent(b, code, 0, 0);
            const uint32_t want = (code == CTL_BTN_ON) != c.inverted ? 1 : 0;
            EXPECT_EQ(PrefGetFlag(c.flag), want) << c.child << " code " << code;
        }
    }
    // "CheckMouseDisableWalk" checked clears flag 23.
    PrefSetFlag(23, 1);
    FrNotifyParent(Child(8), CTL_BTN_ON, 0, 0);
    EXPECT_EQ(PrefGetFlag(23), 0u);
}

} // namespace
