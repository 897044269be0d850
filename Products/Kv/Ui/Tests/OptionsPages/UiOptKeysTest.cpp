// The key-binding page on the UI kit (the decoder double of
// UiOptGeneralTest answers later): the capture field's key rules and the
// bind button's rule as tables; binding a key that triggers another action
// moves it (the binding text names the old action first); removing unbinds
// it (text 165); the defaults and revert buttons follow the map; the whole
// map is stored after every change; a second page is an assertion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiOptKeys.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "TestSupport/KvTest.h"

// The decoder double's flush (UiOptGeneralTest.cpp).
void UiOptTestFlushTexts();

namespace {

TEST(UiOptKeyRules, CaptureFieldAndBindButton)
{
    struct Case {
        uint32_t code;
        bool holdsText;
        UiOptKeyField want;
    };
    const Case cases[] = {
        {9, true, UI_OPT_KEY_PASS},     {9, false, UI_OPT_KEY_CAPTURE},  {20, true, UI_OPT_KEY_PASS},
        {22, false, UI_OPT_KEY_CAPTURE}, {18, true, UI_OPT_KEY_CLEAR},   {18, false, UI_OPT_KEY_CAPTURE},
        {116, false, UI_OPT_KEY_SWALLOW}, {116, true, UI_OPT_KEY_SWALLOW}, {117, false, UI_OPT_KEY_SWALLOW},
        {0, true, UI_OPT_KEY_CAPTURE},  {115, false, UI_OPT_KEY_CAPTURE},
    };
    for (const Case& c : cases) EXPECT_EQ(UiOptKeyFieldDecide(c.code, c.holdsText), c.want) << c.code << " " << c.holdsText;

    uint32_t map[UI_OPT_KEYS_COUNT];
    for (uint32_t k = 0; k < UI_OPT_KEYS_COUNT; ++k) map[k] = k;
    map[5] = 130;
    map[116] = 116;
    EXPECT_FALSE(UiOptKeysCanBind(map, -1, 130));
    EXPECT_FALSE(UiOptKeysCanBind(map, 116, 130));
    EXPECT_FALSE(UiOptKeysCanBind(map, 5, 130));   // already that action
    EXPECT_TRUE(UiOptKeysCanBind(map, 5, 131));
    EXPECT_TRUE(UiOptKeysCanBind(map, 6, 130));
    EXPECT_FALSE(UiOptKeysCanBind(map, 117, 130));
}

std::string KeyWords(EncodedText text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (; *text != 0; ++text) {
        out += '#';
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(*text >> shift) & 15];
    }
    return out;
}

class UiOptKeysPage : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        PrefInitialize();
        PrefSetKeyMap(UI_OPT_KEYS_COUNT, ConstGetKeyTable());
    }
    void TearDown() override
    {
        if (page != 0) FrDestroy(page);
        UiKitTest::TearDown();
    }
    void Open()
    {
        page = FrCreate(0, 0, 40, UiOptKeysPageProc, 0, u"Keys");
        ASSERT_NE(FrIsValid(page), 0u);
        Settle();
    }
    // Answers the texts asked for. No UI step: the recording engine fake
    // counts a list row's text models, closed when the row goes, as still
    // cached by the frame's last drawing (the real engine keeps its own
    // reference there).
    void Settle() { UiOptTestFlushTexts(); }
    HFrame Child(int32_t id) const { return FrGetChildById(page, id); }
    void Press(uint32_t code)
    {
        const FrKeyRecord key{code, 0, 0};
        FrSendFrameMsg(FrResolve(Child(UI_OPT_KEYS_CAPTURE)), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
        Settle();
    }
    void Click(int32_t id)
    {
        ASSERT_NE(FrIsEnabled(Child(id)), 0u) << id;
        FrNotifyParent(Child(id), CTL_BTN_CLICKED, 0, 0);
        Settle();
    }
    std::string Drawn(int32_t id)
    {
        std::string all;
        std::function<void(const UiKitNode&)> walk = [&](const UiKitNode& x) {
            for (const std::u16string& t : x.texts) all += std::string(t.begin(), t.end()) + "|";
            for (const UiKitNode& k : x.children) walk(k);
        };
        walk(UiKitSnapshot(Child(id)));
        return all;
    }
    uint32_t FieldLength()
    {
        uint32_t n = 0;
        FrSendMsg(Child(UI_OPT_KEYS_CAPTURE), CTL_EDIT_MSG_GET_LENGTH, 0, &n);
        return n;
    }
    uint32_t Rows()
    {
        uint32_t n = 0;
        FrSendMsg(Child(UI_OPT_KEYS_KEYS), CTL_LIST_MSG_ROW_COUNT, 0, &n);
        return n;
    }
    HFrame page = 0;
};

TEST_F(UiOptKeysPage, BindMovesAKeyRemoveUnbindsRevertRestores)
{
    const uint32_t* defaults = ConstGetKeyTable();
    // A key the defaults give to an action other than 128.
    uint32_t key = 0;
    while (key < UI_OPT_KEYS_COUNT && (key == 116 || key == 18 || key == 9 || key == 20 || key == 22 ||
                                       defaults[key] == key || defaults[key] == 128))
        ++key;
    ASSERT_LT(key, UI_OPT_KEYS_COUNT);
    const uint32_t old = defaults[key];
    Open();
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_KEYS_DEFAULTS)), 0u);   // the map is the default map
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_KEYS_REVERT)), 0u);
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_KEYS_BIND)), 0u);       // nothing captured
    uint32_t rows128 = 0;
    for (uint32_t k = 0; k < UI_OPT_KEYS_COUNT; ++k) rows128 += defaults[k] == 128 ? 1 : 0;
    EXPECT_EQ(Rows(), rows128);

    Press(key);
    EXPECT_NE(FieldLength(), 0u);
    // Child 7 names the action the key triggers now.
    const std::string before = Drawn(UI_OPT_KEYS_BINDING);
    EXPECT_NE(before.find("T164"), std::string::npos) << before;
    EXPECT_NE(before.find(KeyWords(ConstGetKeyText(old))), std::string::npos) << before;
    Click(UI_OPT_KEYS_BIND);
    EXPECT_EQ(PrefGetKeyMap()[key], 128u);
    EXPECT_EQ(Rows(), rows128 + 1);
    EXPECT_EQ(FieldLength(), 0u);
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_KEYS_BIND)), 0u);
    EXPECT_NE(FrIsEnabled(Child(UI_OPT_KEYS_DEFAULTS)), 0u);
    EXPECT_NE(FrIsEnabled(Child(UI_OPT_KEYS_REVERT)), 0u);
    // The whole map was stored: every other entry is the default's.
    for (uint32_t k = 0; k < UI_OPT_KEYS_COUNT; ++k)
        if (k != key) EXPECT_EQ(PrefGetKeyMap()[k], defaults[k]) << k;

    // Remove the new row: the key maps to itself; captured, it shows 165.
    FrSendMsg(Child(UI_OPT_KEYS_KEYS), CTL_LIST_MSG_SELECT, rows128, nullptr);
    FrNotifyParent(Child(UI_OPT_KEYS_KEYS), CTL_LIST_SELECTION, rows128, 0);
    Click(UI_OPT_KEYS_REMOVE);
    EXPECT_EQ(PrefGetKeyMap()[key], key);
    EXPECT_EQ(Rows(), rows128);
    Press(key);
    const std::string unbound = Drawn(UI_OPT_KEYS_BINDING);
    EXPECT_NE(unbound.find(KeyWords(TextEncodeId(165))), std::string::npos) << unbound;

    // Revert: the map of the opening (the defaults); both buttons off.
    Click(UI_OPT_KEYS_REVERT);
    EXPECT_EQ(std::memcmp(PrefGetKeyMap(), defaults, UI_OPT_KEYS_COUNT * 4), 0);
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_KEYS_REVERT)), 0u);
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_KEYS_DEFAULTS)), 0u);
}

TEST_F(UiOptKeysPage, CaptureFieldKeys)
{
    Open();
    Press(116);   // swallowed: nothing captured, nothing to bind
    EXPECT_EQ(FieldLength(), 0u);
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_KEYS_BIND)), 0u);
    Press(18);    // empty field: captured
    EXPECT_NE(FieldLength(), 0u);
    Press(18);    // filled field: emptied, nothing captured
    EXPECT_EQ(FieldLength(), 0u);
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_KEYS_BIND)), 0u);
    const std::string none = Drawn(UI_OPT_KEYS_BINDING);
    EXPECT_NE(none.find("T1{"), std::string::npos) << none;
}

// The action list is built before any name has arrived (the double answers
// later): each name's arrival re-sorts its entry, so once all have arrived
// the list reads in the order of the names as shown, not of the actions.
TEST_F(UiOptKeysPage, ActionListFollowsTheNamesAsTheyArrive)
{
    Open();
    const HFrame list = CtlViewGetContent(Child(UI_OPT_KEYS_ACTIONS));
    ASSERT_NE(list, 0u);
    std::vector<std::u16string> names;
    std::vector<int32_t> actions;
    CtlFrameListAdjacent step{CTL_FRAMELIST_FIRST, 0, nullptr, nullptr};
    for (;;) {
        HFrame e = 0;
        step.outFrame = &e;
        FrSendMsg(list, CTL_FRAMELIST_MSG_ADJACENT, reinterpret_cast<uintptr_t>(&step), nullptr);
        if (e == 0) break;
        TArray<char16_t> text(64);
        CtlTextSelectableGetText(e, &text);
        names.emplace_back(text.Data(), text.Count());
        actions.push_back(FrGetChildId(e));
        step = {CTL_FRAMELIST_NEXT, FrGetChildId(e), nullptr, nullptr};
    }
    ASSERT_EQ(names.size(), size_t(UI_OPT_KEYS_LAST_ACTION - UI_OPT_KEYS_FIRST_ACTION + 1));
    for (size_t i = 1; i < names.size(); ++i) {
        std::u16string a = names[i - 1], b = names[i];
        ASSERT_FALSE(a.empty());
        EXPECT_LE(CtlTextSelectableCompare(a.c_str(), b.c_str()), 0) << "entries " << actions[i - 1] << " and " << actions[i];
    }
    EXPECT_FALSE(std::is_sorted(actions.begin(), actions.end())) << "the names' order differs from the actions' here";
}

TEST_F(UiOptKeysPage, SecondPageIsAnAssertion)
{
    Open();
    KV_EXPECT_ASSERTS("UiOptKeys\\.cpp", "DlgKey: a second key-binding page",
                      FrCreate(0, 0, 41, UiOptKeysPageProc, 0, u"Keys2"));
}

} // namespace
