/*
 * Runs the competition panels against scripted data by defining the tournament, preference, agent
 * and tooltip functions they call. Tests fill one shared AtnKitState; the queries read from it,
 * and the calls that request or set something record it there for the test to inspect. The fixture
 * resets that state around each test and builds a parent frame whose procedure logs child
 * notifications separately. The helpers at the end turn what a control holds into plain vectors
 * and strings that can be compared.
 */
#include "Products/Kv/Windows/Compete/Tests/AtnKit.h"

#include "Base/rtl/Array.h"
#include "Engine/Agent/AgAvatar.h"
#include "Products/Kv/Shell/Pref.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/State/CharCliApi.h"

namespace {

// Kept outside AtnKitState because the parent's procedure is a plain function without an instance.
// SetUp clears it; TearDown leaves it.
std::vector<std::vector<uint32_t>> g_notes;

uint32_t AtnTestParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
        // The argument is cut to 32 bits, so a test can compare numbers from it but can't use it
        // as a pointer.
        g_notes.push_back({uint32_t(note->childId), note->code, uint32_t(note->arg)});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

// Built on first use and handed out by reference, so assigning {} resets it in place. That frees
// the tournaments, and references from AtnKitTournament must not be used afterwards.
AtnKitState& AtnKit()
{
    static AtnKitState state;
    return state;
}

MsCliTournament& AtnKitTournament(uint32_t key, uint32_t start)
{
    auto t = std::make_unique<MsCliTournament>();
    t->id = key;
    t->startBase = start;
    // Gives each key its own name id, for example 5007 for key 7, so that a test can tell which
    // tournament a text shows.
    t->name = 5000 + key;
    t->f4 = 99835;
    // Taken before the move, which empties t; the object itself stays where it is on the heap.
    // Making the same key again destroys the earlier tournament.
    MsCliTournament& made = *t;
    AtnKit().tournaments[key] = std::move(t);
    return made;
}

// The tournament queries -------------------------------------------------------------------

const MsCliTournament* MsCliGetTournament(uint32_t id)
{
    // Counts down successful lookups only. At 2, two found tournaments are returned and the next
    // call gives null, while an unknown id uses up nothing; -1 never reaches 0. This lets a test
    // make a tournament vanish partway through a panel's work.
    int& left = AtnKit().lookupsLeft;
    if (left == 0) return nullptr;
    const auto it = AtnKit().tournaments.find(id);
    if (it == AtnKit().tournaments.end()) return nullptr;
    if (left > 0) --left;
    return it->second.get();
}

void MsCliRequestTournamentStage(uint32_t id, uint32_t stage) { AtnKit().requests.emplace_back(id, stage); }

void PrefSetValue(uint32_t index, uint32_t value) { AtnKit().values[index] = value; }

uint32_t PrefGetValue(uint32_t index)
{
    const auto it = AtnKit().values.find(index);
    return it != AtnKit().values.end() ? it->second : 0;
}

// An agent is active exactly when it has an entry in names, even an empty one.
bool AgIsActive(uint32_t agent) { return AtnKit().names.count(agent) != 0; }

CharCliName CharCliGetAgentName(uint32_t agent)
{
    CharCliName name;
    const auto it = AtnKit().names.find(agent);
    // Points into the string held by the kit, so it is valid only until that entry changes or the
    // state is reset.
    if (it != AtnKit().names.end()) name.plain = it->second.c_str();
    return name;
}

// Copies the words up to the terminator, so the caller's buffer may go away. Null or empty data
// still leaves an empty entry, which differs from a frame that never had a tip set.
void FrSetTip(HFrame frame, uint32_t, FrProc, const void* data, uint32_t)
{
    std::vector<uint16_t> words;
    for (const auto* w = static_cast<const uint16_t*>(data); w != nullptr && *w != 0; ++w) words.push_back(*w);
    AtnKit().tips[frame] = words;
}

const MsCliTournament* MsCliNextTournament(uint32_t* cursor)
{
    // The cursor is the lowest key still to visit. With keys 3 and 7, starting at 0 returns 3 and
    // sets the cursor to 4, then returns 7 and sets 8, then null. The walk doesn't use up
    // lookupsLeft.
    const auto it = AtnKit().tournaments.lower_bound(*cursor);
    if (it == AtnKit().tournaments.end()) return nullptr;
    *cursor = it->first + 1;
    return it->second.get();
}

uint32_t MsCliGetTournamentCount() { return uint32_t(AtnKit().tournaments.size()); }

const MsCliTournGame* MsCliGetTournamentGame(uint32_t id, uint32_t stage, uint32_t index)
{
    const auto it = AtnKit().games.find({id, stage});
    if (it == AtnKit().games.end() || index >= it->second.size()) return nullptr;
    // Points into the vector, so adding games to the same round can invalidate it.
    return &it->second[index];
}

uint32_t MsCliGetTournamentGameCount(uint32_t id, uint32_t stage)
{
    const auto it = AtnKit().games.find({id, stage});
    return it != AtnKit().games.end() ? uint32_t(it->second.size()) : 0;
}

uint32_t MsCliGetTournamentEntryValue(uint32_t id)
{
    const auto it = AtnKit().entries.find(id);
    return it != AtnKit().entries.end() ? it->second : 0;
}

void PrefSetFlag(uint32_t index, uint32_t value) { AtnKit().prefs[index] = value; }

uint32_t PrefGetFlag(uint32_t index)
{
    const auto it = AtnKit().prefs.find(index);
    return it != AtnKit().prefs.end() ? it->second : 0;
}

// The fixture ---------------------------------------------------------------------------

void AtnTest::SetUp()
{
    UiKitTest::SetUp();
    // Also puts lookupsLeft back to -1 through its default initialiser, so no test inherits
    // another's lookup limit.
    AtnKit() = {};
    g_notes.clear();
    parent = FrCreate(root, 0, 1, AtnTestParentProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
    FrSetPos(parent, pos, size);
}

void AtnTest::TearDown()
{
    // A test may already have destroyed the parent, hence the validity check. The kit state is
    // reset last, so the queries still answer with the test's data while frames go away.
    if (parent != 0 && FrIsValid(parent) != 0) FrDestroy(parent);
    parent = 0;
    UiKitTest::TearDown();
    AtnKit() = {};
}

HFrame AtnTest::Make(FrProc proc, float width, float height, uintptr_t param)
{
    // The id is fixed at 1, so notifications from a frame made here start with 1, and two frames
    // made in one test can't be told apart by it.
    const HFrame frame = FrCreate(parent, 0, 1, proc, param, nullptr);
    const float pos[2] = {0, 0}, size[2] = {width, height};
    FrSetPos(frame, pos, size);
    return frame;
}

std::vector<std::vector<uint32_t>>& AtnTest::Notes() { return g_notes; }

void AtnTest::Press(HFrame frame, bool doubleClick)
{
    FrMouseRecord press = {};
    press.doubleClick = doubleClick ? 1 : 0;
    press.over = 1;
    // Sent straight to the frame without hit testing; the fields not set above stay zero.
    FrSendFrameMsg(FrLookup(frame), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), nullptr);
}

std::vector<uint16_t> AtnWords(EncodedText text)
{
    if (text == nullptr) return {};
    return std::vector<uint16_t>(text, text + TextLength(text));
}

std::vector<uint16_t> AtnTextOf(HFrame text)
{
    TArray<char16_t> words;
    CtlTextGetText(text, &words);
    std::vector<uint16_t> out;
    // Stops at the first zero word, so a terminator counted in the array doesn't end up in the
    // comparison.
    for (uint32_t i = 0; i < words.Count() && words.Data()[i] != 0; ++i) out.push_back(uint16_t(words.Data()[i]));
    return out;
}

std::vector<uint16_t> AtnMlTextOf(HFrame text)
{
    TArray<char16_t> words;
    FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < words.Count() && words.Data()[i] != 0; ++i) out.push_back(uint16_t(words.Data()[i]));
    return out;
}

std::vector<float> AtnInsetsOf(HFrame frame)
{
    // A frame that leaves the request unanswered yields four zeros.
    float insets[4] = {0, 0, 0, 0};
    FrSendFrameMsg(FrLookup(frame), FR_MSG_INSETS, 0, insets);
    return {insets[0], insets[1], insets[2], insets[3]};
}

std::u16string AtnDecoded(EncodedText text)
{
    std::u16string shown;
    // The callback writes through the address of shown, so the decoder has to call it before this
    // function returns. The lambda captures nothing and gets its target through the context
    // argument instead.
    TextDecodeRequest(
        text, [](uintptr_t context, const char16_t* decoded) { *reinterpret_cast<std::u16string*>(context) = decoded; },
        reinterpret_cast<uintptr_t>(&shown));
    return shown;
}
