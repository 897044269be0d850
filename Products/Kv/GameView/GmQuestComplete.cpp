// GmQuestComplete: see the header.
#include "Products/Kv/GameView/GmQuestComplete.h"

namespace {

constexpr uint32_t kRewardKindNames[3] = {33633, 33635, 33634};
constexpr uint32_t kListHeading = 33631;
constexpr uint32_t kListLine = 33630;
constexpr uint32_t kNewLine = 2;
constexpr uint32_t kChatLine = 33632;
constexpr uint32_t kKindSpecial = 4;

constexpr uint32_t kMissionSequences[2][3] = {
    {0x31E4DA33, 0x36375250, 0x3000A470},   // party flag 4 clear
    {0xEED59343, 0x36375250, 0x3000A470},   // party flag 4 set
};

bool MissionModel(bool partyFlag4, uint32_t world, uint32_t grade, GmRewardModel* out)
{
    if (grade < 1 || grade > 3) return false;
    uint32_t file = 0;
    if (world == 2)
        file = partyFlag4 ? 293044 : 175190;
    else if (world == 4 || world == 5)
        file = partyFlag4 ? 293044 : 229493;
    else
        return false;
    *out = {file, kMissionSequences[partyFlag4 ? 1 : 0][grade - 1]};
    return true;
}

bool FlaggedModel(bool partyFlag4, uint32_t a, uint32_t b, GmRewardModel* out)
{
    if (partyFlag4) {
        const uint32_t w = a | b;
        if ((w & 1) != 0)
            *out = {293044, (w & 2) != 0 ? 0x36375250u : 0xEED59343u};
        else if ((w & 2) != 0)
            *out = {293044, 0xEFFC3528u};
        else
            return false;
        return true;
    }
    if ((b & 1) != 0)
        *out = {9179, (a & 2) != 0 ? 0xCB8A2E7Fu : 0xEED59343u};
    else if ((b & 2) != 0)
        *out = {9179, (a & 1) != 0 ? 0xB23844D1u : 0xEFFC3528u};
    else
        return false;
    return true;
}

EncodedText SpecialText(const GmRewardEntry& e)
{
    const uint32_t a = e.amount[0], b = e.amount[1], c = e.amount[2];
    if (a == 0) return TextEncodeId(3);
    if (b != 0 && c != 0) {
        const TextParam p[3] = {TextParam::Number(1, a), TextParam::Number(2, b), TextParam::Number(3, c)};
        return TextEncodeIdPairs(61803, p, 3);
    }
    if (b != 0) {
        const TextParam p[2] = {TextParam::Number(1, a), TextParam::Number(2, b)};
        return TextEncodeIdPairs(61802, p, 2);
    }
    if (c != 0) {
        const TextParam p[2] = {TextParam::Number(1, a), TextParam::Number(2, c)};
        return TextEncodeIdPairs(64899, p, 2);
    }
    const TextParam p = TextParam::Number(1, a);
    return TextEncodeIdPairs(1237, &p, 1);
}

} // namespace

bool GmQuestCompleteChooseModel(uint32_t broadcast, bool partyFlag4, uint32_t world, uint32_t grade,
                                uint32_t flagsA, uint32_t flagsB, GmRewardModel* out)
{
    switch (broadcast) {
    case GMQUEST_MSG_QUEST:
        *out = {301094, 0x35E6AE29};
        return true;
    case GMQUEST_MSG_QUEST_ECHO:
        *out = {301107, 0x35E6AE29};
        return true;
    case GMQUEST_MSG_MISSION:
        return MissionModel(partyFlag4, world, grade, out);
    case GMQUEST_MSG_FLAGGED:
        return FlaggedModel(partyFlag4, flagsA, flagsB, out);
    case GMQUEST_MSG_TAG:
        *out = {293044, 0xD08981E2};
        return true;
    default:
        return false;
    }
}

uint32_t ConstGetRewardKindText(uint32_t kind) { return kind >= 1 && kind <= 3 ? kRewardKindNames[kind - 1] : 0; }

EncodedText GmQuestCompleteListText(const GmRewardEntry* entries, uint32_t count)
{
    if (entries == nullptr || count == 0) return nullptr;
    if (entries[0].kind == kKindSpecial) return count == 1 ? SpecialText(entries[0]) : nullptr;
    EncodedText text = TextEncodeId(kListHeading);
    for (uint32_t i = 0; i < count; ++i) {
        const GmRewardEntry& e = entries[i];
        const uint32_t name = ConstGetRewardKindText(e.kind);
        if (name == 0) return nullptr;
        const TextParam p[4] = {TextParam::Number(1, e.amount[0]), TextParam::Number(2, e.amount[1]),
                                TextParam::Number(3, e.amount[2]), TextParam::Text(10, TextEncodeId(name))};
        text = TextAppendId(text, kNewLine);
        text = TextAppendIdPairs(text, kListLine, p, 4);
    }
    return text;
}

EncodedText GmQuestCompleteChatLine(const GmRewardEntry& entry, EncodedText mapName)
{
    const uint32_t name = ConstGetRewardKindText(entry.kind);
    if (name == 0 || mapName == nullptr) return nullptr;
    const TextParam p[5] = {TextParam::Number(1, entry.amount[0]), TextParam::Number(2, entry.amount[1]),
                            TextParam::Number(3, entry.amount[2]), TextParam::Text(10, TextEncodeId(name)),
                            TextParam::Text(11, mapName)};
    return TextEncodeIdPairs(kChatLine, p, 5);
}
