// Recording fakes of the friend list's neighbours (FriendFakes.h).
#include "Products/Kv/State/Tests/FriendFakes.h"

#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/FriendApi.h"

// Stands in for the text channel client during tests. CommText answers from a fixed switch, and
// CommCliShowText appends to the shared g_friendFakes instead of showing anything. FriendDescribe
// and FriendDescribeMsg flatten records and UI messages into one-line strings that a test can
// compare, with names passing through Narrow.
FriendFakes g_friendFakes;

// The text channel client's table of messaging result codes.
uint32_t CommText(uint32_t result)
{
    switch (result) {
    case 2:
    case 118: return 1646;
    case 23: return 501;
    case 36: return 499;
    case 37: return 500;
    case 44: return 1268;
    case 52: return 1922;
    case 53: return 1920;
    case 54: return 1921;
    case 55: return 1918;
    case 65: return 1924;
    case 91: return 502;
    case 117: return 1919;
    case 123: return 1294;
    case 231: return 83574;
    default: return 0;
    }
}

void CommCliShowText(uint32_t channel, EncodedText text)
{
    g_friendFakes.log.push_back("CommCliShowText(" + std::to_string(channel) + ")");
    // The range ends one word past TextLength so that the terminator is copied too: a text of 3
    // words is stored as 4.
    g_friendFakes.chat.emplace_back(text, text + TextLength(text) + 1);
}

namespace {

std::string Narrow(const char16_t* text)
{
    std::string out;
    // Works on single UTF-16 units, so a character stored as a surrogate pair becomes two question
    // marks.
    for (; *text != 0; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

} // namespace

std::string FriendAscii(const char16_t* text) { return Narrow(text); }

std::string FriendDescribe(const FriendRecord* r)
{
    return std::to_string(r->slot) + ":" + Narrow(r->name) + "/" + Narrow(r->characterName) + " t" +
           std::to_string(r->type) + " s" + std::to_string(r->status) + " m" + std::to_string(r->mapId);
}

std::string FriendDescribeMsg(uint32_t id, const void* arg)
{
    // The id alone decides what arg is cast to. The added, removed and changed cases read through
    // it and need the matching non-null struct; the failed case only tests it for null.
    switch (id) {
    case UI_MSG_FRIEND_ADDED: return "added " + FriendDescribe(static_cast<const FriendMsgRecord*>(arg)->record);
    case UI_MSG_FRIEND_REQUEST_FAILED: return arg == nullptr ? "failed" : "failed with an argument";
    case UI_MSG_FRIEND_REMOVED: return "removed " + std::to_string(static_cast<const FriendMsgSlot*>(arg)->slot);
    case UI_MSG_FRIEND_CHANGED: {
        const auto* change = static_cast<const FriendMsgChange*>(arg);
        return "changed " + FriendDescribe(change->record) + " from t" + std::to_string(change->type) + " s" +
               std::to_string(change->status);
    }
    default: return "id " + std::to_string(id);
    }
}
