/*
 * Answers the quest windows' character client calls from one table that the tests fill, and builds
 * the frames those tests run in. Queries read QuestKit() directly, while requests are only
 * appended to its list, so a test plays the server by changing the table and then broadcasting.
 * The fixture clears the table before and after each test, because it is static and would
 * otherwise carry over. The helpers at the end turn texts, child lists and rectangles into plain
 * values that can be compared.
 */
#include "Products/Kv/Windows/Quest/Tests/QuestKit.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"

namespace quest_kit {

// Leaves each message to the base procedure, so the parent is a plain container for the frames
// under test.
uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }


} // namespace quest_kit

QuestKitState& QuestKit()
{
    static QuestKitState state;
    return state;
}

// The character client ------------------------------------------------------------------

uint32_t CharCliNextQuest(uint32_t* cursor)
{
    // The cursor is the lowest id still to be visited. With quests 1 and 5 a walk from 0 returns 1
    // (cursor 2), then 5 (cursor 6), then 0xFFFFFFFF. Ids must therefore stay below 0xFFFFFFFF,
    // which marks the end.
    const auto it = QuestKit().quests.lower_bound(*cursor);
    if (it == QuestKit().quests.end()) return 0xFFFFFFFF;
    *cursor = it->first + 1;
    return it->first;
}

void CharCliGetQuest(uint32_t quest, CharCliQuestInfo* out)
{
    const auto it = QuestKit().quests.find(quest);
    // The pointers handed out belong to the table's strings and hold only until the entry is
    // changed or erased.
    ED_ASSERT(it != QuestKit().quests.end());
    *out = {it->second.category.c_str(), it->second.name.c_str(), it->second.flags};
}

uint32_t CharCliGetActiveQuest(uint32_t* quest, ChCliPlace* marker, uint32_t* map)
{
    // An active id counts only while its quest is in the table, so erasing the quest also ends its
    // being active. Each output may be null.
    const bool active = QuestKit().quests.count(QuestKit().active) != 0;
    if (quest != nullptr) *quest = active ? QuestKit().active : 0;
    if (marker != nullptr) *marker = active ? QuestKit().marker : ChCliPlace{};
    if (map != nullptr) *map = 877;
    return active ? 1 : 0;
}

uint32_t CharCliNextQuestLogEntry(uint32_t* cursor)
{
    // The same walk as CharCliNextQuest, over the objectives.
    const auto it = QuestKit().objectives.lower_bound(*cursor);
    if (it == QuestKit().objectives.end()) return 0xFFFFFFFF;
    *cursor = it->first + 1;
    return it->first;
}

void CharCliGetQuestLogEntry(uint32_t id, const char16_t** text, uint32_t* flags)
{
    const auto it = QuestKit().objectives.find(id);
    ED_ASSERT(it != QuestKit().objectives.end());
    *text = it->second.text.c_str();
    *flags = it->second.flags;
}

uint32_t CharCliGetQuestDetails(uint32_t quest, CharCliQuestDetails* out)
{
    const auto it = QuestKit().quests.find(quest);
    ED_ASSERT(it != QuestKit().quests.end());
    // Without details the output is left untouched, so callers must check the result first.
    if (!it->second.detailed) return 0;
    const QuestKitQuest& q = it->second;
    *out = {q.description.c_str(), q.objectives.c_str(), q.location.c_str(), q.map};
    return 1;
}

void CharCliRequestQuestDetails(uint32_t quest) { QuestKit().requests.emplace_back("details", quest); }
// Only recorded: the active quest does not change until the test sets QuestKit().active itself.
void CharCliSetActiveQuest(uint32_t quest) { QuestKit().requests.emplace_back("set", quest); }
void CharCliClearActiveQuest() { QuestKit().requests.emplace_back("clear", 0); }
void CharCliSendQuestCommand(uint32_t quest) { QuestKit().requests.emplace_back("abandon", quest); }

// The fixture ---------------------------------------------------------------------------

void QuestTest::SetUp()
{
    // The base comes first, since the parent is created under its root.
    UiKitTest::SetUp();
    QuestKit() = {};
    UiKitMap() = {};
    parent = FrCreate(root, 0, 1, quest_kit::ParentProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
    FrSetPos(parent, pos, size);
}

void QuestTest::TearDown()
{
    // The frames go before the table is cleared, as they may still read its strings while closing.
    // The validity check covers a test that destroyed the parent itself.
    if (parent != 0 && FrIsValid(parent) != 0) FrDestroy(parent);
    parent = 0;
    UiKitTest::TearDown();
    QuestKit() = {};
}

// Places the frame at the parent's lower left corner with child id 1. It does not step, so the
// caller must do so before reading texts or layout.
HFrame QuestTest::Make(FrProc proc, float width, float height, uintptr_t param, uint32_t style)
{
    const HFrame frame = FrCreate(parent, style, 1, proc, param, nullptr);
    const float pos[2] = {0, 0}, size[2] = {width, height};
    FrSetPos(frame, pos, size);
    return frame;
}

// The press goes straight to the frame with no hit test, so it works wherever the frame lies.
void QuestTest::Press(HFrame frame)
{
    FrMouseRecord press = {};
    press.over = 1;
    FrSendFrameMsg(FrLookup(frame), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), nullptr);
}

std::vector<uint16_t> QuestWords(EncodedText text)
{
    if (text == nullptr) return {};
    return std::vector<uint16_t>(text, text + TextLength(text));
}

std::u16string QuestEncoded(EncodedText text)
{
    return text != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}

namespace quest_kit {

std::vector<uint16_t> Trim(const TArray<char16_t>& words)
{
    std::vector<uint16_t> out;
    // Stops at the first zero word or at the array's end, so a terminator counted in the array
    // cannot spoil a comparison.
    for (uint32_t i = 0; i < words.Count() && words.Data()[i] != 0; ++i) out.push_back(uint16_t(words.Data()[i]));
    return out;
}

} // namespace quest_kit

std::vector<uint16_t> QuestTextOf(HFrame text)
{
    TArray<char16_t> words;
    CtlTextGetText(text, &words);
    return quest_kit::Trim(words);
}

std::vector<uint16_t> QuestMlTextOf(HFrame text)
{
    TArray<char16_t> words;
    FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    return quest_kit::Trim(words);
}

// The list is a snapshot: its handles go stale once a frame in it is destroyed.
std::vector<HFrame> QuestChildren(HFrame frame)
{
    std::vector<HFrame> out;
    if (frame == 0) return out;
    for (HFrame c = FrGetRelated(frame, FR_REL_FIRST_CREATED, 0); c != 0; c = FrGetRelated(frame, FR_REL_NEXT_CREATED, c)) out.push_back(c);
    return out;
}

std::vector<float> QuestRect(HFrame frame)
{
    const UiKitNode node = UiKitSnapshot(frame);
    return {node.rect[0], node.rect[1], node.rect[2], node.rect[3]};
}
