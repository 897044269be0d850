// The map and mission client's test kit: recording fakes of the sessions'
// travel calls, the mission group's senders, the other modules' per-game
// calls and the map environment, with their answers, and a recorder of the
// client's UI messages.
#pragma once

#include "Products/Kv/State/StateMsg.h"

#include <cstdint>
#include <string>
#include <vector>

struct MsCliKit {
    // Every call in order, "Name(a,b,...)".
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> sent137;
    std::vector<uint8_t> sent139;   // the last bit set sent
    int32_t territory = 0;          // GcGetTerritory
    int32_t accountTerritory = 0;   // GcGetAccountTerritory
    uint64_t access[2] {};          // GcGetAccountAccess(adjusted)
    uint64_t features[2] {};        // GcGetAccountFeatures(adjusted)
    uint32_t highMark = 0;          // GuCliGetHighMark
    uint32_t ownParty = 0;          // PyCliGetOwnPartyId
    bool pathingInSync = true;      // MapPathingInSync
    uint32_t prefs[36] {};          // PrefGetValue
    std::vector<std::string> fireworkNames;  // the five names and the sky of the last start

    void Reset() { *this = MsCliKit(); }
};
extern MsCliKit g_msKit;

// Records the map and mission client's UI messages: id and the 32-bit words
// of the record (words is the record's word count for the ids that have one).
class CMsCliRecorder : public IStateObserver {
public:
    CMsCliRecorder();
    ~CMsCliRecorder();
    void OnStateMsg(uint32_t id, const void* arg) override;

    struct Msg {
        uint32_t id;
        std::vector<uint32_t> words;
        std::u16string text;        // a text the record points at (decoded ids for encoded texts)
        std::vector<uint16_t> encoded;
        std::vector<uint16_t> encoded2;
    };
    std::vector<Msg> messages;
    std::vector<uint32_t> Ids() const;
};
