// The test kit's answers for the character client's text and chat
// neighbours (the ignore list and the player-name query); their calls and
// those of the avatar value operations are recorded in g_stateKit.calls.
#pragma once

#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/Tests/StateKitMsgs.h"
#include "Products/Kv/Text/TextApi.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct ChCliKit {
    std::set<std::u16string> ignored;                        // FriendIsIgnored
    std::map<uint32_t, std::vector<uint16_t>> playerNames;   // CharCliGetPlayerName: encoded names
    std::vector<std::pair<std::u16string, uint32_t>> sent93;  // CommMsgSend93: text as sent, agent
    std::vector<std::u16string> canned;                       // GcSendCannedText

    void Reset() { *this = ChCliKit{}; }
};

extern ChCliKit g_chcliKit;

// Every UI message while alive: its id, the argument as a value, and the
// first words of its record (as many as the recorder was made for; records
// are at least that long or the id is one of the value ids).
class CChCliRecorder : public IStateObserver {
public:
    struct Msg {
        uint32_t id;
        uintptr_t value;
        std::vector<uint32_t> words;
    };
    explicit CChCliRecorder(size_t words = 7) : m_words(words) { StateMsgAddObserver(0x10000000u, 0x1fffffffu, this); }
    ~CChCliRecorder() { StateMsgRemoveObserver(this); }
    void OnStateMsg(uint32_t id, const void* arg) override
    {
        Msg m{id, reinterpret_cast<uintptr_t>(arg), {}};
        if (m_words > 0 && values.count(id) == 0 && arg != nullptr) {
            m.words.resize(m_words);
            std::memcpy(m.words.data(), arg, m_words * 4);
        }
        msgs.push_back(m);
        if (inspect)
            inspect(id, arg);
    }
    std::vector<uint32_t> Ids() const { return StateKitIds(msgs); }
    std::vector<Msg> Of(uint32_t id) const { return StateKitOf(msgs, id); }
    std::vector<Msg> msgs;
    // Called with every message during its broadcast, when set.
    std::function<void(uint32_t id, const void* arg)> inspect;
    // Ids whose argument is the value itself.
    std::set<uint32_t> values = {UI_MSG_QUEST_REMOVED, UI_MSG_MARKER};

private:
    size_t m_words;
};
