// The template list, summary and windows on real frames (the front end's
// test kit) over a real template folder: template_tree.py writes a skill
// tree below a temporary user folder with the reference codec (nested
// folders, names with digit runs, a template of another profession, a
// file that is no code, one that cannot be read, two names differing only
// in case) and prints the orders GNU sort -V gives the names. The account
// client's store is the real one; the character, party, map and chat calls
// are this file's recording doubles (linked first). Checked: the list's
// order, ids, colours, folder navigation and reselection; the summary's
// problem texts, name precedence and code button; the save window's folder
// typing, the bytes it writes, its refusal of a name of dots and the wait
// for an equipment record; the load window's refusals and requests; the
// manage page's delete and rename on disk; the code window's buttons and
// its chat link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/AcctCliInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/Tests/AcctCliTestFolder.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"
#include "Products/Kv/Windows/Templates/TemplatesWindows.h"
#include "TestSupport/KvTest.h"

namespace fs = std::filesystem;

namespace templates_windows_test {

// The doubles' script and records.
struct Doubles {
    std::map<uint32_t, uint32_t> primary;     // agent -> primary profession
    uint32_t player = 9;
    bool busy = false;
    std::vector<std::u16string> chat;         // each chat line's channel and encoded text
    std::vector<std::string> requests;        // "record inv", "attributes agent n", "bar agent s0..", "58 agent v"
};
Doubles& D()
{
    static Doubles d;
    return d;
}

}  // namespace templates_windows_test

using templates_windows_test::D;

uint32_t CharCliGetPrimaryProfession(uint32_t agent) { return D().primary.count(agent) != 0 ? D().primary[agent] : 0; }
uint32_t CharCliGetSecondaryProfession(uint32_t) { return 0; }
const ChCliAttribRecord* CharCliNextAttribute(uint32_t, uint32_t*) { return nullptr; }
void CharCliGetSkillBarSlot(uint32_t, uint32_t, uint32_t* skill, uint32_t* copy)
{
    *skill = 0;
    *copy = 0;
}
CharCliName CharCliGetAgentName(uint32_t) { return {u"Hero", nullptr}; }
uint32_t CharCliGetPlayerAgentId() { return D().player; }
uint32_t ItCliGetEquipRecord(uint32_t, void* out200)
{
    // An empty set of equipment: a template without items.
    std::memset(out200, 0, 200);
    return 1;
}
bool PyCliIsBusy() { return D().busy; }
void CommCliShowText(uint32_t channel, EncodedText text)
{
    std::u16string line(1, char16_t(channel));
    if (text != nullptr) line.append(text, text + TextLength(text));
    D().chat.push_back(line);
}
void ItCliRequestEquipRecord(uint32_t inventory) { D().requests.push_back("record " + std::to_string(inventory)); }
void CharCliSendRequest58(uint32_t agent, uint32_t value)
{
    D().requests.push_back("58 " + std::to_string(agent) + " " + std::to_string(value));
}
void CharCliSetAttributes(uint32_t agent, uint32_t count, const uint32_t*, const uint32_t*)
{
    D().requests.push_back("attributes " + std::to_string(agent) + " " + std::to_string(count));
}
void CharCliLoadSkillBar(uint32_t agent, uint32_t count, const uint32_t* skills)
{
    std::string line = "bar " + std::to_string(agent);
    for (uint32_t i = 0; i < count; ++i) line += " " + std::to_string(skills[i]);
    D().requests.push_back(line);
}

namespace templates_windows_test {

constexpr uint32_t kAgent = 9;
constexpr uint32_t kInventory = 77;
constexpr uint32_t kWindowId = 70;

// The account client's slot, made with each test's property context.
struct CAcctSlot {
    CAcctSlot()
    {
        PropRegisterCtor(CLI_SLOT_ACCOUNT, [] { return AcctCliContextCreate(); });
        PropRegisterDtor(CLI_SLOT_ACCOUNT, [](void* c) { AcctCliContextDestroy(c); });
    }
};
const CAcctSlot kAcctSlot;

std::string Utf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Whether a chat line went to the windows' channel (10) with string id.
bool ChatSays(const std::u16string& line, uint32_t id)
{
    const EncodedText text = TextEncodeId(id);
    const std::u16string words(text, text + TextLength(text));
    return line.size() > words.size() && line[0] == 10 && line.compare(1, words.size(), words) == 0;
}

// What the broadcasts a window raises carry, heard by a listener frame.
std::vector<std::string> g_heard;

uint32_t ListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        FrRegisterMsg(record->frame, TEMPLATES_MSG_SAVE);
        FrRegisterMsg(record->frame, TEMPLATES_MSG_CODE);
        FrRegisterMsg(record->frame, GMCHAT_BC_INSERT_TEXT);
        return 0;
    case TEMPLATES_MSG_SAVE: {
        const auto* r = FrUiArg<TEMPLATES_MSG_SAVE>(arg);
        g_heard.push_back("save " + std::to_string(r->kind) + " " + std::to_string(r->agent) + " " +
                          std::to_string(r->skills.primary));
        return 0;
    }
    case TEMPLATES_MSG_CODE: {
        const auto* r = FrUiArg<TEMPLATES_MSG_CODE>(arg);
        g_heard.push_back("code " + std::to_string(r->agent) + " " + std::to_string(r->kind) + " " +
                          Utf8(r->code.Count() != 0 ? r->code.Data() : u"") + " " + Utf8(r->name != nullptr ? r->name : u""));
        return 0;
    }
    case GMCHAT_BC_INSERT_TEXT:
        g_heard.push_back("chat " + Utf8(FrUiArg<GMCHAT_BC_INSERT_TEXT>(arg)));
        return 0;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

class TemplatesWindowsTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PrefInitialize();   // the rename dialog reads the close-key preference
        D() = Doubles{};
        D().primary[kAgent] = 1;
        WinKitReset();
        g_heard.clear();
        ASSERT_FALSE(folder.root.empty());
        const std::string out = WriteTree(folder.root);
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            const std::vector<std::string> w = Words(line);
            if (w.empty()) continue;
            if (w[0] == "code" && w.size() == 3) codes[w[1]] = w[2];
            else lines[w[0]] = std::vector<std::string>(w.begin() + 1, w.end());
        }
        ASSERT_EQ(lines.count("plain"), 1u) << out;
        listener = FrCreate(0, 0, 90, ListenerProc, 0, nullptr);
    }

    static std::string WriteTree(const std::string& user)
    {
        const fs::path dir = fs::path(user) / "job";
        fs::create_directories(dir);
        std::ofstream(dir / "in.json") << "{\"source\": \"" KV_SOURCE_DIR "\", \"user\": \"" << user << "\"}";
        std::string out;
        KvRunCommand("/usr/bin/python3 '" KV_SOURCE_DIR "/Products/Kv/Windows/Templates/Tests/template_tree.py' < '" +
                         (dir / "in.json").string() + "' 2>&1",
                     &out);
        fs::remove_all(dir);
        return out;
    }

    fs::path Skills() const { return fs::path(folder.root) / "Templates" / "Skills"; }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    HFrame Make(FrProc proc, uint32_t style, uintptr_t param, float w = 300, float h = 220)
    {
        const HFrame frame = FrCreate(0, style, int32_t(kWindowId), proc, param, nullptr);
        const float pos[2] = {0, 0}, size[2] = {w, h};
        FrSetPos(frame, pos, size);
        Step();
        return frame;
    }

    static HFrame EntryList(HFrame list) { return CtlViewGetContent(FrGetChildById(list, 0)); }
    // The entries' child ids in display order.
    static std::vector<int32_t> Ids(HFrame list)
    {
        std::vector<int32_t> ids;
        HFrame e = 0;
        int32_t id = 0;
        CtlFrameListGetAdjacent(EntryList(list), CTL_FRAMELIST_FIRST, 0, &e, &id);
        while (e != 0) {
            ids.push_back(id);
            HFrame next = 0;
            int32_t nextId = 0;
            CtlFrameListGetAdjacent(EntryList(list), CTL_FRAMELIST_NEXT, id, &next, &nextId);
            e = next;
            id = nextId;
        }
        return ids;
    }
    // The entries' names in display order.
    static std::vector<std::string> Names(HFrame list)
    {
        std::vector<std::string> out;
        for (const int32_t id : Ids(list)) {
            std::string name = id == 0 ? ".." : (id & 1) != 0 ? Utf8(AcctCliGetTemplateName(uint32_t(id) / 2))
                                                               : Utf8(AcctCliGetTemplateFolderName(uint32_t(id) / 2));
            const size_t at = name.rfind('\\');
            if (at != std::string::npos) name = name.substr(at + 1);
            out.push_back(name);
        }
        return out;
    }
    static uint32_t Colour(HFrame list, int32_t id)
    {
        HFrame entry = 0;
        FrSendMsg(EntryList(list), CTL_FRAMELIST_MSG_FRAME, uint32_t(id), &entry);
        uint32_t colour = 0;
        FrSendMsg(FrGetChildById(entry, 1), CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
        return colour;
    }
    static std::u16string Path(HFrame list)
    {
        char16_t path[TEMPLATES_PATH_CHARS] = {};
        FrSendMsg(list, TEMPLATES_LIST_MSG_PATH, 0, path);
        return path;
    }
    static void Select(HFrame list, uint32_t index, uint32_t isTemplate)
    {
        const TemplatesListSelection s = {index, isTemplate};
        FrSendMsg(list, TEMPLATES_LIST_MSG_SELECT, reinterpret_cast<uintptr_t>(&s), nullptr);
    }
    static TemplatesListSelection Selection(HFrame list)
    {
        TemplatesListSelection s = {};
        FrSendMsg(list, TEMPLATES_LIST_MSG_SELECTION, 0, &s);
        return s;
    }
    static uint32_t FolderIndex(const std::u16string& name)
    {
        for (const char16_t* parent : {u"", u"sub\\"}) {
            uint32_t cursor = 0;
            while (AcctCliNextTemplateFolder(0, parent, &cursor) != 0)
                if (AcctCliGetTemplateFolderName(cursor) == name) return cursor;
        }
        return 0;
    }
    static uint32_t TemplateIndex(const std::u16string& name, const char16_t* in = u"")
    {
        uint32_t cursor = 0;
        while (AcctCliNextTemplateInFolder(0, in, &cursor) != 0)
            if (AcctCliGetTemplateName(cursor) == name) return cursor;
        return 0;
    }
    static void Type(HFrame edit, const std::u16string& text)
    {
        for (const char16_t c : text) {
            const FrCharRecord record = {c, 0, 0};
            FrSendFrameMsg(FrResolve(edit), FR_MSG_CHAR, reinterpret_cast<uintptr_t>(&record), nullptr);
        }
    }
    static void Enter(HFrame edit)
    {
        const FrKeyRecord key = {20, 0, 0};
        FrSendFrameMsg(FrResolve(edit), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
    }
    static void Click(HFrame button) { FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr); }
    static std::string Text(HFrame frame)
    {
        TArray<char16_t> shown;
        FrSendMsg(frame, CTL_TEXT_MSG_GET_DISPLAY, 0, &shown);
        return shown.Count() != 0 ? Utf8(shown.Data()) : "";
    }

    // A text control's encoded text, and a literal's, as words.
    static std::u16string Encoded(HFrame frame)
    {
        TArray<char16_t> words;
        FrSendMsg(frame, CTL_TEXT_MSG_GET_TEXT, 0, &words);
        return words.Count() != 0 ? std::u16string(words.Data()) : u"";
    }
    static std::u16string Literal(const char16_t* text)
    {
        const EncodedText t = TextEncodeIdArgs(8, 7, text, 0);
        return std::u16string(t, t + TextLength(t));
    }

    CAcctCliTestFolder folder;
    std::map<std::string, std::vector<std::string>> lines;
    std::map<std::string, std::string> codes;
    HFrame listener = 0;
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The names in GNU sort -V's order.
std::vector<std::string> SortV(const std::vector<std::string>& names)
{
    const fs::path file = fs::path(::testing::TempDir()) / "templates-sort-v.txt";
    {
        std::ofstream out(file);
        for (const std::string& n : names) out << n << "\n";
    }
    std::string sorted;
    KvRunCommand("sort -V '" + file.string() + "'", &sorted);
    fs::remove(file);
    return Words(sorted);
}

// The templates among names (the folders are the first n).
std::vector<std::string> Tail(const std::vector<std::string>& names, size_t n)
{
    return std::vector<std::string>(names.begin() + std::min(n, names.size()), names.end());
}

// Whether two name lists hold the same names, case aside.
std::vector<std::string> Lower(std::vector<std::string> names)
{
    for (std::string& n : names)
        for (char& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(TemplatesWindowsTest, ListOrdersTheTreeAndWalksIt)
{
    const HFrame list = Make(TemplatesListProc, 0, 0);
    FrSendMsg(list, TEMPLATES_LIST_MSG_KIND, TEMPLATE_KIND_SKILL, nullptr);
    Step();
    EXPECT_EQ(Path(list), u"\\");
    // The root: no "..", folders (even ids) then templates (odd ids), each
    // in sort -V's order; one template of the two cased names.
    const std::vector<std::string> names = Names(list);
    const std::vector<std::string> templates = Tail(names, lines["folders"].size());
    EXPECT_EQ(Lower(names), Lower(Concat(lines["folders"], lines["plain"])));
    EXPECT_EQ(names, Concat(SortV(lines["folders"]), SortV(templates)));
    const std::vector<int32_t> ids = Ids(list);
    const size_t folders = lines["folders"].size();
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_NE(ids[i], 0);
        EXPECT_EQ((ids[i] & 1) != 0, i >= folders) << ids[i];
    }
    // Into \sub\, then \sub\deeper\, and back up with "..".
    Select(list, FolderIndex(u"sub"), 0);
    uint32_t isTemplate = 7;
    FrSendMsg(list, TEMPLATES_LIST_MSG_OPEN, 0, &isTemplate);
    EXPECT_EQ(isTemplate, 0u);
    EXPECT_EQ(Path(list), u"\\sub\\");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"..", "deeper", "inner"}));
    // Nothing was selected: a reload selects "..".
    FrSendMsg(list, TEMPLATES_LIST_MSG_RELOAD, 0, nullptr);
    EXPECT_EQ(Selection(list).index, 0u);
    EXPECT_EQ(Selection(list).isTemplate, 0u);
    Select(list, FolderIndex(u"sub\\deeper"), 0);
    FrSendMsg(list, TEMPLATES_LIST_MSG_OPEN, 0, nullptr);
    EXPECT_EQ(Path(list), u"\\sub\\deeper\\");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"..", "leaf"}));
    Select(list, 0, 0);
    FrSendMsg(list, TEMPLATES_LIST_MSG_OPEN, 0, nullptr);
    EXPECT_EQ(Path(list), u"\\sub\\");
    // A reload keeps the selected template selected.
    Select(list, TemplateIndex(u"inner", u"sub\\"), 1);
    FrSendMsg(list, TEMPLATES_LIST_MSG_RELOAD, 0, nullptr);
    const TemplatesListSelection after = Selection(list);
    EXPECT_EQ(after.isTemplate, 1u);
    EXPECT_EQ(Utf8(AcctCliGetTemplateName(after.index)), "inner");
    FrDestroy(list);
}

TEST_F(TemplatesWindowsTest, ListPutsTemplatesTheCharacterCannotUseLastInGrey)
{
    const HFrame list = Make(TemplatesListProc, 0, 0);
    FrSendMsg(list, TEMPLATES_LIST_MSG_AGENT, kAgent, nullptr);
    FrSendMsg(list, TEMPLATES_LIST_MSG_KIND, TEMPLATE_KIND_SKILL, nullptr);
    Step();
    // Usable ones first, each group in sort -V's order.
    const std::vector<std::string> names = Names(list);
    const std::vector<std::string> templates = Tail(names, lines["folders"].size());
    const size_t usable = lines["usable"].size();
    EXPECT_EQ(Lower(std::vector<std::string>(templates.begin(), templates.begin() + usable)), Lower(lines["usable"]));
    EXPECT_EQ(templates, Concat(SortV(std::vector<std::string>(templates.begin(), templates.begin() + usable)),
                                SortV(std::vector<std::string>(templates.begin() + usable, templates.end()))));
    for (const int32_t id : Ids(list)) {
        if ((id & 1) == 0) continue;
        const std::string name = Utf8(AcctCliGetTemplateName(uint32_t(id) / 2));
        const bool usable = name == "name2" || name == "name9" || name == "name10" || name == "mixed" || name == "Mixed";
        EXPECT_EQ(Colour(list, id), usable ? TEMPLATES_COLOUR_NORMAL : TEMPLATES_COLOUR_INVALID) << name;
    }
    // Without the character every template is usable again, in name order.
    FrSendMsg(list, TEMPLATES_LIST_MSG_AGENT, 0, nullptr);
    EXPECT_EQ(Tail(Names(list), lines["folders"].size()), SortV(templates));
    FrDestroy(list);
}

TEST_F(TemplatesWindowsTest, SummaryShowsProblemsNamesAndTheCodeButton)
{
    const HFrame list = Make(TemplatesListProc, 0, 0);
    FrSendMsg(list, TEMPLATES_LIST_MSG_KIND, TEMPLATE_KIND_SKILL, nullptr);
    const HFrame summary = Make(TemplatesSummaryProc, TEMPLATES_SUMMARY_CODE_BUTTON, 0);
    struct Case {
        const char16_t* name;
        const char* problem;     // the problem line's text, "" for none
        bool panel;
    };
    const Case cases[] = {{u"broken", "T47349", false}, {u"gone", "T47351", false}, {u"name9", "", true}};
    for (const Case& c : cases) {
        FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_INDEX, TemplateIndex(c.name), nullptr);
        const HFrame problem = FrGetChildById(summary, TEMPLATES_SUMMARY_PROBLEM);
        EXPECT_EQ(problem != 0 ? Text(problem).substr(0, 6) : "", c.problem) << Utf8(c.name);
        EXPECT_EQ(FrGetChildById(summary, TEMPLATES_SUMMARY_SKILLS) != 0, c.panel) << Utf8(c.name);
        EXPECT_EQ(FrGetChildById(summary, TEMPLATES_SUMMARY_BUTTON) != 0, c.panel) << Utf8(c.name);
        EXPECT_EQ(Encoded(FrGetChildById(summary, TEMPLATES_SUMMARY_NAME_LINE)), Literal(c.name)) << Utf8(c.name);
    }
    // The name text wins over the stored name, the override over both.
    FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_NAME, reinterpret_cast<uintptr_t>(u"typed"), nullptr);
    FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_AGENT, kAgent, nullptr);
    EXPECT_EQ(Encoded(FrGetChildById(summary, TEMPLATES_SUMMARY_NAME_LINE)), Literal(u"typed"));
    FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_OVERRIDE, reinterpret_cast<uintptr_t>(TextEncodeId(58904)), nullptr);
    EXPECT_EQ(Text(FrGetChildById(summary, TEMPLATES_SUMMARY_NAME_LINE)).substr(0, 6), "T58904");
    // The code button asks for the code window with the shown template's code.
    Click(FrGetChildById(summary, TEMPLATES_SUMMARY_BUTTON));
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(Words(g_heard[0]).at(3), codes["name9"]);
    // A skill template without a secondary profession: its primary's name only.
    const HFrame panel = FrGetChildById(summary, TEMPLATES_SUMMARY_SKILLS);
    EXPECT_EQ(Text(FrGetChildById(panel, TEMPLATES_SKILL_PROFESSIONS)).find("T767"), std::string::npos);
    // Index 0 removes the panel and the code button.
    FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_INDEX, 0, nullptr);
    EXPECT_EQ(FrGetChildById(summary, TEMPLATES_SUMMARY_SKILLS), 0u);
    EXPECT_EQ(FrGetChildById(summary, TEMPLATES_SUMMARY_BUTTON), 0u);
    // A tooltip summary: no code button, no mouse.
    const HFrame tip = Make(TemplatesSummaryProc, 0xA80, 0);
    FrSendMsg(tip, TEMPLATES_SUMMARY_MSG_INDEX, TemplateIndex(u"name9"), nullptr);
    EXPECT_NE(FrGetChildById(tip, TEMPLATES_SUMMARY_SKILLS), 0u);
    EXPECT_EQ(FrGetChildById(tip, TEMPLATES_SUMMARY_BUTTON), 0u);
    EXPECT_EQ(FrSetMouseFlags(tip, 0, 0) & FR_MOUSE_DEFAULT, 0u);
    EXPECT_EQ(FrSetMouseFlags(FrGetChildById(tip, TEMPLATES_SUMMARY_SKILLS), 0, 0) & FR_MOUSE_DEFAULT, 0u);
    FrDestroy(tip);
    FrDestroy(summary);
    FrDestroy(list);
}

TEST_F(TemplatesWindowsTest, SaveWindowTypesIntoAFolderAndWritesTheCode)
{
    // Data handed to the window (no character): the template "name9" holds.
    TemplatesSaveRequest request{};
    request.kind = TEMPLATE_KIND_SKILL;
    uint32_t result = 0;
    ASSERT_EQ(SkillTemplateFromCode(Wide(codes["name9"]).c_str(), &request.skills, &result), 1u);
    HFrame window = Make(TempltSaveWindowProc, 0, reinterpret_cast<uintptr_t>(&request), 400, 300);
    const HFrame box = FrGetChildById(window, TEMPLATES_SAVE_NAME);
    const HFrame list = FrGetChildById(window, TEMPLATES_SAVE_LIST);
    // "sub\" (in any case) selects that folder and empties the box; the open
    // button shows instead of the save button, and Enter opens the folder.
    Type(box, u"SUB\\");
    EXPECT_EQ(Selection(list).index, FolderIndex(u"sub"));
    EXPECT_EQ(Selection(list).isTemplate, 0u);
    EXPECT_EQ(CtlEditGetLength(box), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(window, TEMPLATES_SAVE_SAVE)), 0u);
    EXPECT_NE(FrIsShown(FrGetChildById(window, TEMPLATES_SAVE_OPEN)), 0u);
    Enter(box);
    EXPECT_EQ(Path(list), u"\\sub\\");
    // "..\" selects ".." in a subfolder.
    Type(box, u"..\\");
    EXPECT_EQ(Selection(list).index, 0u);
    EXPECT_EQ(Selection(list).isTemplate, 0u);
    EXPECT_EQ(CtlEditGetLength(box), 0u);
    // Typing an existing name selects that template; Enter replaces its file.
    Type(box, u"Inner");
    EXPECT_EQ(Utf8(AcctCliGetTemplateName(Selection(list).index)), "inner");
    std::ofstream(Skills() / "sub" / "inner.txt", std::ios::trunc) << "old";
    EXPECT_NE(FrIsEnabled(FrGetChildById(window, TEMPLATES_SAVE_SAVE)), 0u);
    Enter(box);
    EXPECT_EQ(FrIsValid(window), 0u);  // closed after the save
    EXPECT_EQ(Read(Skills() / "sub" / "inner.txt"), codes["name9"]);
    ASSERT_EQ(D().chat.size(), 1u);
    EXPECT_TRUE(ChatSays(D().chat[0], 50529));
    // A name made only of dots writes nothing, says 54104 and closes too.
    window = Make(TempltSaveWindowProc, 0, reinterpret_cast<uintptr_t>(&request), 400, 300);
    Type(FrGetChildById(window, TEMPLATES_SAVE_NAME), u"...");
    Enter(FrGetChildById(window, TEMPLATES_SAVE_NAME));
    EXPECT_EQ(FrIsValid(window), 0u);
    ASSERT_EQ(D().chat.size(), 2u);
    EXPECT_TRUE(ChatSays(D().chat[1], 54104));
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(Skills())) files += entry.path().filename().string().find("..") == 0 ? 1 : 0;
    EXPECT_EQ(files, 0u);
}

TEST_F(TemplatesWindowsTest, SaveWindowWaitsForTheEquipmentRecord)
{
    WinKit().inventories[kAgent] = kInventory;
    TemplatesSaveRequest request{};
    request.kind = TEMPLATE_KIND_EQUIP;
    request.agent = kAgent;
    ChCliActiveHero hero = {};
    hero.agent = kAgent;
    for (const bool leaves : {false, true}) {
        const HFrame window = Make(TempltSaveWindowProc, 0, reinterpret_cast<uintptr_t>(&request), 400, 300);
        const HFrame save = FrGetChildById(window, TEMPLATES_SAVE_SAVE);
        Type(FrGetChildById(window, TEMPLATES_SAVE_NAME), u"kit");
        EXPECT_EQ(FrIsEnabled(save), 0u);
        // A hero leaving before the record arrives: the notice, and saving stays off.
        if (leaves) FrUiBroadcast<UI_MSG_HERO_DEACTIVATED>(hero);
        const HFrame notice = FrGetChildById(window, TEMPLATES_SAVE_NOTICE);
        EXPECT_EQ(notice != 0, leaves);
        if (notice != 0) EXPECT_EQ(Text(notice).substr(0, 6), "T55528");
        FrUiBroadcast<UI_MSG_ITEM_EQUIP_RECORD>({kInventory});
        EXPECT_EQ(FrIsEnabled(save) != 0, !leaves) << leaves;
        FrDestroy(window);
    }
    EXPECT_EQ(D().requests, (std::vector<std::string>{"record 77", "record 77"}));
}

TEST_F(TemplatesWindowsTest, LoadWindowRefusesAndLoads)
{
    const TemplatesLoadRequest request = {TEMPLATE_KIND_SKILL, kAgent};
    struct Case {
        uint32_t instanceType;
        bool busy;
        const char16_t* name;
        bool enabled;
    };
    const Case cases[] = {
        {0, false, u"name9", true}, {1, false, u"name9", false}, {0, true, u"name9", false},
        {0, false, u"alpha", false}, {0, false, u"broken", false},
    };
    for (const Case& c : cases) {
        UiKitMap().instanceType = c.instanceType;
        D().busy = c.busy;
        const HFrame window = Make(TempltLoadWindowProc, 0, reinterpret_cast<uintptr_t>(&request), 400, 300);
        Select(FrGetChildById(window, TEMPLATES_LOAD_LIST), TemplateIndex(c.name), 1);
        EXPECT_EQ(FrIsEnabled(FrGetChildById(window, TEMPLATES_LOAD_LOAD)) != 0, c.enabled)
            << Utf8(c.name) << " " << c.instanceType << " " << c.busy;
        FrDestroy(window);
    }
    UiKitMap().instanceType = 0;
    D().busy = false;
    const HFrame window = Make(TempltLoadWindowProc, 0, reinterpret_cast<uintptr_t>(&request), 400, 300);
    Select(FrGetChildById(window, TEMPLATES_LOAD_LIST), TemplateIndex(u"name9"), 1);
    Click(FrGetChildById(window, TEMPLATES_LOAD_LOAD));
    EXPECT_EQ(FrIsValid(window), 0u);
    EXPECT_EQ(D().requests, (std::vector<std::string>{"attributes 9 0", "bar 9 0 0 0 0 0 0 0 0"}));
    ASSERT_EQ(D().chat.size(), 1u);
    EXPECT_TRUE(ChatSays(D().chat[0], 50524));
}

TEST_F(TemplatesWindowsTest, ManagePageDeletesAndRenamesOnDisk)
{
    const HFrame page = Make(TemplatesManagePageProc, 0, TEMPLATE_KIND_SKILL, 400, 300);
    const HFrame list = FrGetChildById(page, TEMPLATES_PAGE_LIST);
    // Delete: the file and the entry go at once.
    Select(list, TemplateIndex(u"name2"), 1);
    const size_t before = Ids(list).size();
    Click(FrGetChildById(page, TEMPLATES_PAGE_DELETE));
    EXPECT_FALSE(fs::exists(Skills() / "name2.txt"));
    EXPECT_EQ(Ids(list).size(), before - 1);
    ASSERT_EQ(D().chat.size(), 1u);
    EXPECT_TRUE(ChatSays(D().chat[0], 54102));
    const auto rename = [&](const char16_t* from, const char16_t* to) {
        Select(list, TemplateIndex(from), 1);
        Click(FrGetChildById(page, TEMPLATES_PAGE_RENAME));
        const HFrame dialog = FrGetChildById(page, TEMPLATES_PAGE_DIALOG);
        ASSERT_NE(dialog, 0u);
        Type(FrGetChildById(dialog, TEMPLATES_RENAME_EDIT), to);
        Click(FrGetChildById(dialog, TEMPLATES_RENAME_RENAME));
        EXPECT_EQ(FrGetChildById(page, TEMPLATES_PAGE_DIALOG), 0u);
    };
    // Renaming onto an existing name fails and keeps both files.
    rename(u"name9", u"name10");
    EXPECT_TRUE(ChatSays(D().chat.back(), 63270));
    EXPECT_EQ(Read(Skills() / "name9.txt"), codes["name9"]);
    EXPECT_EQ(Read(Skills() / "name10.txt"), codes["name10"]);
    // Renaming a template never read keeps its content.
    rename(u"alpha", u"beta");
    EXPECT_TRUE(ChatSays(D().chat.back(), 63269));
    EXPECT_FALSE(fs::exists(Skills() / "alpha.txt"));
    EXPECT_EQ(Read(Skills() / "beta.txt"), codes["alpha"]);
    FrDestroy(page);
}

TEST_F(TemplatesWindowsTest, CodeWindowJudgesTheTypedCode)
{
    const auto enabled = [](HFrame w) {
        std::string out;
        for (const int32_t id : {TEMPLATES_CODE_APPLY, TEMPLATES_CODE_SAVE, TEMPLATES_CODE_CHAT})
            out += FrIsEnabled(FrGetChildById(w, id)) != 0 ? "1" : "0";
        return out;
    };
    // A skill code in the equipment window is invalid there.
    TemplatesCodeRequest equip{0, TEMPLATE_KIND_EQUIP, TArray<char16_t>(), u"named"};
    for (const char c : codes["name9"]) equip.code.Add(char16_t(c));
    equip.code.Add(0);
    HFrame window = Make(TempltCodeWindowProc, 0, reinterpret_cast<uintptr_t>(&equip), 400, 300);
    EXPECT_EQ(enabled(window), "000");
    FrDestroy(window);
    // A skill window opened from a summary: no character; the template of
    // another profession can be saved and sent to the chat, not put on.
    TemplatesCodeRequest request{0, TEMPLATE_KIND_SKILL, TArray<char16_t>(), u"Alpha build"};
    const std::string alpha = codes["alpha"];
    for (const char c : alpha) request.code.Add(char16_t(c));
    request.code.Add(0);
    window = Make(TempltCodeWindowProc, 0, reinterpret_cast<uintptr_t>(&request), 400, 300);
    EXPECT_EQ(enabled(window), "011");
    Click(FrGetChildById(window, TEMPLATES_CODE_CHAT));
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0], "chat [Alpha build;" + alpha + "]");
    Click(FrGetChildById(window, TEMPLATES_CODE_SAVE));
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[1], "save 0 0 2");
    FrDestroy(window);
    // An empty name disables only the chat insertion.
    request.name = u"";
    window = Make(TempltCodeWindowProc, 0, reinterpret_cast<uintptr_t>(&request), 400, 300);
    EXPECT_EQ(enabled(window), "010");
    FrDestroy(window);
}

}  // namespace templates_windows_test
