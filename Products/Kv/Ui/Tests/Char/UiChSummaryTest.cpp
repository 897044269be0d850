// The character summary record against an independent Python codec
// (char_oracle.py, written from the format), its live update rules, the
// character-selection store, and the information panel on the UI kit.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/CharSummary.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/Tests/Char/CharFakes.h"
#include "Products/Kv/Ui/UiChInfo.h"
#include "Products/Kv/Ui/UiChSummary.h"
#include "Products/Kv/Ui/UiChSummaryStore.h"
#include "Products/Kv/Ui/UiNeighbours.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "TestSupport/KvTest.h"

namespace {

// Tests the character summary from its packed bytes up to the panel that shows it. The codec tests
// send "encode" and "decode" commands to a Python script through Oracle and compare its answer
// lines with the C++ result, using Json and FromHex to move between the forms. The update tests
// feed records from Live to UiChSummarySet, and the store test packs such a summary into a list
// entry and reads it back by handle. The panel tests put entries made by the same encoder into the
// session's character list. Session lists and character fakes are shared state, so tests that use
// them reset them.
std::string Oracle(const std::string& input)
{
    // The script is read from the source tree at run time. If it cannot be opened the script text
    // is empty, which is why callers check the number of answer lines before indexing them.
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/Products/Kv/Ui/Tests/Char/char_oracle.py");
    std::ostringstream script;
    script << in.rdbuf();
    return KvRunPython(script.str(), input);
}

// A newline at the end of the text adds no empty last line, so n answers give exactly n entries.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Reads two digits per byte and drops an odd last digit. Text that is not hex can throw from
// std::stoul: "fail" would give 0xFA for "fa" and then throw on "il".
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The result is both input for the Python script and compared with its output as plain text. Key
// order, which is alphabetical, and the spaces after commas and colons must therefore match what
// the script prints.
std::string Json(const UiChSummary& s)
{
    std::ostringstream o;
    o << "{\"appearance\": " << s.appearance << ", \"campaign\": " << s.campaign << ", \"campaignFree\": "
      << s.campaignFree << ", \"district\": " << s.districtCode << ", \"flag14\": " << s.flag14 << ", \"items\": [";
    for (uint32_t i = 0; i < s.items.Count(); ++i)
        o << (i ? ", " : "") << "[" << s.items[i].item << ", " << s.items[i].second << ", " << s.items[i].third << "]";
    o << "], \"level\": " << s.level << ", \"location\": [" << s.locationId[0] << ", " << s.locationId[1] << ", "
      << s.locationId[2] << ", " << s.locationId[3] << "], \"mapId\": " << s.mapId
      << ", \"secondary\": " << s.secondaryProfession << "}";
    return o.str();
}

// Every field at its widest, five items.
UiChSummary Widest()
{
    UiChSummary s;
    s.appearance = 0xFFFFFFFF;
    s.campaign = 15;
    for (uint32_t& w : s.locationId) w = 0xFFFFFFFF;
    // Each item gets its own values, for example 0xFFFB, 0xFFF4 and 0xFB for the last one, so
    // items in the wrong order or swapped fields would show up in the comparison.
    for (uint32_t i = 0; i < 5; ++i) s.items.Add(UiChSummaryItem{0xFFFF - i, 0xFFF0 + i, 0xFF - i});
    s.level = 31;
    s.mapId = 0xFFFF;
    s.districtCode = 0xFFFFFFFF;
    s.campaignFree = 1;
    s.secondaryProfession = 15;
    s.flag14 = 1;
    return s;
}

TEST(UiChSummaryCodec, WidestRecordRoundTripsBothWaysWithThePythonCodec)
{
    const UiChSummary wide = Widest();
    TArray<uint8_t> packed;
    UiChSummaryEncode(&wide, &packed);
    const std::string cppHex = KvHex(packed.Data(), packed.Count());
    // One Python run serves both directions: the first answer is the script's own encoding, the
    // second its reading of the C++ bytes.
    const std::vector<std::string> out = Lines(Oracle("encode " + Json(wide) + "\ndecode " + cppHex + "\n"));
    ASSERT_EQ(out.size(), 2u) << "python3 did not run";
    EXPECT_EQ(out[0], cppHex);            // the same bytes
    EXPECT_EQ(out[1], Json(wide));        // Python reads the C++ bytes
    // The record takes 37 bytes plus 5 for each item, so five items give 62.
    EXPECT_EQ(packed.Count(), 37u + 25u);
    UiChSummary back;
    // Starts at 9 so that the 0 expected below must have been written by the decoder.
    uint32_t error = 9;
    const std::vector<uint8_t> python = FromHex(out[0]);
    ASSERT_EQ(UiChSummaryDecode(&back, uint32_t(python.size()), python.data(), &error), 1u);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(Json(back), Json(wide));    // C++ reads the Python bytes
}

TEST(UiChSummaryCodec, RefusedFormsLeaveTheDefaultsAndTheShortFormsDecode)
{
    UiChSummary sample;
    sample.appearance = 0x12345678;
    sample.mapId = 300;
    for (uint32_t i = 0; i < 2; ++i) sample.items.Add(UiChSummaryItem{100 + i, 7, 3});
    TArray<uint8_t> packed;
    UiChSummaryEncode(&sample, &packed);
    const std::vector<uint8_t> good(packed.Data(), packed.Data() + packed.Count());

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t ok;
    };
    // The copies start from a valid record of two items, 37 + 10 = 47 bytes, and each breaks one
    // thing: the version in byte 0, the item count in byte 32, or the length, which is cut to 46.
    std::vector<uint8_t> v7 = good, six = good, cut = good;
    v7[0] = 7;
    six[32] = 6;
    cut.resize(36 + 5 * 2);
    // Eight bytes, of which the first four are the appearance in little-endian order: 78 56 34 12
    // reads as 0x12345678.
    std::vector<uint8_t> shortForm = {0x78, 0x56, 0x34, 0x12, 9, 9, 9, 9};
    const Case cases[] = {
        {"version 7", v7, 0}, {"six items", six, 0}, {"36 + 5n bytes", cut, 0},
        {"short form", shortForm, 1}, {"empty form", {0}, 1}, {"one non-zero byte", {5}, 0},
    };
    std::string input;
    for (const Case& c : cases) input += "decode " + KvHex(c.bytes.data(), c.bytes.size()) + "\n";
    const std::vector<std::string> python = Lines(Oracle(input));
    ASSERT_EQ(python.size(), std::size(cases)) << "python3 did not run";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        UiChSummary s;
        // Map 12 is set beforehand so that the mapId check below proves the decoder put it back to
        // 0, in the refused and in the accepted cases alike.
        UiChSummaryInit(&s, 12);
        s.level = 9;   // the refused forms reset it; the short forms keep it
        uint32_t error = 0;
        EXPECT_EQ(UiChSummaryDecode(&s, uint32_t(c.bytes.size()), c.bytes.data(), &error), c.ok) << c.what;
        EXPECT_EQ(python[i] == "fail", c.ok == 0) << c.what << ": " << python[i];
        EXPECT_EQ(s.districtCode, 0x6E657762u) << c.what;
        EXPECT_EQ(s.mapId, 0u) << c.what;
        EXPECT_EQ(s.campaign, 1u) << c.what;
        EXPECT_EQ(s.items.Count(), 0u) << c.what;
        // Index 3 is the "short form" row, the one case here with an appearance, so this test
        // depends on the order of the table.
        EXPECT_EQ(s.appearance, i == 3 ? 0x12345678u : 0u) << c.what;
        EXPECT_EQ(s.level, c.ok != 0 ? 9u : 0u) << c.what;
        // Only the start of the text is compared, because level 9 was set on the C++ side alone.
        // With appearance 0, 30 characters end just before the campaign value; with 305419896 they
        // end inside the campaign key, so the appearance is covered in full either way.
        if (c.ok != 0) EXPECT_EQ(Json(s).substr(0, 30), python[i].substr(0, 30)) << c.what;
    }
    // Shows where the district constant comes from: the bytes of "bwen" (62 77 65 6E) read as a
    // little-endian number give 0x6E657762.
    const char bwen[4] = {'b', 'w', 'e', 'n'};
    uint32_t code = 0;
    std::memcpy(&code, bwen, 4);
    EXPECT_EQ(code, UI_CHSUMMARY_DISTRICT);
}

TEST(UiChSummaryCodec, RandomAndMutatedDataEndCleanly)
{
    // The fixed seed makes each run use the same 4000 inputs, so a failure can be repeated.
    std::mt19937 random(147);
    UiChSummary sample = Widest();
    TArray<uint8_t> packed;
    UiChSummaryEncode(&sample, &packed);
    uint32_t decoded = 0;
    for (uint32_t round = 0; round < 4000; ++round) {
        std::vector<uint8_t> bytes;
        if (round % 2 == 0) {
            bytes.resize(random() % 80);
            for (uint8_t& b : bytes) b = uint8_t(random());
            // Every fourth round starts with a version of 3 to 6 followed by 0, so the random
            // bytes after it are tried behind a plausible beginning.
            if (bytes.size() >= 2 && round % 4 == 0) bytes[0] = uint8_t(3 + random() % 4), bytes[1] = 0;
        } else {
            bytes.assign(packed.Data(), packed.Data() + packed.Count());
            // Odd rounds change up to three bytes of a valid record and then cut it to between 0
            // and 62 bytes. The + 1 keeps the full length possible, so some records can still
            // decode, which the check after the loop needs.
            for (uint32_t k = random() % 4; k > 0; --k) bytes[random() % bytes.size()] = uint8_t(random());
            bytes.resize(random() % (bytes.size() + 1));
        }
        UiChSummary s;
        uint32_t error = 0;
        decoded += UiChSummaryDecode(&s, uint32_t(bytes.size()), bytes.empty() ? nullptr : bytes.data(), &error);
        // This must hold for refused input too, since the item list is looked at whatever the
        // decoder returned.
        EXPECT_LE(s.items.Count(), 5u);
    }
    EXPECT_GT(decoded, 0u);
}

// The live update -------------------------------------------------------------------------

uint32_t FindMap(bool notRemembered)
{
    // The search starts at 1 because 0 is the answer for "no such map", which the tests check for.
    // Flag 0x400 marks the maps that are not remembered.
    for (uint32_t m = 1; m < CONST_MISSION_COUNT; ++m)
        if (((ConstGetMission(m)->flags & 0x400) != 0) == notRemembered) return m;
    return 0;
}

UiChSummaryLive Live(uint32_t map)
{
    // These arrays are static because the returned record only points at them. They run in
    // parallel: item 1 is 101 with second value 5 and third value 7.
    static const uint32_t items[2] = {100, 101}, seconds[2] = {4, 5}, thirds[2] = {6, 7};
    UiChSummaryLive l{};
    l.hasLocation = 1;
    l.mapId = map;
    l.districtCode = 77;
    l.locationId[0] = 5;
    l.appearance = 0xABC;
    l.campaign = 2;
    l.itemCount = 2;
    l.items = items;
    l.seconds = seconds;
    l.thirds = thirds;
    l.level = 20;
    return l;
}

TEST(UiChSummarySet, PlaceRulesCampaignFreeAndUnchangedCalls)
{
    const uint32_t forgotten = FindMap(true), remembered = FindMap(false);
    ASSERT_NE(forgotten, 0u) << "no mission record has flag 0x400";
    ASSERT_NE(remembered, 0u);
    struct Case {
        uint32_t map;
        uint32_t storedMap;
    };
    // Each summary starts with map 3. A map with flag 0x400 must leave that 3 and an empty
    // location in place, while the other maps are stored together with their location.
    for (const Case c : {Case{forgotten, 3}, Case{remembered, remembered}, Case{877, 877}, Case{5000, 5000}}) {
        UiChSummary s;
        UiChSummaryInit(&s, 3);
        UiChSummaryLive l = Live(c.map);
        // Returns 1 even for the map that is not remembered, because the items and other fields
        // still changed.
        EXPECT_EQ(UiChSummarySet(&s, &l), 1u);
        EXPECT_EQ(s.mapId, c.storedMap) << c.map;
        EXPECT_EQ(s.locationId[0], c.storedMap == 3 ? 0u : 5u) << c.map;
        EXPECT_EQ(s.items.Count(), 2u);
        // The same call again changes nothing, for a remembered place.
        if (c.storedMap != 3) EXPECT_EQ(UiChSummarySet(&s, &l), 0u) << c.map;
        l.hasLocation = 0;
        l.mapId = 1;   // not compared without a location
        EXPECT_EQ(UiChSummarySet(&s, &l), 0u) << c.map;
        // The third values turn from 6, 7 into 4, 5. A change in one item field alone must be
        // reported.
        l.thirds = l.seconds;
        EXPECT_EQ(UiChSummarySet(&s, &l), 1u) << c.map;
    }
    UiChSummary s;
    UiChSummaryInit(&s, 0);
    UiChSummaryLive l = Live(remembered);
    // The free flag wins over the campaign number: 1 is passed in and 0 is stored.
    l.campaignFree = 1;
    l.campaign = 1;
    UiChSummarySet(&s, &l);
    EXPECT_EQ(s.campaign, 0u);
    EXPECT_EQ(s.campaignFree, 1u);
}

TEST(UiChSummarySet, GettersAndTheStore)
{
    UiChSummary s;
    UiChSummaryInit(&s, 0);
    UiChSummaryLive l = Live(877);
    l.appearance = CharDataPackField(3, 7);
    UiChSummarySet(&s, &l);
    uint32_t item = 9, second = 9, third = 9;
    EXPECT_EQ(UiChSummaryGetItem(&s, 1, &item, &second, &third), 1u);
    // Packs three checks into one number: 101 * 10000 + 5 * 100 + 7 = 1010507.
    EXPECT_EQ(item * 10000 + second * 100 + third, 1010507u);
    // Index 2 is just past the two items. The call must also clear the outputs, which still hold
    // 101, 5 and 7 from the call before.
    EXPECT_EQ(UiChSummaryGetItem(&s, 2, &item, &second, &third), 0u);
    EXPECT_EQ(item + second + third, 0u);
    EXPECT_EQ(UiChSummaryGetProfession(&s), 7u);
    EXPECT_EQ(UiChSummaryHasLocation(&s), 1u);

    // The store decodes the list entry; an entry that does not decode has no handle.
    GcCharSummary entry{};
    // Nine characters and the terminator at two bytes each make 20 bytes.
    std::memcpy(entry.name, u"Ann Store", 20);
    TArray<uint8_t> packed;
    UiChSummaryEncode(&s, &packed);
    entry.size = packed.Count();
    std::memcpy(entry.data, packed.Data(), packed.Count());
    const uint32_t handle = UiChSummaryFind(&entry);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(UiChSummaryGetField(handle, UI_CHSUM_PROFESSION, 0), 7u);
    EXPECT_EQ(UiChSummaryGetField(handle, UI_CHSUM_ITEM_COUNT, 0), 2u);
    EXPECT_EQ(UiChSummaryGetField(handle, UI_CHSUM_ITEM_THIRD, 1), 7u);
    EXPECT_EQ(UiChSummaryGetField(handle, UI_CHSUM_VALUE, 0), 2u);
    UiChSummaryPlace place{};
    UiChSummaryGetPlace(handle, &place);
    EXPECT_EQ(place.mission, 877u);
    EXPECT_EQ(place.instance[0], 5u);
    entry.size = 200;   // past the data: refused
    EXPECT_EQ(UiChSummaryFind(&entry), 0u);
    // The bytes are still those of a valid record, but three of them are not a form that decodes.
    entry.size = 3;
    EXPECT_EQ(UiChSummaryFind(&entry), 0u);

    // The own character's summary from the local composite and the stored entry.
    CharFakesReset();
    EXPECT_EQ(UiChSummaryBuild(nullptr, 12, 2, entry.data), 0u);
    CharFakes().hasEquipment = true;
    // Field 3 of the first word gives profession 4, the 120 at index 2 is the item and the 9 at
    // index 7 its second value. With one composite item this makes 1 * 100 + 1 * 10 + 4 = 114
    // below, and 120 * 100 + 9 = 12009 after decoding.
    const uint32_t equipment[16] = {CharDataPackField(3, 4), 1, 120, 0, 0, 0, 0, 9};
    std::memcpy(CharFakes().equipment, equipment, sizeof equipment);
    UiChSummaryParts parts{};
    EXPECT_EQ(UiChSummaryGetOwnParts(&parts), 1u);
    EXPECT_EQ(parts.itemCount * 100 + parts.itemIsComposite[0] * 10 + parts.profession, 114u);
    uint8_t data[64] = {};
    const uint32_t size = UiChSummaryBuild(&parts, FindMap(false), 2, data);
    // One item gives 37 + 5 = 42 bytes, which fits the 64-byte buffer, as would the widest record
    // of 62.
    ASSERT_EQ(size, 37u + 5u);
    UiChSummary built;
    uint32_t error = 0;
    ASSERT_EQ(UiChSummaryDecode(&built, size, data, &error), 1u);
    EXPECT_EQ(built.mapId, FindMap(false));
    EXPECT_EQ(UiChSummaryGetProfession(&built), 4u);
    EXPECT_EQ(built.items[0].item * 100 + built.items[0].second, 12009u);
    CharFakesReset();
}

// The information panel ----------------------------------------------------------------------

class UiChInfoTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        UiKitSessionReset();
    }
    void TearDown() override
    {
        UiKitSessionReset();
        UiKitTest::TearDown();
    }

    // Makes a list entry the way the session would hold it, with the summary packed by the real
    // encoder. Zeroing the entry first ends a short name and clears the data behind the packed
    // bytes.
    static GcCharSummary Entry(const char16_t* name, const UiChSummary& s)
    {
        GcCharSummary e{};
        for (uint32_t i = 0; i < 19 && name[i] != 0; ++i) e.name[i] = name[i];
        TArray<uint8_t> packed;
        UiChSummaryEncode(&s, &packed);
        e.size = packed.Count();
        std::memcpy(e.data, packed.Data(), packed.Count());
        return e;
    }
    // The name travels as a raw pointer in the creation argument, so it must stay valid while the
    // panel uses it; the tests pass string literals. The member is overwritten, so destroy the old
    // panel before opening another.
    HFrame Open(const char16_t* name)
    {
        panel = FrCreate(root, 0, 14, UiChInfoProc, reinterpret_cast<uintptr_t>(name), nullptr);
        const float pos[2] = {0, 0}, size[2] = {300, 200};
        FrSetPos(panel, pos, size);
        Step();
        return panel;
    }
    // 0xDEAD is none of the expected answers, so a message the panel leaves unanswered fails the
    // check instead of passing by chance.
    uint32_t Query(uint32_t message) const
    {
        uint32_t out = 0xDEAD;
        FrSendMsg(panel, message, 0, &out);
        return out;
    }
    std::u16string Encoded(int32_t child) const
    {
        TArray<char16_t> chars;
        FrSendMsg(FrGetChildById(panel, child), CTL_TEXT_MSG_GET_TEXT, 0, &chars);
        std::u16string out;
        for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) out.push_back(chars[i]);
        return out;
    }
    // Copies the encoded text up to its 0, so that the checks compare contents and not pointers.
    static std::u16string Text(EncodedText t)
    {
        std::u16string out;
        for (const uint16_t* p = t; *p != 0; ++p) out.push_back(char16_t(*p));
        return out;
    }
    bool Shown(int32_t child) const { return FrIsShown(FrGetChildById(panel, child)) != 0; }

    HFrame panel = 0;
};

TEST_F(UiChInfoTest, ValidCharacterLinesCarryTheGenderMarker)
{
    for (const uint32_t sex : {0u, 1u}) {
        UiChSummary s;
        // Profession and sex share the appearance word, as fields 3 and 6.
        s.appearance = CharDataPackField(3, 2) | CharDataPackField(6, sex);
        s.campaign = 3;
        s.level = 17;
        s.secondaryProfession = 5;
        s.mapId = FindMap(false);
        UiKitSetCharacters({Entry(u"Ann Info", s)});
        Open(u"Ann Info");
        // The expected marker is text 10 for sex 1 and text 11 for sex 0. Apart from the name,
        // each line checked below must end with it.
        const uint32_t m = sex != 0 ? 10 : 11;
        EXPECT_EQ(Query(UI_CHINFO_MSG_VALID), 1u);
        // Campaign 3, profession 2 and secondary 5 give 300 + 20 + 5 = 325.
        EXPECT_EQ(Query(UI_CHINFO_MSG_CAMPAIGN) * 100 + Query(UI_CHINFO_MSG_PROFESSION) * 10 +
                      Query(UI_CHINFO_MSG_SECONDARY),
                  325u);
        EXPECT_EQ(Query(UI_CHINFO_MSG_CAMPAIGN_FREE), 0u);
        EXPECT_EQ(Encoded(UI_CHINFO_NAME), Text(TextEncodeIdArgs(8, 7, u"Ann Info", 0)));
        EXPECT_EQ(Encoded(UI_CHINFO_LEVEL), Text(TextAppendId(TextEncodeIdArgs(458, 1, 17u, 0), m)));
        EXPECT_EQ(Encoded(UI_CHINFO_KIND), Text(TextAppendId(TextEncodeId(456), m)));
        EXPECT_EQ(Encoded(UI_CHINFO_CAMPAIGN), Text(TextAppendId(TextEncodeId(ConstGetChapterValueA(3)), m)));
        EXPECT_EQ(Encoded(UI_CHINFO_PLACE),
                  Text(TextAppendId(TextEncodeIdArgs(455, 10, TextEncodeId(ConstGetMission(s.mapId)->name), 0), m)));
        EXPECT_EQ(Encoded(UI_CHINFO_PROFESSIONS), Text(TextAppendId(UiChProfessionText(2, 5), m)));
        for (const int32_t c : {0, 1, 2, 3, 4, 6}) EXPECT_TRUE(Shown(c)) << c;
        EXPECT_FALSE(Shown(UI_CHINFO_NOT_VALID));
        FrDestroy(panel);
    }
}

TEST_F(UiChInfoTest, CampaignFreeUndecodableAndProfessionLines)
{
    UiChSummary s;
    s.campaignFree = 1;
    s.campaign = 0;
    s.flag14 = 1;
    UiChSummary broken;
    GcCharSummary bad = Entry(u"Bad Data", broken);
    // The entry stays in the list with a good name and size; only its version is spoiled, so the
    // panel finds the character but cannot decode it.
    bad.data[0] = 7;   // version 7
    UiKitSetCharacters({Entry(u"Free One", s), bad});
    Open(u"Free One");
    EXPECT_EQ(Query(UI_CHINFO_MSG_CAMPAIGN_FREE), 1u);
    // A campaign-free character gets text 457 where the others get 456. The appearance is unset
    // here, so the marker is 11.
    EXPECT_EQ(Encoded(UI_CHINFO_KIND), Text(TextAppendId(TextEncodeId(457), 11)));
    EXPECT_FALSE(Shown(UI_CHINFO_CAMPAIGN));

    // The panel is reused for another character: one that does not decode.
    FrSendMsg(panel, UI_CHINFO_MSG_SHOW, reinterpret_cast<uintptr_t>(u"Bad Data"), nullptr);
    Step();
    EXPECT_EQ(Query(UI_CHINFO_MSG_VALID), 0u);
    EXPECT_EQ(int32_t(Query(UI_CHINFO_MSG_CAMPAIGN)), -1);
    // Both professions read 11 when there is no valid summary: 11 * 100 + 11 = 1111.
    EXPECT_EQ(Query(UI_CHINFO_MSG_PROFESSION) * 100 + Query(UI_CHINFO_MSG_SECONDARY), 1111u);
    EXPECT_EQ(Encoded(UI_CHINFO_NOT_VALID), Text(TextAppendId(TextEncodeId(460), 11)));
    EXPECT_TRUE(Shown(UI_CHINFO_NOT_VALID));
    for (const int32_t c : {0, 1, 2, 4, 6}) EXPECT_FALSE(Shown(c)) << c;
    // A name the list does not hold: logged, shown as not valid.
    FrSendMsg(panel, UI_CHINFO_MSG_SHOW, reinterpret_cast<uintptr_t>(u"Nobody"), nullptr);
    EXPECT_EQ(Query(UI_CHINFO_MSG_VALID), 0u);

    // Professions: a secondary of 0 or 11-15 shows the primary alone.
    for (const uint32_t secondary : {0u, 11u, 12u, 15u})
        EXPECT_EQ(Text(UiChProfessionText(4, secondary)), Text(TextEncodeId(ConstGetProfessionValueA(4)))) << secondary;
    // Text 3 stands in when the primary profession has no name of its own, tested with 0 and 14.
    EXPECT_EQ(Text(UiChProfessionText(0, 0)), Text(TextEncodeId(3)));
    EXPECT_EQ(Text(UiChProfessionText(14, 0)), Text(TextEncodeId(3)));
    // 10 is the highest secondary that is still shown. Text 767 then joins both names, the primary
    // as argument 10 and the secondary as argument 11.
    EXPECT_EQ(Text(UiChProfessionText(1, 10)),
              Text(TextEncodeIdArgs(767, 10, TextEncodeId(ConstGetProfessionValueA(1)), 11,
                                    TextEncodeId(ConstGetProfessionValueA(10)), 0)));
}

} // namespace
