// The party client's test kit: recording fakes of its senders (the game
// library's PyMsgSend builders) and of the avatars' own-party refresh; a
// recorder of the party UI messages in a readable form; handler records
// built field by field; and slot 19 registered as the game library
// registers it. (The map client's tournament queries are the real ones: the
// tests make tournaments through the tournament messages, MsCliTournKit.h.)
#pragma once

#include "Products/Kv/State/PyCliInt.h"
#include "Products/Kv/State/StateMsg.h"

#include <cstdint>
#include <string>
#include <vector>

struct PyCliKit {
    std::vector<std::string> sent;      // "157(3,text)", "163(2,hi,7)"
    std::vector<std::string> avatars;   // "AvRefreshCharacter(7)", "AvRefreshAllCharacters()"

    void Reset() { *this = PyCliKit{}; }
};

extern PyCliKit g_pyKit;

// A handler record: the code, then one slot per field (a text in a slot of
// its maximum units).
class CPyRecord {
public:
    explicit CPyRecord(uint32_t code) { U(code); }
    CPyRecord& U(uint32_t v);
    CPyRecord& S(const std::u16string& text, uint32_t max);
    const void* Data() const { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
};

// Calls the party group's handler of the record's code (460-466 included,
// and 397 as 453); expects it to return 1.
void PyKitDeliver(const CPyRecord& record);
// Delivers code with 32-bit fields only.
void PyKitSend(uint32_t code, std::initializer_list<uint32_t> fields = {});

// One party UI message: its id and its record's words (pointers to entries
// become the entry's first word, texts their ASCII form).
struct PyUiMsg {
    uint32_t id;
    std::vector<uint32_t> words;
    std::string text;
    bool operator==(const PyUiMsg&) const = default;
};

class CPyRecorder : public IStateObserver {
public:
    CPyRecorder();
    ~CPyRecorder();
    void OnStateMsg(uint32_t id, const void* arg) override;
    std::vector<PyUiMsg> Take();
    // The messages received with id.
    std::vector<PyUiMsg> Of(uint32_t id) const;
    std::vector<PyUiMsg> msgs;
};

std::string PyKitAscii(const char16_t* text);
// An encoded text as ASCII-escaped words ("w1,w2,...").
std::string PyKitWords(EncodedText text);
