// The account client's template store, on files in a temporary user folder.
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/AcctCliInt.h"
#include "Products/Kv/State/Tests/AcctCliTestFolder.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Base/rtl/Array.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/Text/ConstSkill.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Runs the template store against real files and checks three things together: the returned result
// and code, the UI messages raised, and what is left on disk. Each test starts from a fixture with
// its own folder, client context and message recorder, and with one skill template that holds a
// valid skill. Files are either written directly and then listed, or saved through the store.
// Records are then found by walking a folder with a cursor, whose value is the template's id.
// Unloading and listing again forces the store back to the files.
std::string Code(const SkillTemplate& skills)
{
    Array text;
    ArrayInit(&text);
    SkillTemplateToCode(&skills, &text);
    std::string out;
    for (uint32_t i = 0; i < ArrayCount(&text); ++i) {
        // The array holds 2-byte characters, so the element size passed is 2. Zero characters are
        // left out, which makes the result comparable with a file's bytes.
        const char16_t c = *static_cast<const char16_t*>(ArrayAtConst(&text, 2, i));
        if (c != 0)
            out += char(c);
    }
    ArrayFree(&text);
    return out;
}

// The fixture's template has primary 1, secondary 2 and one skill of profession 1. The secondary
// is therefore set but used by no skill, which the rename test relies on near its end.
class AcctCliTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.root.empty());
        m_root = m_folder.root;
        m_skills.primary = 1;
        m_skills.secondary = 2;
        // A skill a template may hold, in slot 3.
        for (uint32_t s = 1; s < CONST_SKILL_COUNT; ++s)
            if (ConstGetSkill(s)->templateFlag == 1 && ConstGetSkill(s)->profession == 1) {
                // The lowest id that qualifies is taken. The search starts at 1 because 0 marks an
                // empty slot, as the assertion after the loop shows.
                m_skills.skills[3] = s;
                break;
            }
        ASSERT_NE(m_skills.skills[3], 0u);
    }
    fs::path Skills() const { return fs::path(m_root) / "Templates" / "Skills"; }
    static std::string Read(const fs::path& path)
    {
        // Binary mode keeps line ends untranslated, so a stray one written by the store would show
        // up in the comparison.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Write(const fs::path& path, const std::string& text)
    {
        // Missing parent folders are made first, because opening a stream does not create them.
        // The temporary stream closes at the end of its statement, so the file is complete before
        // the store lists it.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // The ids the recorder saw of one message id.
    std::vector<uint32_t> Values(uint32_t id)
    {
        std::vector<uint32_t> out;
        for (const auto& m : m_rec.messages)
            if (m.id == id)
                out.push_back(uint32_t(m.value));
        return out;
    }
    // Walks one folder and returns the id of the template with that name, or 0 when there is none.
    // The name compared is the part after the folder: "Fast" in "Team\Support\" is stored as
    // "Team\Support\Fast".
    uint32_t FindByName(uint32_t kind, const char16_t* folder, const std::u16string& name)
    {
        uint32_t cursor = 0;
        while (AcctCliNextTemplateInFolder(kind, folder, &cursor))
            if (name == AcctCliGetTemplateName(cursor))
                return cursor;
        return 0;
    }

    // Declared first and so destroyed last: the folder object outlives the context and the
    // recorder.
    CAcctCliTestFolder m_folder;
    std::string m_root;
    SkillTemplate m_skills{};
    CStateContext m_context;
    CStateMsgRecorder m_rec;
};

} // namespace

TEST_F(AcctCliTemplatesTest, ListingFindsSubFoldersOnceAndSkipsNamesThatAreNoTemplateNames)
{
    Write(Skills() / "Team" / "Support" / "Fast.txt", Code(m_skills));
    Write(Skills() / "Top.txt", Code(m_skills));
    Write(Skills() / "odd.name.txt", Code(m_skills));
    Write(Skills() / "notes.md", "x");

    AcctCliLoadTemplates(0);
    AcctCliLoadTemplates(0);
    // Two loads give one listing message, so the second call did not list the kind again. The
    // value sent is the kind, 0 for skills.
    EXPECT_EQ(Values(UI_MSG_TEMPLATES_LISTED), (std::vector<uint32_t>{0}));
    EXPECT_EQ(AcctCliAreTemplatesLoaded(0), 1u);
    EXPECT_EQ(AcctCliAreTemplatesLoaded(1), 0u);
    EXPECT_EQ(Values(UI_MSG_TEMPLATE_ADDED).size(), 2u) << "Fast and Top; odd.name is skipped";

    std::vector<std::u16string> folders;
    uint32_t cursor = 0;
    while (AcctCliNextTemplateFolder(0, u"", &cursor))
        folders.push_back(AcctCliGetTemplateFolderName(cursor));
    // Only the direct sub-folder is returned: Support lies a level deeper and appears once Team is
    // the folder asked for.
    EXPECT_EQ(folders, (std::vector<std::u16string>{u"Team"}));
    folders.clear();
    // A folder text ends with its separator, as the interface passes it.
    while (AcctCliNextTemplateFolder(0, u"Team\\", &cursor))
        folders.push_back(AcctCliGetTemplateFolderName(cursor));
    EXPECT_EQ(folders, (std::vector<std::u16string>{u"Team\\Support"}));

    // A folder is the leading part of a name: "Support\" is no folder of its own.
    cursor = 0;
    EXPECT_EQ(AcctCliNextTemplateFolder(0, u"Support\\", &cursor), 0u);
    EXPECT_EQ(FindByName(0, u"Support\\", u"Fast"), 0u);
    const uint32_t fast = FindByName(0, u"Team\\Support\\", u"Fast");
    ASSERT_NE(fast, 0u);
    EXPECT_EQ(AcctCliCtx()->templates.templates.Find(fast)->name, u"Team\\Support\\Fast");
    EXPECT_EQ(FindByName(0, u"", u"Fast"), 0u);
    EXPECT_NE(FindByName(0, u"", u"Top"), 0u);

    // Read back: the skill survives the filter, the record is cached.
    SkillTemplate read{};
    uint32_t code = 0;
    EXPECT_EQ(AcctCliGetSkillTemplate(fast, &read, &code), 1u);
    EXPECT_EQ(code, 3u);
    // Compares the whole record, so professions and empty slots must survive the file as well as
    // the skill in slot 3.
    EXPECT_EQ(std::memcmp(&read, &m_skills, sizeof(read)), 0);

    // Unloading removes every record with its message; listing again re-adds.
    m_rec.messages.clear();
    AcctCliUnloadTemplates(0);
    EXPECT_EQ(Values(UI_MSG_TEMPLATE_REMOVED).size(), 2u);
    EXPECT_EQ(AcctCliAreTemplatesLoaded(0), 0u);
    cursor = 0;
    EXPECT_EQ(AcctCliNextTemplateFolder(0, u"", &cursor), 0u);
}

TEST_F(AcctCliTemplatesTest, SavesCleanTheNameWriteTheCodeAndReplaceCaseInsensitively)
{
    uint32_t code = 0;
    // The leading space and dots, the colon, the question mark and the trailing space are all
    // dropped, which leaves "mybuild" as the file name.
    EXPECT_EQ(AcctCliSaveSkillTemplate(0, u" ..my:build? ", &m_skills, &code), 1u);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(Read(Skills() / "mybuild.txt"), Code(m_skills)) << "the code text, no line end";
    const std::vector<uint32_t> added = Values(UI_MSG_TEMPLATE_ADDED);
    ASSERT_EQ(added.size(), 1u);

    // Differing only in case: that template's data and file are replaced.
    SkillTemplate other = m_skills;
    // A different secondary gives the second save a different code text, so the file comparison
    // below can tell replaced data from kept data.
    other.secondary = 3;
    EXPECT_EQ(AcctCliSaveSkillTemplate(0, u"MyBuild", &other, &code), 1u);
    // The replaced message carries the id that the first save added: the record keeps its
    // identity, and no second file appears beside it.
    EXPECT_EQ(Values(UI_MSG_TEMPLATE_REPLACED), added);
    EXPECT_EQ(Values(UI_MSG_TEMPLATE_ADDED).size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(Skills()), fs::directory_iterator()), 1);
    EXPECT_EQ(Read(Skills() / "mybuild.txt"), Code(other));

    // Names never leave the kind folder.
    const struct {
        std::u16string name;
        uint32_t result, code;
        const char* file;
    } names[] = {
        {u"\\..\\x", 1, 3, "x.txt"},
        {u"\\\\y", 1, 3, "y.txt"},
        {u"../../z", 1, 3, "z.txt"},
        {u"a\\\\b", 0, 1, nullptr},
        {u"a\\", 0, 1, nullptr},
        {u" .. ", 0, 1, nullptr},
        {u"Sub\\Deep", 1, 3, "Sub/Deep.txt"},
    };
    // Leading separators and dot parts are stripped, so "\..\x" ends as x.txt. An empty part after
    // a real one, as in "a\\b" or "a\", is refused with code 1, as is a name with nothing left. A
    // single inner separator makes a sub-folder.
    for (const auto& n : names) {
        EXPECT_EQ(AcctCliSaveSkillTemplate(0, n.name.c_str(), &m_skills, &code), n.result);
        EXPECT_EQ(code, n.code);
        if (n.file != nullptr) {
            EXPECT_TRUE(fs::exists(Skills() / n.file)) << n.file;
        }
    }
    // "../../z" taken literally from Skills would land in the root, and one level up is Templates;
    // neither may hold the file.
    EXPECT_FALSE(fs::exists(fs::path(m_root) / "Templates" / "z.txt"));
    EXPECT_FALSE(fs::exists(fs::path(m_root) / "z.txt"));
}

TEST_F(AcctCliTemplatesTest, RenameDeleteAndReadingEveryTime)
{
    uint32_t code = 0;
    ASSERT_EQ(AcctCliSaveSkillTemplate(0, u"one", &m_skills, &code), 1u);
    ASSERT_EQ(AcctCliSaveSkillTemplate(0, u"two", &m_skills, &code), 1u);
    const uint32_t one = FindByName(0, u"", u"one");

    // Onto an existing file: code 2, both kept.
    EXPECT_EQ(AcctCliRenameTemplate(one, u"two", &code), 0u);
    EXPECT_EQ(code, 2u);
    EXPECT_TRUE(fs::exists(Skills() / "one.txt"));
    EXPECT_TRUE(fs::exists(Skills() / "two.txt"));

    // A template not loaded yet is read first, then renamed.
    AcctCliUnloadTemplates(0);
    AcctCliLoadTemplates(0);
    // The id is looked up again because unloading removed the earlier records.
    const uint32_t listed = FindByName(0, u"", u"one");
    EXPECT_EQ(AcctCliRenameTemplate(listed, u"three", &code), 1u);
    EXPECT_EQ(code, 3u);
    EXPECT_FALSE(fs::exists(Skills() / "one.txt"));
    EXPECT_EQ(Read(Skills() / "three.txt"), Code(m_skills));

    // An unreadable template is not renamed and keeps its file.
    Write(Skills() / "bad.txt", "!!!!");
    AcctCliUnloadTemplates(0);
    AcctCliLoadTemplates(0);
    const uint32_t bad = FindByName(0, u"", u"bad");
    SkillTemplate read{};
    // Code 0 means the file was there but its text is no template, unlike code 2 below, where the
    // file is missing.
    EXPECT_EQ(AcctCliGetSkillTemplate(bad, &read, &code), 0u);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(AcctCliRenameTemplate(bad, u"good", &code), 0u);
    EXPECT_EQ(code, 2u);
    EXPECT_TRUE(fs::exists(Skills() / "bad.txt"));
    EXPECT_FALSE(fs::exists(Skills() / "good.txt"));

    // Delete: the file and the record go; a missing file gives code 2.
    m_rec.messages.clear();
    // Deleting does not need readable contents: the template that could not be renamed is still
    // removed.
    EXPECT_EQ(AcctCliDeleteTemplate(bad, &code), 1u);
    EXPECT_EQ(Values(UI_MSG_TEMPLATE_REMOVED), (std::vector<uint32_t>{bad}));
    const uint32_t three = FindByName(0, u"", u"three");
    fs::remove(Skills() / "three.txt");
    // The code pointer may be null. The failed delete keeps the record, so the name is still found
    // afterwards.
    EXPECT_EQ(AcctCliDeleteTemplate(three, nullptr), 0u);
    EXPECT_NE(FindByName(0, u"", u"three"), 0u);

    // An equipment template of no items is read from its file at every get.
    EquipTemplate none{};
    ASSERT_EQ(AcctCliSaveEquipmentTemplate(0, u"empty", &none, &code), 1u);
    uint32_t cursor = 0;
    ASSERT_EQ(AcctCliNextTemplateInFolder(1, u"", &cursor), 1u);
    EquipTemplate got{};
    EXPECT_EQ(AcctCliGetEquipmentTemplate(cursor, &got, &code), 1u);
    fs::remove(fs::path(m_root) / "Templates" / "Equipment" / "empty.txt");
    // The first get succeeded, so a cached record would succeed again here; the failure shows that
    // the file was opened anew.
    EXPECT_EQ(AcctCliGetEquipmentTemplate(cursor, &got, &code), 0u);
    EXPECT_EQ(code, 2u);

    // The code forwarders: a round trip, and the unused secondary profession.
    Array text;
    ArrayInit(&text);
    AcctCliSkillToCode(&m_skills, &text);
    SkillTemplate back{};
    EXPECT_EQ(AcctCliCodeToSkill(static_cast<const char16_t*>(ArrayAtConst(&text, 2, 0)), &back, &code), 1u);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(std::memcmp(&back, &m_skills, sizeof(back)), 0);
    ArrayFree(&text);
    // The only skill belongs to the primary profession, so the secondary counts as unused and goes
    // from 2 to 0. The memory comparison has to come before this, while both records still hold 2.
    EXPECT_EQ(AcctCliSkillUsesSecondary(&back), 0u);
    EXPECT_EQ(AcctCliSkillCheckSecondary(&back), 0u);
    EXPECT_EQ(back.secondary, 0u);

    // Code kinds.
    const std::string skillCode = Code(m_skills);
    EXPECT_EQ(AcctCliGetTemplateCodeKind(std::u16string(skillCode.begin(), skillCode.end()).c_str()), 0u);
    EXPECT_EQ(AcctCliGetTemplateCodeKind(u"!!"), 2u);
}

TEST_F(AcctCliTemplatesTest, RandomTemplateFilesEndCleanly)
{
    // The fixed seed repeats the same sequence on each run, so a failing file can be produced
    // again.
    std::mt19937 random(20261214);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/ =.!\n\x01\xff";
    const std::string nameChars = "abcXYZ019 _-.,;'()[]{}";
    for (uint32_t kind = 0; kind < 2; ++kind) {
        const fs::path folder = fs::path(m_root) / "Templates" / (kind == 0 ? "Skills" : "Equipment");
        for (int i = 0; i < 40; ++i) {
            std::string name;
            for (uint32_t n = 1 + random() % 10; n > 0; --n)
                name += nameChars[random() % nameChars.size()];
            std::string text;
            // About a quarter of the files start from a real skill code, which gets deeper into
            // the reader than noise does. The equipment folder receives these too, as codes of the
            // wrong kind.
            if (random() % 4 == 0) {
                // A valid code with one character changed, or cut short.
                text = Code(m_skills);
                text[random() % text.size()] = alphabet[random() % alphabet.size()];
                if (random() % 2)
                    text.resize(random() % text.size());
            } else {
                // Usually up to 59 characters, and for about one text in eight up to 5999; a
                // length of 0 gives an empty file.
                for (uint32_t n = random() % (random() % 8 == 0 ? 6000 : 60); n > 0; --n)
                    text += alphabet[random() % alphabet.size()];
            }
            Write(folder / (random() % 3 == 0 ? "sub" : ".") / (name + ".txt"), text);
        }
        AcctCliLoadTemplates(kind);
        uint32_t cursor = 0, listed = 0;
        std::vector<uint32_t> ids;
        for (const char16_t* f : {u"", u"sub\\"})
            while (AcctCliNextTemplateInFolder(kind, f, &cursor))
                ids.push_back(cursor);
        for (uint32_t id : ids) {
            uint32_t words[50];
            // Starts at 9, which is not an accepted code, so a getter that left it unwritten would
            // fail the check below.
            uint32_t code = 9;
            const uint32_t ok = kind == 0 ? AcctCliGetSkillTemplate(id, words, &code)
                                          : AcctCliGetEquipmentTemplate(id, words, &code);
            // On failure this compares the code with itself, so it binds only the success case to
            // 3; the next line limits the failures.
            EXPECT_EQ(code, ok ? 3u : code);
            EXPECT_TRUE(code == 0 || code == 2 || code == 3);
            ++listed;
            // About 1 in 4 templates is renamed and 3 in 16 deleted while the ids are still being
            // worked through. All renames use one name, so later ones can meet a file that is
            // already there.
            if (random() % 4 == 0)
                AcctCliRenameTemplate(id, u"renamed", &code);
            else if (random() % 4 == 0)
                AcctCliDeleteTemplate(id, &code);
        }
        EXPECT_GT(listed, 0u);
        AcctCliUnloadTemplates(kind);
    }
}
