// The template storage menu on real frames: the front end's test kit with
// the real drop menu and toggle box, pointer events as the mouse module
// receives them. A listener frame plays the game view: it answers which
// template windows are open and records the requests. Checked: a click on
// the button opens the menu with the entries of the kind and character
// (captions, icons drawn from the button's art, disabled entries); choosing
// an entry raises its request; the requests of other windows and a changed
// character or kind refresh an open menu; the button's size and its art's
// lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"

namespace {

constexpr int32_t kMenuId = 1;
constexpr uint32_t kAgent = 7;

std::vector<uint32_t> g_tplOpenWindows;       // windows the listener answers open
std::vector<std::string> g_tplHeard;          // requests the listener heard, as text
std::vector<uint32_t> g_tplLoadedKinds;       // AcctCliLoadTemplates calls

// The game view's part: answers 0x100001B3 and records the other requests.
uint32_t TplFramesListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const auto n = [](uint32_t v) { return std::to_string(v); };
    switch (record->message) {
    case FR_MSG_ATTACH:
        for (uint32_t id = TEMPLATES_MSG_CLOSE; id <= TEMPLATES_MSG_CODE; ++id) FrRegisterMsg(record->frame, id);
        return 0;
    case TEMPLATES_MSG_IS_OPEN: {
        const auto window = static_cast<uint32_t>(arg);
        *static_cast<uint32_t*>(out) =
            std::find(g_tplOpenWindows.begin(), g_tplOpenWindows.end(), window) != g_tplOpenWindows.end() ? 1 : 0;
        return 0;
    }
    case TEMPLATES_MSG_LOAD: {
        const auto* r = reinterpret_cast<const TemplatesLoadRequest*>(arg);
        g_tplHeard.push_back("load " + n(r->kind) + " " + n(r->agent));
        return 0;
    }
    case TEMPLATES_MSG_SAVE: {
        const auto* r = reinterpret_cast<const TemplatesSaveRequest*>(arg);
        g_tplHeard.push_back("save " + n(r->kind) + " " + n(r->agent));
        return 0;
    }
    case TEMPLATES_MSG_MANAGE:
        g_tplHeard.push_back("manage " + n(*reinterpret_cast<const uint32_t*>(arg)));
        return 0;
    case TEMPLATES_MSG_CODE: {
        const auto* r = reinterpret_cast<const TemplatesCodeRequest*>(arg);
        const bool emptyName = r->name != nullptr && r->name[0] == 0;
        g_tplHeard.push_back("code " + n(r->agent) + " " + n(r->kind) + " " + n(r->code.Count()) +
                             (emptyName ? " empty" : " named"));
        return 0;
    }
    case TEMPLATES_MSG_CLOSE:
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t TplFramesWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

std::u16string TplFramesFileName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// An image-list quad a frame draws: its texture's file and the pixel origin
// of its cell in the texture.
struct TplQuad {
    uint32_t file;
    uint32_t x, y;
    bool operator==(const TplQuad&) const = default;
};
void PrintTo(const TplQuad& q, std::ostream* os) { *os << q.file << "@" << q.x << "," << q.y; }

class TemplatesMenuFramesTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        g_tplOpenWindows.clear();
        g_tplHeard.clear();
        g_tplLoadedKinds.clear();
        owner = FrCreate(0, 0, 50, TplFramesListenerProc, 0, u"TemplatesOwner");
        const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
        FrSetPos(owner, pos, size);
        menu = MakeMenu(kMenuId, 20, 200);
        FrSendMsg(menu, TEMPLATES_MENU_MSG_AGENT, kAgent, nullptr);
        FrSendMsg(menu, TEMPLATES_MENU_MSG_KIND, TEMPLATE_KIND_SKILL, nullptr);
        Step();
    }

    HFrame MakeMenu(int32_t id, float x, float y)
    {
        const HFrame frame = FrCreate(owner, 0, id, TemplatesStorageMenuProc, 0, u"SaveLoad");
        float size[2] = {};
        const float open[2] = {100, 100};
        FrMeasure(frame, open, size);
        const float pos[2] = {x, y};
        FrSetPos(frame, pos, size);
        return frame;
    }
    static HFrame Button(HFrame menuFrame)
    {
        HFrame button = 0;
        FrSendMsg(FrGetChildById(menuFrame, 0), UI_CTL_DROP_MSG_BUTTON, 0, &button);
        return button;
    }
    static HFrame List(HFrame menuFrame) { return FrGetChildById(FrGetChildById(menuFrame, 0), UI_CTL_DROP_LIST_ID); }
    static HFrame Entry(HFrame list, int32_t index)
    {
        HFrame entry = 0;
        FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, uint32_t(index), &entry);
        return entry;
    }
    static void Pointer(uint32_t type, uint32_t buttonIndex, float x, float y, uint32_t held)
    {
        float screen[2];
        FrGetScreenSize(screen);
        const uint32_t words[6] = {buttonIndex, 0, TplFramesWord(x / screen[0]), TplFramesWord(y / screen[1]), held,
                                   0};
        int32_t consumed = 0;
        const EvtEvent event = {EVT_ORIGIN_LIVE, type, sizeof words, &consumed, nullptr};
        FrMouseOnEvent(&event, words);
    }
    void Click(HFrame frame)
    {
        const float* const r = FrResolve(frame)->rect.client;
        const float x = (r[0] + r[2]) / 2, y = (r[1] + r[3]) / 2;
        Pointer(EVT_MOUSE_MOVE, 5, x, y, 0);
        Pointer(EVT_BUTTON_DOWN, 0, x, y, 1);
        Pointer(EVT_BUTTON_UP, 0, x, y, 0);
        Step();
    }
    // The offered entries as "value/caption" with "-" when disabled.
    static std::vector<std::string> Offered(HFrame menuFrame)
    {
        std::vector<std::string> out;
        const HFrame list = List(menuFrame);
        if (list == 0) return out;
        for (int32_t i = 0;; ++i) {
            const HFrame entry = Entry(list, i);
            if (entry == 0) break;
            std::string caption;
            for (const std::u16string& text : AllTexts(UiKitSnapshot(entry)))
                caption += std::string(text.begin(), text.end());
            out.push_back(std::to_string(FrGetUserValue(entry)) + "/" + caption +
                          (FrIsEnabled(entry) != 0 ? "" : "-"));
        }
        return out;
    }
    static std::vector<std::u16string> AllTexts(const UiKitNode& node)
    {
        std::vector<std::u16string> texts = node.texts;
        for (const UiKitNode& child : node.children) {
            const std::vector<std::u16string> more = AllTexts(child);
            texts.insert(texts.end(), more.begin(), more.end());
        }
        return texts;
    }
    // The image-list quads a frame's content draws, layer by layer.
    static std::vector<TplQuad> Quads(HFrame frame)
    {
        UiKitSnapshot(frame);   // builds the content
        const uint32_t files[3] = {265577, 265579, 152636};
        const uint32_t sheets[3][2] = {{64, 32}, {128, 64}, {32, 32}};
        std::vector<TplQuad> quads;
        for (uint32_t layer = 0; layer < FR_LAYER_COUNT; ++layer) {
            TArray<HGrModel> models;
            FrContentAppendLayer(FrResolve(frame), layer, &models);
            for (HGrModel model : models) {
                const GrFakeModel& rec = GrFakeModelRec(GrFakeIdOf(model));
                if (rec.isText || rec.materials.empty() || rec.geosets.empty()) continue;
                const GrFakeMaterial& material = GrFakeMaterialRec(rec.materials[0]);
                if (material.textures.empty()) continue;
                const std::u16string name = GrFakeTextureRec(material.textures[0]).name;
                const std::vector<float>& v = GrFakeGeosetRec(rec.geosets[0]).vertices;
                float u0 = 1, v0 = 1;
                for (size_t k = 0; k + 4 < v.size(); k += 5) {
                    u0 = std::min(u0, v[k + 3]);
                    v0 = std::min(v0, v[k + 4]);
                }
                for (uint32_t i = 0; i < 3; ++i)
                    if (name == TplFramesFileName(files[i]))
                        quads.push_back({files[i], uint32_t(u0 * float(sheets[i][0])),
                                         uint32_t(v0 * float(sheets[i][1]))});
            }
        }
        return quads;
    }
    // The pixel origin of a cell of list B (five 24-pixel cells a row).
    static TplQuad IconCell(uint32_t cell) { return {265579, 24 * (cell % 5), 24 * (cell / 5)}; }

    HFrame owner = 0, menu = 0;
};

}  // namespace

// The menu's neighbour in the account client: the kinds whose folders were read.
void AcctCliLoadTemplates(uint32_t kind) { g_tplLoadedKinds.push_back(kind); }

namespace {

TEST_F(TemplatesMenuFramesTest, ClickOpensTheEntriesOfTheKindAndCharacter)
{
    const HFrame button = Button(menu);
    ASSERT_NE(button, 0u);
    float size[2] = {};
    const float open[2] = {100, 100};
    FrMeasure(menu, open, size);
    EXPECT_EQ(size[0], 23.0f);
    EXPECT_EQ(size[1], 23.0f);
    // The closed button: the closed background (list A cell 0) and icon
    // variant 0 closed (list B cell 0).
    EXPECT_EQ(Quads(button), (std::vector<TplQuad>{{265577, 0, 0}, IconCell(0)}));

    g_tplOpenWindows = {TEMPLATES_WINDOW_SAVE_SKILL};
    Click(button);
    ASSERT_NE(List(menu), 0u) << "the click opened the menu";
    EXPECT_EQ(g_tplLoadedKinds, std::vector<uint32_t>{TEMPLATE_KIND_SKILL});
    EXPECT_EQ(Offered(menu),
              (std::vector<std::string>{"1/T54455{}", "3/T54457{}-", "2/T54456{}", "0/T59953{}"}));
    // The open button: the open background (list A cell 1) and the icon open
    // (list B cell 1).
    EXPECT_EQ(Quads(button), (std::vector<TplQuad>{{265577, 24, 0}, IconCell(1)}));
    // Each entry's icon is its icon number's variant (closed: cell 2 x icon).
    const uint32_t icons[4] = {1, 2, 3, 4};
    for (int32_t i = 0; i < 4; ++i) {
        const HFrame icon = FrGetChildById(Entry(List(menu), i), 0);
        ASSERT_NE(icon, 0u) << "entry " << i;
        const std::vector<TplQuad> drawn = Quads(icon);
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), IconCell(2 * icons[i])), drawn.end())
            << "entry " << i << ": " << ::testing::PrintToString(drawn);
    }

    // Choosing save is refused while its window is open; load raises its request.
    Click(Entry(List(menu), 1));
    EXPECT_TRUE(g_tplHeard.empty());
    Click(Entry(List(menu), 0));
    EXPECT_EQ(List(menu), 0u) << "choosing closes the menu";
    EXPECT_EQ(g_tplHeard, std::vector<std::string>{"load 0 7"});
}

TEST_F(TemplatesMenuFramesTest, EntriesByKindAgentAndPlace)
{
    FrSendMsg(menu, TEMPLATES_MENU_MSG_AGENT, 0, nullptr);
    Click(Button(menu));
    EXPECT_EQ(Offered(menu), (std::vector<std::string>{"2/T54456{}", "0/T59953{}"})) << "no character";
    Click(Button(menu));
    Step();
    ASSERT_EQ(List(menu), 0u);

    FrSendMsg(menu, TEMPLATES_MENU_MSG_KIND, TEMPLATE_KIND_NONE, nullptr);
    FrSendMsg(menu, TEMPLATES_MENU_MSG_AGENT, kAgent, nullptr);
    Click(Button(menu));
    EXPECT_EQ(Offered(menu), (std::vector<std::string>{"2/T54456{}"})) << "no kind";
    EXPECT_EQ(g_tplLoadedKinds, std::vector<uint32_t>{TEMPLATE_KIND_SKILL}) << "no folder to read without a kind";
    Click(Button(menu));
    Step();

    // Equipment on a map of instance type 1: the load entry is disabled.
    UiKitMap().instanceType = 1;
    FrSendMsg(menu, TEMPLATES_MENU_MSG_KIND, TEMPLATE_KIND_EQUIP, nullptr);
    Click(Button(menu));
    EXPECT_EQ(Offered(menu), (std::vector<std::string>{"1/T54455{}-", "3/T54457{}", "2/T54456{}", "0/T59953{}"}));
    EXPECT_EQ(g_tplLoadedKinds, (std::vector<uint32_t>{TEMPLATE_KIND_SKILL, TEMPLATE_KIND_EQUIP}));

    // Each enabled entry raises its own request.
    Click(Entry(List(menu), 1));
    Click(Button(menu));
    Click(Entry(List(menu), 2));
    Click(Button(menu));
    Click(Entry(List(menu), 3));
    EXPECT_EQ(g_tplHeard, (std::vector<std::string>{"save 1 7", "manage 1", "code 7 1 0 empty"}));
}

TEST_F(TemplatesMenuFramesTest, RequestsAndChangesRefreshAnOpenMenu)
{
    Click(Button(menu));
    ASSERT_EQ(Offered(menu).size(), 4u);

    // A window of the other kind opens: the menu keeps its entries.
    g_tplOpenWindows = {TEMPLATES_WINDOW_SAVE_EQUIP};
    TemplatesLoadRequest other{TEMPLATE_KIND_EQUIP, kAgent};
    FrBroadcastMsg(TEMPLATES_MSG_LOAD, &other, nullptr);
    Step();
    EXPECT_EQ(Offered(menu), (std::vector<std::string>{"1/T54455{}", "3/T54457{}", "2/T54456{}", "0/T59953{}"}));

    // The save window of its kind opens (another window raised it): the
    // entries are asked again, save now disabled.
    g_tplOpenWindows = {TEMPLATES_WINDOW_SAVE_SKILL};
    TemplatesSaveRequest save{};
    save.kind = TEMPLATE_KIND_SKILL;
    save.agent = kAgent;
    FrBroadcastMsg(TEMPLATES_MSG_SAVE, &save, nullptr);
    Step();
    EXPECT_EQ(Offered(menu), (std::vector<std::string>{"1/T54455{}", "3/T54457{}-", "2/T54456{}", "0/T59953{}"}));

    // The game view closes it; the manage window opens (any kind).
    g_tplOpenWindows = {TEMPLATES_WINDOW_MANAGE};
    FrBroadcastMsg(TEMPLATES_MSG_CLOSE, reinterpret_cast<const void*>(uintptr_t(TEMPLATES_WINDOW_SAVE_SKILL)), nullptr);
    Step();
    EXPECT_EQ(Offered(menu), (std::vector<std::string>{"1/T54455{}", "3/T54457{}", "2/T54456{}-", "0/T59953{}"}));

    // Another character: the entries follow at once.
    g_tplOpenWindows.clear();
    FrSendMsg(menu, TEMPLATES_MENU_MSG_AGENT, 0, nullptr);
    Step();
    EXPECT_EQ(Offered(menu), (std::vector<std::string>{"2/T54456{}", "0/T59953{}"}));
    FrSendMsg(menu, TEMPLATES_MENU_MSG_KIND, TEMPLATE_KIND_NONE, nullptr);
    Step();
    EXPECT_EQ(Offered(menu), (std::vector<std::string>{"2/T54456{}"}));
}

TEST_F(TemplatesMenuFramesTest, ButtonsShareTheArtLists)
{
    // The three lists are made once for the class (each test's framework
    // is a new registration period, whose end closes them: a list made
    // twice would assert).
    const auto loads = [] {
        std::vector<std::u16string> names;
        for (uint32_t id = 1; id <= GrFakeCount('t'); ++id) names.push_back(GrFakeTextureRec(id).name);
        return names;
    };
    const std::vector<std::u16string> made = loads();
    for (const uint32_t file : {265577u, 265579u, 152636u})
        EXPECT_EQ(std::count(made.begin(), made.end(), TplFramesFileName(file)), 1) << file;

    const HFrame second = MakeMenu(2, 60, 200);
    Step();
    const std::vector<std::u16string> after = loads();
    for (const uint32_t file : {265577u, 265579u, 152636u})
        EXPECT_EQ(std::count(after.begin(), after.end(), TplFramesFileName(file)), 1) << file;
    EXPECT_EQ(Quads(Button(second)), (std::vector<TplQuad>{{265577, 0, 0}, IconCell(0)}));
}

}  // namespace
