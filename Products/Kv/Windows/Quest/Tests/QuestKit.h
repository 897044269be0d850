// QuestKit: the quest windows' tests on the UI kit: a scripted character
// client (the quest table, the active quest, the mission objectives and the
// quests' details answer what the test sets; the requests are recorded),
// a parent frame that records its children's notifications, and helpers
// that read the texts the windows hold as encoded words.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

struct QuestKitQuest {
    std::u16string category;   // encoded words
    std::u16string name;       // encoded words
    uint32_t flags = 0;
    bool detailed = false;     // CharCliGetQuestDetails answers the texts below
    std::u16string description, objectives, location;
    uint32_t map = 877;
};
struct QuestKitObjective {
    std::u16string text;       // encoded words
    uint32_t flags = 0;
};

struct QuestKitState {
    std::map<uint32_t, QuestKitQuest> quests;           // in id order
    std::map<uint32_t, QuestKitObjective> objectives;   // in id order
    uint32_t active = 0;
    ChCliPlace marker;
    // The requests, as {name, quest}: "details", "set", "clear", "abandon".
    std::vector<std::pair<std::string, uint32_t>> requests;
};
QuestKitState& QuestKit();

class QuestTest : public UiKitTest {
protected:
    void SetUp() override;
    void TearDown() override;
    HFrame Make(FrProc proc, float width, float height, uintptr_t param = 0, uint32_t style = 0);
    // A left press on a frame.
    static void Press(HFrame frame);

    HFrame parent = 0;
};

// Encoded words: of a text, of a text control's and a marked-up text control's text.
std::vector<uint16_t> QuestWords(EncodedText text);
std::u16string QuestEncoded(EncodedText text);
std::vector<uint16_t> QuestTextOf(HFrame text);
std::vector<uint16_t> QuestMlTextOf(HFrame text);
// The children of a frame in its child list's order.
std::vector<HFrame> QuestChildren(HFrame frame);
// The outer rectangle of a frame in root coordinates {left, bottom, right, top}.
std::vector<float> QuestRect(HFrame frame);
