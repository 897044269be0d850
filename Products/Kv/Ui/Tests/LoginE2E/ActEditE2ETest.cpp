// The account editor end to end: the real engine on the headless device
// (the UI kit's harness) and the real account session against
// auth_server.py on 127.0.0.1 (the end-to-end servers of the game state).
// After a login with account flags 2 the editor opens on its menu; clicks
// on the address button and "BtnNext" reach the server as message 34; the
// server's postal address (message 5) fills the form, whose state icon
// shows the complete cell as ui_model.py predicts from the icons' art; a
// field typed with injected keys enables "BtnChange", whose click reaches
// the server as message 40 with the seven texts; the server's answer shows
// the message dialog with text 159.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Controls/CtlEdit.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Products/Kv/Ui/ActAccount.h"
#include "Products/Kv/Ui/Tests/LoginE2E/SessionE2E.h"
#include "Products/Kv/Ui/UiNeighbours.h"
#include "TestSupport/KvTest.h"

namespace {

HFrame g_parent = 0, g_editor = 0;
uint32_t g_ended = 0;

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->childId == 2 && n->code == 6) ++g_ended;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void Build()
{
    UiE2EInitInstallOnce();
    PrefInitialize();
    g_ended = 0;
    g_parent = FrCreate(0, FR_STYLE_FILL, 50, ParentProc, 0, u"EditE2EParent");
}

class ActEditE2E : public SessionE2E {
protected:
    void StartAll()
    {
        StartUi(Build);
        StartSession(
            R"({"account": "ann@example.org", "password": "secret words", "steps": [{"expect": 2}, {"hello": 7},)"
            R"( {"expect": 4}, {"send": 17, "values": ["$txn", 2, 5, "0100000000000000", "0200000000000000", ")" +
            std::string(StateE2EServers::kLoginAccountId) + R"(", ")" + StateE2EServers::kLoginCharacterId +
            R"(", 2, null, "", 1, 9]}, {"send": 3, "values": ["$txn", 0]}, {"expect": 34, "seconds": 60},)"
            R"( {"send": 5, "values": ["$txn", "Ann", "Lee", "1 Road", "", "12345", "Town", "GB"]},)"
            R"( {"expect": 40, "seconds": 60}, {"send": 3, "values": ["$txn", 0]}, {"wait_stop": true}]})");
        InContext([] {
            GcLogin(u"ann@example.org", u"secret words", u"Old Name", u"", 0);
            return 0;
        });
        ASSERT_TRUE(PumpUntil([this] {
            return InContext([] { return GcRequestHead() == nullptr && GcGetTerritory() == 2; });
        })) << servers->Transcript();
        ASSERT_EQ(InContext([] { return GcGetAccountFlags(); }), 2u);
        InContext([] {
            g_editor = FrCreate(g_parent, FR_STYLE_FILL, 2, ActEditProc, 0, nullptr);
            return 0;
        });
        Frames(3);
    }

    HFrame E(int32_t id) const { return InContext([id] { return FrGetChildById(g_editor, id); }); }
    HFrame Form(int32_t id) const
    {
        return InContext([id] { return FrGetChildById(FrGetChildById(g_editor, ACT_EDIT_ADDRESS), id); });
    }
    void ClickChild(HFrame child)
    {
        ASSERT_NE(child, 0u);
        const std::array<float, 4> r = Outer(child);
        ClickRect(r.data());
        Frames(2);
    }
    std::u16string EditText(int32_t id) const
    {
        const HFrame edit = Form(id);
        return InContext([edit] {
            char16_t text[40] = {};
            CtlEditGetText(edit, 40, text);
            return std::u16string(text);
        });
    }
    // The address form's state icon sampled for the cell it should show.
    std::string IconCheck(const std::string& capture, int cell)
    {
        const HFrame icon = Form(ACT_CR_ADDRESS_ICON);
        const std::array<float, 4> r = Outer(icon);
        std::string samples;
        for (const float fx : {0.35f, 0.65f}) {
            const auto [x, y] = Pixel(r[0] + (r[2] - r[0]) * fx, r[1] + (r[3] - r[1]) * 0.35f);
            char text[300];
            std::snprintf(text, sizeof text,
                          "{\"name\": \"address icon\", \"x\": %d, \"y\": %d, \"kind\": \"cell\", \"id\": %u, "
                          "\"cell\": %d, \"rect\": [%g, %g, %g, %g]}",
                          x, y, ACT_CR_ICON_ART, cell, r[0], r[1], r[2], r[3]);
            samples += (samples.empty() ? "" : ", ") + std::string(text);
        }
        return RunModel(Capture(capture), PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, samples);
    }
};

TEST_F(ActEditE2E, StoredAddressFillsTheFormAndTheChangeReachesTheServer)
{
    StartAll();
    EXPECT_EQ(InContext([] { return ActEditGetStep(g_editor); }), 15) << "the menu of account type 2";
    ClickChild(E(ACT_EDIT_TYPE_ADDRESS));
    EXPECT_TRUE(InContext([this] { return FrIsEnabled(E(ACT_EDIT_BTN_NEXT)) != 0; }));
    ClickChild(E(ACT_EDIT_BTN_NEXT));
    ASSERT_EQ(InContext([] { return ActEditGetStep(g_editor); }), 2);
    // The server's address fills the form.
    ASSERT_TRUE(PumpUntil([this] { return EditText(ACT_CR_ADDRESS_CITY) == u"Town"; })) << servers->Transcript();
    Frames(3);
    EXPECT_EQ(EditText(ACT_CR_ADDRESS_FIRST_NAME), u"Ann");
    EXPECT_EQ(EditText(ACT_CR_ADDRESS_LINE1), u"1 Road");
    EXPECT_FALSE(InContext([this] { return FrIsEnabled(E(ACT_EDIT_BTN_CHANGE)) != 0; }))
        << "nothing changed by the player yet";
    // Line 2 typed with keys: the form reports itself complete and changed.
    ClickChild(Form(ACT_CR_ADDRESS_LINE2));
    Type("flat 2");
    Frames(3);
    EXPECT_EQ(EditText(ACT_CR_ADDRESS_LINE2), u"flat 2");
    EXPECT_TRUE(InContext([this] { return FrIsEnabled(E(ACT_EDIT_BTN_CHANGE)) != 0; }));
    EXPECT_EQ(IconCheck("edit-address-complete", ACT_CR_ICON_PASSED), "");
    ClickChild(E(ACT_EDIT_BTN_CHANGE));
    ASSERT_TRUE(PumpUntil([this] { return E(ACT_EDIT_MESSAGE) != 0; })) << servers->Transcript();
    Frames(3);
    EXPECT_EQ(MessageText(E(ACT_EDIT_MESSAGE)), u"Your postal address has been stored.");
    StopSession();
    const std::vector<std::string> transcript = servers->FinishAuth();
    const std::vector<std::string> sent = gcnet::LinesWith(transcript, "msg 40 ");
    ASSERT_EQ(sent.size(), 1u) << servers->Transcript();
    EXPECT_NE(sent[0].find(R"("Ann", "Lee", "1 Road", "flat 2", "12345", "Town", "GB")"), std::string::npos) << sent[0];
    EXPECT_EQ(gcnet::LinesWith(transcript, "msg 34 ").size(), 1u);
}

} // namespace
