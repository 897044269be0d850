// Forms: form files written by the fixture writer (Tests/formfile.py), the
// registry, binding, and the placement of bound frames, checked against the
// writer's own model of the placement; the failure paths of outside data; a
// fuzz run over mutated files; and the client's form file loaded from an
// archive made with kvarc.

#include "Engine/Controls/Tests/FrLayoutTestSupport.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "TestSupport/KvChild.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using FrForm = FrLayoutTest;

// What the fixture writer printed.
struct Fixture {
    std::string bytes;                   // the file
    std::string pair[2];                 // two names hashing alike, when asked for
    std::map<std::string, Rect4> rects;  // "<parent index> <control>" -> outer rectangle
};

Fixture WriteFixture(const std::string& description)
{
    const std::string script = "import sys\nsys.path.insert(0, '" KV_SOURCE_DIR
                               "/Engine/Controls/Tests')\nimport formfile\nformfile.main()\n";
    const std::string output = KvRunPython(script, description);
    EXPECT_FALSE(output.empty()) << "the form-file writer did not run";
    Fixture fixture;
    std::istringstream lines(output);
    std::string kind;
    while (lines >> kind) {
        if (kind == "hex") {
            std::string hex;
            lines >> hex;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                fixture.bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        } else if (kind == "pair") {
            lines >> fixture.pair[0] >> fixture.pair[1];
        } else if (kind == "rect") {
            std::string index, key;
            Rect4 r;
            lines >> index >> key >> r[0] >> r[1] >> r[2] >> r[3];
            fixture.rects[index + " " + key] = r;
        }
    }
    return fixture;
}

std::u16string Utf16(const std::string& bytes)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return text;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The form file's text through the profile layer into the registry.
void LoadText(const std::u16string& text)
{
    const HProfile profile = ProfileCreate();
    ProfileParse(profile, text.data(), static_cast<uint32_t>(text.size()));
    FrLoadFormProfile(profile);
    HandleClose(profile);
}

void Load(const Fixture& fixture) { LoadText(Utf16(fixture.bytes)); }

std::vector<std::string> g_log;

void CaptureLog(int32_t, const char16_t* text)
{
    g_log.emplace_back(text, text + StrLenW(text));
}

class FrFormLog : public FrForm {
protected:
    void SetUp() override
    {
        FrForm::SetUp();
        g_log.clear();
        LogAddSink(CaptureLog);
    }
    void TearDown() override
    {
        LogRemoveSink(CaptureLog);
        FrForm::TearDown();
    }
};

HFrame Named(HFrame parent, const char16_t* name, int32_t id = 0)
{
    return FrCreate(parent, 0, id, nullptr, 0, name);
}

// The window of the form tests: a frame at (100, 50) of 600 x 400 under the root.
HFrame Window()
{
    const HFrame window = Named(0, u"Window");
    SetPos(window, 100, 50, 600, 400);
    return window;
}

const char* const kDialog = R"({"sections": [{"name": "Dialog", "defsize": [400, 300], "controls": [
    ["Ok", [10, 20, 100, 30, "LR"]],
    ["Right", [250, 20, 100, 30, "r"]],
    ["Centre", [150, 100, 100, 30, ""]],
    ["Corner", [5, 5, 40, 20, "S L T"]],
    ["Bottom", [10, 250, 50, 30, "L B"]],
    ["Tall", [300, 40, 20, 200, "L T B"]]]}]})";

TEST_F(FrForm, BoundControlsStretchMoveAndKeepTheirCentre)
{
    Load(WriteFixture(kDialog));
    const HFrame window = Window();
    const HFrame ok = Named(window, u"OK");   // the key "Ok" names it
    const HFrame right = Named(window, u"Right");
    const HFrame centre = Named(window, u"centre");
    const HFrame corner = Named(window, u"Corner");
    const HFrame bottom = Named(window, u"Bottom");
    const HFrame tall = Named(window, u"Tall");
    EXPECT_EQ(FrApplyForm(window, u"DIALOG"), 6u);
    FrDrainLayoutQueue();
    // The parent is 200 wider and 100 higher than the design.
    EXPECT_EQ(OuterOf(ok), (Rect4 {110, 350, 410, 380}));        // 100 + 200 wide; centred vertically
    EXPECT_EQ(OuterOf(right), (Rect4 {550, 350, 650, 380}));     // 100 wide, 200 further right
    EXPECT_EQ(OuterOf(centre), (Rect4 {350, 270, 450, 300}));    // its centre on the parent's centre
    EXPECT_EQ(OuterOf(corner), (Rect4 {5, 743, 45, 763}));       // 5 from the screen's left and top
    EXPECT_EQ(OuterOf(bottom), (Rect4 {110, 70, 160, 100}));     // 20 above the parent's bottom, as designed
    EXPECT_EQ(OuterOf(tall), (Rect4 {400, 110, 420, 410}));      // 200 + 100 high, 40 below the top
    // The window moves: the screen-anchored control stays.
    SetPos(window, 200, 80, 600, 400);
    FrDrainLayoutQueue();
    EXPECT_EQ(OuterOf(corner), (Rect4 {5, 743, 45, 763}));
    EXPECT_EQ(OuterOf(ok), (Rect4 {210, 380, 510, 410}));

    // Odd sizes: each term of the centring is halved on its own and drops its
    // remainder (halving the sum would place "Mid" one lower and one further left).
    const Fixture odd = WriteFixture(R"({"sections": [{"name": "Odd", "defsize": [401, 301], "controls": [
        ["Mid", [150, 100, 101, 31, ""]], ["Low", [-7, -3, 15, 9, "L"]]]}],
        "place": {"section": "Odd", "screen": [1024, 768], "parents": [[200, 80, 600, 400]]}})");
    Load(odd);
    const HFrame mid = Named(window, u"Mid");
    const HFrame low = Named(window, u"Low");
    EXPECT_EQ(FrApplyForm(window, u"Odd"), 8u);   // one past its entries, after the six of "Dialog"
    FrDrainLayoutQueue();
    EXPECT_EQ(OuterOf(mid), odd.rects.at("0 Mid"));
    EXPECT_EQ(OuterOf(mid), (Rect4 {450, 299, 551, 330}));
    EXPECT_EQ(OuterOf(low), odd.rects.at("0 Low"));
}

TEST_F(FrForm, ApplyingBindsByNameOnlyWhatTheFormNames)
{
    Load(WriteFixture(R"({"sections": [
        {"name": "A", "defsize": [100, 100], "controls": [["One", [1, 2, 3, 4, "LT"]], ["Two", [5, 6, 7, 8, "LT"]]]},
        {"name": "B", "defsize": [100, 100], "controls": [["Two", [9, 9, 9, 9, "LT"]]]}]})"));
    const HFrame window = Window();
    const HFrame one = Named(window, u"One");
    const HFrame two = Named(window, u"two");
    const HFrame second = Named(window, u"One");   // only the first of a name is found
    FrApplyForm(window, u"A");
    const int32_t oneEntry = FrResolve(one)->form.entry;
    EXPECT_GE(oneEntry, 0);
    EXPECT_EQ(FrResolve(second)->form.entry, -1);
    EXPECT_EQ(FrApplyForm(window, u"b"), 3u);   // one past B's entry, after A's two
    EXPECT_EQ(FrResolve(one)->form.entry, oneEntry);   // not named by B: kept
    EXPECT_EQ(FrResolve(two)->form.entry, 2);
    EXPECT_EQ(FrResolve(window)->form.applied, StrHashIW(u"B"));
    EXPECT_EQ(FrApplyForm(window, u"Missing"), 0u);
    EXPECT_EQ(FrResolve(window)->form.applied, StrHashIW(u"B"));
    EXPECT_EQ(FrResolve(two)->form.entry, 2);
}

TEST_F(FrForm, FormsDefinedByCodeBindChildIdsAndKeepTheFirstDefinition)
{
    const HFrame window = Window();
    const HFrame a = Named(window, nullptr, 7);
    const HFrame b = Named(window, nullptr, 9);
    const FrFormControlDef controls[2] = {{7, 10, 10, 50, 20, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
                                          {9, 10, 40, 0, 20, FR_FORM_LEFT | FR_FORM_RIGHT | FR_FORM_TOP, 0, 0}};
    const uint32_t design[2] = {0x10000 | 400, 300};   // low 16 bits used
    EXPECT_EQ(FrDefineForm(window, u"Coded", design, 2, controls), 2u);
    const uint32_t other[2] = {10, 10};
    EXPECT_EQ(FrDefineForm(window, u"CODED", other, 1, controls), 2u);   // the first definition stays
    FrDrainLayoutQueue();
    EXPECT_EQ(OuterOf(a), (Rect4 {110, 420, 160, 440}));
    // A zero width is left to measuring: b has no procedure, so 0.
    EXPECT_EQ(OuterOf(b), (Rect4 {110, 390, 110, 410}));
    int32_t designSize[2];
    FrFormGetDesignSize(FrResolve(window), designSize);
    EXPECT_EQ(designSize[0], 400);
    EXPECT_EQ(designSize[1], 300);
    KV_EXPECT_ASSERTS("FrForm\\.cpp", "FrDefineForm: no controls", FrDefineForm(window, u"X", design, 0, controls));
}

TEST_F(FrForm, EntriesGiveDefaultSizesAndAppliedFormsTheirDesignSize)
{
    Load(WriteFixture(R"({"sections": [{"name": "Sizes", "defsize": [300, 200], "controls": [
        ["Open", [0, 0, 0, 0, "LT", 64, 24]]]}]})"));
    const HFrame window = Window();
    const HFrame open = Named(window, u"Open");
    FrApplyForm(window, u"Sizes");
    FrDrainLayoutQueue();
    int32_t def[2];
    FrGetDefSize(open, def);
    EXPECT_EQ(def[0], 64);
    EXPECT_EQ(def[1], 24);
    EXPECT_EQ(OuterOf(open), (Rect4 {100, 426, 164, 450}));
    const int32_t own[2] = {80, 0};
    FrSetDefSize(open, own);
    FrGetDefSize(open, def);
    EXPECT_EQ(def[0], 80);
    EXPECT_EQ(def[1], 24);
    // The window measures to its form's design size, no larger than offered.
    float desired[2];
    const float offered[2] = {250, 0};
    FrMeasure(window, offered, desired);
    EXPECT_FLOAT_EQ(desired[0], 250);
    EXPECT_FLOAT_EQ(desired[1], 200);
}

TEST_F(FrForm, NumbersAreCutTo16Bits)
{
    Load(WriteFixture(R"({"sections": [{"name": "Big", "defsize": [65936, 300], "controls": [
        ["Wide", [70000, -1, 65537, -1, "LT", 65600, 0]]]}]})"));
    const HFrame window = Window();
    const HFrame wide = Named(window, u"Wide");
    FrApplyForm(window, u"Big");
    int32_t design[2];
    FrFormGetDesignSize(FrResolve(window), design);
    EXPECT_EQ(design[0], 400);
    const int32_t parent[2] = {600, 400};
    const int32_t pos[2] = {0, 0};
    const int32_t size[2] = {1, 1};
    int32_t out[2];
    ASSERT_TRUE(FrFormGetEntrySize(FrResolve(wide), parent, out));
    EXPECT_EQ(out[0], 1);       // 65537
    EXPECT_EQ(out[1], 65535);   // -1 read as unsigned
    ASSERT_TRUE(FrFormGetEntryPos(FrResolve(wide), parent, pos, size, out));
    EXPECT_EQ(out[0], 4464);    // 70000
    EXPECT_EQ(out[1], -1);
    FrFormGetEntryDefSize(FrResolve(wide), out);
    EXPECT_EQ(out[0], 64);      // 65600
}

TEST_F(FrFormLog, CollisionsAndMissingDesignSizesAreLogged)
{
    const Fixture fixture = WriteFixture(R"({"sections": [
        {"name": "@pair0", "defsize": [100, 50], "controls": [["X", [0, 0, 1, 1, "LT"]]]},
        {"name": "@pair1", "defsize": [999, 999], "controls": [["Y", [0, 0, 1, 1, "LT"]]]},
        {"name": "Keys", "defsize": [100, 0], "controls": [["@pair0", [1, 1, 1, 1, "LT"]], ["@pair1", [2, 2, 2, 2, "LT"]]]},
        {"name": "Anchors", "controls": [
            ["Left", [0, 0, 10, 10, "LT"]], ["Right", [0, 0, 10, 10, "R"]], ["Both", [0, 0, 10, 10, "LRB"]],
            ["Screen", [0, 0, 10, 10, "SRB"]]]}]})");
    const std::string a = fixture.pair[0];
    const std::string b = fixture.pair[1];
    ASSERT_NE(a, b);
    ASSERT_EQ(StrHashIW(Wide(a).c_str()), StrHashIW(Wide(b).c_str()));
    Load(fixture);
    const std::vector<std::string> expected = {
        "Frame: Form '" + b + "' hashes to same value as an existing form.",
        "Frame: Control key '" + b + "' in form 'Keys' hashes to the same value as another key in the same section.",
        "Control 'Right' in form 'Anchors' requires a non-zero 'DefSize' width value",
        "Control 'Right' in form 'Anchors' requires a non-zero 'DefSize' height value",
        "Control 'Both' in form 'Anchors' requires a non-zero 'DefSize' width value",
        "Control 'Both' in form 'Anchors' requires a non-zero 'DefSize' height value",
    };
    EXPECT_EQ(g_log, expected);
    // The first form stays; the skipped key is not an entry; logged entries stay.
    const HFrame window = Window();
    FrApplyForm(window, Wide(b).c_str());
    int32_t design[2];
    FrFormGetDesignSize(FrResolve(window), design);
    EXPECT_EQ(design[0], 100);
    EXPECT_EQ(FrApplyForm(window, u"Keys") - FrApplyForm(window, Wide(a).c_str()), 1u);   // the colliding key skipped
    EXPECT_EQ(FrApplyForm(window, u"Anchors") - FrApplyForm(window, u"Keys"), 4u);
}

TEST_F(FrFormLog, AFileWithoutTheByteOrderMarkIsNoFormFile)
{
    Fixture fixture = WriteFixture(R"({"bom": false, "sections": [{"name": "Plain", "defsize": [1, 1]}]})");
    Load(fixture);
    EXPECT_EQ(g_log, (std::vector<std::string> {"Profile: Invalid unicode file"}));
    EXPECT_EQ(FrApplyForm(0, u"Plain"), 0u);
}

TEST_F(FrFormLog, TheEntryTableHoldsAtMost65535Entries)
{
    // Code fills the table up to 600 entries below its limit; a file of 700
    // controls then gets 600 of them and a log line, and binding stays within
    // the table.
    const HFrame window = Window();
    std::vector<FrFormControlDef> coded(65535 - 600, FrFormControlDef {1, 0, 0, 1, 1, FR_FORM_LEFT | FR_FORM_TOP, 0, 0});
    const uint32_t design[2] = {10, 10};
    EXPECT_EQ(FrDefineForm(window, u"Coded", design, static_cast<uint32_t>(coded.size()), coded.data()), 64935u);
    std::u16string text = u"\xFEFF[Big]\r\nDefSize=10,10\r\n";
    for (int i = 0; i < 700; ++i) text += u"C" + Wide(std::to_string(i)) + u" = 0, 0, 1, 1, LT\r\n";
    LoadText(text);
    EXPECT_EQ(g_log, (std::vector<std::string> {
                         "Frame: Form 'Big' has more controls than the form table holds; the rest is dropped."}));
    Named(window, u"C599");
    const HFrame last = Named(window, u"C600");
    EXPECT_EQ(FrApplyForm(window, u"Big"), 65535u);
    EXPECT_EQ(FrResolve(last)->form.entry, -1);
    KV_EXPECT_ASSERTS("FrForm\\.cpp", "FrDefineForm: the form table is full", FrDefineForm(window, u"More", design, 1, coded.data()));
}

// Mutated form files (fixed seeds): loading, applying every section to a
// frame tree and laying it out end without an assertion or a sanitizer report.
TEST_F(FrForm, MutatedFormFilesLoadApplyAndLayOutSafely)
{
    const Fixture base = WriteFixture(std::string(R"({"sections": [)") +
                                      R"({"name": "Dialog", "defsize": [400, 300], "controls": [
        ["Ok", [10, 20, 100, 30, "LR"]], ["Right", [250, 20, 0, 30, "RB", 40, 0]],
        ["Centre", [150, 100, 100, 30, ""]], ["Corner", [5, 5, 40, 20, "S L T"]]]},
        {"name": "Inner", "defsize": [100, 0], "controls": [["Ok", [-5, 7, 0, 0, "TB", 3, 3]], ["Right", [1, 1, 1, 1, "LRTBS"]]]}]})");
    const std::u16string text = Utf16(base.bytes);
    const std::u16string alphabet = u"0123456789-+x,\"[]=; \r\nLRTBSlrtbs\xFEFF\xFFFF";
    std::mt19937 random(20240611);
    int applied = 0;   // rounds whose "Dialog" form survived the mutation
    for (int round = 0; round < 3000; ++round) {
        std::u16string mutated = text;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits && !mutated.empty(); ++e) {
            const size_t at = random() % mutated.size();
            switch (random() % 5) {
            case 0: mutated[at] = alphabet[random() % alphabet.size()]; break;
            case 1: mutated.insert(mutated.begin() + static_cast<std::ptrdiff_t>(at), alphabet[random() % alphabet.size()]); break;
            case 2: mutated.erase(at, 1 + random() % 4); break;
            case 3: mutated[at] = static_cast<char16_t>(random()); break;
            default: {   // a number far outside what forms use
                static const char16_t* const kLarge[] = {u"4294967295", u"4294967296", u"2147483647", u"2147483648",
                                                         u"-2147483648", u"-2147483649", u"99999999999999999999",
                                                         u"65535", u"65536", u"-65536"};
                const std::u16string number = kLarge[random() % std::size(kLarge)];
                mutated.insert(at, number);
                break;
            }
            }
        }
        if (random() % 16 == 0) mutated.resize(random() % (mutated.size() + 1));
        LoadText(mutated);

        const HFrame window = Window();
        std::vector<HFrame> children;
        for (const char16_t* name : {u"Ok", u"Right", u"Centre", u"Corner"}) children.push_back(Named(window, name, 1));
        Named(children[0], u"Ok");
        Named(children[0], u"Right");
        if (FrApplyForm(window, u"Dialog") != 0) ++applied;
        const HProfile profile = ProfileCreate();
        ProfileParse(profile, mutated.data(), static_cast<uint32_t>(mutated.size()));
        const HProfSectionEnum sections = ProfileSectionEnumOpen(profile);
        while (const char16_t* name = ProfileSectionEnumNext(sections)) {
            FrApplyForm(window, name);
            FrApplyForm(children[0], name);
        }
        HandleClose(sections);
        HandleClose(profile);
        FrDrainLayoutQueue();
        SetPos(window, 50, 20, 800, 500);
        FrDrainLayoutQueue();
        FrDestroy(window);
        FrReleaseHandles();
        FrFormsClear();
    }
    EXPECT_GT(applied, 1000);   // most mutations leave forms to apply
}

// Files -------------------------------------------------------------------------------------------
//
// Reading files starts the executive's worker threads: these tests run their
// scenarios in a child process of their own, so that no later fork-style death
// test forks a process that has them. The fixtures are written to a folder of
// the build tree (the child writes the same files again).

fs::path FixtureDir()
{
    const fs::path dir = fs::path(KV_BINARY_DIR) / "Engine" / "Controls" / "form-fixtures";
    fs::create_directories(dir);
    return dir;
}

TEST_F(FrForm, TheFormFileOfTheArchiveLaysOutAsTheModelSays)
{
    const fs::path dir = FixtureDir();
    const fs::path file = dir / "forms.txt";
    const fs::path archive = dir / "Kv.dat";
    std::string description = kDialog;
    description.insert(1, "\"path\": \"" + file.string() + "\", \"place\": {\"section\": \"Dialog\", "
                          "\"screen\": [1024, 768], \"parents\": [[100, 50, 600, 400], [100, 50, 800, 500]]}, ");
    const Fixture fixture = WriteFixture(description);
    ASSERT_EQ(fixture.rects.size(), 12u);
    fs::remove(archive);
    const std::string kvarc = KV_BINARY_DIR "/Tools/kvarc";
    ASSERT_EQ(std::system((kvarc + " create '" + archive.string() + "'").c_str()), 0);
    ASSERT_EQ(std::system((kvarc + " add '" + archive.string() + "' 96337 '" + file.string() + "'").c_str()), 0);

    const auto scenario = [&] {
        g_log.clear();
        LogAddSink(CaptureLog);
        uint32_t error = 0;
        const HArchive opened = ArchiveOpen(archive.u16string().c_str(), FILE_OPEN_READ, &error, nullptr);
        ASSERT_NE(opened, nullptr);
        ArchiveSetDefault(opened);
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdEncode(96337, 0, name);
        FrLoadFormFile(name);
        FileIdEncode(96338, 0, name);
        FrLoadFormFile(name);
        EXPECT_EQ(g_log, (std::vector<std::string> {"Frame: Failed to load form file 0x017852"}));

        const HFrame window = Window();
        std::vector<std::pair<std::string, HFrame>> children;
        for (const char* key : {"Ok", "Right", "Centre", "Corner", "Bottom", "Tall"})
            children.emplace_back(key, Named(window, Wide(key).c_str()));
        EXPECT_EQ(FrApplyForm(window, u"Dialog"), 6u);
        FrDrainLayoutQueue();
        for (const auto& [key, child] : children) EXPECT_EQ(OuterOf(child), fixture.rects.at("0 " + key)) << key;
        SetPos(window, 100, 50, 800, 500);
        FrDrainLayoutQueue();
        for (const auto& [key, child] : children) EXPECT_EQ(OuterOf(child), fixture.rects.at("1 " + key)) << key;
        FrDestroy(window);
    };
    KV_EXPECT_PASSES_IN_CHILD(scenario());
}

TEST_F(FrForm, FilesThatCannotBeReadAsFormFilesAreLoggedAndSkipped)
{
    const fs::path dir = FixtureDir();
    const fs::path plain = dir / "plain.txt";
    std::string description = R"({"bom": false, "sections": [{"name": "Plain", "defsize": [1, 1]}]})";
    description.insert(1, "\"path\": \"" + plain.string() + "\", ");
    WriteFixture(description);
    const fs::path missing = dir / "missing.txt";
    fs::remove(missing);

    const auto scenario = [&] {
        g_log.clear();
        LogAddSink(CaptureLog);
        FrLoadFormFile(missing.u16string().c_str());
        FrLoadFormFile(plain.u16string().c_str());
        EXPECT_EQ(g_log, (std::vector<std::string> {"Frame: Failed to load form file " + missing.string(),
                                                    "Profile: Invalid unicode file"}));
        EXPECT_EQ(FrApplyForm(0, u"Plain"), 0u);
    };
    KV_EXPECT_PASSES_IN_CHILD(scenario());
}

} // namespace
