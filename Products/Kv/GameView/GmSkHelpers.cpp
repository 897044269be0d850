// GmSkHelpers: skill labels, descriptions, ranks, the map rule and slot use.
//
// Fields of the skill record read here under the names the skill windows
// use (docs/names.md): word 9 is the attack's weapon compatibility, byte 48
// the combo state an attack provides, byte 49 the target kind, word 15 the
// activation time; the rank-scaled pairs are words 23-24, 25-26 and 17-18 in
// that order; word 38 is the concise and word 39 the full description.
//
// The label tables hold one string per combination the skill table uses. A
// combination they lack (an elite or variant bit on a row without such a
// string) is logged and labelled as the row without that bit, so a skill
// table that grows ahead of its strings shows the plain label.
#include "Products/Kv/GameView/GmSkHelpers.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstSealedDeck.h"
#include "Products/Kv/Text/ConstTitle.h"

namespace {

// Strings.
constexpr uint32_t kNoText = 1;
constexpr uint32_t kNoLabel = 3;
constexpr uint32_t kNumber = 4;
constexpr uint32_t kLiteral = 8;
constexpr uint32_t kRange = 859;
constexpr uint32_t kWithLabel = 876;
constexpr uint32_t kWithoutLabel = 877;
constexpr uint32_t kAttributeLine = 878;
constexpr uint32_t kTitleLine = 70166;

// Skill flags read here.
constexpr uint32_t kVariantA = 0x2;
constexpr uint32_t kElite = CONST_SKILL_FLAG_ELITE;
constexpr uint32_t kVariantB = 0x8;
constexpr uint32_t kMapBarred = CONST_SKILL_FLAG_LIMITED;
constexpr uint32_t kUseLinked = CONST_SKILL_FLAG_USE_LINKED;
constexpr uint32_t kType6Variant = 0x800000;

// Preferences: the concise-descriptions switch and the sealed seed.
constexpr uint32_t kPrefConcise = 50;
constexpr uint32_t kPrefSealedSeed = 34;

// Mission values read here.
constexpr uint32_t kMissionBarsLimited = 0x40000;
constexpr uint32_t kKindEliteLimited = 1;
constexpr uint32_t kEliteLimitCode = 20;

constexpr uint32_t kTopRank = 15;
constexpr uint32_t kTopAttributeRank = 12;
constexpr uint32_t kMaxSlot = 7;

// Title entry words: the track index and the point maximum; track entry:
// the flag word (bit 0: no rank) and the points.
constexpr uint32_t kTitleTrackWord = 2;
constexpr uint32_t kTitleMaximumWord = 5;

constexpr const char16_t* kGreenOn = u"<c=#8fff8f>";
constexpr const char16_t* kGreenOff = u"</c>";
constexpr const char16_t* kQuarters[4] = {nullptr, u"\u00BC", u"\u00BD", u"\u00BE"};

// One row of the type table: plain and elite, variant B plain and elite,
// variant A plain and elite; 0 where the table holds no such label.
struct TypeRow {
    uint32_t plain, elite, bPlain, bElite, aPlain, aElite;
};

constexpr TypeRow kTypeRows[30] = {
    {},                                         // 0: no type
    {34036, 0, 0, 0, 0, 0},                     // 1
    {931, 0, 0, 0, 0, 0},                       // 2
    {956, 957, 0, 0, 0, 0},                     // 3
    {948, 949, 64890, 71977, 64891, 64889},     // 4
    {946, 947, 64887, 71976, 64888, 64886},     // 5
    {950, 951, 0, 0, 0, 0},                     // 6 (variant A is ignored)
    {936, 937, 82819, 82818, 64885, 64884},     // 7
    {940, 941, 0, 0, 0, 0},                     // 8
    {32224, 32225, 0, 0, 0, 0},                 // 9
    {960, 961, 71979, 71978, 64895, 64894},     // 10
    {32222, 32223, 0, 0, 0, 0},                 // 11
    {952, 953, 0, 0, 0, 0},                     // 12
    {52243, 0, 0, 0, 0, 0},                     // 13
    {},                                         // 14: the attack table
    {944, 945, 0, 0, 0, 0},                     // 15
    {942, 943, 0, 0, 0, 0},                     // 16
    {},                                         // 17: no label
    {},                                         // 18: no label
    {923, 924, 0, 0, 0, 0},                     // 19
    {938, 939, 0, 0, 0, 0},                     // 20
    {958, 959, 0, 0, 0, 0},                     // 21
    {},                                         // 22: the global table
    {32219, 0, 0, 0, 0, 0},                     // 23
    {32220, 32221, 0, 0, 0, 0},                 // 24
    {954, 955, 0, 0, 0, 0},                     // 25
    {38863, 39729, 0, 0, 0, 0},                 // 26
    {36382, 36383, 0, 0, 0, 0},                 // 27
    {18450, 18451, 0, 0, 0, 0},                 // 28
    {51773, 0, 0, 0, 0, 0},                     // 29
};

// One row of the attack table.
struct AttackRow {
    uint32_t combo, compat;
    TypeRow labels;
};

constexpr AttackRow kAttackRows[] = {
    {0, 255, {911, 912, 0, 0, 0, 0}},
    {0, 1, {913, 914, 0, 0, 0, 0}},
    {0, 2, {915, 916, 64883, 71973, 0, 0}},
    {0, 16, {917, 918, 0, 0, 0, 0}},
    {0, 185, {919, 920, 0, 0, 0, 0}},
    {0, 128, {921, 922, 0, 0, 0, 0}},
    {0, 32, {36630, 36631, 0, 0, 0, 0}},
    {0, 64, {36632, 36633, 0, 0, 71975, 71974}},
    {0, 70, {40705, 40706, 0, 0, 0, 0}},
    {3, 8, {925, 926, 0, 0, 0, 0}},
    {1, 8, {927, 928, 0, 0, 0, 0}},
    {2, 8, {929, 930, 0, 0, 0, 0}},
    {1, 185, {919, 920, 0, 0, 0, 0}},
    {2, 185, {919, 920, 0, 0, 0, 0}},
    {3, 185, {919, 920, 0, 0, 0, 0}},
};

// The global table's rows, tested in order.
constexpr TypeRow kGlobalTitle40 = {73526, 73527, 0, 0, 0, 0};
constexpr TypeRow kGlobalProfession2 = {932, 933, 0, 0, 0, 0};
constexpr TypeRow kGlobalProfession8 = {934, 935, 0, 0, 0, 0};

// Whether a skill id from a record lies in the table; logs when it does not.
bool InTable(uint32_t skill, const char* what)
{
    if (skill < CONST_SKILL_COUNT)
        return true;
    LogMsg(LOG_LEVEL_ERROR, "GmSkHelpers: skill %u is beyond the skill table (%s)", skill, what);
    return false;
}

// The variant's label for the elite flag, or 0 (logged) when the row has none.
uint32_t VariantLabel(uint32_t plain, uint32_t elite, bool isElite, char variant, uint32_t skill)
{
    const uint32_t id = isElite ? elite : plain;
    if (id == 0)
        LogMsg(LOG_LEVEL_ERROR, "GmSkHelpers: no variant-%c label for skill %u; the plain row is shown", variant, skill);
    return id;
}

// The label of a row for the flags: variant A before variant B; a bit the
// row has no label for is logged and dropped.
uint32_t Pick(const TypeRow& row, uint32_t flags, uint32_t skill)
{
    const bool elite = (flags & kElite) != 0;
    if ((flags & kVariantA) != 0 && (flags & kVariantB) != 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmSkHelpers: skill %u carries both label variants; variant A is shown", skill);
        flags &= ~kVariantB;
    }
    uint32_t id = 0;
    if ((flags & kVariantA) != 0)
        id = VariantLabel(row.aPlain, row.aElite, elite, 'A', skill);
    else if ((flags & kVariantB) != 0)
        id = VariantLabel(row.bPlain, row.bElite, elite, 'B', skill);
    if (id != 0)
        return id;
    if (elite) {
        if (row.elite != 0)
            return row.elite;
        LogMsg(LOG_LEVEL_ERROR, "GmSkHelpers: no elite label for skill %u; the plain label is shown", skill);
    }
    return row.plain;
}

uint32_t AttackLabel(const ConstSkillRecord* s, uint32_t flags)
{
    const uint32_t combo = s->iconValue;
    const uint32_t compat = s->value9;
    for (const AttackRow& row : kAttackRows) {
        if (row.combo == combo && row.compat == compat)
            return Pick(row.labels, flags, s->id);
    }
    if (combo == 0) {
        LogMsg(LOG_LEVEL_ERROR, "There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)", compat,
               s->id);
    } else {
        LogMsg(LOG_LEVEL_ERROR,
               "There is no string to describe an attack skill that provides combo state %u and has attackCompat flags "
               "of 0x%04x. (skill %u)",
               combo, compat, s->id);
    }
    return kNoLabel;
}

uint32_t GlobalLabel(const ConstSkillRecord* s, uint32_t flags)
{
    if (s->title == 40)
        return Pick(kGlobalTitle40, flags, s->id);
    if (s->profession == 2)
        return Pick(kGlobalProfession2, flags, s->id);
    if (s->profession == 8)
        return Pick(kGlobalProfession8, flags, s->id);
    LogMsg(LOG_LEVEL_ERROR,
           "There is no string to describe a global skill that is associated with profession %u and title %u. (skill %u)",
           uint32_t(s->profession), uint32_t(s->title), s->id);
    return kNoLabel;
}

// The value pairs (rank 0, rank 15) in parameter order 10, 11, 12.
const uint32_t* Pair(const ConstSkillRecord* s, uint32_t k)
{
    return k == 0 ? s->scale1 : k == 1 ? s->scale2 : s->scale3;
}

// The number text of a pair at ranks low and high; rank-dependent numbers
// are wrapped in the light-green colour tags.
EncodedText NumberText(const uint32_t* pair, uint32_t low, uint32_t high)
{
    const int32_t p = int32_t(pair[0]);
    const int32_t q = int32_t(pair[1]);
    const uint32_t a = uint32_t(ConstScaleByRank(low, p, q));
    const uint32_t b = uint32_t(ConstScaleByRank(high, p, q));
    EncodedText number = a == b ? TextEncodeIdArgs(kNumber, 1, a, 0) : TextEncodeIdArgs(kRange, 1, a, 2, b, 0);
    if (p == q)
        return number;
    EncodedText text = TextEncodeIdArgs(kLiteral, 7, kGreenOn, 0);
    text = TextConcat(text, number);
    return TextAppendIdArgs(text, kLiteral, 7, kGreenOff, 0);
}

EncodedText SourceLine(const ConstSkillRecord* s)
{
    if (s->title != CONST_TITLE_NONE && s->title < CONST_TITLE_COUNT)
        return TextEncodeIdArgs(kTitleLine, 10, TextEncodeId(ConstGetTitle(s->title)->name), 0);
    if (s->attribute >= CONST_ATTRIBUTE_NONE || s->type == 8)
        return TextEncodeId(kNoText);
    return TextEncodeIdArgs(kAttributeLine, 10, TextEncodeId(ConstGetAttributeName(s->attribute)), 0);
}

bool ConcisePreferred()
{
    return PrefGetFlag(kPrefConcise) != 0;
}

// Whether the agent is one of the player's activated heroes.
bool IsHero(uint32_t agent)
{
    return CharCliFindHero(agent) != nullptr;
}

uint32_t TitleRank(const ConstSkillRecord* s, uint32_t agent)
{
    if (IsHero(agent))
        return 0;
    ED_ASSERT(agent == CharCliGetPlayerAgentId());
    uint32_t cursor = 0;
    uint32_t title = 0;
    do {
        title = CharCliNextTitle(&cursor);
        if (title == 0xFFFFFFFFu)
            return 0;
    } while (title != s->title);
    const ChCliTitle* entry = CharCliGetTitle(title);
    const uint32_t track = entry->values[kTitleTrackWord];
    const uint32_t maximum = entry->values[kTitleMaximumWord];
    if (track >= CharCliGetTitleTrackCount()) {
        LogMsg(LOG_LEVEL_ERROR, "GmSkHelpers: title %u names track %u beyond the table; rank 0", title, track);
        return 0;
    }
    const ChCliTitleTrack* points = CharCliGetTitleTrack(track);
    if ((points->a & 1) != 0)
        return 0;
    // A title the server reports without a point maximum has no rank (the
    // division would fault).
    if (maximum == 0)
        return 0;
    const uint32_t rank = points->b * 30u / maximum;
    return rank < kTopRank ? rank : kTopRank;
}

// The chapter rule: the bit of the skill's chapter in the set that applies.
uint32_t ChapterAllows(uint32_t chapter)
{
    if (chapter == 0)
        return 1;
    if (chapter >= 32)
        return 0;
    const uint32_t set =
        MsCliIsFlag0() || CharCliIsOwnPlayerFlag11() != 0 ? MsCliGetChapterSet() : MsCliGetChapterAccess();
    return (set >> chapter) & 1;
}

} // namespace

uint32_t GmSkTypeTextIdOf(const ConstSkillRecord* s, uint32_t plain)
{
    ED_ASSERT(s != nullptr);
    uint32_t flags = s->flags;
    if (plain != 0)
        flags &= ~(kVariantA | kElite | kVariantB);
    if (!ConcisePreferred())
        flags &= ~(kVariantA | kVariantB);
    const uint32_t type = s->type;
    if (type == 17 || type == 18)
        return kNoText;
    if (type == 29 && MsCliIsMapClass5())
        return kNoText;
    if (type == 14)
        return AttackLabel(s, flags);
    if (type == 22)
        return GlobalLabel(s, flags);
    if (type == 0 || type > 29) {
        LogMsg(LOG_LEVEL_ERROR, "There is no string to describe skill %u's type.", s->id);
        return kNoLabel;
    }
    TypeRow row = kTypeRows[type];
    if (type == 6) {
        if ((flags & kType6Variant) != 0) {
            row.plain = 92313;
            row.elite = 92312;
        }
        flags &= ~kVariantA;
    }
    return Pick(row, flags, s->id);
}

uint32_t GmSkGetTypeTextId(uint32_t skill, uint32_t plain)
{
    if (!InTable(skill, "type label"))
        return kNoLabel;
    return GmSkTypeTextIdOf(ConstGetSkill(skill), plain);
}

EncodedText GmSkGetTypeText(uint32_t skill)
{
    return TextEncodeId(GmSkGetTypeTextId(skill, 1));
}

EncodedText GmSkGetAttributeText(uint32_t skill)
{
    if (!InTable(skill, "attribute"))
        return TextEncodeId(kNoLabel);
    const uint32_t attribute = ConstGetSkill(skill)->attribute;
    if (attribute >= CONST_ATTRIBUTE_NONE)
        return TextEncodeId(kNoText);
    return TextEncodeId(ConstGetAttributeName(attribute));
}

float GmSkGetActivationTime(uint32_t skill)
{
    if (!InTable(skill, "activation time"))
        return 0;
    return ConstGetSkill(skill)->time1;
}

EncodedText GmSkBuildDescriptionOf(const ConstSkillRecord* s, uint32_t low, uint32_t high, uint32_t concise)
{
    ED_ASSERT(s != nullptr);
    EncodedText numbers[3];
    for (uint32_t k = 0; k < 3; ++k)
        numbers[k] = NumberText(Pair(s, k), low, high);
    const EncodedText source = SourceLine(s);
    const EncodedText body =
        TextEncodeIdArgs(concise != 0 ? s->desc2 : s->desc, 10, numbers[0], 11, numbers[1], 12, numbers[2], 0);
    const uint32_t label = GmSkTypeTextIdOf(s, 0);
    if (label == kNoText)
        return TextEncodeIdArgs(kWithoutLabel, 10, body, 11, source, 0);
    return TextEncodeIdArgs(kWithLabel, 10, TextEncodeId(label), 11, body, 12, source, 0);
}

EncodedText GmSkBuildDescription(uint32_t skill, uint32_t low, uint32_t high, uint32_t concise)
{
    if (!InTable(skill, "description"))
        return TextEncodeId(kNoLabel);
    return GmSkBuildDescriptionOf(ConstGetSkill(skill), low, high, concise);
}

EncodedText GmSkDescribeRange(uint32_t skill, uint32_t concise)
{
    if (!InTable(skill, "description"))
        return TextEncodeId(kNoLabel);
    const ConstSkillRecord* s = ConstGetSkill(skill);
    const uint32_t high = s->title != CONST_TITLE_NONE ? kTopRank : kTopAttributeRank;
    return GmSkBuildDescriptionOf(s, 0, high, concise);
}

EncodedText GmSkDescribe(uint32_t skill)
{
    return GmSkDescribeRange(skill, ConcisePreferred() ? 1 : 0);
}

EncodedText GmSkDescribeAtRank(uint32_t skill, uint32_t rank)
{
    return GmSkBuildDescription(skill, rank, rank, ConcisePreferred() ? 1 : 0);
}

uint32_t GmSkGetSkillRank(uint32_t skill, uint32_t agent)
{
    ED_ASSERT(skill != 0);
    ED_ASSERT(agent != 0);
    if (!InTable(skill, "rank"))
        return 0;
    const ConstSkillRecord* s = ConstGetSkill(skill);
    if (s->title != CONST_TITLE_NONE)
        return TitleRank(s, agent);
    if (s->attribute >= CONST_ATTRIBUTE_NONE)
        return 0;
    const ChCliAttribRecord* attribute = CharCliGetAttribute(agent, s->attribute);
    if (attribute == nullptr || attribute->shown < 0)
        return 0;
    return uint32_t(attribute->shown);
}

uint32_t GmSkIsSkillAllowed(uint32_t skill)
{
    if (skill == 0)
        return 1;
    if (!InTable(skill, "map rule"))
        return 0;
    const ConstSkillRecord* s = ConstGetSkill(skill);
    const bool elite = (s->flags & kElite) != 0;
    if ((s->flags & kMapBarred) != 0 && (MsCliGetMapFlags() & kMissionBarsLimited) != 0)
        return 0;
    const uint32_t map = MsCliGetMapId();
    if (elite && map < CONST_MISSION_COUNT && MsCliGetMapKind() == kKindEliteLimited &&
        ConstGetMission(map)->number2 != kEliteLimitCode)
        return 0;
    if (ConstIsMapInSetB(map))
        return 1;
    if (ConstIsSealedDeckMap(map)) {
        uint32_t judged = skill;
        if ((s->flags & kUseLinked) != 0 && s->linked != CONST_SKILL_NONE) {
            if (!InTable(s->linked, "linked skill"))
                return 0;
            judged = s->linked;
        }
        const uint32_t seed = PrefGetValue(kPrefSealedSeed);
        if (seed != 0) {
            if (elite && s->profession != CharCliGetPrimaryProfession(CharCliGetPlayerAgentId()))
                return 0;
            return ConstSealedDeckContains(judged, seed, s->profession, elite) ||
                           ConstSealedDeckContains(judged, seed, 0, elite)
                       ? 1
                       : 0;
        }
    }
    return ChapterAllows(s->chapter);
}

void GmSkUseBarSlot(uint32_t agent, uint32_t slot)
{
    ED_ASSERT(slot <= kMaxSlot);
    ED_ASSERT(agent != 0 && agent == CharCliGetPlayerAgentId());
    uint32_t skill = 0;
    uint32_t copy = 0;
    CharCliGetSkillBarSlot(agent, slot, &skill, &copy);
    if (skill == 0 || !InTable(skill, "skill bar"))
        return;
    const uint32_t call = GmChatIsAction148Held() ? 1 : 0;
    const uint32_t kind = ConstGetSkill(skill)->checkValue;
    if (kind == 0) {
        CharCliSendUseSkill(agent, slot, 0, call);
        return;
    }
    const uint32_t first = AvSelectGetFirst();
    const bool firstShown = first != 0 && AvExists(first);
    uint32_t target = 0;
    if (firstShown && CharCliIsValidSkillTarget(kind, first) != 0) {
        target = first;
    } else if (CharCliIsValidSkillTarget(kind, agent) != 0) {
        target = agent;
    } else {
        const uint32_t second = AvSelectGetSecond();
        if (second != 0 && AvExists(second) && CharCliIsValidSkillTarget(kind, second) != 0) {
            AvSelectSetFirst(second);
            target = second;
        } else {
            // Nothing fits: the first selection goes anyway and the
            // character client decides.
            target = firstShown ? first : 0;
        }
    }
    CharCliSendUseSkill(agent, slot, target, call);
}

EncodedText GmSkFormatQuarters(float x)
{
    ED_ASSERT(x >= 0);
    int32_t q = MathRoundToInt(x * 4);
    if (x > 0 && q == 0)
        q = 1;
    const uint32_t whole = uint32_t(q) / 4;
    const uint32_t rest = uint32_t(q) % 4;
    EncodedText text = whole != 0 ? TextEncodeIdArgs(kNumber, 1, whole, 0) : TextEncodeId(kNoText);
    if (rest != 0)
        text = TextAppendIdArgs(text, kLiteral, 7, kQuarters[rest], 0);
    return text;
}
