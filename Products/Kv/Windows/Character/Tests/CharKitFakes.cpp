// CharKit: the fakes and the fixture (see the header).
#include "Products/Kv/Windows/Character/Tests/CharKit.h"

#include <string>

#include "Base/rtl/Array.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"

// The one state behind the fakes, built on the first call. Tests write to it through the reference
// and the fakes read the same object at the next query, so a change shows without any further
// hand-over.
CharKitState& CharKit()
{
    static CharKitState state;
    return state;
}

// Assigns fresh defaults over the same object: references to the state itself stay valid, but
// pointers handed out earlier into its titles, tracks, feats or names do not.
void CharKitReset() { CharKit() = CharKitState(); }

std::vector<std::string> CharKitCalls(const std::string& prefix)
{
    std::vector<std::string> found;
    // The prefix must match from the first character, and matches keep the order they were made
    // in. "CharCliSendTitle" thus finds both "CharCliSendTitleSelect 3" and
    // "CharCliSendTitleClear".
    for (const std::string& call : CharKit().calls)
        if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
}

namespace {

void Rec(const std::string& fn, std::initializer_list<uint32_t> args)
{
    // Tests compare this text exactly: the name, then a space and a decimal number per argument,
    // so title 3 gives "CharCliSendTitleSelect 3" and an empty list the bare name.
    std::string text = fn;
    for (const uint32_t a : args) text += " " + std::to_string(a);
    CharKit().calls.push_back(text);
}

std::u16string Words(EncodedText text)
{
    // Copies up to the terminating zero, so the stored entry owns its words and does not depend on
    // the encoder's result living on. Null gives an empty string.
    std::u16string words;
    for (const uint16_t* p = text; p != nullptr && *p != 0; ++p) words += char16_t(*p);
    return words;
}

} // namespace

ChCliTitle CharKitTitle(std::vector<uint32_t> words, uint32_t progressText, uint32_t tipText)
{
    ChCliTitle title;
    title.present = true;
    // Words past the eighth are ignored, and missing ones keep the entry's initial values. Word 1
    // holds the points, which decide whether CharCliNextTitle lists the title.
    for (size_t i = 0; i < 8 && i < words.size(); ++i) title.values[i] = words[i];
    title.first = Words(TextEncodeId(progressText));
    title.second = Words(TextEncodeId(tipText));
    return title;
}

ChCliTitleTrack CharKitTrack(uint32_t flags, uint32_t rank, uint32_t nameId)
{
    return ChCliTitleTrack{flags, rank, nameId != 0 ? Words(TextEncodeId(nameId)) : std::u16string()};
}

void CharKitFeat(uint32_t board, uint32_t category, uint32_t details, uint32_t score, const std::u16string& name,
                 const std::vector<std::u16string>& members)
{
    // Indexing creates the list for a new board and category. The entry's index is the list size
    // before it is added, which is the position MsCliGetFeatEntry looks it up by.
    auto& list = CharKit().feats[{board, category}];
    auto entry = std::make_unique<MsCliFeatEntry>();
    entry->boardId = board;
    entry->byteValue = details;
    entry->page = category;
    entry->index = uint32_t(list.size());
    entry->value = score;
    entry->count = uint32_t(members.size());
    // One block holds all the names, each with its terminator: a name of 3 characters and members
    // of 2 and 4 need 4 + 3 + 5 = 12. This sum must cover all that keep() writes below.
    size_t room = name.size() + 1;
    for (const auto& m : members) room += m.size() + 1;
    entry->buffer = std::make_unique<char16_t[]>(room);
    char16_t* at = entry->buffer.get();
    // Copies a string to the write position, ends it with a zero, moves past it and returns its
    // start. The pointers lead into the entry's own heap buffer, so moving the entry's owner into
    // the list leaves them valid.
    auto keep = [&](const std::u16string& s) {
        std::copy(s.begin(), s.end(), at);
        at[s.size()] = 0;
        const char16_t* const start = at;
        at += s.size() + 1;
        return start;
    };
    entry->title = keep(name);
    for (size_t i = 0; i < MSCLI_FEAT_NAMES; ++i) entry->names[i] = i < members.size() ? keep(members[i]) : nullptr;
    list.push_back(std::move(entry));
}

// The character client ----------------------------------------------------------------------

uint32_t CharCliGetCharTotal(uint32_t k)
{
    // An index out of range fails the test but still gets an answer; a total that was not set
    // reads as 0.
    EXPECT_LT(k, 15u) << "total index";
    const auto it = CharKit().totals.find(k);
    return it != CharKit().totals.end() ? it->second : 0;
}
uint32_t CharCliGetFactionValue1() { return CharKit().factionMax[0]; }
uint32_t CharCliGetFactionValue2() { return CharKit().factionMax[1]; }
uint32_t CharCliGetFactionValue3() { return CharKit().factionMax[2]; }
uint32_t CharCliGetFactionValue4() { return CharKit().factionMax[3]; }
uint32_t MsCliGetOwnPlayerNumber() { return CharKit().ownPlayer; }
EncodedText CharCliGetPlayerName(uint32_t n)
{
    Rec("CharCliGetPlayerName", {n});
    return TextEncodeIdArgs(8, 7, CharKit().playerName.c_str(), 0);
}
const uint32_t* CharCliGetPlayerRecord(uint32_t n)
{
    // One record serves every call, so a later call overwrites what an earlier pointer shows. Only
    // word 3 is filled, and it is 0 for other players.
    static uint32_t record[4] = {};
    record[3] = n == CharKit().ownPlayer ? CharKit().appearance : 0;
    return record;
}
void AvGetCharProfessions(uint32_t agent, uint32_t* first, uint32_t* second)
{
    const auto it = CharKit().professions.find(agent);
    *first = it != CharKit().professions.end() ? it->second.first : 0;
    *second = it != CharKit().professions.end() ? it->second.second : 0;
}
// Null stands for a record that has not come yet. Otherwise the pointer leads to the stored record
// itself, so a test may change its values in place.
const ChCliCharInfo* CharCliGetCharInfo() { return CharKit().info ? &*CharKit().info : nullptr; }

uint32_t CharCliNextTitle(uint32_t* cursor)
{
    // The cursor is the lowest title number still to consider. With title 3 holding points and
    // title 16 holding none, a cursor of 0 gives 3 and becomes 4; the next call skips 16 and gives
    // the end mark.
    for (auto it = CharKit().titles.lower_bound(*cursor); it != CharKit().titles.end(); ++it) {
        if (it->second.values[1] == 0) continue;
        *cursor = it->first + 1;
        return it->first;
    }
    *cursor = 0xFFFFFFFFu;
    return 0xFFFFFFFFu;
}
uint32_t CharCliIsTitleHeld(uint32_t n)
{
    const auto it = CharKit().titles.find(n);
    return it != CharKit().titles.end() ? it->second.values[1] : 0;
}
const ChCliTitle* CharCliGetTitle(uint32_t n)
{
    const auto it = CharKit().titles.find(n);
    // A non-fatal check, since a fatal one cannot be used in a function that returns a value. The
    // caller then gets an empty entry instead of null and the test runs on to report the failure.
    EXPECT_NE(it, CharKit().titles.end()) << "title " << n << " asked but not held";
    static const ChCliTitle none;
    return it != CharKit().titles.end() ? &it->second : &none;
}
const ChCliTitleTrack* CharCliGetTitleTrack(uint32_t n)
{
    EXPECT_LT(n, CharKit().tracks.size()) << "track asked beyond the table";
    static const ChCliTitleTrack none{0, 0, {}};
    return n < CharKit().tracks.size() ? &CharKit().tracks[n] : &none;
}
uint32_t CharCliGetTitleTrackCount() { return uint32_t(CharKit().tracks.size()); }
uint32_t CharCliGetPlayerTitle(uint32_t n) { return n == CharKit().ownPlayer ? CharKit().shownTitle : 0; }
// Requests are only recorded and leave the state as it was. A test plays the server's answer
// itself, by setting shownTitle and broadcasting UI_MSG_PLAYER_TITLE.
void CharCliSendTitleSelect(uint32_t title) { Rec("CharCliSendTitleSelect", {title}); }
void CharCliSendTitleClear() { Rec("CharCliSendTitleClear", {}); }

const ChCliAttribRecord* CharCliGetAttribute(uint32_t agent, uint32_t attribute)
{
    for (const ChCliAttribRecord& r : CharKit().attributes[agent])
        if (r.attribute == attribute) return &r;
    ADD_FAILURE() << "attribute " << attribute << " of agent " << agent << " asked but not held";
    static const ChCliAttribRecord none{};
    return &none;
}
const ChCliAttribRecord* CharCliNextAttribute(uint32_t agent, uint32_t* cursor)
{
    const auto& list = CharKit().attributes[agent];
    // The cursor is a position in the list, not an attribute number. It advances only when a
    // record is returned, so calls at the end keep giving null.
    return *cursor < list.size() ? &list[(*cursor)++] : nullptr;
}
int32_t CharCliGetAttributePoints(uint32_t agent) { return CharKit().points[agent]; }
void CharCliIncreaseAttribute(uint32_t agent, uint32_t attribute) { Rec("CharCliIncreaseAttribute", {agent, attribute}); }
void CharCliDecreaseAttribute(uint32_t agent, uint32_t attribute) { Rec("CharCliDecreaseAttribute", {agent, attribute}); }
bool MsCliIsFlag0() { return CharKit().flag0; }

CharCliName CharCliGetAgentName(uint32_t agent)
{
    CharCliName name;
    const auto it = CharKit().agentNames.find(agent);
    name.plain = it != CharKit().agentNames.end() ? it->second.c_str() : u"";
    return name;
}
bool AgIsActive(uint32_t agent) { return CharKit().active[agent]; }

// The map client's feat boards ------------------------------------------------------------------

const MsCliFeatEntry* MsCliGetFeatEntry(uint32_t board, uint32_t page, uint32_t index)
{
    const auto it = CharKit().feats.find({board, page});
    if (it == CharKit().feats.end() || index >= it->second.size()) return nullptr;
    return it->second[index].get();
}
void MsCliRequestFeatBoard(uint32_t board, uint32_t page) { Rec("MsCliRequestFeatBoard", {board, page}); }

// The game view's doll: records what it is told.
uint32_t GmAgentDollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The agent message carries its number in the argument itself, while 82 and 84 carry a pointer
    // to words. These three are recorded and stop here; the rest go on to the base procedure.
    switch (record->message) {
    case GM_AGENT_DOLL_MSG_AGENT: Rec("doll agent", {uint32_t(arg)}); return 0;
    case 82: {
        const auto* w = reinterpret_cast<const uint32_t*>(arg);
        Rec("doll pose", {w[0], w[1], w[2]});
        return 0;
    }
    case 84: {
        const auto* w = reinterpret_cast<const uint32_t*>(arg);
        Rec("doll view", {w[0], w[1]});
        return 0;
    }
    default: return FrCallBaseProc(record, arg, out);
    }
}

// The fixture ----------------------------------------------------------------------------------

namespace {

uint32_t CharTestParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return FrCallBaseProc(record, arg, out);
}

void PointerAt(float x, float y)
{
    float screen[2];
    FrGetScreenSize(screen);
    // The event takes the position as a share of the screen: x = 200 on a screen 800 wide becomes
    // 0.25.
    const FrMouseEvent e = {5, 0, x / screen[0], y / screen[1], 0, 0};
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, EVT_MOUSE_MOVE, sizeof e, &consumed, nullptr};
    FrMouseOnEvent(&event, &e);
}

void CharKitDecoded(uintptr_t context, const char16_t* text) { *reinterpret_cast<std::u16string*>(context) = text; }

} // namespace

void CharTest::SetUp()
{
    UiKitTest::SetUp();
    WinKitReset();
    // The state is reset before frames are made, so a test fills it after this SetUp and before it
    // creates its page.
    CharKitReset();
    parent = FrCreate(root, 0, 1, CharTestParentProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
    FrSetPos(parent, pos, size);
}

void CharTest::TearDown()
{
    // Frames go before the state is reset, so procedures that run during destruction still find
    // the test's data. The check allows for a test that already destroyed the parent.
    if (parent != 0 && FrIsValid(parent) != 0) FrDestroy(parent);
    parent = 0;
    UiKitTest::TearDown();
    WinKitReset();
    CharKitReset();
}

HFrame CharTest::Make(FrProc proc, uint32_t style, uintptr_t param, int32_t id, float w, float h)
{
    const HFrame frame = FrCreate(parent, style, id, proc, param, nullptr);
    const float pos[2] = {0, 0}, size[2] = {w, h};
    if (frame != 0 && FrIsValid(frame) != 0) FrSetPos(frame, pos, size);
    return frame;
}

uint32_t CharTest::SendFrame(HFrame frame, uint32_t message, const void* arg, void* out)
{
    return FrSendFrameMsg(FrLookup(frame), message, reinterpret_cast<uintptr_t>(arg), out);
}

void CharTest::Press(HFrame frame)
{
    FrMouseRecord press = {};
    press.button = 0;
    press.over = 1;
    SendFrame(frame, FR_MSG_MOUSE_DOWN, &press);
}

std::u16string CharTest::TextOf(HFrame text)
{
    TArray<uint16_t> words;
    CtlTextGetText(text, &words);
    return words.Count() != 0 ? Decoded(words.Data()) : std::u16string();
}

std::u16string CharTest::Decoded(const uint16_t* text)
{
    std::u16string out;
    // The callback writes into the local string through its address, and the string is returned at
    // once, so this relies on the decoder answering before the request returns.
    if (text != nullptr && text[0] != 0) TextDecodeRequest(text, CharKitDecoded, reinterpret_cast<uintptr_t>(&out));
    return out;
}

std::u16string CharTest::TipText(HFrame tip)
{
    TArray<char16_t> words;
    FrSendMsg(FrGetChildById(tip, 0), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    return words.Count() != 0 ? Decoded(reinterpret_cast<const uint16_t*>(words.Data())) : std::u16string();
}

HFrame CharTest::TipOver(HFrame frame)
{
    const float* const r = FrResolve(frame)->rect.client;
    const float x = (r[0] + r[2]) / 2, y = (r[1] + r[3]) / 2;
    // Two moves to different points, so at least one differs from where the pointer was before.
    PointerAt(x + 1, y);
    PointerAt(x, y);
    HFrame tip = 0;
    // Waits at most 40 steps of 100 and stops as soon as a tip exists. The tip is looked up under
    // frame 0, not under the row, so call Leave() between rows lest an earlier tip be taken for
    // the new one.
    for (int i = 0; i < 40 && tip == 0; ++i) {
        Step(100);
        tip = FrGetChildById(0, FR_TIP_CHILD_ID);
    }
    return tip;
}

void CharTest::Leave()
{
    PointerAt(2, 2);
    Step(100);
}
