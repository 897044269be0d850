// The skill list end to end on the windows' fixture (WinE2E): game_server.py
// names the own player's agent, gives it two professions, an attribute
// record without points and eight known skills (whose names come from the
// archive's strings). A test window holds two skill lists of the agent's
// known skills, a deck builder (kind 1) and a skill tome (kind 2), as the
// game view starts them (the group states refreshed for the agent first,
// attribute changes passed on to the group states). Captures in the
// large-icon mode are read by skill_list_pixels.py, a numpy model of where
// the groups and their icons lie, judging every icon pixel by the skill
// icon's model. Then an injected click opens the sort button's menu and a
// click chooses the profession key: both lists re-sort. Back on the
// attribute key, the server gives a first point in an attribute and the
// deck builder's group of it opens. Last, an entry pressed and dragged 3
// units shows the skill's icon under the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Host/HostInput.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/Windows/Controls/GmCtlSkList.h"
#include "Products/Kv/Windows/Controls/GmCtlSkListContext.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"

namespace {

constexpr uint32_t kOwnPlayer = 4;
constexpr uint32_t kOwnAgent = 9;
// The skills whose pictures the skill icon's case draws (skill_icon_art.json).
constexpr uint32_t kSkills[8] = {8, 932, 62, 986, 32, 956, 1, 933};
// Their names: not in the order of their ids.
constexpr const char* kNames[8] = {"Hawk", "Bramble", "Ember", "Quill", "Anvil", "Glade", "Dusk", "Cinder"};
constexpr int32_t kDeck = 1, kTome = 2;
constexpr uint32_t kSortAttribute = 0, kSortProfession = 4;

struct ListsRecord {
    uint32_t agent;
};

// The test window: the two lists side by side, each given the agent's known
// skills; the owner allows every drag. It passes attribute changes on to
// the group states and refreshes them first, as the game view does.
uint32_t WinTestSkillListsProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        const auto* r = reinterpret_cast<const ListsRecord*>(*reinterpret_cast<const uintptr_t*>(arg));
        GmCtlSkListContextRefreshAll();
        const uint32_t styles[2] = {GMCTL_SKLIST_STYLE_COMPACT | 256, GMCTL_SKLIST_STYLE_COMPACT};
        for (int32_t n = 0; n < 2; ++n) {
            const HFrame list = FrCreate(record->frame, styles[n], n + 1, GmCtlSkListProc, 0, nullptr);
            const float pos[2] = {float(n) * 396.0f, 0}, size[2] = {396.0f, 594.0f};
            FrSetPos(list, pos, size);
            FrSendMsg(list, GMCTL_SKLIST_MSG_AGENT, r->agent, nullptr);
            FrSendMsg(list, GMCTL_SKLIST_MSG_KIND, n == 0 ? 1 : 2, nullptr);
            for (const uint32_t s : kSkills)
                if (CharCliIsSkillKnown(s) != 0) {
                    const SkillListItem item{s, 0};
                    FrSendMsg(list, GMCTL_SKLIST_MSG_ADD, reinterpret_cast<uintptr_t>(&item), nullptr);
                }
        }
        FrRegisterMsg(record->frame, UI_MSG_ATTRIB_RECORD);
        break;
    }
    case UI_MSG_ATTRIB_RECORD:
        if (const StateMsgAttribRecord* a = FrUiArg<UI_MSG_ATTRIB_RECORD>(arg); a != nullptr && a->record != nullptr)
            GmCtlSkListContextOnAttribute(a->agent, a->record->attribute);
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code == 7 && n->data != 0) *reinterpret_cast<uint32_t*>(n->data) = 1;
        return 0;
    }
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

class WinSkillListE2E : public WinE2E {
protected:
    void TearDown() override
    {
        WinE2E::TearDown();
        if (contextBuilt) GmCtlSkListContextFree();
    }

    // The group list (the view's content) of a list.
    HFrame Groups(HFrame list) const
    {
        return InContext([&] {
            HFrame content = 0;
            FrSendMsg(FrGetChildById(list, GMCTL_SKLIST_CHILD_VIEW), CTL_VIEW_MSG_GET_CONTENT, 0, &content);
            return content;
        });
    }
    std::vector<HFrame> Kids(HFrame frame) const
    {
        return InContext([&] {
            std::vector<HFrame> out;
            for (HFrame c = FrGetRelated(frame, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(frame, FR_REL_NEXT_CREATED, c))
                out.push_back(c);
            return out;
        });
    }
    std::string Icon(uint32_t skill) const
    {
        const ConstSkillRecord s = InContext([&] { return *ConstGetSkill(skill); });
        std::ostringstream o;
        const bool unusable = InContext([&] { return GmSkIsSkillAllowed(skill); }) == 0;
        o << "{\"skill\": " << skill << ", \"unusable\": " << (unusable ? "true" : "false") << ", \"picture\": " << s.icon << ", \"type\": " << s.type << ", \"flags\": " << s.flags
          << ", \"profession\": " << unsigned(s.profession) << ", \"indicator\": " << unsigned(s.value55)
          << ", \"weapons\": 0, \"held\": 0,"
          << " \"dimmed\": false, \"clock\": null, \"plain\": true";
        return o.str();
    }
    // The model's description of a list as it stands: its groups in list
    // order, each open as the group states say, with its skills by name.
    std::string ListJson(HFrame list, const char* name, uint32_t sortKey, int32_t kind) const
    {
        const HFrame groups = Groups(list);
        const std::array<float, 4> content = Outer(groups);
        float header = 0;
        std::ostringstream o;
        o << "{\"name\": \"" << name << "\", \"content\": [" << content[0] << ", " << content[1] << ", " << content[2]
          << ", " << content[3] << "], \"groups\": [";
        bool first = true;
        for (const HFrame g : Kids(groups)) {
            const uint32_t key = uint32_t(InContext([&] { return FrGetChildId(g); }));
            const HFrame h = InContext([&] { return FrGetChildById(g, 0); });
            if (h != 0) {
                const std::array<float, 4> r = Outer(h);
                header = r[3] - r[1];
            }
            const bool open = kind == kDeck && sortKey == kSortAttribute && key < 46 ? Points(key) : true;
            std::vector<std::pair<std::string, uint32_t>> members;
            for (uint32_t n = 0; n < 8; ++n) {
                const uint32_t k = InContext([&] {
                    GmCtlSkListGroupInfo info{};
                    GmCtlSkListGroupOf(sortKey, kSkills[n], kOwnAgent, &info);
                    return info.key;
                });
                if (k == key) members.emplace_back(kNames[n], kSkills[n]);
            }
            std::sort(members.begin(), members.end());
            o << (first ? "" : ", ") << "{\"key\": " << key << ", \"titled\": " << (h != 0 ? "true" : "false")
              << ", \"open\": " << (open ? "true" : "false") << ", \"icons\": [";
            for (size_t i = 0; i < members.size(); ++i) o << (i != 0 ? ", " : "") << Icon(members[i].second) << "}";
            o << "]}";
            first = false;
        }
        o << "], \"header\": " << header << "}";
        return o.str();
    }
    bool Points(uint32_t attribute) const { return pointed.count(attribute) != 0; }

    std::string Model(const std::string& png, const std::string& lists, const std::string& extra = "")
    {
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"height\": " << kHeight << ", \"unit\": " << PixelUnit()
            << ", \"art\": [\"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", \"" KV_WINDOWS_E2E_DIR
               "/skill_icon_art.json\"], \"lists\": ["
            << lists << "], \"icons\": [" << extra << "]}";
        return RunPython("import runpy, sys\nsys.argv = ['skill_list_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/skill_list_pixels.py', run_name='__main__')\n",
                         job.str());
    }
    // Captures until the model holds (the pictures load in the background).
    std::string Settled(const char* name, const std::function<std::string()>& lists)
    {
        return CaptureUntil(name, [&](const std::string& png) { return Model(png, lists()); });
    }
    // The order values of a list's groups, in list order.
    std::vector<uint32_t> Orders(HFrame list) const
    {
        std::vector<uint32_t> out;
        for (const HFrame g : Kids(Groups(list)))
            out.push_back(InContext([&] {
                uint32_t order = 0;
                FrSendMsg(g, 73, 0, &order);
                return order;
            }));
        return out;
    }

    bool contextBuilt = false;
    std::set<uint32_t> pointed;
};

TEST_F(WinSkillListE2E, ListsFileTileResortOpenGroupsAndDragASkill)
{
    const std::string strings = ::testing::TempDir() + "/win-skill-list-strings.csv";
    std::vector<uint32_t> nameIds;
    for (const uint32_t s : kSkills) nameIds.push_back(ConstGetSkill(s)->name);
    {
        std::ofstream csv(strings);
        csv << "id,text\n";
        for (uint32_t n = 0; n < 8; ++n) csv << nameIds[n] << "," << kNames[n] << "\n";
    }
    StartInGame(PackArchive("win-skill-list", strings, "", KV_WINDOWS_E2E_DIR "/skill_icon_art.json"));
    ASSERT_FALSE(HasFatalFailure());
    InContext([&] {
        GmCtlSkListContextInit();
        PrefSetValue(GMCTL_SKLIST_PREF_SORT, kSortAttribute);
        PrefSetValue(GMCTL_SKLIST_PREF_VIEW, 0);
        return 0;
    });
    contextBuilt = true;

    // The skills' professions and attributes, from the table.
    std::vector<uint32_t> professions;
    uint32_t attribute = 46;
    for (const uint32_t s : kSkills) {
        const ConstSkillRecord r = InContext([&] { return *ConstGetSkill(s); });
        if (r.profession != 0 && std::find(professions.begin(), professions.end(), r.profession) == professions.end())
            professions.push_back(r.profession);
        if (attribute == 46 && r.attribute < 46) attribute = r.attribute;
    }
    ASSERT_GE(professions.size(), 2u);
    ASSERT_LT(attribute, 46u) << "one of the skills has an attribute";

    // The own player 4 is agent 9 with professions, an attribute record
    // without points, and the eight skills known.
    servers->Send(395, std::to_string(kOwnPlayer) + ", 1, 1, 2, 3, 0");
    servers->Send(77, std::to_string(kOwnPlayer) + ", " + std::to_string(kOwnAgent) + R"(, 0, 0, 0, 0, "Ann")");
    servers->Send(171, std::to_string(kOwnAgent) + ", " + std::to_string(professions[0]) + ", " +
                           std::to_string(professions[1]) + ", 0");
    servers->Send(44, std::to_string(kOwnAgent) + ", 20, 0");
    std::vector<uint32_t> bits((CONST_SKILL_COUNT + 31) / 32, 0);
    for (const uint32_t s : kSkills) bits[s / 32] |= 1u << (s % 32);
    std::string words;
    for (size_t i = 0; i < bits.size(); ++i) words += (i != 0 ? ", " : "") + std::to_string(bits[i]);
    servers->Send(207, std::to_string(bits.size()) + ", [" + words + "]");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    InContext([] {
        ChCliGetContext()->ownPlayer = kOwnPlayer;
        return 0;
    });
    ASSERT_EQ(InContext([] { return CharCliGetPlayerAgentId(); }), kOwnAgent);
    for (const uint32_t s : kSkills) ASSERT_NE(InContext([&] { return CharCliIsSkillKnown(s); }), 0u) << s;

    ListsRecord record{kOwnAgent};
    const HFrame window =
        OpenWindow({nullptr, WinTestSkillListsProc, 0, FR_STYLE_FILL}, reinterpret_cast<uintptr_t>(&record));
    ASSERT_NE(window, 0u);
    const HFrame deck = Child(window, kDeck), tome = Child(window, kTome);
    Frames(4);

    // By attribute: the deck builder's attribute groups are closed (no
    // points yet), the tome's open; every icon at its tile.
    auto byAttribute = [&] {
        return ListJson(deck, "deck", kSortAttribute, kDeck) + ", " + ListJson(tome, "tome", kSortAttribute, kTome);
    };
    std::string shown = Settled("skill-lists-attribute", byAttribute);
    EXPECT_EQ(shown.find("FAIL"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ok tome."), std::string::npos) << shown;
    const HFrame deckGroup = InContext([&] { return FrGetChildById(Groups(deck), int32_t(attribute)); });
    ASSERT_NE(deckGroup, 0u);
    EXPECT_EQ(InContext([&] { return FrIsShown(FrGetChildById(deckGroup, 1)); }), 0u);

    // The sort button opens its menu on a click; a click on its second
    // entry (the menu lists keys 0, 4, 6, ...) chooses the profession key,
    // which re-sorts both lists.
    const HFrame sortButton = Child(deck, GMCTL_SKLIST_CHILD_SORT);
    const std::array<float, 4> button = Outer(sortButton);
    const float buttonRect[4] = {button[0], button[1], button[2], button[3]};
    ClickRect(buttonRect);
    const HFrame menuList = InContext([&] { return FrGetChildById(FrGetChildById(sortButton, 0), UI_CTL_DROP_LIST_ID); });
    ASSERT_NE(menuList, 0u);
    const std::vector<HFrame> entries = Kids(menuList);
    ASSERT_GE(entries.size(), 2u);
    const std::array<float, 4> entry = Outer(entries[1]);
    const float entryRect[4] = {entry[0], entry[1], entry[2], entry[3]};
    ClickRect(entryRect);
    ASSERT_TRUE(HostInjectMouseMove(wnd, 1, 1));
    Frames(4);
    EXPECT_EQ(InContext([] { return PrefGetValue(GMCTL_SKLIST_PREF_SORT); }), kSortProfession);
    for (const HFrame l : {deck, tome}) {
        const std::vector<uint32_t> orders = Orders(l);
        EXPECT_TRUE(std::is_sorted(orders.begin(), orders.end())) << "groups by order value";
        EXPECT_NE(std::find(orders.begin(), orders.end(), 1u), orders.end()) << "the first profession's group";
    }
    auto byProfession = [&] {
        return ListJson(deck, "deck", kSortProfession, kDeck) + ", " + ListJson(tome, "tome", kSortProfession, kTome);
    };
    shown = Settled("skill-lists-profession", byProfession);
    EXPECT_EQ(shown.find("FAIL"), std::string::npos) << shown;

    // Back by attribute, the server gives a first point in the attribute:
    // the deck builder's group of it opens.
    InContext([] {
        PrefSetValue(GMCTL_SKLIST_PREF_SORT, kSortAttribute);
        return 0;
    });
    servers->Send(48, std::to_string(kOwnAgent) + ", " + std::to_string(attribute) + ", 1, 1");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    pointed.insert(attribute);
    EXPECT_TRUE(FramesUntil([&] {
        return InContext([&] {
            const HFrame g = FrGetChildById(Groups(deck), int32_t(attribute));
            return g != 0 && FrIsShown(FrGetChildById(g, 1)) != 0;
        });
    }));
    shown = Settled("skill-lists-point", byAttribute);
    EXPECT_EQ(shown.find("FAIL"), std::string::npos) << shown;

    // An entry pressed and dragged 3 units: the skill's icon follows the pointer.
    const HFrame group = InContext([&] { return FrGetChildById(Groups(deck), int32_t(attribute)); });
    const std::vector<HFrame> icons = Kids(InContext([&] { return FrGetChildById(group, 1); }));
    ASSERT_FALSE(icons.empty());
    const HFrame dragged = icons.front();
    const uint32_t skill = InContext([&] {
        SkillListItem item{};
        FrSendMsg(dragged, 67, 0, &item);
        return item.skill;
    });
    const std::array<float, 4> at = Outer(dragged);
    const float cx = (at[0] + at[2]) / 2, cy = (at[1] + at[3]) / 2;
    const std::array<int, 2> press = Pixel(cx, cy), moved = Pixel(cx + 3, cy);
    ASSERT_TRUE(HostInjectMouseMove(wnd, press[0], press[1]));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, press[0], press[1], false));
    Frames();
    ASSERT_TRUE(HostInjectMouseMove(wnd, moved[0], moved[1]));
    Frames(2);
    EXPECT_EQ(InContext([] { return FrGetDragSource(); }), dragged);
    const HFrame image = InContext([] { return FrGetChildById(0, -2); });
    ASSERT_NE(image, 0u);
    const std::array<float, 4> r = Outer(image);
    EXPECT_NEAR(r[2] - r[0], 56.0f, 0.01f);
    const float unit = PixelUnit();
    EXPECT_NEAR((r[0] + r[2]) / 2, (float(moved[0]) + 0.5f) * unit, unit) << "centred on the pointer";
    std::ostringstream drag;
    drag << Icon(skill) << ", \"name\": \"drag\", \"rect\": [" << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3]
         << "]}";
    const std::string dragShown = Model(Capture("skill-list-drag"), "", drag.str());
    EXPECT_EQ(dragShown.find("FAIL"), std::string::npos) << dragShown;
    EXPECT_NE(dragShown.find("ok drag.base"), std::string::npos) << dragShown;
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, moved[0], moved[1], false));
    Frames(2);
}

} // namespace
