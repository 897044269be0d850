// The party client's test kit (PyCliKit.h).
#include "Products/Kv/State/Tests/PyCliKit.h"
#include "Products/Kv/State/Tests/StateKitMsgs.h"

#include "Products/Kv/Game/PyMsg.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/PyCli.h"

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgAvatar.h"

#include <cstring>
#include <gtest/gtest.h>

// The fakes at the end of the file all append to this one object, so calls pile up in call order
// within each list until Reset empties both.
PyCliKit g_pyKit;

namespace {

// Registers the party slot's create and destroy functions from a constructor, so that defining one
// object is enough to do it.
struct CPySlotRegistrar {
    CPySlotRegistrar()
    {
        PropRegisterCtor(CLI_SLOT_PARTY, [] { return PyCliContextCreate(); });
        PropRegisterDtor(CLI_SLOT_PARTY, [](void* c) { PyCliContextDestroy(c); });
    }
};
// Built during static initialization, so no test has to call the registration itself.
const CPySlotRegistrar kPyRegistrar;

using Handler = uint32_t (*)(const void*, void*);

// The table is a local static, built on the first call and shared afterwards. It holds 419 to 470
// without a gap, plus 397; a code outside it makes the at() in PyKitDeliver throw.
const std::map<uint32_t, Handler>& Handlers()
{
    static const std::map<uint32_t, Handler> handlers = {
        {419, PyCliMsg419}, {420, PyCliMsg420}, {421, PyCliMsg421}, {422, PyCliMsg422}, {423, PyCliMsg423},
        {424, PyCliMsg424}, {425, PyCliMsg425}, {426, PyCliMsg426}, {427, PyCliMsg427}, {428, PyCliMsg428},
        {429, PyCliMsg429}, {430, PyCliMsg430}, {431, PyCliMsg431}, {432, PyCliMsg432}, {433, PyCliMsg433},
        {434, PyCliMsg434}, {435, PyCliMsg435}, {436, PyCliMsg436}, {437, PyCliMsg437}, {438, PyCliMsg438},
        {439, PyCliMsg439}, {440, PyCliMsg440}, {441, PyCliMsg441}, {442, PyCliMsg442}, {443, PyCliMsg443},
        {444, PyCliMsg444}, {445, PyCliMsg445}, {446, PyCliMsg446}, {447, PyCliMsg447}, {448, PyCliMsg448},
        {449, PyCliMsg449}, {450, PyCliMsg450}, {451, PyCliMsg451}, {452, PyCliMsg452}, {453, PyCliMsg453},
        {454, PyCliMsg454}, {455, PyCliMsg455}, {456, PyCliMsg456}, {457, PyCliMsg457}, {458, PyCliMsg458},
        {459, PyCliMsg459}, {460, PyCliMsg460}, {461, PyCliMsg461}, {462, PyCliMsg462}, {463, PyCliMsg463},
        {464, PyCliMsg464}, {465, PyCliMsg465}, {466, PyCliMsg466}, {467, PyCliMsg467}, {468, PyCliMsg468},
        {469, PyCliMsg469}, {470, PyCliMsg470}, {397, PyCliMsg453},
    };
    return handlers;
}

// Joins the arguments with commas and puts the text last: "159" with {1, 2, 3} gives "159(1,2,3)".
// A null text is left out, while an empty one still adds its comma, so "157" with {3} and u""
// gives "157(3,)".
std::string Call(const char* name, std::initializer_list<uint32_t> args, const char16_t* text = nullptr)
{
    std::string call = std::string(name) + "(";
    bool first = true;
    for (uint32_t a : args) {
        call += (first ? "" : ",") + std::to_string(a);
        first = false;
    }
    if (text != nullptr)
        call += (first ? "" : ",") + PyKitAscii(text);
    return call + ")";
}

// A request with fields as "code(fields)", one without as "code".
void Sent(const char* code, std::initializer_list<uint32_t> args = {}, const char16_t* text = nullptr)
{
    // Parentheses appear once there is an argument or a non-null text. PyMsgSend154 with u"Bob" is
    // logged as "154(Bob)", with an empty name as "154()" and with null as "154".
    g_pyKit.sent.push_back(args.size() == 0 && text == nullptr ? std::string(code) : Call(code, args, text));
}

// Records with a pointer after their first word (or first).
template <typename T>
uint32_t First(const void* p)
{
    // Relies on the entry beginning with a 32-bit word; a null entry reads as 0.
    return p != nullptr ? *static_cast<const uint32_t*>(p) : 0;
}

} // namespace

// Appends the value's four bytes in the machine's own order and returns the record for chaining.
// The constructor calls this with the code, which is why the code sits at offset 0, where
// PyKitDeliver looks for it.
CPyRecord& CPyRecord::U(uint32_t v)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    m_bytes.insert(m_bytes.end(), b, b + 4);
    return *this;
}

// Takes up 2 * max bytes whatever the text's length, so the fields after it keep their offsets. At
// most max - 1 units are copied and the rest stay zero, which keeps the text terminated: u"TAGGED"
// with max 6 is stored as "TAGGE". max must be at least 1.
CPyRecord& CPyRecord::S(const std::u16string& text, uint32_t max)
{
    std::vector<char16_t> slot(max, u'\0');
    std::copy_n(text.begin(), std::min<size_t>(text.size(), max - 1), slot.begin());
    const auto* b = reinterpret_cast<const uint8_t*>(slot.data());
    m_bytes.insert(m_bytes.end(), b, b + 2 * max);
    return *this;
}

// Reads the code back from the record's first four bytes and hands the handler the whole record,
// code included, with a null second argument. A return other than 1 is reported with the code, and
// the test goes on.
void PyKitDeliver(const CPyRecord& record)
{
    uint32_t code;
    std::memcpy(&code, record.Data(), 4);
    EXPECT_EQ(Handlers().at(code)(record.Data(), nullptr), 1u) << code;
}

// Pads the record with 72 zero words, 288 bytes. A text of 122 units needs 244 of them, which
// leaves 11 words for fields behind it. Fields the caller leaves out therefore read as 0 and a
// text as empty, instead of the handler reading past the buffer.
void PyKitSend(uint32_t code, std::initializer_list<uint32_t> fields)
{
    CPyRecord record(code);
    for (uint32_t f : fields)
        record.U(f);
    // Room for the fields a handler reads beyond those given (a text<122
    // included).
    for (int i = 0; i < 72; ++i)
        record.U(0);
    PyKitDeliver(record);
}

// Works on single UTF-16 units, so a character outside ASCII becomes "?" and a surrogate pair
// becomes two. Null gives the same empty string as an empty text.
std::string PyKitAscii(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// Stops at the first zero word, so the words 5, 12, 0 give "5,12". Null gives an empty string.
std::string PyKitWords(EncodedText text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += (out.empty() ? "" : ",") + std::to_string(*text);
    return out;
}

CPyRecorder::CPyRecorder()
{
    StateMsgAddObserver(UI_MSG_PARTY_453_TEXT, UI_MSG_PARTY_453_TEXT, this);
    // 0x1000013a between them is the tournament reminder (the map client's).
    StateMsgAddObserver(UI_MSG_PARTY_OWN, UI_MSG_PARTY_MINION_REMOVED, this);
    StateMsgAddObserver(UI_MSG_PARTY_TABLE_B, UI_MSG_PARTY_TABLE_B, this);
}

// The registrations hold this object's address, so they have to end before it does.
CPyRecorder::~CPyRecorder() { StateMsgRemoveObserver(this); }

// Flattens the record into numbers and strings during the call, so msgs keeps no pointer into the
// sender's data. The id alone decides which type arg is cast to, so an id listed under the wrong
// case would have its memory misread.
void CPyRecorder::OnStateMsg(uint32_t id, const void* arg)
{
    PyUiMsg m{id, {}, {}};
    switch (id) {
    case UI_MSG_PARTY_BATTLE_ENTRIES:
    case UI_MSG_PARTY_LEADER:
    case UI_MSG_PARTY_FLAG8:
    case UI_MSG_PARTY_FLAG5:
        // These messages must come with a null record; they are stored with the id alone.
        EXPECT_EQ(arg, nullptr) << std::hex << id;
        break;
    case UI_MSG_PARTY_453_TEXT:
        m.text = PyKitAscii(static_cast<const PyCliUiText*>(arg)->text);
        break;
    case UI_MSG_PARTY_REGISTER_RESULT:
    case UI_MSG_PARTY_REQUEST_RESULT:
    case UI_MSG_PARTY_CANCEL_RESULT:
    case UI_MSG_PARTY_TABLE_B: {
        const auto* r = static_cast<const PyCliUiResult*>(arg);
        m.words = {r->code};
        // The text is encoded, so it is kept as numbers; PyKitAscii would turn its words into
        // stray characters or "?".
        m.text = PyKitWords(r->text);
        break;
    }
    case UI_MSG_PARTY_MISSION_ANSWER: {
        const auto* r = static_cast<const PyCliUiAnswer*>(arg);
        m.words = {r->code, r->value};
        m.text = PyKitWords(r->text);
        break;
    }
    case UI_MSG_PARTY_HENCHMAN_ADDED:
    case UI_MSG_PARTY_HERO_ADDED:
    case UI_MSG_PARTY_PLAYER_ADDED:
    case UI_MSG_PARTY_PLAYER_FLAG0_SET:
    case UI_MSG_PARTY_PLAYER_FLAG2_CLEARED:
    case UI_MSG_PARTY_PLAYER_FLAG0_CLEARED:
    case UI_MSG_PARTY_PLAYER_FLAG2_SET:
    case UI_MSG_PARTY_PLAYER_FLAG1:
    case UI_MSG_PARTY_MINION_ADDED: {
        // {party, the entry's first word (player, agent), for players also
        // the flags}
        const auto* r = static_cast<const PyCliUiEntry*>(arg);
        m.words = {r->party, First<uint32_t>(r->entry)};
        // Only the player messages point at a PyCliPlayer, so the other three ids must be kept
        // away from the cast. Player 7 with flags 3 in party 2 becomes {2, 7, 3}; a henchman whose
        // first word is 7 becomes {2, 7}.
        if (id != UI_MSG_PARTY_HENCHMAN_ADDED && id != UI_MSG_PARTY_HERO_ADDED && id != UI_MSG_PARTY_MINION_ADDED)
            m.words.push_back(static_cast<const PyCliPlayer*>(r->entry)->flags);
        break;
    }
    case UI_MSG_PARTY_NOTICE: {
        const auto* r = static_cast<const PyCliUiNotice*>(arg);
        m.words = {r->flag, r->number};
        m.text = PyKitAscii(r->text);
        break;
    }
    case UI_MSG_PARTY_PENDING: {
        const auto* r = static_cast<const PyCliUiPending*>(arg);
        // The third word tells a null text from an empty one, as PyKitAscii gives "" for both.
        m.words = {r->pending, r->second, r->text != nullptr ? 1u : 0u};
        m.text = PyKitAscii(r->text);
        break;
    }
    case UI_MSG_PARTY_FORMATION: {
        const auto* f = static_cast<const PyCliFormation*>(arg);
        // Keeps the two list sizes, not their contents.
        m.words = {static_cast<uint32_t>(f->values.size()), static_cast<uint32_t>(f->groups.size())};
        break;
    }
    case UI_MSG_SEARCH_ADDED:
    case UI_MSG_SEARCH_CHANGED: {
        const auto* r = static_cast<const PyCliUiSearch*>(arg);
        m.words = {r->entry->index, r->mask};
        break;
    }
    // The length to copy comes from the id, so a wrong count in the table would drop words or read
    // too many.
    default: {
        // Word records: as many words as the id carries.
        static const std::map<uint32_t, size_t> kWords = {
            {UI_MSG_PARTY_OWN, 2},           {UI_MSG_PARTY_MARK, 3},
            {UI_MSG_PARTY_ACTIVITY, 1},      {UI_MSG_PARTY_OPTION_FLAG, 1},
            {UI_MSG_PARTY_HENCHMAN_REMOVED, 2}, {UI_MSG_PARTY_HENCHMEN_CLEARED, 1},
            {UI_MSG_PARTY_HERO_REMOVED, 4},  {UI_MSG_PARTY_INVITED_BY, 1},
            {UI_MSG_PARTY_INVITED, 1},       {UI_MSG_PARTY_PLAYER_REMOVED, 2},
            {UI_MSG_PARTY_BUSY, 1},          {UI_MSG_PARTY_INVITATION_ENDED, 2},
            {UI_MSG_PARTY_EXTRA_COUNT, 2},   {UI_MSG_SEARCH_OWN, 1},
            {UI_MSG_SEARCH_REMOVED, 1},      {UI_MSG_SEARCH_REQUEST_IN, 1},
            {UI_MSG_SEARCH_REQUEST_ENDED, 1}, {UI_MSG_SEARCH_REQUEST_OUT, 1},
            {UI_MSG_PARTY_MINION_REMOVED, 2},
        };
        const auto n = kWords.find(id);
        if (n == kWords.end()) {
            // A message without a case or a table entry fails the test, yet it is still added to
            // msgs with no words. A new id in the observed ranges needs one or the other.
            ADD_FAILURE() << "unexpected party UI message 0x" << std::hex << id;
            break;
        }
        const auto* w = static_cast<const PyCliUiWords*>(arg)->w;
        m.words.assign(w, w + n->second);
        break;
    }
    }
    msgs.push_back(m);
}

// Leaves msgs empty, so the next call returns only what arrived in between. Of reads without
// removing anything.
std::vector<PyUiMsg> CPyRecorder::Take() { return std::exchange(msgs, {}); }

std::vector<PyUiMsg> CPyRecorder::Of(uint32_t id) const { return StateKitOf(msgs, id); }

// Fakes --------------------------------------------------------------------------------------

void AvRefreshCharacter(uint32_t agent) { g_pyKit.avatars.push_back(Call("AvRefreshCharacter", {agent})); }
void AvRefreshAllCharacters() { g_pyKit.avatars.push_back("AvRefreshAllCharacters()"); }

// These definitions stand in for the real senders at link time: a call from the party client ends
// as a string in g_pyKit.sent, numbered by message and with its fields in argument order.
void PyMsgSend145() { Sent("145"); }
void PyMsgSend146() { Sent("146"); }
void PyMsgSend147() { Sent("147"); }
void PyMsgSend148(uint32_t v) { Sent("148", {v}); }
void PyMsgSend149(uint32_t v) { Sent("149", {v}); }
void PyMsgSend150(uint32_t v) { Sent("150", {v}); }
void PyMsgSend151(uint32_t v) { Sent("151", {v}); }
void PyMsgSend152(uint32_t v) { Sent("152", {v}); }
void PyMsgSend153(uint32_t v) { Sent("153", {v}); }
void PyMsgSend154(const char16_t* name) { Sent("154", {}, name); }
void PyMsgSend155() { Sent("155"); }
void PyMsgSend156() { Sent("156"); }
void PyMsgSend157(uint32_t v, const char16_t* text) { Sent("157", {v}, text); }
void PyMsgSend158(uint32_t v) { Sent("158", {v}); }
void PyMsgSend159(uint32_t a, uint32_t b, uint32_t c) { Sent("159", {a, b, c}); }
void PyMsgSend160() { Sent("160"); }
void PyMsgSend161(uint32_t v) { Sent("161", {v}); }
void PyMsgSend162(uint32_t v) { Sent("162", {v}); }
// Builds its string by hand because the text stands between two numbers, and Call can only put a
// text last.
void PyMsgSend163(uint32_t v, const char16_t* text, uint32_t target)
{
    g_pyKit.sent.push_back("163(" + std::to_string(v) + "," + PyKitAscii(text) + "," + std::to_string(target) + ")");
}
void PyMsgSend164() { Sent("164"); }
void PyMsgSend165(uint32_t v) { Sent("165", {v}); }
void PyMsgSend166(uint32_t v) { Sent("166", {v}); }
void PyMsgSend167(uint32_t v) { Sent("167", {v}); }
void PyMsgSend168(uint32_t v) { Sent("168", {v}); }
// Logs just the first and the sixteenth byte of the key, so key must point to at least 16 bytes. A
// key beginning with 1 and ending with 16, sent with v 5, gives "169(1,16,5)"; keys that differ
// only in between look the same.
void PyMsgSend169(const uint8_t* key, uint32_t v) { Sent("169", {key[0], key[15], v}); }
void PyMsgSend170(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) { Sent("170", {a, b, c, d, e}); }
void PyMsgSend171(uint32_t v) { Sent("171", {v}); }
