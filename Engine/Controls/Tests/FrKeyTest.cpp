// Keyboard focus, key registrations, the key map and the key-capture stack:
// which frame each key press, release and character reaches.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/Tests/FrRecorder.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "TestSupport/KvTest.h"

namespace {

// Modifier bits as an event carries them in its third word. Registrations take the FR_KEY_ flags
// instead.
constexpr uint32_t kAlt = 1, kCtrl = 2, kShift = 4;
constexpr uint32_t kF1 = 32, kS = 70, kA = 52;

// One received message. Equality covers all three fields, so comparing whole vectors checks
// receiver, kind, code and order together.
struct Got {
    HFrame frame;
    uint32_t msg;
    uint32_t code;   // key code, character, or the focus message's argument

    bool operator==(const Got& o) const { return frame == o.frame && msg == o.msg && code == o.code; }
};
// Lets a failed comparison print readable entries.
std::ostream& operator<<(std::ostream& os, const Got& g)
{
    return os << "{" << g.frame << ", " << g.msg << ", " << g.code << "}";
}

class FrKey : public FrTest {
protected:
    void SetUp() override
    {
        FrTest::SetUp();
        for (int i = 0; i < 4; ++i) {
            // The four procedures share one list, which keeps the order of messages across frames.
            // Key and character messages point to a record, while a focus message carries its
            // value in the argument itself. Focus changes are recorded too, so tests clear the
            // list after setting the focus.
            Rec(i).handler = [this](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
                if (r->message == FR_MSG_KEY_DOWN || r->message == FR_MSG_KEY_UP || r->message == FR_MSG_CHAR)
                    got.push_back({r->frame, r->message, reinterpret_cast<const FrKeyRecord*>(arg)->code});
                else if (r->message == FR_MSG_FOCUS)
                    got.push_back({r->frame, r->message, uint32_t(arg)});
                return std::nullopt;
            };
        }
    }
    void TearDown() override
    {
        FrTest::TearDown();
    }

    // The proc index picks the recorder, 0 to 3 having the handler from SetUp. Each frame gets a
    // fresh id.
    HFrame Make(int proc, uint32_t style = 0, HFrame parent = 0)
    {
        return FrCreate(parent, style, ++ids, RecProcAt(proc), 0, nullptr);
    }

    // Calls the key handler directly, with no scheduler or queue between, so the effect is
    // complete on return. The size is 4 bytes per word given, which lets a test send a record that
    // is too short.
    static void Event(uint32_t type, std::vector<uint32_t> words)
    {
        int32_t consumed = 0;
        const EvtEvent event = {EVT_ORIGIN_LIVE, type, uint32_t(words.size() * 4), &consumed, nullptr};
        FrKeyOnEvent(&event, words.data());
    }
    // The words are key, repeat, modifiers. A repeat of 0 is a first press; the tests pass 0x4000
    // for an automatic one.
    static void Down(uint32_t key, uint32_t mods = 0, uint32_t repeat = 0) { Event(EVT_KEY_DOWN, {key, repeat, mods}); }
    static void Up(uint32_t key, uint32_t mods = 0) { Event(EVT_KEY_UP, {key, 0, mods}); }
    static void Char(uint32_t c, uint32_t repeat = 0) { Event(EVT_CHAR, {c, repeat, 0}); }
    // Press and release.
    static void Tap(uint32_t key, uint32_t mods = 0)
    {
        Down(key, mods);
        Up(key, mods);
    }
    // Who got the key messages of the last call.
    std::vector<HFrame> Receivers(uint32_t msg) const
    {
        // Frames are listed in order of arrival and duplicates are kept, so a message delivered
        // twice shows up as two entries.
        std::vector<HFrame> out;
        for (const Got& g : got)
            if (g.msg == msg) out.push_back(g.frame);
        return out;
    }

    std::vector<Got> got;
    int32_t ids = 0;
};

TEST_F(FrKey, FunctionKeyRegistrationsBeatTheFocusLetterRegistrationsDoNot)
{
    const HFrame edit = Make(0), window = Make(1);
    FrSetFocus(edit);
    FrRegisterKey(window, kF1, 0);
    FrRegisterKey(window, kA, 0);
    got.clear();
    Tap(kF1);
    Tap(kA);
    // 24 is a key press and 26 a release. F1 goes to the window despite the focus, while A stays
    // with the edit frame although the window registered it.
    EXPECT_EQ(got, (std::vector<Got>{{window, 24, kF1}, {window, 26, kF1}, {edit, 24, kA}, {edit, 26, kA}}));
    // With the priority flag the letter is taken from the focus frame too.
    FrRegisterKey(window, kA, FR_KEY_PRIORITY);
    got.clear();
    Down(kA);
    EXPECT_EQ(Receivers(24), (std::vector<HFrame>{window}));
}

TEST_F(FrKey, ModifierFlagsMatchTheHeldModifiersExactlyUnlessAnyIsSet)
{
    // No frame is given the focus, so a key that matches no registration has no receiver and the
    // expected list is empty.
    const HFrame ctrlS = Make(0), any = Make(1);
    FrRegisterKey(ctrlS, kS, FR_KEY_CTRL);
    FrRegisterKey(any, kA, FR_KEY_ANY_MODIFIERS);
    struct Case {
        uint32_t key, mods;
        std::vector<HFrame> expected;
    } cases[] = {
        {kS, kCtrl, {ctrlS}},         {kS, kCtrl | kShift, {}}, {kS, 0, {}},
        {kA, 0, {any}},               {kA, kCtrl | kShift | kAlt, {any}},
    };
    // Ctrl with Shift is 2 | 4 = 6, which differs from the registered Ctrl alone, so S is not
    // delivered. The other registration accepts 0 as well as all three bits, 7.
    for (const Case& c : cases) {
        got.clear();
        Tap(c.key, c.mods);
        EXPECT_EQ(Receivers(24), c.expected) << c.key << " mods " << c.mods;
    }
}

TEST_F(FrKey, RegistrationsDoNotRepeatAndAnyModifiersAbsorbsTheOthers)
{
    const HFrame frame = Make(0);
    FrRegisterKey(frame, kS, FR_KEY_CTRL);
    FrRegisterKey(frame, kS, FR_KEY_CTRL);
    // The same key with the same flags counts once. Alt and Shift then add one each, making 3, and
    // the any-modifiers registration replaces them all with 1.
    EXPECT_EQ(FrKeyRegistrationCount(frame), 1u);
    FrRegisterKey(frame, kS, FR_KEY_ALT);
    FrRegisterKey(frame, kS, FR_KEY_SHIFT);
    EXPECT_EQ(FrKeyRegistrationCount(frame), 3u);
    FrRegisterKey(frame, kS, FR_KEY_ANY_MODIFIERS);
    EXPECT_EQ(FrKeyRegistrationCount(frame), 1u);
    FrRegisterKey(frame, kS, FR_KEY_CTRL);   // absorbed by the 0x4 one
    EXPECT_EQ(FrKeyRegistrationCount(frame), 1u);
    FrUnregisterKey(frame, kS, FR_KEY_ANY_MODIFIERS);
    EXPECT_EQ(FrKeyRegistrationCount(frame), 0u);
}

TEST_F(FrKey, TheKeyMapDeliversTheMappedCodeOnPressAndRelease)
{
    const HFrame focus = Make(0), bound = Make(1);
    FrSetFocus(focus);
    // Registered for the mapped code with priority, so the focus frame would receive the key if
    // the mapping were not applied first.
    FrRegisterKey(bound, 60, FR_KEY_PRIORITY);
    std::array<uint32_t, FR_KEY_SLOTS> map{};
    // The index is the incoming key and the value the code delivered. Starting from the identity
    // keeps the other keys unchanged; a zeroed table would send them all to 0.
    for (uint32_t i = 0; i < FR_KEY_SLOTS; ++i) map[i] = i;
    map[50] = 60;
    map[51] = 60;
    FrKeyMapSet(FR_KEY_SLOTS, map.data());
    got.clear();
    Tap(50);
    EXPECT_EQ(got, (std::vector<Got>{{bound, 24, 60}, {bound, 26, 60}}));

    // The start value is the search's cursor: each call goes on from where the last one stopped
    // and returns 0 when no slot is left. Slot 60 is found as well because it still maps to
    // itself.
    uint32_t start = 0, index = 0;
    std::vector<uint32_t> found;
    while (FrKeyMapFind(60, &start, &index) != 0) found.push_back(index);
    EXPECT_EQ(found, (std::vector<uint32_t>{50, 51, 60}));
    EXPECT_EQ(FrKeyMapFind(60, &start, &index), 0u);
    std::array<uint32_t, FR_KEY_SLOTS> out{};
    FrKeyMapGet(FR_KEY_SLOTS, out.data());
    EXPECT_EQ(out, map);
}

TEST_F(FrKey, KeyMapCountsOtherThan117Assert)
{
    // The table has its full size, so the count is the one thing wrong with the call.
    const uint32_t table[FR_KEY_SLOTS] = {};
    EXPECT_DEATH(FrKeyMapSet(116, table), "");
}

TEST_F(FrKey, ReleasesGoToThePressReceiverAndDisablingReleasesHeldKeys)
{
    const HFrame first = Make(0), second = Make(1);
    FrSetFocus(first);
    // The focus moves while A is held. The release still goes to the first frame, so no frame is
    // left with a press that never ends.
    Down(kA);
    FrSetFocus(second);
    got.clear();
    Up(kA);
    EXPECT_EQ(got, (std::vector<Got>{{first, 26, kA}}));

    Down(kS);
    got.clear();
    // Disabling the frame delivers the release of S at once and forgets the press, so the later
    // key-up has nowhere to go.
    FrEnable(second, 0);
    EXPECT_EQ(Receivers(26), (std::vector<HFrame>{second})) << "disabling releases the held key";
    got.clear();
    Up(kS);
    EXPECT_TRUE(got.empty()) << "the real release finds no delivery";
}

TEST_F(FrKey, AModalFrameTakesTheKeysAndGivesTheFocusBack)
{
    const HFrame edit = Make(0), hotkey = Make(1);
    FrRegisterKey(hotkey, kA, FR_KEY_PRIORITY);
    FrSetFocus(edit);
    const HFrame modal = Make(2, FR_STYLE_MODAL);
    // Creating the modal frame takes the focus from the edit frame without giving it to another.
    // Until a frame inside is focused, keys go nowhere, even those registered with priority
    // outside.
    EXPECT_EQ(FrGetFocus(), 0u);
    EXPECT_EQ(FrHasFocus(edit), 0u);
    const HFrame inside = Make(3, 0, modal);
    got.clear();
    Tap(kA);
    EXPECT_TRUE(got.empty()) << "a frame outside the modal frame gets no key";
    FrSetFocus(inside);
    // Focusing the inner frame records a message of its own, which must not mix with the key
    // check.
    got.clear();
    Tap(kA);
    EXPECT_EQ(Receivers(24), (std::vector<HFrame>{inside}));
    FrDestroy(modal);
    EXPECT_EQ(FrGetFocus(), edit);
    EXPECT_EQ(FrHasFocus(edit), 1u);

    // Closing restores nothing when the saved focus frame is hidden by then.
    const HFrame modal2 = Make(2, FR_STYLE_MODAL);
    FrShow(edit, 0);
    FrDestroy(modal2);
    EXPECT_EQ(FrGetFocus(), 0u);
}

TEST_F(FrKey, CharactersOfKeysTakenByAHotkeyDoNotReachTheFocusFrame)
{
    const HFrame edit = Make(0), hotkey = Make(1);
    FrSetFocus(edit);
    FrRegisterKey(hotkey, kA, FR_KEY_PRIORITY);
    got.clear();
    // A character event does not name its key, so its fate follows the press before it: the hotkey
    // took A and 'a' is dropped, while S went to the edit frame and 's' (message 3) follows it
    // there.
    Down(kA);
    Char('a');
    Up(kA);
    Down(kS);
    Char('s');
    Up(kS);
    EXPECT_EQ(got, (std::vector<Got>{{hotkey, 24, kA}, {hotkey, 26, kA}, {edit, 24, kS}, {edit, 3, 's'}, {edit, 26, kS}}));
    // A character hook takes every character (repeats only with 0x10).
    FrRegisterCharHook(hotkey, 0);
    got.clear();
    Char('x');
    Char('y', 0x4000);
    // The repeated 'y' is missing altogether: the hook was registered without 0x10, and the
    // focused edit frame does not get it either.
    EXPECT_EQ(got, (std::vector<Got>{{hotkey, 3, 'x'}}));
}

TEST_F(FrKey, AKeyCaptureTakesKeysAheadOfFocusAndPriorityUntilReleased)
{
    const HFrame edit = Make(0), hotkey = Make(1), list = Make(2);
    FrSetFocus(edit);
    FrRegisterKey(hotkey, kA, FR_KEY_PRIORITY);
    // The list has neither the focus nor a registration, so whatever it receives comes from the
    // capture. Unlike a hotkey, it also gets the character that belongs to the key.
    FrKeyCapture(list, 1);
    got.clear();
    Down(kA);
    Char('a');
    Up(kA);
    Tap(100);   // an arrow
    EXPECT_EQ(got, (std::vector<Got>{{list, 24, kA}, {list, 3, 'a'}, {list, 26, kA}, {list, 24, 100}, {list, 26, 100}}));
    FrKeyCaptureRelease(list);
    got.clear();
    Tap(kA);
    EXPECT_EQ(Receivers(24), (std::vector<HFrame>{hotkey}));
}

TEST_F(FrKey, AutomaticRepeatsReachOnlyTheFocusOrRepeatRegistrations)
{
    const HFrame edit = Make(0), plain = Make(1), repeating = Make(2);
    FrSetFocus(edit);
    FrRegisterKey(plain, kF1, 0);
    FrRegisterKey(repeating, kF1 + 1, FR_KEY_REPEATS);
    // First presses put the three keys down and are cleared from the list, so that what follows
    // counts repeats alone.
    Down(kF1);
    Down(kF1 + 1);
    Down(kA);
    got.clear();
    Down(kF1, 0, 0x4000);
    Down(kF1 + 1, 0, 0x4000);
    Down(kA, 0, 0x4000);
    // The F1 repeat goes to nobody: its registration does not ask for repeats, and it does not
    // fall back to the focus frame.
    EXPECT_EQ(Receivers(24), (std::vector<HFrame>{repeating, edit}));
}

TEST_F(FrKey, MalformedEventsAreLoggedAndDropped)
{
    const HFrame edit = Make(0);
    FrSetFocus(edit);
    got.clear();
    Event(EVT_KEY_DOWN, {200, 0, 0});    // key code out of range
    // Two words make 8 bytes, short of the 12 in a full key record.
    Event(EVT_KEY_DOWN, {kA, 0});        // short record
    Event(EVT_CHAR, {'a'});
    EXPECT_TRUE(got.empty());
    // A composition whose text length runs past the event's data.
    std::vector<std::u16string> compositions;
    // Replaces the recorder on procedure 0 for the rest of the test. Each composition is stored as
    // its text, with a plus sign when clause data came along.
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (r->message != 23) return std::nullopt;
        const auto* c = reinterpret_cast<const FrImeCompositionRecord*>(arg);
        compositions.emplace_back(c->text, c->textCount);
        if (c->second != nullptr) compositions.back() += u"+";
        return std::nullopt;
    };
    // The sixth word is the clause count, the seventh the text length in bytes, and the text
    // starts at the eleventh. Here 400 bytes are claimed where 4 follow.
    Event(18, {1, 2, 3, 4, 5, 0, 400, 0, 0, 0x00620061});
    // Nine clauses of 12 bytes would need 108 bytes after the text, and there are none.
    Event(18, {1, 2, 3, 4, 5, 9, 4, 0, 0, 0x00620061});   // clauses past the end
    // One clause of 12 bytes with only 4 bytes after the text.
    Event(18, {1, 2, 3, 4, 5, 1, 4, 0, 0, 0x00620061, 0});
    EXPECT_TRUE(compositions.empty());
    Event(18, {1, 2, 3, 4, 5, 0, 4, 0, 0, 0x00620061});
    // The well-formed counterpart: 4 bytes of text hold two UTF-16 units, "ab" from 0x00620061 in
    // little-endian order, and the three words after them make up the 12 bytes of the one clause.
    Event(18, {1, 2, 3, 4, 5, 1, 4, 0, 0, 0x00620061, 0, 2, 1});
    EXPECT_EQ(compositions, (std::vector<std::u16string>{u"ab", u"ab+"}));
}

} // namespace
