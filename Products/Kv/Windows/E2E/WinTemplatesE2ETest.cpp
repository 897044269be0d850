// The template storage menu and the skill template rules end to end on the
// windows' fixture (WinE2E): game_server.py gives the own character its
// professions, unlocked professions, attribute ranks and skill bar; a test
// window holds a storage menu of skill templates for that character on the
// real device and answers the template window requests as the game view
// would (no template window is open; the save request takes the template
// from the character, as the save window does). Input only through the
// Host. Checked: a click opens the menu with its four entries, whose icon
// cells the pixel model finds at their frames' centres; choosing save
// raises the save request {0, agent}; the captured template and its code
// equal what the python reference derives from the server's messages; after
// the server changed the build, applying the first template sends the
// secondary profession, attribute and skill bar requests with its values.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Host/HostClipboard.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/Tests/AcctCliTestFolder.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/Templates/TemplatesHelpers.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"
#include "Products/Kv/Windows/Templates/TemplatesWindows.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/State/AcctCliApi.h"

namespace {

constexpr uint32_t kTplOwnPlayer = 4;
constexpr uint32_t kTplOwnAgent = 9;
constexpr int32_t kTplMenuChild = 1;

std::vector<std::vector<uint32_t>> g_tplE2ESaves;   // save requests heard {kind, agent}
SkillTemplate g_tplE2ECaptured = {};               // what the save request took from the character

// The test window: a skill template storage menu for the character given
// as the creation parameter; it answers the template window requests as
// the game view would.
uint32_t WinTestTemplatesProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        const HFrame menu = FrCreate(record->frame, 0, kTplMenuChild, TemplatesStorageMenuProc, 0, u"SaveLoad");
        FrSendMsg(menu, TEMPLATES_MENU_MSG_AGENT, *reinterpret_cast<const uintptr_t*>(arg), nullptr);
        FrSendMsg(menu, TEMPLATES_MENU_MSG_KIND, TEMPLATE_KIND_SKILL, nullptr);
        float size[2] = {};
        const float open[2] = {100, 100};
        FrMeasure(menu, open, size);
        const float pos[2] = {200, 450};
        FrSetPos(menu, pos, size);
        FrRegisterMsg(record->frame, TEMPLATES_MSG_IS_OPEN);
        FrRegisterMsg(record->frame, TEMPLATES_MSG_SAVE);
        return 0;
    }
    case TEMPLATES_MSG_IS_OPEN:
        *static_cast<uint32_t*>(out) = 0;
        return 0;
    case TEMPLATES_MSG_SAVE: {
        const auto* request = reinterpret_cast<const TemplatesSaveRequest*>(arg);
        g_tplE2ESaves.push_back({request->kind, request->agent});
        if (request->kind == TEMPLATE_KIND_SKILL && request->agent != 0)
            TemplatesCaptureSkills(request->agent, &g_tplE2ECaptured);
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// A character's build as the server sends it.
struct TplBuild {
    uint32_t primary, secondary;
    std::vector<std::array<uint32_t, 2>> attributes;   // {attribute, rank}
    std::vector<uint32_t> bar;                         // eight skill ids
};

std::string TplList(const std::vector<uint32_t>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i != 0 ? ", " : "") + std::to_string(values[i]);
    return out + "]";
}

// A word array as the server's transcript writes it: its bytes (little
// endian) in lower-case hex, quoted.
std::string TplHex(const std::vector<uint32_t>& values)
{
    std::string out = "\"";
    for (const uint32_t v : values)
        for (int b = 0; b < 4; ++b) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", unsigned((v >> (8 * b)) & 0xFF));
            out += pair;
        }
    return out + "\"";
}

class WinTemplatesE2E : public WinE2E {
protected:
    // Sends a build: professions (171), attribute ranks with their shown
    // ranks one higher (47), the skill bar (206).
    void SendBuild(const TplBuild& build)
    {
        const std::string agent = std::to_string(kTplOwnAgent);
        servers->Send(171, agent + ", " + std::to_string(build.primary) + ", " + std::to_string(build.secondary) +
                               ", 0");
        std::vector<uint32_t> ids, ranks, shown;
        for (const auto& [id, rank] : build.attributes) {
            ids.push_back(id);
            ranks.push_back(rank);
            shown.push_back(rank + 1);
        }
        std::vector<uint32_t> lists = ids;
        lists.insert(lists.end(), ranks.begin(), ranks.end());
        lists.insert(lists.end(), shown.begin(), shown.end());
        servers->Send(47, agent + ", null, " + TplList(lists));
        servers->Send(206, agent + ", null, " + TplList(build.bar) + ", null, [0, 0, 0, 0, 0, 0, 0, 0], 1");
    }
    // The python reference's template words and code for a build.
    std::vector<std::string> Reference(const TplBuild& build)
    {
        std::ostringstream job;
        job << "{\"source\": \"" KV_SOURCE_DIR "\", \"primary\": " << build.primary
            << ", \"secondary\": " << build.secondary << ", \"attributes\": [";
        for (size_t i = 0; i < build.attributes.size(); ++i)
            job << (i != 0 ? ", " : "") << "[" << build.attributes[i][0] << ", " << build.attributes[i][1] << "]";
        job << "], \"bar\": " << TplList(build.bar) << "}";
        const std::string out =
            RunPython("import runpy, sys\nsys.argv = ['template_capture.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                      "/template_capture.py', run_name='__main__')\n",
                      job.str());
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Skills of a profession without a linked skill, from the nth such one.
    std::vector<uint32_t> SkillsOf(uint32_t profession, uint32_t from, uint32_t count)
    {
        return InContext([&] {
            std::vector<uint32_t> found;
            uint32_t seen = 0;
            for (uint32_t id = 1; id < CONST_SKILL_COUNT && found.size() < count; ++id) {
                const ConstSkillRecord* s = ConstGetSkill(id);
                if (s->profession != profession || (s->flags & CONST_SKILL_FLAG_USE_LINKED) != 0) continue;
                if (seen++ >= from) found.push_back(id);
            }
            return found;
        });
    }
    std::array<int, 2> CentreOf(HFrame frame) const
    {
        const std::array<int, 4> r = PixelRect(frame);
        return {(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    }
    void ClickAt(const std::array<int, 2>& p)
    {
        ASSERT_TRUE(HostInjectMouseMove(wnd, p[0], p[1]));
        Frames(1);
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, p[0], p[1], false));
        Frames(1);
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, p[0], p[1], false));
        Frames(2);
    }
    // One sample of the pixel model: a frame's centre showing a cell.
    std::string Sample(const std::string& name, HFrame frame, uint32_t file, uint32_t cell) const
    {
        const std::array<float, 4> r = Outer(frame);
        std::ostringstream s;
        s << "{\"name\": \"" << name << "\", \"rect\": [" << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3]
          << "], \"file\": " << file << ", \"cell\": " << cell << "}";
        return s.str();
    }
    std::string Pixels(const std::string& png, const std::vector<std::string>& samples)
    {
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"height\": " << kHeight << ", \"unit\": " << PixelUnit()
            << ", \"art\": \"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", \"samples\": [";
        for (size_t i = 0; i < samples.size(); ++i) job << (i != 0 ? ", " : "") << samples[i];
        job << "]}";
        return RunPython("import runpy, sys\nsys.argv = ['template_menu_pixels.py']\n"
                         "runpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/template_menu_pixels.py', run_name='__main__')\n",
                         job.str());
    }
};

TEST_F(WinTemplatesE2E, MenuSavesTheCharactersBuildAndAppliesItBack)
{
    g_tplE2ESaves.clear();
    g_tplE2ECaptured = {};
    // The account's template folders, read when the menu opens: an empty
    // user folder of the test's own.
    const CAcctCliTestFolder folder;
    ASSERT_FALSE(folder.root.empty());
    StartInGame(PackArchive("win-templates", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    // The account's chapter sets as a login with base access gives them:
    // the base chapter (bit 0), where professions 1-6 belong.
    WinE2EFakes().chaptersGiven = true;
    WinE2EFakes().chapterAccess = 1;
    WinE2EFakes().chapterSet = 1;

    // The own player 4 in a town (instance type 0) is agent 9, primary
    // profession 1 with 2 and 3 unlocked. The first build uses profession
    // 2 (attribute 25 and skill 3068, stored as its linked skill); rank 0
    // is left out.
    const std::vector<uint32_t> own = SkillsOf(1, 0, 5);
    ASSERT_EQ(own.size(), 5u);
    const TplBuild first{1, 2, {{17, 12}, {18, 0}, {19, 9}, {20, 3}, {25, 5}},
                         {3068, own[0], own[1], own[2], 0, own[3], own[4], 0}};
    servers->Send(395, std::to_string(kTplOwnPlayer) + ", 1, 0, 2, 3, 0");
    servers->Send(77, std::to_string(kTplOwnPlayer) + ", " + std::to_string(kTplOwnAgent) + R"(, 0, 0, 0, 0, "Ann")");
    servers->Send(44, std::to_string(kTplOwnAgent) + ", 0, 0");
    SendBuild(first);
    servers->Send(170, std::to_string(kTplOwnAgent) + ", " + std::to_string((1u << 1) | (1u << 2) | (1u << 3)));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    // The own character object is made with the world's agents, which this
    // fixture does not load: its player number is set as the character
    // client sets it then.
    InContext([] {
        ChCliGetContext()->ownPlayer = kTplOwnPlayer;
        return 0;
    });
    ASSERT_EQ(InContext([] { return CharCliGetPlayerAgentId(); }), kTplOwnAgent);

    const HFrame window = OpenWindow({nullptr, WinTestTemplatesProc, 0, FR_STYLE_FILL}, kTplOwnAgent);
    ASSERT_NE(window, 0u);
    const HFrame menu = Child(window, kTplMenuChild);
    ASSERT_NE(menu, 0u);
    const HFrame button = InContext([&] {
        HFrame b = 0;
        FrSendMsg(FrGetChildById(menu, 0), UI_CTL_DROP_MSG_BUTTON, 0, &b);
        return b;
    });
    ASSERT_NE(button, 0u);

    // An injected click opens the menu: load, save, manage, code with icons
    // 1-4 (list B, closed cell 2 x icon); the button shows its open icon
    // (cell 1).
    ClickAt(CentreOf(button));
    const HFrame list = Child(Child(menu, 0), UI_CTL_DROP_LIST_ID);
    ASSERT_NE(list, 0u) << "the click opened the menu";
    std::vector<HFrame> entries;
    for (int32_t i = 0; i < 4; ++i) {
        const HFrame entry = InContext([&] {
            HFrame e = 0;
            FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, uint32_t(i), &e);
            return e;
        });
        ASSERT_NE(entry, 0u) << i;
        entries.push_back(entry);
    }
    const uint32_t values[4] = {TEMPLATES_ENTRY_LOAD, TEMPLATES_ENTRY_SAVE, TEMPLATES_ENTRY_MANAGE,
                                TEMPLATES_ENTRY_CODE};
    std::vector<std::string> samples = {Sample("button", button, 265579, 1)};
    const char* names[4] = {"load", "save", "manage", "code"};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(InContext([&] { return FrGetUserValue(entries[i]); }), values[i]) << names[i];
        samples.push_back(Sample(names[i], Child(entries[i], 0), 265579, 2 * (i + 1)));
    }
    // The art loads in the background.
    const std::string shown = CaptureUntil("template-menu", [&](const std::string& png) { return Pixels(png, samples); });
    EXPECT_EQ(shown.find("FAIL"), std::string::npos) << shown;
    for (const char* name : {"button", "load", "save", "manage", "code"})
        EXPECT_NE(shown.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << shown;

    // Choosing save raises the save request for the character; the template
    // it takes, and its code, are the python reference's.
    ClickAt(CentreOf(entries[1]));
    ASSERT_EQ(g_tplE2ESaves, (std::vector<std::vector<uint32_t>>{{TEMPLATE_KIND_SKILL, kTplOwnAgent}}));
    EXPECT_EQ(Child(Child(menu, 0), UI_CTL_DROP_LIST_ID), 0u) << "choosing closed the menu";
    const SkillTemplate saved = g_tplE2ECaptured;
    std::ostringstream words;
    const auto* savedWords = reinterpret_cast<const uint32_t*>(&saved);
    for (size_t i = 0; i < sizeof saved / 4; ++i) words << (i != 0 ? " " : "") << savedWords[i];
    const std::string code = InContext([&] {
        TArray<char16_t> text;
        SkillTemplateToCode(&saved, &text);
        std::string out;
        for (char16_t ch : text) {
            if (ch == 0) break;
            out += char(ch);
        }
        return out;
    });
    const std::vector<std::string> reference = Reference(first);
    ASSERT_EQ(reference.size(), 2u) << ::testing::PrintToString(reference);
    EXPECT_EQ(words.str(), reference[0]);
    EXPECT_EQ(code, reference[1]);
    EXPECT_EQ(saved.skills[0], 411u) << "skill 3068 is stored as its linked skill";

    // The server changes the build (secondary 3, other ranks and skills);
    // applying the first template sends its secondary profession (58), its
    // attribute ranks (8) and its skill bar (85).
    const std::vector<uint32_t> other = SkillsOf(1, 5, 3);
    ASSERT_EQ(other.size(), 3u);
    SendBuild({1, 3, {{17, 4}, {13, 6}}, {other[0], other[1], other[2], 0, 0, 0, 0, 0}});
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    uint32_t problems = 0xFFFFFFFF;
    ASSERT_EQ(InContext([&] { return TemplatesCheckSkills(kTplOwnAgent, &saved, &problems); }), 1u) << problems;
    const std::vector<uint32_t> ids(saved.attributes, saved.attributes + saved.attributeCount);
    const std::vector<uint32_t> ranks(saved.ranks, saved.ranks + saved.attributeCount);
    servers->Expect(58, std::to_string(kTplOwnAgent) + ", " + std::to_string(saved.secondary));
    servers->Expect(8, std::to_string(kTplOwnAgent) + ", " + std::to_string(ids.size()) + ", " + TplHex(ids) + ", " +
                           std::to_string(ranks.size()) + ", " + TplHex(ranks));
    servers->Expect(85, std::to_string(kTplOwnAgent) + ", 8, " +
                            TplHex(std::vector<uint32_t>(saved.skills, saved.skills + TEMPLATE_SKILLS)));
    InContext([&] {
        TemplatesApplySkills(kTplOwnAgent, &saved);
        return 0;
    });
    EXPECT_TRUE(servers->Barrier()) << servers->Transcript();
}

// The save window (registry row 52) and the load window (row 49) on the
// real client over a template tree template_tree.py wrote below a test
// user folder: the list's rows show the folder and template icons where the
// pixel model (template_menu_pixels.py) finds them in a capture; typed
// input through the Host picks the folder "sub" and a
// new name, and Enter writes a file whose bytes are the python reference's
// code of the character's build; the load window then loads "name9", and
// the server receives its attribute ranks and its skill bar.
TEST_F(WinTemplatesE2E, SaveAndLoadWindowsWorkOnTheTemplateFolder)
{
    const CAcctCliTestFolder folder;
    ASSERT_FALSE(folder.root.empty());
    const std::string tree = RunPython("import runpy, sys\nsys.argv = ['template_tree.py']\nrunpy.run_path('" KV_SOURCE_DIR
                                       "/Products/Kv/Windows/Templates/Tests/template_tree.py', run_name='__main__')\n",
                                       "{\"source\": \"" KV_SOURCE_DIR "\", \"user\": \"" + folder.root + "\"}");
    ASSERT_NE(tree.find("plain "), std::string::npos) << tree;
    StartInGame(PackArchive("win-templates-save", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    WinE2EFakes().chaptersGiven = true;
    WinE2EFakes().chapterAccess = 1;
    WinE2EFakes().chapterSet = 1;
    const std::vector<uint32_t> own = SkillsOf(1, 0, 3);
    ASSERT_EQ(own.size(), 3u);
    const TplBuild build{1, 0, {{17, 12}, {19, 9}}, {own[0], own[1], 0, own[2], 0, 0, 0, 0}};
    servers->Send(395, std::to_string(kTplOwnPlayer) + ", 1, 0, 2, 3, 0");
    servers->Send(77, std::to_string(kTplOwnPlayer) + ", " + std::to_string(kTplOwnAgent) + R"(, 0, 0, 0, 0, "Ann")");
    servers->Send(44, std::to_string(kTplOwnAgent) + ", 0, 0");
    SendBuild(build);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    InContext([] {
        ChCliGetContext()->ownPlayer = kTplOwnPlayer;
        return 0;
    });

    TemplatesSaveRequest save{};
    save.kind = TEMPLATE_KIND_SKILL;
    save.agent = kTplOwnAgent;
    const HFrame root = Root();
    const HFrame window = InContext([&] { return GmViewOpenWindow(root, 52, 1, reinterpret_cast<uintptr_t>(&save)); });
    ASSERT_NE(window, 0u);
    InContext([&] {
        const float pos[2] = {0, 0}, size[2] = {500, 420};
        FrSetPos(window, pos, size);
        return 0;
    });
    Frames(4);
    EXPECT_EQ(InContext([&] { return FrHasProc(window, TempltSaveWindowProc); }), 1u);
    // The root's rows from the top: the folders' icons (cell 0), then the
    // templates' (cell 2), as the pixel model finds them at the icons'
    // centres; the rows stack downward.
    const HFrame shown = Child(window, TEMPLATES_SAVE_LIST);
    const std::vector<std::pair<HFrame, int32_t>> rows = InContext([&] {
        std::vector<std::pair<HFrame, int32_t>> out;
        const HFrame entries = CtlViewGetContent(FrGetChildById(shown, 0));
        HFrame e = 0;
        int32_t id = 0;
        CtlFrameListGetAdjacent(entries, CTL_FRAMELIST_FIRST, 0, &e, &id);
        while (e != 0) {
            out.emplace_back(FrGetChildById(e, 0), id);
            HFrame next = 0;
            int32_t nextId = 0;
            CtlFrameListGetAdjacent(entries, CTL_FRAMELIST_NEXT, id, &next, &nextId);
            e = next;
            id = nextId;
        }
        return out;
    });
    ASSERT_GE(rows.size(), 4u);
    std::vector<std::string> samples;
    float above = 1e9f;
    const std::array<float, 4> view = Outer(Child(shown, 0));
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::array<float, 4> r = Outer(rows[i].first);
        if (r[1] < view[1] || r[3] > view[3]) continue;   // outside the list's visible part
        EXPECT_LT(r[3], above) << "row " << i << " below the one before";
        above = r[3];
        samples.push_back(Sample("row" + std::to_string(i), rows[i].first, TEMPLATES_ENTRY_ICON_ART,
                                 (rows[i].second & 1) != 0 ? 2 : 0));
    }
    // The art loads in the background.
    const std::string model =
        CaptureUntil("template-save-list", [&](const std::string& png) { return Pixels(png, samples); });
    EXPECT_EQ(model.find("FAIL"), std::string::npos) << model;
    EXPECT_GE(samples.size(), 4u) << "the folders and the first templates are in view";
    const HFrame box = Child(window, TEMPLATES_SAVE_NAME);
    ASSERT_NE(box, 0u);
    const std::array<int, 2> at = CentreOf(box);
    ClickAt(at);
    Type("sub\\");
    Frames(2);
    Key(HOST_VK_RETURN);
    Frames(2);
    const HFrame list = Child(window, TEMPLATES_SAVE_LIST);
    EXPECT_EQ(InContext([&] {
                  char16_t path[TEMPLATES_PATH_CHARS] = {};
                  FrSendMsg(list, TEMPLATES_LIST_MSG_PATH, 0, path);
                  return std::u16string(path);
              }),
              u"\\sub\\");
    Type("mine");
    Frames(2);
    Key(HOST_VK_RETURN);
    Frames(2);
    EXPECT_EQ(InContext([&] { return FrIsValid(window); }), 0u) << "the window closes after saving";
    const std::vector<std::string> reference = Reference(build);
    ASSERT_EQ(reference.size(), 2u) << ::testing::PrintToString(reference);
    std::ifstream written(std::string(folder.root) + "/Templates/Skills/sub/mine.txt", std::ios::binary);
    std::stringstream bytes;
    bytes << written.rdbuf();
    EXPECT_EQ(bytes.str(), reference[1]) << "no line end, the reference's code";

    // The load window loads "name9" (profession 1, no attributes, no skills).
    const TemplatesLoadRequest load = {TEMPLATE_KIND_SKILL, kTplOwnAgent};
    const HFrame loader = InContext([&] { return GmViewOpenWindow(root, 49, 1, reinterpret_cast<uintptr_t>(&load)); });
    ASSERT_NE(loader, 0u);
    InContext([&] {
        const float pos[2] = {0, 0}, size[2] = {500, 420};
        FrSetPos(loader, pos, size);
        uint32_t cursor = 0, found = 0;
        while (AcctCliNextTemplateInFolder(TEMPLATE_KIND_SKILL, u"", &cursor) != 0)
            if (std::u16string(AcctCliGetTemplateName(cursor)) == u"name9") found = cursor;
        const TemplatesListSelection pick = {found, 1};
        FrSendMsg(FrGetChildById(loader, TEMPLATES_LOAD_LIST), TEMPLATES_LIST_MSG_SELECT, reinterpret_cast<uintptr_t>(&pick),
                  nullptr);
        return found;
    });
    Frames(4);
    const HFrame button = Child(loader, TEMPLATES_LOAD_LOAD);
    ASSERT_NE(InContext([&] { return FrIsEnabled(button); }), 0u);
    servers->Expect(8, std::to_string(kTplOwnAgent) + ", 0, \"\", 0, \"\"");
    servers->Expect(85, std::to_string(kTplOwnAgent) + ", 8, " + TplHex(std::vector<uint32_t>(8, 0)));
    ClickAt(CentreOf(button));
    EXPECT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_EQ(InContext([&] { return FrIsValid(loader); }), 0u) << "the window closes after loading";
}

// The code window (registry row 47) on the real client: a code put on the
// Host's clipboard is pasted with Ctrl+V into the code box, the summary
// becomes valid (saving is possible) and shows its skill panel, and the chat button raises the chat insertion
// "[name;code]" (heard by a listener window).
std::vector<std::string> g_tplE2EInserted;

uint32_t WinTestChatListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) {
        FrRegisterMsg(record->frame, GMCHAT_BC_INSERT_TEXT);
        return 0;
    }
    if (record->message == GMCHAT_BC_INSERT_TEXT) {
        const char16_t* text = FrUiArg<GMCHAT_BC_INSERT_TEXT>(arg);
        g_tplE2EInserted.push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

TEST_F(WinTemplatesE2E, CodeWindowTakesAPastedCode)
{
    g_tplE2EInserted.clear();
    const CAcctCliTestFolder folder;
    ASSERT_FALSE(folder.root.empty());
    const std::string tree = RunPython("import runpy, sys\nsys.argv = ['template_tree.py']\nrunpy.run_path('" KV_SOURCE_DIR
                                       "/Products/Kv/Windows/Templates/Tests/template_tree.py', run_name='__main__')\n",
                                       "{\"source\": \"" KV_SOURCE_DIR "\", \"user\": \"" + folder.root + "\"}");
    const size_t at = tree.find("code name9 ");
    ASSERT_NE(at, std::string::npos) << tree;
    const std::string code = tree.substr(at + 11, tree.find('\n', at) - at - 11);
    StartInGame(PackArchive("win-templates-code", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    OpenWindow({nullptr, WinTestChatListenerProc, 0, 0}, 0);

    TemplatesCodeRequest request{0, TEMPLATE_KIND_SKILL, TArray<char16_t>(), u"Pasted"};
    const HFrame root = Root();
    const HFrame window = InContext([&] { return GmViewOpenWindow(root, 47, 1, reinterpret_cast<uintptr_t>(&request)); });
    ASSERT_NE(window, 0u);
    InContext([&] {
        const float pos[2] = {0, 0}, size[2] = {500, 420};
        FrSetPos(window, pos, size);
        return 0;
    });
    Frames(4);
    const HFrame summary = Child(window, TEMPLATES_CODE_SUMMARY);
    const HFrame save = Child(window, TEMPLATES_CODE_SAVE);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(save); }), 0u) << "no code yet";
    const std::u16string wide(code.begin(), code.end());
    InContext([&] {
        HostClipboardOpen();
        HostClipboardEmpty();
        HostClipboardSetUnicodeText(wide.c_str(), wide.size() + 1);
        HostClipboardClose();
        return 0;
    });
    ClickAt(CentreOf(Child(window, TEMPLATES_CODE_CODE)));
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_CONTROL, true, false));
    Key('V');
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_CONTROL, false, false));
    Frames(4);
    EXPECT_NE(InContext([&] { return FrIsEnabled(save); }), 0u) << "the pasted code is valid";
    EXPECT_NE(Child(summary, TEMPLATES_SUMMARY_SKILLS), 0u) << "the pasted code is shown";
    const HFrame chat = Child(window, TEMPLATES_CODE_CHAT);
    ASSERT_NE(InContext([&] { return FrIsEnabled(chat); }), 0u);
    ClickAt(CentreOf(chat));
    ASSERT_EQ(g_tplE2EInserted.size(), 1u);
    EXPECT_EQ(g_tplE2EInserted[0], "[Pasted;" + code + "]");
}

}  // namespace
