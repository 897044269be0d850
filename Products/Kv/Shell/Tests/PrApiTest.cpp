// The preference store: setters and what they broadcast, clamps and code
// maps, window records, delayed writes on the event clock (a context stepped
// by hand under the manual Host clock), server-store resets and the graphics
// recommendation. The store's neighbours are the recording fakes of
// PrefFakes; the start-up's own fakes stand in for the plain reads, so these
// tests read the store's memory.
#include "Products/Kv/Shell/PrInt.h"

#include "Base/platform/ExeTime.h"
#include "Base/platform/OsLocale.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/Fr.h"
#include "Host/HostClock.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Tests/PrefFakes.h"
#include "TestSupport/KvTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// An assertion ends the process through the executive's exit, which waits on
// the Host clock: the child runs on the system clock.
#define PR_EXPECT_ASSERTS(fileRe, check, ...) KV_EXPECT_ASSERTS(fileRe, check, HostClockUseSystem(); __VA_ARGS__)

namespace {

// The test thread steps the context itself, so the executive's hooks have nothing to do. The table
// has static storage because its address is handed to the scheduler in SetUp and stays in use
// until TearDown takes it back.
void NoPool(EvtPoolCallback) {}
void NoQuit() {}
constexpr EvtExeHooks kHooks = {NoPool, NoPool, NoQuit};

// Log lines to stderr, for the death tests that match them.
void LogToStderr(int32_t, const char16_t* text)
{
    // Each UTF-16 unit is cut to one byte, which is enough for the ASCII messages the death tests
    // look for.
    std::string narrow;
    for (const char16_t* p = text; *p != 0; ++p) narrow.push_back(static_cast<char>(*p));
    std::fprintf(stderr, "%s\n", narrow.c_str());
}

// Gives each test a fresh store, a scratch archive and one live event context whose time moves by
// Step. Changes go through Inside, as setters need a current context to schedule their writes;
// Writes and ProfileSaved then tell what reached the servers' stores and the local profile.
class PrApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        // The random part keeps test processes that run at the same time, death test children
        // among them, from sharing an archive.
        dir = std::filesystem::temp_directory_path() / ("kv-prapi-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        OpenArchive(FILE_OPEN_READ | FILE_OPEN_WRITE);
        HostClockUseManual(7000000);
        EvtSetExeHooks(&kHooks);
        // The fakes are reset before the context and the store are set up, so nothing recorded by
        // an earlier test is left when the store starts.
        PrefFakesReset();
        start = ExeTimeGetMs();
        context = EvtCreateContext(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        Step(0);   // the time sync: timers run from here on
        PrefInitializeStore();
        // The store's own start-up hands on a key map, among other things. Clearing the records
        // here lets a test count just what it caused itself.
        gPrefFakes.broadcasts.clear();
        gPrefFakes.keyMaps.clear();
    }

    void TearDown() override
    {
        // A test that stopped half way may have left a context current.
        PropSetContext(nullptr);
        // The pointer is null when the test already ended the context. Otherwise the quit is
        // requested inside it and one more step at the last time carries it out. That step also
        // writes pending stores, so the archive must still be open here and is closed further
        // down.
        if (context != nullptr) {
            Inside([] { EvtQuitContext(); });
            Step(at);
        }
        PropSetContext(nullptr);
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        // Later tests in the same process must not find the manual clock.
        HostClockUseSystem();
        CloseArchive();
        // With an error code, remove_all reports a failure instead of throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // The data archive holding the local profile (file id 3).
    void OpenArchive(uint32_t flags)
    {
        uint32_t error = 0;
        archive = ArchiveOpen((dir / "Kv.dat").u16string().c_str(), flags, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        // The profile is opened by file id alone, so the archive has to be the default one to be
        // found.
        ArchiveSetDefault(archive);
    }
    void CloseArchive()
    {
        // The default is taken back before the handle is closed, so it does not refer to a closed
        // archive.
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive);
        archive = nullptr;
    }
    // Tells whether the profile exists and opens. Its contents are not checked.
    bool ProfileSaved()
    {
        uint32_t error = 0;
        const HFile file = FileOpenId(3, FILE_OPEN_READ, &error);
        if (file == nullptr) return false;
        HandleClose(file);
        return true;
    }

    // Steps the context to ms after the start; false when it ended.
    bool Step(uint32_t ms)
    {
        // Remembered so that TearDown can make its last step without moving time back.
        at = ms;
        const uint32_t kept = EvtContextStep(context, start + ms);
        PropSetContext(nullptr);
        // The context is gone once a step returns 0. Dropping the pointer keeps TearDown from
        // stepping it again.
        if (kept == 0) context = nullptr;
        return kept != 0;
    }

    // Runs f as a handler of the context would.
    template <typename F>
    void Inside(F f)
    {
        PropSetContext(EvtContextProp(context));
        f();
        PropSetContext(nullptr);
    }

    // The stores written so far, with the ms after the start of each write.
    std::vector<std::pair<uint32_t, uint32_t>> Writes() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        for (const PrefStoredRecord& r : gPrefFakes.records) writes.emplace_back(r.store, r.time - start);
        return writes;
    }

    // Scratch directory of this test, removed in TearDown.
    std::filesystem::path dir;
    HArchive archive = nullptr;
    uint32_t start = 0;
    // Milliseconds after the start of the last step.
    uint32_t at = 0;
    // The live context, or null once it has ended.
    CEvtContext* context = nullptr;
};

using WriteList = std::vector<std::pair<uint32_t, uint32_t>>;

// Flags, options and texts --------------------------------------------------------------------

TEST_F(PrApiTest, AFlagIsStoredOnlyWhenItsTruthChanges)
{
    struct Case {
        uint32_t holds;
        uint32_t set;
        uint32_t stored;
        bool broadcast;
    };
    for (const Case c : {Case {1, 7, 1, false}, Case {0, 7, 7, true}, Case {7, 0, 0, true}, Case {0, 0, 0, false},
                         Case {0xFFFFFFFF, 1, 0xFFFFFFFF, false}}) {
        // Written straight into the store, so preparing a case sends no broadcast and arms no
        // timer.
        g_pref.flags[5] = c.holds;
        gPrefFakes.broadcasts.clear();
        Inside([&] { PrefSetFlag(5, c.set); });
        EXPECT_EQ(g_pref.flags[5], c.stored) << c.holds << " " << c.set;
        if (c.broadcast) {
            ASSERT_EQ(gPrefFakes.broadcasts.size(), 1u);
            EXPECT_EQ(gPrefFakes.broadcasts[0].id, PREF_MSG_FLAG);
            EXPECT_EQ(gPrefFakes.broadcasts[0].index, 5u);
            EXPECT_EQ(gPrefFakes.broadcasts[0].value, c.set);
        } else {
            EXPECT_TRUE(gPrefFakes.broadcasts.empty()) << c.holds << " " << c.set;
        }
    }
}

// An option stores the position of a value in its list, and reading turns the position back into
// the value. The list of option 6 starts with -1, so 2 is kept as choice 3 and 0 as choice 1. A
// value missing from the list falls back to choice 0, which reads as -1 for option 6 and as 0 for
// option 5.
TEST_F(PrApiTest, OptionsAreStoredAsChoiceIndexes)
{
    struct Case {
        uint32_t option;
        int32_t set;
        uint32_t choice;
        int32_t reads;
    };
    for (const Case c : {Case {6, 2, 3, 2}, Case {6, 5, 0, -1}, Case {6, -1, 0, -1}, Case {6, 0, 1, 0},
                         Case {5, 4, 4, 4}, Case {5, 5, 0, 0}, Case {0, 2, 2, 2}}) {
        Inside([&] { PrefSetOption(c.option, c.set); });
        EXPECT_EQ(g_pref.options[c.option], c.choice) << c.option << " " << c.set;
        EXPECT_EQ(PrefOptionValue(c.option), c.reads) << c.option << " " << c.set;
    }
    EXPECT_TRUE(gPrefFakes.broadcasts.empty());
    // A choice read from a profile beyond the list reads as the first value.
    PrefLoadOption(6, 9);
    EXPECT_EQ(PrefOptionValue(6), -1);
}

// Text 0 is compared without regard to case, so another spelling of the same address keeps the old
// text and marks nothing. Texts 1 and 2 are compared exactly, so a change of case alone is stored.
TEST_F(PrApiTest, TextsCompareAsTheirDefinitionSays)
{
    struct Case {
        uint32_t index;
        const char16_t* holds;
        const char16_t* set;
        const char16_t* stored;
    };
    for (const Case c : {Case {0, u"hero@example.org", u"HERO@Example.org", u"hero@example.org"},
                         Case {1, u"abc", u"ABC", u"ABC"}, Case {2, u"Hero", u"hero", u"hero"},
                         Case {0, u"a", u"b", u"b"}}) {
        PrefLoadString(c.index, c.holds);
        // Clears the store's mark, so that the dirty bit checked below can come only from
        // PrefSetString.
        PrefClearPending(PrConstText(c.index)->store);
        Inside([&] { PrefSetString(c.index, c.set); });
        EXPECT_EQ(std::u16string(g_pref.texts[c.index]), std::u16string(c.stored)) << c.index;
        // The expected dirty bit follows from the table itself: a write is due exactly when the
        // stored text differs from the one held before.
        const bool changed = std::u16string(c.holds) != std::u16string(c.stored);
        EXPECT_EQ((g_pref.dirty >> PrConstText(c.index)->store) & 1, changed ? 1u : 0u) << c.index;
    }
    EXPECT_TRUE(gPrefFakes.broadcasts.empty());
    // At most 255 characters are kept.
    const std::u16string longText(300, u'x');
    Inside([&] { PrefSetString(2, longText.c_str()); });
    EXPECT_EQ(std::u16string(g_pref.texts[2]), std::u16string(255, u'x'));
}

// Values ---------------------------------------------------------------------------------------

TEST_F(PrApiTest, SettingAValueAlwaysBroadcastsTheStoredValue)
{
    struct Case {
        uint32_t index;
        uint32_t set;
        uint32_t stored;
    };
    // Value 14 is raised to its lower limit, while values 30 and 8 fall back to 0. The -5 arrives
    // as the large unsigned number 4294967291.
    for (const Case c : {Case {24, 75, 75}, Case {24, 40, 40}, Case {14, 320, 640}, Case {30, uint32_t(-5), 0},
                         Case {8, 300000, 0}}) {
        gPrefFakes.broadcasts.clear();
        Inside([&] { PrefSetValue(c.index, c.set); });
        EXPECT_EQ(g_pref.values[c.index], c.stored);
        ASSERT_EQ(gPrefFakes.broadcasts.size(), 1u) << c.index;
        EXPECT_EQ(gPrefFakes.broadcasts[0].id, PREF_MSG_VALUE);
        EXPECT_EQ(gPrefFakes.broadcasts[0].index, c.index);
        EXPECT_EQ(gPrefFakes.broadcasts[0].value, c.stored);
    }
}

// Values 7 and 19 are checked as well as clamped: going out of range ends the process instead of
// quietly storing something else.
TEST_F(PrApiTest, ACheckedValueOutOfRangeLogsAndAsserts)
{
    // Spelled out instead of using the macro because it matches the whole log line, which reaches
    // the child's stderr only through the added sink. The child exits through the executive and so
    // needs the system clock.
    EXPECT_EXIT(
        {
            HostClockUseSystem();
            LogAddSink(LogToStderr);
            Inside([] { PrefSetValue(7, 101); });
        },
        ::testing::ExitedWithCode(1),
        "Pref: Client value out of range \\(pref: 7, value: 101, clamped: 0\\)");
    PR_EXPECT_ASSERTS("PrApi\\.cpp", "Pref: Client value out of range", Inside([] { PrefSetValue(19, 5); }));
    // In range: stored, no assertion.
    Inside([] { PrefSetValue(19, 4); });
    // 4 is the largest value accepted here, as 5 asserts above.
    EXPECT_EQ(g_pref.values[19], 4u);
}

TEST_F(PrApiTest, CodeMappedValuesKeepTheirCodesInTheCodeMap)
{
    // Value 16 (record id 24) and value 0 (record id 27).
    gPrefFakes.codeTables[16] = {{5, 9}, {6, 6}, {7, 1}};
    gPrefFakes.codeTables[0] = {{0, 3}, {1, 1}};
    struct Case {
        uint32_t index;
        uint32_t value;
        uint32_t code;
    };
    // The order makes entries come and go: 5 has code 9 and needs an entry, 6 has code 6 and needs
    // none, 7 has code 1 and needs one again.
    for (const Case c : {Case {16, 5, 9}, Case {0, 1, 1}, Case {16, 6, 6}, Case {16, 7, 1}, Case {0, 0, 3}}) {
        PrefLoadValue(c.index, c.value);
        EXPECT_EQ(g_pref.values[c.index], c.value);
        EXPECT_EQ(PrefGetValueCode(c.index), c.code) << c.index << " " << c.value;
    }
    // Only values whose code differs have an entry, sorted by record id.
    PrefLoadValue(0, 0);
    // Loaded after value 0, yet its entry must come first, because record id 24 sorts before 27.
    PrefLoadValue(16, 5);
    ASSERT_EQ(g_pref.codeCount, 2u);
    EXPECT_EQ(g_pref.codeMap[0].recordId, 24u);
    EXPECT_EQ(g_pref.codeMap[0].code, 9u);
    EXPECT_EQ(g_pref.codeMap[1].recordId, 27u);
    EXPECT_EQ(g_pref.codeMap[1].code, 3u);
    // The code of 6 is 6, so the entry for record id 24 is removed and the one for 27 moves to the
    // front.
    PrefLoadValue(16, 6);
    ASSERT_EQ(g_pref.codeCount, 1u);
    EXPECT_EQ(g_pref.codeMap[0].recordId, 27u);
    // Codes read from a record: the first pair with that code, else the first pair.
    for (const Case c : {Case {16, 7, 1}, Case {16, 6, 6}, Case {16, 5, 42}, Case {16, 7, 1}}) {
        PrefSetValueFromCode(c.index, c.code);
        EXPECT_EQ(g_pref.values[c.index], c.value) << c.code;
    }
    // Plain values are their own stored form.
    PrefLoadValue(3, 12);
    EXPECT_EQ(PrefGetValueCode(3), 12u);
    PrefSetValueFromCode(3, 99);
    EXPECT_EQ(g_pref.values[3], 99u);
    // 8 is in no pair of the table, so it has no code. Loading such a value asserts, whereas an
    // unknown code above is tolerated.
    PR_EXPECT_ASSERTS("PrApi\\.cpp", "i < count", PrefLoadValue(16, 8));
}

// Window records --------------------------------------------------------------------------------

TEST_F(PrApiTest, WindowRecordsEqualWhenOffsetsRoundAlike)
{
    struct Case {
        PrefWindowRecord set;
        int result;
    };
    const PrefWindowRecord base = {0x15, 10.2f, 20.0f, 30.0f, 40.0f};
    g_pref.windows[60] = base;
    // In the first case 9.6 and 10.2 both round to 10, and 39.5 and 40.0 to 40, so the records are
    // equal. In the second, 40.6 rounds to 41 and differs. In the third only the flags differ.
    for (const Case c : {Case {{0x15, 9.6f, 20.4f, 30.0f, 39.5f}, 1}, Case {{0x15, 10.2f, 20.0f, 30.0f, 40.6f}, 0},
                         Case {{0x14, 10.0f, 20.0f, 30.0f, 40.0f}, 0}}) {
        g_pref.windows[60] = base;
        gPrefFakes.broadcasts.clear();
        // Preset to a number the function is not expected to return, so a handler that did not run
        // shows up.
        int result = -1;
        Inside([&] { result = PrefSetWindow(60, &c.set); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(gPrefFakes.broadcasts.size(), c.result == 0 ? 1u : 0u);
        EXPECT_EQ(g_pref.windows[60].flags, c.result == 0 ? c.set.flags : base.flags);
        if (c.result == 0) {
            EXPECT_EQ(gPrefFakes.broadcasts[0].id, PREF_MSG_WINDOW);
            EXPECT_EQ(gPrefFakes.broadcasts[0].index, 60u);
            // Rounding serves the comparison only: the offset is stored as given, 40.6 and not 41.
            EXPECT_EQ(g_pref.windows[60].y1, c.set.y1);
        }
    }
}

// Showing a window that is already shown, or resetting one that already has its default record,
// changes nothing and sends nothing.
TEST_F(PrApiTest, ShowingAndResettingWindows)
{
    EXPECT_TRUE(PrefIsWindowDefault(3));
    EXPECT_EQ(PrefIsWindowShown(3), 1u);
    EXPECT_EQ(PrefIsWindowShown(70), 0u);
    Inside([] { PrefShowWindow(3, true); });
    EXPECT_TRUE(gPrefFakes.broadcasts.empty());
    Inside([] { PrefShowWindow(3, false); });
    EXPECT_EQ(g_pref.windows[3].flags, PREF_WINDOW_DEFAULT);
    ASSERT_EQ(gPrefFakes.broadcasts.size(), 1u);
    EXPECT_EQ(gPrefFakes.broadcasts[0].windowFlags, PREF_WINDOW_DEFAULT);
    // The record still carries the PREF_WINDOW_DEFAULT bit here, yet the window does not count as
    // default. The answer depends on more than that bit.
    EXPECT_FALSE(PrefIsWindowDefault(3));
    Inside([] { PrefResetWindow(3); });
    EXPECT_TRUE(PrefIsWindowDefault(3));
    EXPECT_EQ(gPrefFakes.broadcasts.size(), 2u);
    Inside([] { PrefResetWindow(3); });
    EXPECT_EQ(gPrefFakes.broadcasts.size(), 2u);
}

// The two flag words use different bit orders: record bits 0x02, 0x04, 0x08, 0x10 and 0x20 become
// anchor bits 0x01, 0x02, 0x10, 0x08 and 0x04. Record bit 0x01 has no counterpart in the anchor.
TEST_F(PrApiTest, WindowRecordsConvertToAndFromAnchors)
{
    struct Case {
        uint32_t recordFlags;
        uint32_t anchorFlags;
    };
    for (const Case c : {Case {0x02, 0x01}, Case {0x04, 0x02}, Case {0x08, 0x10}, Case {0x10, 0x08},
                         Case {0x20, 0x04}, Case {0x3F, 0x1F}, Case {0x01, 0x00}}) {
        const PrefWindowRecord record = {c.recordFlags, 1.0f, 2.0f, 3.0f, 4.0f};
        FrAnchorRecord anchor;
        // Filled with a pattern, so a field the conversion leaves out does not pass as zero by
        // chance.
        std::memset(&anchor, 0xAB, sizeof(anchor));
        PrefWindowToAnchor(&record, &anchor);
        EXPECT_EQ(anchor.flags, c.anchorFlags) << c.recordFlags;
        // The two y offsets change places on the way to the anchor, and must change back on the
        // return.
        EXPECT_EQ(anchor.x1, 1.0f);   // record x0
        EXPECT_EQ(anchor.y1, 4.0f);   // record y1
        EXPECT_EQ(anchor.x2, 3.0f);   // record x1
        EXPECT_EQ(anchor.y2, 2.0f);   // record y0
        // Back: bits 1-5 from the anchor, bit 0 and bits above 5 from the stored record.
        g_pref.windows[8] = {0x41 | 0x3E, 0, 0, 0, 0};
        PrefWindowRecord back;
        PrefMakeWindowRecord(8, &anchor, &back);
        EXPECT_EQ(back.flags, 0x41 | (c.recordFlags & 0x3E)) << c.recordFlags;
        EXPECT_EQ(back.x0, 1.0f);
        EXPECT_EQ(back.y0, 2.0f);
        EXPECT_EQ(back.x1, 3.0f);
        EXPECT_EQ(back.y1, 4.0f);
    }
}

// Key map and chat filter ------------------------------------------------------------------------

TEST_F(PrApiTest, AChangedKeyMapIsHandedOnAndWritten)
{
    std::vector<uint32_t> keys(PrefGetKeyMap(), PrefGetKeyMap() + PREF_KEYS);
    Inside([&] { PrefSetKeyMap(PREF_KEYS, keys.data()); });
    EXPECT_TRUE(gPrefFakes.keyMaps.empty());
    EXPECT_EQ(g_pref.dirty, 0u);
    keys[116] = 0x41;
    Inside([&] { PrefSetKeyMap(PREF_KEYS, keys.data()); });
    ASSERT_EQ(gPrefFakes.keyMaps.size(), 1u);
    EXPECT_EQ(gPrefFakes.keyMaps[0], keys);
    EXPECT_EQ(g_pref.dirty, 1u << PREF_STORE_ACCOUNT);
    // The map is replaced as a whole, so a shorter count asserts and is not taken as a partial
    // update.
    PR_EXPECT_ASSERTS("PrApi\\.cpp", "count == PREF_KEYS", PrefSetKeyMap(116, keys.data()));
}

TEST_F(PrApiTest, ChatFilterLevel)
{
    struct Case {
        int32_t territory;
        uint32_t flag2;
        uint32_t flag3;
        uint32_t level;
    };
    // Territories 5 and 6 give level 3 whatever the flags say. Elsewhere flag 2 decides first and
    // gives 2, even with flag 3 set; without it, flag 3 gives 0, and neither flag gives 1.
    for (const Case c : {Case {5, 0, 0, 3}, Case {6, 1, 1, 3}, Case {4, 1, 0, 2}, Case {0, 1, 1, 2},
                         Case {0, 0, 0, 1}, Case {0, 0, 1, 0}}) {
        gPrefFakes.territory = c.territory;
        g_pref.flags[2] = c.flag2;
        g_pref.flags[3] = c.flag3;
        EXPECT_EQ(PrefGetChatFilterLevel(), c.level) << c.territory << c.flag2 << c.flag3;
    }
    // In a territory with a fixed level the getter would return 3 and hide what the setter did.
    gPrefFakes.territory = 0;
    for (uint32_t level = 0; level <= 2; ++level) {
        Inside([&] { PrefSetChatFilterLevel(level); });
        EXPECT_EQ(PrefGetChatFilterLevel(), level);
    }
}

// Delayed writes -------------------------------------------------------------------------------

TEST_F(PrApiTest, ChangesOfAStoreAreCoalescedIntoOneWrite)
{
    Inside([] { PrefSetFlag(0, 1); });
    ASSERT_TRUE(Step(2000));
    Inside([] { PrefSetFlag(1, 1); });
    ASSERT_TRUE(Step(2999));
    EXPECT_TRUE(Writes().empty());
    ASSERT_TRUE(Step(3000));
    EXPECT_EQ(Writes(), (WriteList {{0, 3000}}));
    EXPECT_EQ(g_pref.dirty, 0u);
    // The timer is disarmed after the write, so the long step that follows finds nothing more to
    // do.
    EXPECT_EQ(g_pref.armedDelay[0], PREF_NOT_ARMED);
    ASSERT_TRUE(Step(20000));
    EXPECT_EQ(Writes().size(), 1u);
}

// A setting waits 3000 ms and a window move 120000 ms. When both kinds meet, the result depends on
// their order: a window move after a setting at 0 re-arms at 2000 and gives 5000, while a setting
// after a window move counts from the move, so at 1000 there are 2000 ms left.
TEST_F(PrApiTest, WriteDelaysFollowTheKindsOfChange)
{
    struct Change {
        uint32_t ms;
        bool window;   // else a setting
    };
    struct Case {
        std::vector<Change> changes;
        uint32_t due;   // ms of the one write
    };
    // The cases share one context whose time moves forward only, so each starts at its own base.
    uint32_t base = 0;
    float place = 0.0f;
    for (const Case& c : {
             Case {{{0, true}}, 120000},
             Case {{{0, false}, {2000, true}}, 5000},     // re-armed with the 3000 ms armed last
             Case {{{0, true}, {1000, false}}, 3000},     // what remains of 3000 ms since the window moved
             Case {{{0, true}, {100000, false}}, 100000}, // nothing remains: written at once
             Case {{{0, false}, {2000, false}}, 3000},
             Case {{{0, false}, {2500, false}, {2900, false}}, 3000},
         }) {
        gPrefFakes.records.clear();
        for (const Change& change : c.changes) {
            ASSERT_TRUE(Step(base + change.ms));
            Inside([&] {
                if (change.window) {
                    // Moves by 10 each time, as a record that rounds to the same offsets would
                    // count as unchanged and arm nothing.
                    place += 10.0f;
                    const PrefWindowRecord record = {3, place, 0.0f, 0.0f, 0.0f};
                    EXPECT_EQ(PrefSetWindow(0, &record), 0);
                } else {
                    // Toggled for the same reason: setting a flag to the truth it already has
                    // schedules nothing.
                    PrefSetFlag(0, g_pref.flags[0] == 0 ? 1 : 0);
                }
            });
        }
        // When the write is due at the time of the last change there is no earlier moment to
        // check.
        if (c.due > c.changes.back().ms) {
            ASSERT_TRUE(Step(base + c.due - 1));
            EXPECT_TRUE(Writes().empty()) << c.due;
        }
        ASSERT_TRUE(Step(base + c.due));
        EXPECT_EQ(Writes(), (WriteList {{0, base + c.due}})) << c.due;
        // The gap of 200000 ms is longer than the longest delay, so a second write armed by
        // mistake would show before the next case begins.
        base += c.due + 200000;
        ASSERT_TRUE(Step(base - 1));
        EXPECT_EQ(Writes().size(), 1u) << c.due;
    }
}

TEST_F(PrApiTest, EachStoreHasItsOwnTimer)
{
    Inside([] {
        PrefSetFlag(0, 1);    // account
        PrefSetFlag(49, 1);   // character
        PrefSetValue(24, 10); // local (written to the profile, not recorded here)
    });
    // 7 is one bit for each of the three stores, 1, 2 and 4.
    EXPECT_EQ(g_pref.dirty, 7u);
    ASSERT_TRUE(Step(3000));
    // The local store is missing from this list, though it was handled at the same time: its dirty
    // bit is clear too.
    EXPECT_EQ(Writes(), (WriteList {{0, 3000}, {1, 3000}}));
    EXPECT_EQ(g_pref.dirty, 0u);
    EXPECT_EQ(g_pref.armed, 0u);
}

// A failed save keeps the dirty bit and arms the timer again with the usual 3000 ms, so the change
// is not lost. The next try comes at 6000.
TEST_F(PrApiTest, AProfileThatCannotBeSavedStaysPendingAndIsTriedAgain)
{
    // No archive: the profile cannot be saved.
    CloseArchive();
    Inside([] { PrefSetValue(24, 10); });
    ASSERT_TRUE(Step(3000));
    EXPECT_EQ(g_pref.dirty, 1u << PREF_STORE_LOCAL);
    EXPECT_EQ(g_pref.armedDelay[PREF_STORE_LOCAL], 3000u);
    // The archive back: the next try saves it.
    OpenArchive(FILE_OPEN_READ | FILE_OPEN_WRITE);
    // Shows that the first try left no profile behind, so the one found at the end comes from the
    // second.
    EXPECT_FALSE(ProfileSaved());
    ASSERT_TRUE(Step(5999));
    EXPECT_EQ(g_pref.dirty, 1u << PREF_STORE_LOCAL);
    ASSERT_TRUE(Step(6000));
    EXPECT_EQ(g_pref.dirty, 0u);
    EXPECT_TRUE(ProfileSaved());
}

// Pending changes belong to the account that made them. Written after the reset, they would end up
// in the records of the next account.
TEST_F(PrApiTest, AfterTheServerStoresAreResetNothingOfThePreviousAccountIsWritten)
{
    Inside([] {
        PrefSetFlag(0, 1);
        PrefSetFlag(49, 1);
        PrefSetValue(3, 44);   // account store, but only the local defaults set it
        PrefSetFlag(17, 1);    // account store, zero at start-up
        PrefShowWindow(7, false);
    });
    ASSERT_TRUE(Step(1000));
    Inside([] { PrefResetServerStores(); });
    EXPECT_EQ(g_pref.dirty, 0u);
    // Well past both the 3000 ms of the settings and the 120000 ms of the window move, so any
    // timer left armed would have written by now.
    ASSERT_TRUE(Step(200000));
    EXPECT_TRUE(Writes().empty());
    // The account defaults are back; what they do not set is kept.
    EXPECT_EQ(g_pref.flags[0], 0u);
    EXPECT_EQ(g_pref.flags[49], 0u);
    // The reset restores only what the account defaults set. Value 3 and flag 17 are not among
    // them and keep what the previous account chose.
    EXPECT_EQ(g_pref.values[3], 44u);
    EXPECT_EQ(g_pref.flags[17], 1u);
    EXPECT_TRUE(PrefIsWindowDefault(7));
    // A change for the new account is written as usual.
    Inside([] { PrefSetFlag(1, 1); });
    ASSERT_TRUE(Step(203000));
    // The new change comes at 200000 and is written 3000 ms later, so the reset left the timers
    // usable.
    EXPECT_EQ(Writes(), (WriteList {{0, 203000}}));
}

// During playback the setters still change the store in memory, but mark no store and arm no
// timer.
TEST_F(PrApiTest, NothingIsScheduledInPlayback)
{
    CEvtContext* const playback = EvtCreateContext(EVT_CONTEXT_PLAYBACK, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    // Set by hand because Inside would make the live context current instead.
    PropSetContext(EvtContextProp(playback));
    ASSERT_EQ(EvtIsPlayback(), 1u);
    PrefSetFlag(0, 1);
    PrefSetValue(24, 10);
    PrefShowWindow(0, false);
    PropSetContext(nullptr);
    EXPECT_EQ(g_pref.flags[0], 1u);   // changed in memory only
    EXPECT_EQ(g_pref.dirty, 0u);
    EXPECT_EQ(g_pref.armed, 0u);
    EvtRequestQuit();
    // Stepped until it ends, but at most four times, so a context that does not end cannot hang
    // the test.
    for (int i = 0; i < 4 && EvtContextStep(playback, start) != 0; ++i) {
    }
    PropSetContext(nullptr);
    // The live context ended with the quit too.
    Step(at);
    EXPECT_TRUE(Writes().empty());
}

// The quit does not wait for the timers: changes made at 0 would be due at 3000, but the step at
// 1001 that ends the context writes them all.
TEST_F(PrApiTest, QuittingWritesWhatIsPending)
{
    Inside([] {
        PrefSetFlag(0, 1);
        PrefSetWindow(0, &g_pref.windows[1]);   // no change
        PrefShowWindow(50, true);
        PrefSetFlag(48, 0);
        PrefSetValue(25, 3);
    });
    ASSERT_TRUE(Step(1000));
    EXPECT_TRUE(Writes().empty());
    Inside([] { EvtQuitContext(); });
    // False means the context has ended, so TearDown has nothing left to quit.
    EXPECT_FALSE(Step(1001));
    EXPECT_EQ(Writes(), (WriteList {{0, 1001}, {1, 1001}}));
    EXPECT_EQ(g_pref.dirty, 0u);
    EXPECT_TRUE(ProfileSaved());
}

// Defaults -------------------------------------------------------------------------------------

TEST_F(PrApiTest, DefaultsAtStartUp)
{
    // Besides the recordings, this lets the store start again. SetUp has already initialised it,
    // and without the reset the call below would do nothing, as the end of this test shows.
    PrefFakesReset();
    gPrefFakes.caps = 0x40 | 0x1000 | 0x100000;
    gPrefFakes.videoMemory = 64u << 20;
    // Value 17 defaults to 4, which this table gives the code 1, so the defaults must go through
    // the code map as well.
    gPrefFakes.codeTables[17] = {{4, 1}, {5, 2}};
    // Entry 3 must turn up in the store's key map and in the map handed on at start-up.
    gPrefFakes.keyTable[3] = 0x51;
    PrefInitializeStore();
    // Recommended with L19 = L20 = 1: reflections 2, shadows 2, terrain 3, no texture reduction.
    EXPECT_EQ(PrefOptionValue(2), 2);
    EXPECT_EQ(PrefOptionValue(4), 2);
    EXPECT_EQ(PrefOptionValue(5), 3);
    EXPECT_EQ(g_pref.flags[44], 1u);
    EXPECT_EQ(g_pref.values[22], 0u);
    struct FlagCase {
        uint32_t index;
        uint32_t value;
    };
    for (const FlagCase c : {FlagCase {18, 1}, FlagCase {21, 1}, FlagCase {22, 0}, FlagCase {11, 1},
                             FlagCase {48, 1}, FlagCase {49, 0}, FlagCase {19, 1}, FlagCase {45, 1},
                             FlagCase {65, 1}, FlagCase {54, 0}, FlagCase {17, 0}, FlagCase {79, 1}})
        EXPECT_EQ(g_pref.flags[c.index], c.value) << "flag " << c.index;
    struct ValueCase {
        uint32_t index;
        uint32_t value;
    };
    for (const ValueCase c : {ValueCase {3, 18}, ValueCase {4, 7}, ValueCase {7, 50}, ValueCase {9, 1},
                              ValueCase {14, 1024}, ValueCase {15, 768}, ValueCase {17, 4}, ValueCase {19, 2},
                              ValueCase {24, 75}, ValueCase {32, 1024}, ValueCase {33, 768}, ValueCase {12, 0}})
        EXPECT_EQ(g_pref.values[c.index], c.value) << "value " << c.index;
    EXPECT_EQ(PrefGetValueCode(17), 1u);
    EXPECT_EQ(PrefOptionValue(3), 3);
    EXPECT_EQ(PrefOptionValue(6), 0);
    EXPECT_EQ(g_pref.windows[49].flags, 3u);
    EXPECT_EQ(g_pref.windows[50].flags, 2u);
    EXPECT_EQ(g_pref.keyMap[3], 0x51u);
    ASSERT_FALSE(gPrefFakes.keyMaps.empty());
    EXPECT_EQ(gPrefFakes.keyMaps.back()[3], 0x51u);
    // Languages: the user's, through their rules.
    EXPECT_EQ(g_pref.values[10], PrConstClampLanguage(OsGetUserLanguage()));
    EXPECT_EQ(g_pref.values[11], PrConstClampAudioLanguage(OsGetUserLanguage()));
    // Nothing is scheduled; a second call does nothing.
    EXPECT_EQ(g_pref.dirty, 0u);
    // 9 is not the default, which is 50, so a second initialisation that ran would be noticed.
    g_pref.values[7] = 9;
    PrefInitializeStore();
    EXPECT_EQ(g_pref.values[7], 9u);
}

// Graphics recommendation ------------------------------------------------------------------------

TEST_F(PrApiTest, RecommendedGraphics)
{
    struct Case {
        uint32_t caps;
        uint32_t mb;   // video memory in MB (bytes = mb << 20), or bytes when above 4096
        uint32_t l19;
        uint32_t l20;
        PrefGraphics expect;   // tex filter, post process, reflections, shadows, terrain, texture lod
    };
    constexpr uint32_t all = 0x40 | 0x1000 | 0x100000;
    // The rows vary one input at a time where it matters. With all caps and 64 MB, levels 0, 1 and
    // 2 give reflections 1, 2 and 3. Texture reduction is 2 at 8 MB, 1 from 9 to 16 MB and 0 from
    // 32 MB.
    for (const Case& c : {
             Case {0, 8, 1, 1, {0, 0, 0, 1, 1, 2}},
             Case {all, 64, 2, 2, {1, 1, 3, 2, 3, 0}},
             Case {all, 64, 0, 0, {0, 0, 1, 1, 1, 0}},
             Case {all, 64, 1, 1, {0, 1, 2, 2, 3, 0}},
             Case {all, 32, 2, 2, {1, 0, 3, 1, 2, 0}},
             Case {0x40, 16, 0, 1, {0, 0, 0, 1, 2, 1}},
             Case {0x40 | 0x1000, 128, 3, 3, {0, 0, 3, 2, 3, 0}},
             Case {0x1000 | 0x100000, 9, 2, 2, {1, 0, 0, 1, 1, 1}},
             Case {all, 15, 2, 2, {1, 0, 0, 1, 1, 1}},
             // Rounded to the nearest MB: 0.5 MB more rounds up, less does not.
             Case {all, (64u << 20) - 0x80000, 1, 1, {0, 1, 2, 2, 3, 0}},
             Case {all, (64u << 20) - 0x80001, 1, 1, {0, 0, 2, 2, 3, 0}},
         }) {
        // The last two rows give bytes directly. 64 MB less 0x80000 bytes is 63.5 MB and counts as
        // 64, so post processing stays on; one byte less counts as 63 and turns it off.
        const uint32_t bytes = c.mb > 4096 ? c.mb : c.mb << 20;
        PrefGraphics got;
        PrefRecommendGraphicsFrom(c.caps, bytes, c.l19, c.l20, &got);
        // Compared as lists, so a mismatch prints all six settings together.
        const std::vector<uint32_t> g = {got.texFilterMode, got.postProcess, got.reflections,
                                         got.shadowQuality, got.terrainQuality, got.textureLod};
        const std::vector<uint32_t> e = {c.expect.texFilterMode, c.expect.postProcess, c.expect.reflections,
                                         c.expect.shadowQuality, c.expect.terrainQuality, c.expect.textureLod};
        EXPECT_EQ(g, e) << c.caps << " " << bytes << " " << c.l19 << " " << c.l20;
    }
    // The two sources of the inputs.
    gPrefFakes.deviceState = {{18, all}, {23, 64u << 20}, {19, 2}, {20, 2}};
    gPrefFakes.caps = 0;
    gPrefFakes.videoMemory = 8u << 20;
    PrefGraphics device;
    PrefRecommendGraphics(true, &device);
    EXPECT_EQ(device.reflections, 3u);
    EXPECT_EQ(device.texFilterMode, 1u);
    PrefGraphics query;
    PrefRecommendGraphics(false, &query);
    EXPECT_EQ(query.textureLod, 2u);
    EXPECT_EQ(query.reflections, 0u);
}

// Records from the servers ----------------------------------------------------------------------

TEST_F(PrApiTest, LoadingAnAccountRecordHandsOnTheKeyMap)
{
    const uint8_t onlyVersion[2] = {8, 0};
    PrefLoadAccountRecord(sizeof(onlyVersion), onlyVersion);
    ASSERT_EQ(gPrefFakes.keyMaps.size(), 1u);
    PrefLoadAccountRecord(0, nullptr);
    EXPECT_EQ(gPrefFakes.keyMaps.size(), 2u);
    // Loading is not a change by the user, so nothing is to be written back.
    EXPECT_EQ(g_pref.dirty, 0u);
    // A missing record is size 0 with a null pointer. Size 0 with data is taken for a caller's
    // mistake.
    PR_EXPECT_ASSERTS("PrApi\\.cpp", "size != 0 \\|\\| data == nullptr", PrefLoadAccountRecord(0, onlyVersion));
    PR_EXPECT_ASSERTS("PrApi\\.cpp", "size != 0 \\|\\| data == nullptr", PrefLoadCharacterRecord(0, onlyVersion));
}

// Misuse ------------------------------------------------------------------------------------------

TEST_F(PrApiTest, BadIndexesAndUseBeforeInitialisationAssert)
{
    // Each index is checked against the bound of its own table before anything is stored.
    PR_EXPECT_ASSERTS("PrApi\\.cpp", "index < PREF_FLAGS", Inside([] { PrefSetFlag(83, 1); }));
    PR_EXPECT_ASSERTS("PrApi\\.cpp", "index < PREF_OPTIONS", Inside([] { PrefSetOption(7, 0); }));
    PR_EXPECT_ASSERTS("PrApi\\.cpp", "index < PREF_VALUES", Inside([] { PrefSetValue(36, 0); }));
    PR_EXPECT_ASSERTS("PrApi\\.cpp", "text != nullptr", Inside([] { PrefSetString(0, nullptr); }));
    PR_EXPECT_ASSERTS("PrApi\\.cpp", "index < PREF_WINDOWS", Inside([] { PrefShowWindow(101, true); }));
    // The mark is cleared inside the statement, which runs in the child process, so the store of
    // the test itself stays initialised for TearDown.
    PR_EXPECT_ASSERTS("PrApi\\.cpp", "g_pref.initialised", {
        g_pref.initialised = false;
        Inside([] { PrefSetFlag(0, 1); });
    });
}

} // namespace
