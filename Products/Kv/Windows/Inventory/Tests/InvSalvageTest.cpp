// The salvage window and its choice rows, the upgrade confirmation and the
// removal confirmation on the UI kit, with the item client, the titles and
// the requests as the inventory kit's fakes: the break chance against a
// python model, the rows and texts creation makes, choosing, every answer
// and the request it sends (once), the stored words, and the misuse that
// ends the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Text/textint.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Inventory/InvSalvage.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"
#include "Products/Kv/Windows/Inventory/MarpConfirmRemoval.h"
#include "Products/Kv/Windows/Inventory/Tests/InvTestSupport.h"

namespace {

// Drives the salvage, upgrade and removal windows through frame messages and button notifications,
// then checks what they show and which requests they record. Expected texts are encoded and drawn
// by Drawn and compared with what Shown reads from the control; pictures are compared as cell
// numbers found by Cells. The salvage fixture registers these three items, and its Open keeps the
// window that its lookups and clicks work on, so a window must exist before they are used. The row
// fixture builds on it, while the removal dialog has its own. The break chance test also needs
// python3 and a shell.
constexpr uint32_t kTarget = 30, kKit = 31, kSalvaged = 32;

// A text as the kit's decoder draws it: "T<id>{words after the id}".
std::u16string Drawn(EncodedText text)
{
    const uint16_t* end = text;
    while (*end != 0) ++end;
    uint32_t id = 0;
    uint64_t key = 0;
    // The limit lies one past the terminator, so the terminator is within reach. If no position
    // comes back, the loop starts at the end and the braces stay empty, as in T60032{}.
    const uint16_t* after = TextReadIdKey(text, end + 1, TEXT_LENIENT, &id, &key);
    std::string out = "T" + std::to_string(id) + "{";
    for (const uint16_t* w = after != nullptr ? after : end; w < end; ++w) {
        char word[8];
        // Four hex digits a word, with a space before all but the first: 0x0101 and 0x000a become
        // {0101 000a}. The longest piece is a space, four digits and the terminator, six of the
        // eight bytes.
        std::snprintf(word, sizeof word, "%s%04x", out.back() == '{' ? "" : " ", unsigned(*w));
        out += word;
    }
    out += "}";
    return std::u16string(out.begin(), out.end());
}

// The whole display text of a marked-up text control.
std::u16string Shown(HFrame frame)
{
    TArray<char16_t> words;
    FrSendMsg(frame, CTL_TEXTML_MSG_GET_DISPLAY, 0, &words);
    std::u16string text;
    // Stops at the first zero word, so a terminator inside the array does not end up in the
    // compared string.
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) text.push_back(words[i]);
    return text;
}

// Turns a file number into the name the fake textures carry, which lets Cells recognise a picture
// by its file.
std::u16string FileName(uint32_t file)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(file, name);
    return name;
}

// The cells of the named picture (cells of cell[0] x cell[1] on a sheet of
// sheet[0] x sheet[1]) a frame's content draws in any layer.
std::vector<uint32_t> Cells(HFrame frame, uint32_t file, const uint32_t* cell, const uint32_t* sheet)
{
    UiKitSnapshot(frame);
    std::vector<uint32_t> cells;
    // The cells come out in layer order, and a picture drawn twice gives two entries, so comparing
    // with a one-element list also checks that it is drawn once.
    for (uint32_t layer = 0; layer < FR_LAYER_COUNT; ++layer) {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), layer, &models);
        for (HGrModel model : models) {
            const GrFakeModel& rec = GrFakeModelRec(GrFakeIdOf(model));
            // Text has no cell, and the later reads of element 0 need at least one material and
            // one geoset.
            if (rec.isText || rec.materials.empty() || rec.geosets.empty()) continue;
            const GrFakeMaterial& material = GrFakeMaterialRec(rec.materials[0]);
            // The first texture of the first material alone decides which picture a model belongs
            // to.
            if (material.textures.empty() || GrFakeTextureRec(material.textures[0]).name != FileName(file)) continue;
            const std::vector<float>& v = GrFakeGeosetRec(rec.geosets[0]).vertices;
            // Starting at 1, the far edge of the texture, the smallest coordinates found are the
            // top left corner of the cell.
            float u0 = 1, v0 = 1;
            // A vertex takes five floats, with the texture coordinates in the fourth and fifth.
            // The bound on k + 4 skips an incomplete last vertex.
            for (size_t k = 0; k + 4 < v.size(); k += 5) {
                u0 = std::min(u0, v[k + 3]);
                v0 = std::min(v0, v[k + 4]);
            }
            // Whole cells only: a 512 wide sheet with 52 wide cells has 9 across. A corner at u
            // 52/512 and v 0.25 of a 256 high sheet with 64 high cells is column 1, row 1, so cell
            // 1 + 9 * 1 = 10.
            const uint32_t across = sheet[0] / cell[0];
            cells.push_back(uint32_t(u0 * float(sheet[0])) / cell[0] + across * (uint32_t(v0 * float(sheet[1])) / cell[1]));
        }
    }
    return cells;
}

// The item a row's icon shows, 0 for the placeholder picture.
uint32_t RowIconItem(HFrame row)
{
    const HFrame icon = FrGetChildById(row, INV_SALVAGE_ROW_ICON);
    // The placeholder is a plain image control, so it is told apart by its procedure before the
    // icon is asked for an item.
    if (FrHasProc(icon, CtlImgProc) != 0) return 0;
    uint32_t item = 0;
    FrSendMsg(icon, GMCTL_ITEM_MSG_GET_ITEM, 0, &item);
    return item;
}

// What the row's item icon heard of message 67 (its style).
std::vector<uintptr_t> g_iconStyles;
// Added on top of an icon's own procedure. It notes the style and still passes the message on, so
// the icon behaves as usual; styles sent before it was added are not noted.
uint32_t IconStyleRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GMCTL_ITEM_MSG_SET_STYLE) g_iconStyles.push_back(arg);
    return FrCallBaseProc(record, arg, out);
}

// Holds one window at a time. The plain case set up here is a single target, a kit of kind 2 and a
// salvaged item of value 10, and the tests change it from there.
class InvSalvageTest : public InvTest {
protected:
    void SetUp() override
    {
        InvTest::SetUp();
        g_iconStyles.clear();
        Item(kTarget, 2);
        Item(kKit, 29);
        Item(kSalvaged, 2);
        InvKit().kitKind[kKit] = 2;
        // Needed for the materials row: an item without a stored value answers 1512 from the kit,
        // and at that value the creation cases expect no such row.
        InvKit().value[kSalvaged] = 10;
    }
    // The window gets the address of create, often a temporary that is gone after the calling
    // statement, so what it needs must be taken during creation. Opening again only replaces the
    // handle; the earlier window has to be destroyed first.
    HFrame Open(const InvSalvageCreate& create)
    {
        window = FrCreate(parent, 0, 40, SalvageWindowProc, reinterpret_cast<uintptr_t>(&create), u"Salvage");
        Place(window);
        return window;
    }
    // Apart from Open because the upgrade test creates its own window and needs the same position
    // and size.
    void Place(HFrame frame)
    {
        const float pos[2] = {10, 10}, size[2] = {300, 220};
        FrSetPos(frame, pos, size);
        Step();
    }
    // Gives 0 for a child that was not created, which the tests use to check that a control is
    // absent.
    HFrame Get(int32_t id) const { return FrGetChildById(window, id); }
    HFrame List() const { return Get(INV_SALVAGE_LIST); }
    // Collects the rows in id order: 0 to 2 are the components, 3 the materials. An absent row is
    // skipped, and a present one must also carry style 512.
    std::vector<int32_t> Rows() const
    {
        std::vector<int32_t> ids;
        for (int32_t id = 0; id <= 3; ++id)
            if (const HFrame row = FrGetChildById(List(), id); row != 0) {
                EXPECT_NE(FrTestStyle(row, 512), 0u);
                ids.push_back(id);
            }
        return ids;
    }
    int32_t Selected() const
    {
        CtlFrameListSelection selection{};
        FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_GET, 0, &selection);
        // The flag separates no choice from a choice of row 0, so no choice reads as -1.
        return selection.selected != 0 ? selection.childId : -1;
    }
    // The item a row shows: its icon's, 0 for the placeholder picture.
    uint32_t RowItem(int32_t id) const { return RowIconItem(FrGetChildById(List(), id)); }
    // Tells the window of a click on the button's behalf, without pointer input, so neither the
    // button's place nor its enabled state plays a part.
    void Click(int32_t id) { FrNotifyParent(Get(id), CTL_BTN_CLICKED, 0, 0); }
    // Counts the target messages whose two words are both 0, the form in which the window forgets
    // its target.
    size_t Forgets() const
    {
        return size_t(std::count(InvHeardMsgs().begin(), InvHeardMsgs().end(),
                                 InvHeard{INV_UI_SALVAGE_TARGET, {0, 0}}));
    }

    // Kept after the window has gone, so a test can still ask whether the handle is valid.
    HFrame window = 0;
};

// Break chance ---------------------------------------------------------------------------------

TEST_F(InvSalvageTest, BreakChanceFollowsTheTitleTiersAsThePythonModelDoes)
{
    // {kit kind, tier of title 45 or none, tier of title 46 or none}; a
    // title naming a track the client does not know counts as none.
    constexpr uint32_t kNone = 0xFFFFFFFEu, kUnknownTrack = 0xFFFFFFFDu;
    struct Case {
        uint32_t kind, a, b;
    };
    // Walks the edges of 50 - 3 * (a + b) for kinds other than 6: tiers 8 and 8, or 16 alone,
    // leave 2, and 17 alone would be -1 and gives 0. With both tiers at 0xFFFFFFFF, a sum wrapped
    // to 32 bits would act as -2 and give 56 where the model says 0.
    const Case cases[] = {
        {2, kNone, kNone}, {2, 1, 0},   {2, 0, 1},           {2, 2, 2},          {2, 9, 9},
        {2, 8, 8},         {2, 16, 0},  {2, 17, 0},          {3, 4, kNone},      {6, kNone, kNone},
        {6, 1, 1},         {2, 0xFFFFFFFFu, 0xFFFFFFFFu},    {2, kUnknownTrack, 5}, {0, 3, 3},
    };
    std::ostringstream model;
    // The newlines become real line breaks inside the shell's double quotes, and the script uses
    // single quotes so as not to end them. It prints one number for each argument.
    model << "python3 -c \"import sys\nfor a in sys.argv[1:]:\n k, x, y = map(int, a.split(','))\n"
             " print(0 if k == 6 else max(0, 50 - 3 * (x + y)))\"";
    std::vector<uint32_t> got;
    for (const Case& c : cases) {
        // Titles and tiers of the case before would otherwise count in this one.
        InvKit().titleTracks.clear();
        InvKit().trackTiers.clear();
        InvKit().kitKind[kKit] = c.kind;
        uint32_t effective[2] = {};
        const uint32_t tiers[2] = {c.a, c.b};
        for (uint32_t t = 0; t < 2; ++t) {
            if (tiers[t] == kNone) continue;
            // A track is the position its tier is about to take in the list, so a title on its own
            // gets track 0 whichever of the two it is.
            const uint32_t track = uint32_t(InvKit().trackTiers.size());
            // Track 100 lies beyond the at most two listed tiers. Nothing is stored for it, and
            // the model is given tier 0.
            InvKit().titleTracks[INV_SALVAGE_TITLE_A + t] = tiers[t] == kUnknownTrack ? 100 : track;
            if (tiers[t] == kUnknownTrack) continue;
            InvKit().trackTiers.push_back(tiers[t]);
            effective[t] = tiers[t];
        }
        // Adds one argument of digits and commas, such as 2,1,0 for the second case, so the shell
        // needs no quoting.
        model << ' ' << c.kind << ',' << uint64_t(effective[0]) << ',' << uint64_t(effective[1]);
        got.push_back(InvSalvageBreakChanceFor(kKit));
    }
    FILE* pipe = ::popen(model.str().c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[1024];
    // The buffer has no terminator, so exactly the n bytes read are appended, until a read returns
    // none.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    // Waits for the script and takes its exit status, so a missing interpreter or a script error
    // fails here and not as a puzzling list difference.
    ASSERT_EQ(::pclose(pipe), 0) << text;
    std::istringstream in(text);
    std::vector<uint32_t> expected;
    for (uint32_t v; in >> v;) expected.push_back(v);
    EXPECT_EQ(got, expected);
    // The issue's own figures.
    ASSERT_GE(got.size(), 10u);
    // Fixed numbers that do not rest on the script, so a mistake shared by the model and the code
    // still shows: no titles 50, tier 1 gives 47, tiers 2 and 2 give 38, 9 and 9 stop at 0, and
    // kind 6 gives 0.
    EXPECT_EQ((std::vector<uint32_t>{got[0], got[1], got[3], got[4], got[9]}),
              (std::vector<uint32_t>{50, 47, 38, 0, 0}));
}

// Creation -------------------------------------------------------------------------------------

TEST_F(InvSalvageTest, CreationListsThePresentComponentsAndTheMaterialsByTheRules)
{
    struct Case {
        uint32_t components[3];
        uint32_t salvagedFlags, value, kitKind, targetFlags, quantity;
        std::vector<int32_t> rows;
        int32_t selected;
        uint32_t materialsItem, intro;
    };
    // The first case has the materials row; the next four each change one thing that removes it:
    // salvaged flag 0x100, flag 0x1000, value 1512 and kit kind 6. Without components the
    // materials row is chosen and the plain intro used, but a quantity of 5 brings the stack intro
    // with or without a component. The first present row is the one selected.
    const Case cases[] = {
        {{0, 41, 42}, 0, 10, 2, 0, 1, {1, 2, 3}, 1, 0, INV_SALVAGE_TEXT_INTRO},
        {{40, 0, 0}, 0x100, 10, 2, 0, 1, {0}, 0, 0, INV_SALVAGE_TEXT_INTRO},
        {{40, 0, 0}, 0x1000, 10, 2, 0, 1, {0}, 0, 0, INV_SALVAGE_TEXT_INTRO},
        {{40, 0, 0}, 0, 1512, 2, 0, 1, {0}, 0, 0, INV_SALVAGE_TEXT_INTRO},
        {{40, 0, 0}, 0, 10, 6, 0, 1, {0}, 0, 0, INV_SALVAGE_TEXT_INTRO},
        {{0, 0, 0}, 0, 10, 3, 0x80000, 1, {3}, 3, kTarget, INV_SALVAGE_TEXT_INTRO_PLAIN},
        {{0, 0, 0}, 0, 10, 2, 0, 5, {3}, 3, 0, INV_SALVAGE_TEXT_INTRO_STACK},
        {{40, 0, 0}, 0, 10, 2, 0, 5, {0, 3}, 0, 0, INV_SALVAGE_TEXT_INTRO_STACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "components " << c.components[0] << " " << c.components[1] << " "
                                        << c.components[2] << " flags 0x" << std::hex << c.salvagedFlags << std::dec
                                        << " value " << c.value << " kit " << c.kitKind);
        for (uint32_t k = 0; k < 3; ++k)
            if (c.components[k] != 0) Item(c.components[k], 8);
        // Registered again for every case, so that the flags and the quantity are this case's own.
        Item(kSalvaged, 2, c.salvagedFlags);
        Item(kTarget, 2, c.targetFlags, c.quantity);
        InvKit().value[kSalvaged] = c.value;
        InvKit().kitKind[kKit] = c.kitKind;
        Open({kSalvaged, {c.components[0], c.components[1], c.components[2]}, kTarget, kKit});
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Selected(), c.selected);
        // Rows 0 to 2 show the component of the same index. Row 3 shows the target in the one case
        // that expects it and the placeholder, item 0, in the others.
        for (int32_t id : c.rows)
            EXPECT_EQ(RowItem(id), id < 3 ? c.components[id] : c.materialsItem) << "row " << id;
        // The intro names the salvaged item, not the target: item 32, text 60032, as parameter 10.
        const TextParam name = TextParam::Text(10, TextEncodeId(60000 + kSalvaged));
        EXPECT_EQ(Shown(Get(INV_SALVAGE_INTRO)), Drawn(TextEncodeIdPairs(c.intro, &name, 1)));
        FrDestroy(window);
    }

    // The description is left out for a target worn in positions 2-8 by
    // another agent; worn by the player, or held in a weapon hand, it stays.
    struct Worn {
        uint32_t position, inventory;
        bool description;
    };
    // Takes both ends of the range, 2 and 8, a position inside it, and 0 and 9 outside it.
    // Position 4 comes twice, so that only the inventory, 701 or 700, makes the difference.
    for (const Worn& w : {Worn{4, 701, false}, Worn{2, 701, false}, Worn{8, 701, false}, Worn{4, 700, true},
                          Worn{0, 701, true}, Worn{9, 701, true}}) {
        InvKit().worn[kTarget] = w.position;
        InvKit().inventoryOf[kTarget] = w.inventory;
        Open({kSalvaged, {40, 0, 0}, kTarget, kKit});
        EXPECT_EQ(Get(INV_SALVAGE_DESCRIPTION) != 0, w.description) << "position " << w.position;
        FrDestroy(window);
    }
}

// Choosing -------------------------------------------------------------------------------------

TEST_F(InvSalvageTest, ChoosingShowsTheBreakChanceOrTheMaterials)
{
    Item(40, 8);
    Item(42, 8);
    // Tiers 1 and 2 add up to 3, so the chance is 50 - 3 * 3 = 41, the number expected in the text
    // below.
    InvKit().titleTracks = {{INV_SALVAGE_TITLE_A, 0}, {INV_SALVAGE_TITLE_B, 1}};
    InvKit().trackTiers = {1, 2};
    Open({kSalvaged, {40, 0, 42}, kTarget, kKit});
    const HFrame picture = Get(INV_SALVAGE_PICTURE);
    const TextParam component[2] = {TextParam::Number(1, 41), TextParam::Text(10, TextEncodeId(60000 + kTarget))};
    const std::u16string chance = Drawn(TextEncodeIdPairs(INV_SALVAGE_TEXT_COMPONENT, component, 2));
    // Nothing has been chosen by the test yet: row 0 is selected at creation and its text is
    // already there.
    EXPECT_EQ(Shown(Get(INV_SALVAGE_DESCRIPTION)), chance);
    EXPECT_EQ(FrIsShown(picture), 0u);

    // The materials: text 52136 and the picture (cell 0 of 144535).
    FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_SET, 3, nullptr);
    EXPECT_EQ(Shown(Get(INV_SALVAGE_DESCRIPTION)), Drawn(TextEncodeId(INV_SALVAGE_TEXT_MATERIALS)));
    EXPECT_NE(FrIsShown(picture), 0u);
    Step();
    // Four cells of 64 by 64 in a single row, so the cell number is the column.
    const uint32_t cell[2] = {64, 64}, sheet[2] = {256, 64};
    EXPECT_EQ(Cells(picture, INV_SALVAGE_ART, cell, sheet), std::vector<uint32_t>{0});

    // A component row without a component is ignored; a present one shows the chance again.
    FrNotifyParent(List(), FR_NOTIFY_CONTROL + 2, 1, 0);
    // The notification named row 1, whose component is 0, so the text must still be that of the
    // materials.
    EXPECT_EQ(Shown(Get(INV_SALVAGE_DESCRIPTION)), Drawn(TextEncodeId(INV_SALVAGE_TEXT_MATERIALS)));
    // Salvaging materials while components are present asks first, so the box shows that the
    // window's own choice, and not just its text, was left alone.
    Click(INV_SALVAGE_SALVAGE);
    ASSERT_NE(Get(INV_SALVAGE_BOX), 0u);   // still the materials
    FrNotifyParent(Get(INV_SALVAGE_BOX), DLG_MSG_CHOSE_4, 0, 0);
    FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_SET, 2, nullptr);
    EXPECT_EQ(Shown(Get(INV_SALVAGE_DESCRIPTION)), chance);
    EXPECT_EQ(FrIsShown(picture), 0u);
}

// Answers --------------------------------------------------------------------------------------

TEST_F(InvSalvageTest, EachAnswerSendsItsRequestOnceAndTheWindowGoesOrStays)
{
    Item(40, 8);
    struct Case {
        const char* what;
        uint32_t component, quantity;
        int32_t row;
        std::vector<std::string> sent;
        bool stays;
    };
    // The name picks the way of answering below. With a component present, choosing the materials
    // asks in a box first; without one, request 115 goes out at once, and a stack of 4 keeps the
    // window open. Request 116 carries the chosen row. Losing the kit closes the window with
    // nothing sent, while losing the component leaves it open.
    const Case cases[] = {
        {"cancel", 40, 1, 1, {"ItCliSendRequest113"}, false},
        {"close", 40, 1, 1, {"ItCliSendRequest113"}, false},
        {"component", 40, 1, 1, {"ItCliSendRequest116 1"}, false},
        {"box yes", 40, 1, 3, {"ItCliSendRequest115"}, false},
        {"box no", 40, 1, 3, {}, true},
        {"materials", 0, 1, 3, {"ItCliSendRequest115"}, false},
        {"materials", 0, 4, 3, {"ItCliSendRequest115"}, true},
        {"kit gone", 40, 1, 1, {}, false},
        {"other item gone", 40, 1, 1, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " quantity " << c.quantity);
        InvKit().calls.clear();
        // The count of forget messages at the end must cover this case alone.
        InvHeardMsgs().clear();
        Item(kTarget, 2, 0, c.quantity);
        Open({kSalvaged, {0, c.component, 0}, kTarget, kKit});
        // Read before the test chooses: row 1 if there is a component, otherwise the materials.
        EXPECT_EQ(Selected(), c.component != 0 ? 1 : 3);
        FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_SET, uint32_t(c.row), nullptr);
        const std::string what = c.what;
        if (what == "cancel") {
            Click(INV_SALVAGE_CANCEL);
        } else if (what == "close") {
            FrClose(window);
        } else if (what == "kit gone" || what == "other item gone") {
            // The second word is the item that went: the kit closes the window, and component 40
            // must not.
            const uint32_t removed[4] = {700, what == "kit gone" ? kKit : 40, 0, 3};
            FrBroadcastMsg(INV_UI_ITEM_REMOVED, removed, nullptr);
        } else {
            Click(INV_SALVAGE_SALVAGE);
            // After the click the window is either gone or disabled, so a second answer cannot be
            // given. Validity is tested first, so a window that is gone is not asked whether it is
            // enabled.
            EXPECT_EQ(FrIsValid(window) != 0 && FrIsEnabled(window) != 0, false);
            if (what.rfind("box", 0) == 0) {
                const HFrame box = Get(INV_SALVAGE_BOX);
                ASSERT_NE(box, 0u);
                EXPECT_NE(FrHasProc(box, UiCtlDlgMsgProc), 0u);
                // Opening the box must not send anything; the request waits for the answer.
                EXPECT_TRUE(InvKitCalls("ItCli").empty());
                FrNotifyParent(box, what == "box yes" ? DLG_MSG_CHOSE_6 : DLG_MSG_CHOSE_4, 0, 0);
            }
        }
        Step();
        EXPECT_EQ(InvKitCalls("ItCli"), c.sent);
        EXPECT_EQ(FrIsValid(window) != 0, c.stays);
        if (what == "box no") EXPECT_NE(FrIsEnabled(window), 0u);
        // For a stack the window stays after its request but remains disabled, which keeps the
        // request from being sent twice.
        if (what == "materials" && c.stays) EXPECT_EQ(FrIsEnabled(window), 0u);
        if (FrIsValid(window) != 0) FrDestroy(window);
        // The salvage target is forgotten unless it is a stack.
        EXPECT_EQ(Forgets(), c.quantity > 1 ? 0u : 1u);
    }
}

// The choice row -------------------------------------------------------------------------------

class InvSalvageRowTest : public InvSalvageTest {
protected:
    // Creates the row directly under the test's parent, with no list or window around it. The
    // parameter is a local array, so the row has to take both words during creation.
    HFrame MakeRow(uint32_t item)
    {
        const uint32_t param[2] = {item, 1};
        row = FrCreate(parent, 0, 50, SalvageChoiceRowProc, reinterpret_cast<uintptr_t>(param), nullptr);
        const float pos[2] = {20, 20}, size[2] = {200, 70};
        FrSetPos(row, pos, size);
        Step();
        return row;
    }
    // Cells of 52 by 64 on a 512 by 256 sheet, nine across; an empty result means the highlight is
    // not drawn.
    std::vector<uint32_t> Highlight(uint32_t file)
    {
        const uint32_t cell[2] = {52, 64}, sheet[2] = {512, 256};
        return Cells(row, file, cell, sheet);
    }
    HFrame row = 0;
};

TEST_F(InvSalvageRowTest, ARowWithoutAnItemShowsThePlaceholderAndNoTooltip)
{
    MakeRow(0);
    const HFrame icon = FrGetChildById(row, INV_SALVAGE_ROW_ICON);
    ASSERT_NE(FrHasProc(icon, CtlImgProc), 0u);
    const uint32_t cell[2] = {64, 64}, sheet[2] = {256, 256};
    // Exactly one cell is expected, so the placeholder must be the only part of that sheet the
    // icon draws.
    EXPECT_EQ(Cells(icon, INV_SALVAGE_ROW_ART_PLACEHOLDER, cell, sheet),
              std::vector<uint32_t>{INV_SALVAGE_ROW_CELL_PLACEHOLDER});
    EXPECT_EQ(Shown(FrGetChildById(row, INV_SALVAGE_ROW_NAME)), Drawn(TextEncodeId(INV_SALVAGE_ROW_TEXT_NONE)));
    // Without an item the second line is not created at all, rather than left empty.
    EXPECT_EQ(FrGetChildById(row, INV_SALVAGE_ROW_SECOND), 0u);
    EXPECT_EQ(FrHasTip(row), 0u);

    // An item whose flag word hides its name shows the same text, with its icon and tooltip.
    FrDestroy(row);
    // Sets the flag through the item's flag word, so that only the name is withheld while the item
    // itself is still there.
    Item(44, 2, INV_ITEM_MODEL_NO_NAME);
    MakeRow(44);
    EXPECT_EQ(Shown(FrGetChildById(row, INV_SALVAGE_ROW_NAME)), Drawn(TextEncodeId(INV_SALVAGE_ROW_TEXT_NONE)));
    EXPECT_EQ(RowIconItem(row), 44u);
    EXPECT_NE(FrHasTip(row), 0u);

    // A named item: its name and second line (options 1).
    FrDestroy(row);
    Item(45, 8);
    MakeRow(45);
    const TextParam one = TextParam::Number(1, 1);
    // The kit builds these texts from the item number, 61000 + 45 for the name and 62000 + 45 for
    // the second line, with the row's option word 1 as the parameter.
    EXPECT_EQ(Shown(FrGetChildById(row, INV_SALVAGE_ROW_NAME)), Drawn(TextEncodeIdPairs(61045, &one, 1)));
    EXPECT_EQ(Shown(FrGetChildById(row, INV_SALVAGE_ROW_SECOND)), Drawn(TextEncodeIdPairs(62045, &one, 1)));
}

TEST_F(InvSalvageRowTest, SelectingDrawsTheHighlightAndTellsTheIcon)
{
    Item(45, 8);
    MakeRow(45);
    // Added before the first selection message, so both style changes are caught.
    FrAddProc(FrGetChildById(row, INV_SALVAGE_ROW_ICON), IconStyleRecorder, 0);
    EXPECT_TRUE(Highlight(INV_SALVAGE_ROW_ART_HIGHLIGHT_B).empty());
    FrSendMsg(row, INV_SALVAGE_ROW_MSG_SELECTED, 0, nullptr);
    Step();
    // No appearance is set in this test, and the highlight comes from picture B; the next test
    // sets the sex field and expects picture A.
    EXPECT_EQ(Highlight(INV_SALVAGE_ROW_ART_HIGHLIGHT_B), std::vector<uint32_t>{INV_SALVAGE_ROW_CELL_HIGHLIGHT});
    FrSendMsg(row, INV_SALVAGE_ROW_MSG_UNSELECTED, 0, nullptr);
    Step();
    EXPECT_TRUE(Highlight(INV_SALVAGE_ROW_ART_HIGHLIGHT_B).empty());
    // Style 1 on selection, then 0 when it is taken back, and nothing in between.
    EXPECT_EQ(g_iconStyles, (std::vector<uintptr_t>{1, 0}));

    // A press asks the list for the row: in the window's list it becomes the choice.
    FrDestroy(row);
    Item(40, 8);
    Open({kSalvaged, {40, 45, 0}, kTarget, kKit});
    EXPECT_EQ(Selected(), 0);
    float at[2];
    Centre(FrGetChildById(List(), 1), at);
    Press(at[0] + 60, at[1]);
    Release(at[0] + 60, at[1]);
    EXPECT_EQ(Selected(), 1);
    Click(INV_SALVAGE_SALVAGE);
    // The request carries row 1, so the press changed the window's choice and not only the mark in
    // the list.
    EXPECT_EQ(InvKitCalls("ItCli"), std::vector<std::string>{"ItCliSendRequest116 1"});
}

TEST_F(InvSalvageRowTest, TheHighlightFollowsTheCharactersSexAndAZeroSizeLeavesTheChildren)
{
    // The row class starts with the first row: the sex field chooses the art.
    InvKit().appearance = 1u << 24;
    MakeRow(0);
    FrSendMsg(row, INV_SALVAGE_ROW_MSG_SELECTED, 0, nullptr);
    Step();
    // The appearance word was set to 1 shifted by 24, which field 6 unpacks as 1, and that selects
    // picture A.
    EXPECT_EQ(Highlight(INV_SALVAGE_ROW_ART_HIGHLIGHT_A), std::vector<uint32_t>{INV_SALVAGE_ROW_CELL_HIGHLIGHT});
    // A row without an item has no icon to tell.
    EXPECT_TRUE(g_iconStyles.empty());

    // Returns position and size as one list, so a single comparison covers all four numbers.
    auto where = [&](int32_t id) {
        float pos[2] = {}, size[2] = {};
        FrGetGeometry(FrGetChildById(row, id), pos, size, nullptr, nullptr);
        return std::vector<float>{pos[0], pos[1], size[0], size[1]};
    };
    const std::vector<float> icon = where(INV_SALVAGE_ROW_ICON), name = where(INV_SALVAGE_ROW_NAME);
    EXPECT_EQ(icon[2], INV_SALVAGE_ROW_ICON_WIDTH);
    EXPECT_EQ(icon[3], INV_SALVAGE_ROW_ICON_HEIGHT);
    // One zero in either direction is enough to skip the layout. The message goes straight to the
    // row with a made-up size, so the frame's real size does not change.
    for (const FrClientSizeMsg zero : {FrClientSizeMsg{0, 70, {}}, FrClientSizeMsg{200, 0, {}}}) {
        FrSendFrameMsg(FrResolve(row), FR_MSG_CLIENT_SIZE, reinterpret_cast<uintptr_t>(&zero), nullptr);
        EXPECT_EQ(where(INV_SALVAGE_ROW_ICON), icon);
        EXPECT_EQ(where(INV_SALVAGE_ROW_NAME), name);
    }
    // A real size lays them out again: the icon keeps its place at the top left.
    const FrClientSizeMsg half{100, 70, {}};
    FrSendFrameMsg(FrResolve(row), FR_MSG_CLIENT_SIZE, reinterpret_cast<uintptr_t>(&half), nullptr);
    EXPECT_EQ(where(INV_SALVAGE_ROW_ICON), icon);
}

// The upgrade confirmation ---------------------------------------------------------------------

TEST_F(InvSalvageTest, TheUpgradeWindowNamesBothItemsAndCancelsOnce)
{
    Item(50, 2);
    Item(51, 8);
    Item(52, 8);
    // The items differ so that a swapped field shows up: 50 and 51 appear in the question, and 52
    // gives the icon, name and description.
    const InvUpgradeCreate create{50, 7, 52, 51};
    for (const char* how : {"upgrade", "cancel", "close"}) {
        SCOPED_TRACE(how);
        InvKit().calls.clear();
        window = FrCreate(parent, 0, 39, InvUpgradeWindowProc, reinterpret_cast<uintptr_t>(&create), u"InvUpgrade");
        Place(window);
        // The order turns round here: parameter 10 is item 51 and parameter 11 is item 50.
        const TextParam names[2] = {TextParam::Text(10, TextEncodeId(60051)), TextParam::Text(11, TextEncodeId(60050))};
        EXPECT_EQ(Shown(Get(INV_UPGRADE_TEXT)), Drawn(TextEncodeIdPairs(INV_UPGRADE_TEXT_QUESTION, names, 2)));
        uint32_t icon = 0;
        FrSendMsg(Get(INV_UPGRADE_ICON), GMCTL_ITEM_MSG_GET_ITEM, 0, &icon);
        EXPECT_EQ(icon, 52u);
        EXPECT_EQ(Shown(Get(INV_UPGRADE_NAME)), Drawn(TextEncodeId(60052)));
        // The kit's description text is 64000 plus the item number, with the description flags,
        // 69, as its parameter.
        const TextParam flags = TextParam::Number(1, 69);
        EXPECT_EQ(Shown(Get(INV_UPGRADE_DESCRIPTION)), Drawn(TextEncodeIdPairs(64052, &flags, 1)));
        const std::string h = how;
        if (h == "upgrade") {
            Click(INV_UPGRADE_UPGRADE);
        } else if (h == "cancel") {
            Click(INV_UPGRADE_CANCEL);
        } else {
            FrClose(window);
        }
        // Checked without a step in between, so the window has to be gone as soon as the answer is
        // handled.
        EXPECT_EQ(FrIsValid(window), 0u);
        // The list must hold exactly one line: closing counts as cancelling, and a cancel is not
        // sent again while the window goes down.
        EXPECT_EQ(InvKitCalls("ItCli"), std::vector<std::string>{h == "upgrade" ? "ItCliSendRequest123" : "ItCliSendRequest122"});
    }
}

// The removal confirmation ---------------------------------------------------------------------

class MarpConfirmRemovalTest : public InvTest {
protected:
    // The create record is a local, so the dialog must take the item and kind during creation. The
    // child id 80 is the one its answers are noted under.
    HFrame Open(uint32_t item, uint32_t kind)
    {
        const MarpConfirmRemovalCreate create{item, kind};
        dialog = FrCreate(parent, 0, 80, MarpConfirmRemovalProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        return dialog;
    }
    HFrame dialog = 0;
};

TEST_F(MarpConfirmRemovalTest, EachKindAsksItsQuestionAndEachAnswerReachesTheParent)
{
    // Indexed by kind. Kind 1 has no question, so its place holds 0 and the loop leaves it out.
    const uint32_t texts[] = {78775, 0, 79421, 78776, 78777, 78778, 78779};
    for (uint32_t kind : {0u, 2u, 3u, 4u, 5u, 6u}) {
        for (const char* how : {"ok", "cancel", "close"}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " " << how);
            InvNotes().clear();
            // The item differs with the kind, 92 for kind 2, so an answer that names a wrong item
            // is noticed.
            Open(90 + kind, kind);
            ASSERT_NE(FrIsValid(dialog), 0u);
            EXPECT_EQ(MarpConfirmRemovalText(kind), texts[kind]);
            // The name is itself a text with a parameter, nested inside the question: for item 92
            // it is text 63092 with the flags 247.
            const TextParam name = TextParam::Text(10, [&] {
                const TextParam flags = TextParam::Number(1, 247);
                return TextEncodeIdPairs(63000 + 90 + kind, &flags, 1);
            }());
            EXPECT_EQ(Shown(FrGetChildById(dialog, MARP_REMOVAL_TEXT)), Drawn(TextEncodeIdPairs(texts[kind], &name, 1)));
            uint32_t item = 0;
            FrSendMsg(dialog, MARP_REMOVAL_MSG_GET_ITEM, 0, &item);
            EXPECT_EQ(item, 90 + kind);
            const std::string h = how;
            if (h == "close")
                FrClose(dialog);
            else
                FrNotifyParent(FrGetChildById(dialog, h == "ok" ? MARP_REMOVAL_OK : MARP_REMOVAL_CANCEL), CTL_BTN_CLICKED,
                               0, 0);
            EXPECT_EQ(FrIsValid(dialog), 0u);
            // Cancelling and closing give the same refusal; only the OK button gives the other
            // code.
            const uint32_t code = h == "ok" ? MARP_REMOVAL_NOTIFY_OK : MARP_REMOVAL_NOTIFY_REFUSED;
            // Comparing the whole list shows that the parent hears one answer, with the dialog's
            // id and the item, even though the dialog also goes away.
            EXPECT_EQ(InvNotes(), (std::vector<InvNote>{{80, code, {90 + kind}}}));
        }
    }
    // The kinds on either side of the gaps have no text, and creating a dialog of either kind ends
    // the process, as the last test checks.
    EXPECT_EQ(MarpConfirmRemovalText(1), 0u);
    EXPECT_EQ(MarpConfirmRemovalText(7), 0u);
}

TEST_F(MarpConfirmRemovalTest, TheStoredWordAndPairReadBackInTheAnswer)
{
    Open(95, MARP_REMOVAL_STORAGE);
    FrSendMsg(dialog, MARP_REMOVAL_MSG_SET_WORD, 42, nullptr);
    // Stored a second time, so that the read below shows the later word replacing the earlier one.
    FrSendMsg(dialog, MARP_REMOVAL_MSG_SET_WORD, 43, nullptr);
    const uint32_t where[2] = {5, 17};
    // The pair is passed by address, unlike the word, which travels in the argument itself.
    FrSendMsg(dialog, MARP_REMOVAL_MSG_SET_PAIR, reinterpret_cast<uintptr_t>(where), nullptr);
    uint32_t word[2] = {}, pair[2] = {};
    FrSendMsg(dialog, MARP_REMOVAL_MSG_GET_WORD, 0, word);
    FrSendMsg(dialog, MARP_REMOVAL_MSG_GET_PAIR, 0, pair);
    EXPECT_EQ(word[0], 43u);
    EXPECT_EQ((std::vector<uint32_t>{pair[0], pair[1]}), (std::vector<uint32_t>{5, 17}));
}

using MarpConfirmRemovalDeathTest = MarpConfirmRemovalTest;

TEST_F(MarpConfirmRemovalDeathTest, MisuseByItsCreatorEndsTheProcess)
{
    // EdAssert writes the crash report and exits with code 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts whatever is printed, so the exit code alone decides. The statement
    // runs in a child process, so the test goes on after each expected end.
    EXPECT_EXIT(Open(95, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(Open(95, 7), testing::ExitedWithCode(1), "");
    // Kind 3 has a question, so here it is the item 0 that is refused.
    EXPECT_EXIT(Open(0, 3), testing::ExitedWithCode(1), "");
    // This dialog has had no word or pair stored, and asking it for either ends the process. It is
    // opened outside the checks, so the test's own copy is still there for the second one.
    Open(95, MARP_REMOVAL_EQUIP);
    uint32_t out[2] = {};
    EXPECT_EXIT(FrSendMsg(dialog, MARP_REMOVAL_MSG_GET_WORD, 0, out), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrSendMsg(dialog, MARP_REMOVAL_MSG_GET_PAIR, 0, out), testing::ExitedWithCode(1), "");
}

} // namespace
