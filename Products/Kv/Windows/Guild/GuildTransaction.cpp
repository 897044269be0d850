// GuildTransaction: numbered guild requests and their outcome.
#include "Products/Kv/Windows/Guild/GuildTransaction.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiError.h"

namespace {

// Gives each guild request a number, sends it, and reports its outcome to the player when the
// result comes back. GuildTransactionStart records a Pending entry in the single tracker before
// Send picks the guild client call, and GuildTransactionComplete finds the entry by its number,
// removes it and shows a chat line or a dialog. The text tables turn type and result code into
// what is shown. The tracker has to be created before the first start, and destroying it forgets
// whatever is still pending.
constexpr uint32_t kNameChars = 32;
constexpr uint32_t kCodeOther = 11;
constexpr uint32_t kTextOther = 71292;
constexpr uint32_t kTextGeneric = 617;
constexpr uint32_t kParamName = 7, kParamName2 = 8, kParamType = 10, kParamCode = 1;

// What the outcome needs once the call has returned: the type selects the texts and the name fills
// them. The extra character holds the terminator, and an empty name means none was given.
struct Pending {
    uint32_t type = 0;
    uint32_t id = 0;
    char16_t name[kNameChars + 1] = {};
};

// Numbering starts at 1 because GuildTransactionStart answers 0 for a request that is no longer
// pending. The order of pending carries no meaning, since entries are looked up by id.
struct Tracker {
    uint32_t next = 1;
    std::vector<Pending> pending;
};

Tracker* g_tracker = nullptr;

// Indexed by request type, so the order must follow GuildRequest. Entry 0 is filler, as
// GuildSuccessTextId asserts on type 0.
constexpr uint32_t kSuccess[GUILD_REQ_LAST + 1] = {
    0,    1836,  1837, 27934, 1846, 1845,  27935, 27932, 27933, 1840,
    1841, 1847, 1848, 1849,  27936, 27937, 1851,  27938, 27939,
};

// Also indexed by type, but here entry 0 can be read, because GuildRequestNameId checks only the
// upper bound.
constexpr uint32_t kNames[GUILD_REQ_LAST + 1] = {
    99835, 595, 596, 605, 593, 592, 599, 594, 607, 598, 600, 602, 603, 604, 610, 624, 606, 27532, 27533,
};

struct Failure {
    uint32_t code;
    uint32_t text;
};

// A row serves one or two types; a 0 in the second place means there is no second type and never
// matches, since lookups start at type 1.
struct FailureRow {
    uint32_t types[2];
    std::initializer_list<Failure> pairs;
    uint32_t otherwise;   // every other code of these types (0: none)
};

// Each type stands in one row only. The lookup stops at the first row that matches, so a second
// row for the same type would never be reached.
const FailureRow kFailures[] = {
    {{1, 0}, {{25, 619}, {26, 620}, {29, 621}}, 0},
    {{2, 0}, {{25, 622}, {26, 623}}, 0},
    {{3, 0}, {{10, 1852}, {19, 643}}, 641},
    {{4, 7}, {{3, 34372}, {17, 642}}, 0},
    {{5, 8}, {{17, 1835}}, 0},
    {{6, 0},
     {{3, 1842}, {4, 32230}, {5, 1843}, {6, 32926}, {7, 28236}, {13, 28234}, {15, 28235}, {22, 31698}, {23, 28237},
      {25, 632}},
     0},
    {{9, 10},
     {{12, 629}, {14, 625}, {15, 626}, {16, 628}, {18, 627}, {21, 630}, {23, 631}, {25, 632}, {26, 633}},
     0},
    {{11, 13}, {{19, 643}, {25, 634}, {26, 635}}, 0},
    {{12, 0}, {{13, 28239}, {25, 28238}}, 0},
    {{14, 0}, {{20, 28240}}, 0},
    {{15, 0}, {{19, 643}, {20, 28241}}, 0},
    {{16, 0}, {{25, 637}, {26, 638}, {29, 639}}, 0},
    {{17, 0}, {{17, 1838}, {25, 1839}}, 0},
    {{18, 0}, {{17, 27928}, {25, 27929}}, 0},
};

const char16_t* NameText(uintptr_t argument)
{
    const auto* const name = reinterpret_cast<const char16_t*>(argument);
    ED_ASSERT_MSG(name != nullptr, "GuildTransaction: a name request without a name");
    return name;
}

// Turns the untyped argument into what each call takes: a name pointer, a 32-bit number or
// nothing. Several types share a call and differ only in a constant or in their texts; both leave
// types, for instance, end in GuCliRequest188.
void Send(uint32_t type, uintptr_t argument, uint32_t id)
{
    switch (type) {
    case GUILD_REQ_LEAVE_LEADERSHIP: GuCliRequest180(NameText(argument), id); break;
    case GUILD_REQ_KICK_OFFICER: GuCliRequest181(NameText(argument), id); break;
    case GUILD_REQ_LEAVE:
    case GUILD_REQ_LEAVE_SELF:
        ED_ASSERT_MSG(argument == 0, "GuildTransaction: leaving takes no argument");
        GuCliRequest188(id);
        break;
    case GUILD_REQ_ACCEPT:
    case GUILD_REQ_ACCEPT_ALLIANCE: GuCliRequest183(uint32_t(argument), id); break;
    case GUILD_REQ_INVITE_ALLIANCE: GuCliRequest182(NameText(argument), 0, id); break;
    case GUILD_REQ_DECLINE:
    case GUILD_REQ_DECLINE_ALLIANCE: GuCliRequest184(uint32_t(argument), id); break;
    case GUILD_REQ_INVITE_GUEST: GuCliRequest182(NameText(argument), 1, id); break;
    case GUILD_REQ_INVITE_MEMBER: GuCliRequest182(NameText(argument), 2, id); break;
    case GUILD_REQ_KICK_GUEST: GuCliRequest185(NameText(argument), id); break;
    case GUILD_REQ_ALLIANCE_KICK: GuCliRequest186(uint32_t(argument), id); break;
    case GUILD_REQ_KICK_MEMBER: GuCliRequest187(NameText(argument), id); break;
    case GUILD_REQ_LEAVE_ALLIANCE:
        ED_ASSERT_MSG(argument == 0, "GuildTransaction: leaving the alliance takes no argument");
        GuCliRequest189(id);
        break;
    case GUILD_REQ_PROMOTE: GuCliRequest190(NameText(argument), id); break;
    case GUILD_REQ_WITHDRAW_ALLIANCE: GuCliRequest192(NameText(argument), 0, id); break;
    case GUILD_REQ_WITHDRAW_MEMBER: GuCliRequest192(NameText(argument), 2, id); break;
    default: ED_ASSERT_MSG(false, "GuildTransaction: no such request type");
    }
}

void PlaySoundFile(uint32_t fileId)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    UiPlaySound(name, 0);
}

void ShowSuccess(const Pending& request)
{
    const uint32_t text = GuildSuccessTextId(request.type);
    // The name is passed as parameter 7 only when there is one; otherwise the text is encoded
    // without arguments.
    CommCliShowText(GUILD_CHAT_CHANNEL, request.name[0] != 0 ? TextEncodeIdArgs(text, kParamName, request.name, 0)
                                                             : TextEncodeId(text));
    if (request.type == GUILD_REQ_ACCEPT_ALLIANCE) PlaySoundFile(GUILD_SOUND_ALLIANCE);
}

void ShowFailure(const Pending& request, uint32_t code)
{
    // A specific text gets just the name. With 0 the generic text names the request type and
    // carries the raw code, so an unlisted code still reaches the player.
    const uint32_t text = GuildFailureTextId(request.type, code);
    EncodedText shown;
    if (text != 0)
        shown = TextEncodeIdArgs(text, kParamName, request.name, 0);
    else
        shown = TextEncodeIdArgs(kTextGeneric, kParamType, TextEncodeId(GuildRequestNameId(request.type)), kParamName2,
                                 request.name, kParamCode, code, 0);
    UiCreateMessageDlg(0, 0, shown, 0, 0);
}

} // namespace

uint32_t GuildSuccessTextId(uint32_t type)
{
    ED_ASSERT_MSG(type >= GUILD_REQ_FIRST && type <= GUILD_REQ_LAST, "GuildTransaction: no such request type");
    return kSuccess[type];
}

// The order is listed code, then the row's fallback, then code 11, then 0. Type 3 with code 19
// gives 643 and with code 11 gives 641, because its fallback comes first; type 1 with code 11
// gives 71292 and with code 5 gives 0.
uint32_t GuildFailureTextId(uint32_t type, uint32_t code)
{
    ED_ASSERT_MSG(type >= GUILD_REQ_FIRST && type <= GUILD_REQ_LAST, "GuildTransaction: no such request type");
    for (const FailureRow& row : kFailures) {
        if (row.types[0] != type && row.types[1] != type) continue;
        for (const Failure& pair : row.pairs)
            if (pair.code == code) return pair.text;
        if (row.otherwise != 0) return row.otherwise;
        break;
    }
    return code == kCodeOther ? kTextOther : 0;
}

uint32_t GuildRequestNameId(uint32_t type)
{
    ED_ASSERT_MSG(type <= GUILD_REQ_LAST, "GuildTransaction: no such request type");
    return kNames[type];
}

void GuildTransactionCreate()
{
    ED_ASSERT_MSG(g_tracker == nullptr, "GuildTransaction: a second tracker");
    g_tracker = new Tracker();
}

// Results that arrive after this find no tracker and are dropped by GuildTransactionComplete.
// Calling it without a tracker does nothing.
void GuildTransactionDestroy()
{
    delete g_tracker;
    g_tracker = nullptr;
}

bool GuildTransactionExists() { return g_tracker != nullptr; }

uint32_t GuildTransactionStart(uint32_t type, uintptr_t argument, const char16_t* name)
{
    ED_ASSERT_MSG(type >= GUILD_REQ_FIRST && type <= GUILD_REQ_LAST, "GuildTransaction: no such request type");
    ED_ASSERT_MSG(g_tracker != nullptr, "GuildTransaction: a request without the guild window");
    Pending request;
    request.type = type;
    request.id = g_tracker->next++;
    if (name != nullptr) {
        uint32_t n = 0;
        // A longer name is cut at 32 characters. This copy only feeds the outcome text; the
        // request itself uses argument.
        for (; n < kNameChars && name[n] != 0; ++n) request.name[n] = name[n];
        request.name[n] = 0;
    }
    const uint32_t id = request.id;
    // The entry must be stored before Send, or a result delivered inside the call would find
    // nothing to complete. The id is kept in a local because the entry may be gone afterwards.
    g_tracker->pending.push_back(request);
    Send(type, argument, id);
    // The guild client may have refused inside the call (its result broadcast
    // completes the request at once); the window may even have closed.
    if (g_tracker == nullptr) return 0;
    const auto& pending = g_tracker->pending;
    // Searched by id rather than by position, since a completion inside the call can move entries
    // around.
    const bool open = std::any_of(pending.begin(), pending.end(), [id](const Pending& p) { return p.id == id; });
    return open ? id : 0;
}

void GuildTransactionComplete(uint32_t id, uint32_t code)
{
    if (g_tracker == nullptr) return;
    auto& pending = g_tracker->pending;
    const auto found = std::find_if(pending.begin(), pending.end(), [id](const Pending& p) { return p.id == id; });
    if (found == pending.end()) return;
    // Copied first because the slot is overwritten next. The entry is also gone before anything is
    // shown, so a repeated result for the same id is ignored.
    const Pending request = *found;
    // The last pending request takes its place.
    *found = pending.back();
    pending.pop_back();
    if (code == 0) ShowSuccess(request);
    else ShowFailure(request, code);
}
