// The item client's test kit: recording fakes of the download manager, the
// composites and the item avatars, a builder of handler records, and the item ids' record layouts for
// the notification recorder.
#pragma once

#include "Products/Kv/State/ItCliInt.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

struct ItCliKit {
    // Every call of a fake in order, "Name(a,b,...)".
    std::vector<std::string> calls;
    struct Request {
        std::vector<uint32_t> ids;
        uint32_t flags;
    };
    std::vector<Request> requests;                 // DnRequestFiles
    std::vector<void (*)()> callbacks;             // DnAddCallback, each kept once
    std::vector<uint32_t> compositeFiles;          // CompositeCollectItemFiles' answer
    std::vector<uint32_t> allCompositeFiles;       // CompositeCollectAllFiles' answer
    bool trackingRestricted = false;               // DnIsTrackingRestricted's answer
    bool callAtOnce = false;                       // DnAddCallback runs the callback at once
    uint32_t ownAppearance = 0;                    // CompositeGetEquipment's word; 0: no composite
    bool quiet = false;                            // calls recorded without their texts (a benchmark's)

    void Reset() { *this = ItCliKit(); }
};
extern ItCliKit g_itKit;

// "Name(a,b,...)", as the fakes record their calls.
std::string ItKitCall(const char* name, std::initializer_list<uint32_t> args);

// An encoded text as a JSON string of its 16-bit words (game_server.py's
// text values).
std::string ItKitJsonText(const uint16_t* words);

// The downloads complete: every registered callback runs once and is dropped.
void ItKitCompleteDownloads();

// A handler record: the code, then 32-bit slots.
class CItRec {
public:
    explicit CItRec(uint32_t code) { U(code); }
    CItRec& U(uint32_t v);
    CItRec& F(float v);
    // A text slot of max UTF-16 units (terminated).
    CItRec& S(const std::u16string& text, uint32_t max);
    // An encoded text in a text slot.
    CItRec& E(const uint16_t* words, uint32_t max);
    // A group of 32-bit entries: the count slot and the entries.
    CItRec& G(const std::vector<uint32_t>& words);
    const void* Data() const { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
};

// Runs the item handler of code on record (false: no such handler).
bool ItKitDispatch(uint32_t code, const void* record);
// The codes of the item group's handlers, in code order.
const std::vector<uint32_t>& ItKitCodes();

// The base name every test item gets (a valid encoded text).
const uint16_t* ItKitBaseName();
// Messages: 340/343 for item id (file id with bit 31 set registers it).
void ItKitInfo(uint32_t code, uint32_t id, uint32_t fileId = 0x80000000u | 5000, uint32_t type = 0,
               uint32_t flags = 0, uint32_t quantity = 1, std::initializer_list<uint32_t> modifiers = {});
void ItKitSend(uint32_t code, std::initializer_list<uint32_t> fields);

class CStateMsgRecorder;
// The messages the recorder holds, as (id, record words), taken out of it.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> ItKitTake(CStateMsgRecorder* recorder);

// The current item context (the test's property context has one).
ItCliContext* ItKitCtx();
