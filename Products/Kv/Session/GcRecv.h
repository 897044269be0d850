// GcRecv: the sessions' reading of their handler records (the message code,
// then the field slots), and the server's message of two numbers and two
// texts, which both sessions receive (the authentication server's 0xd, the
// game server's 3) and post to the main context as a notification record
// whose texts are slots of 512 characters.
#pragma once

#include <cstdint>
#include <cstring>

// A handler record read into its struct R (the record need not be aligned
// for R).
template <class R>
R GcRecordOf(const void* record)
{
    R m;
    std::memcpy(&m, record, sizeof m);
    return m;
}

// The handler record: the message code, the two numbers and the two text
// slots of 256 characters.
struct GcRecvServerMessage {
    uint32_t code, first, second;
    char16_t text1[256], text2[256];
};
static_assert(sizeof(GcRecvServerMessage) == 1036);

// The notification record.
struct GcServerMessageNote {
    uint32_t first, second;
    char16_t text1[512], text2[512];
};
static_assert(sizeof(GcServerMessageNote) == 2056);

// The notification record of a handler record: each text of at most 255
// characters (terminated or filling its slot) in a zeroed slot.
inline GcServerMessageNote GcServerMessageNoteOf(const void* record)
{
    const GcRecvServerMessage m = GcRecordOf<GcRecvServerMessage>(record);
    GcServerMessageNote n {};
    n.first = m.first;
    n.second = m.second;
    for (uint32_t k = 0; k < 255 && m.text1[k] != 0; ++k)
        n.text1[k] = m.text1[k];
    for (uint32_t k = 0; k < 255 && m.text2[k] != 0; ++k)
        n.text2[k] = m.text2[k];
    return n;
}
