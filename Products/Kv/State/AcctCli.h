// AcctCli: the account client's message functions, registered directly as
// the handlers of the account group (server codes 4-18).
// Each receives the handler record of its server message (the 32-bit
// message code, then the field slots in layout order: Int fields zero-extended
// to 32 bits, texts terminated UTF-16 in slots of their maximum, Count slots
// followed by their Array slot; a Repeat slot holds the received count, then
// only the received entries) and returns non-zero when the message was
// handled. The record is valid only during the call. Main event context's
// thread.
#pragma once

#include <cstdint>

// Message 4: Int(2), Int(2), Int(2).
uint32_t AcctCliMsg4(const void* record, void* user);
// Message 5: Int(1).
uint32_t AcctCliMsg5(const void* record, void* user);
// Message 6: Int(2).
uint32_t AcctCliMsg6(const void* record, void* user);
// Message 7: Int(2).
uint32_t AcctCliMsg7(const void* record, void* user);
// Message 8: Int(1).
uint32_t AcctCliMsg8(const void* record, void* user);
// Message 9: Int(1), Int(4), Int(4).
uint32_t AcctCliMsg9(const void* record, void* user);
// Message 10: Int(1), Int(4).
uint32_t AcctCliMsg10(const void* record, void* user);
// Message 11: String(122).
uint32_t AcctCliMsg11(const void* record, void* user);
// Message 12: Int(1), Int(1), Int(4), Int(4), Int(1).
uint32_t AcctCliMsg12(const void* record, void* user);
// Message 13: Count(8,shift2), Array.
uint32_t AcctCliMsg13(const void* record, void* user);
// Message 14: Int(2), Int(1), Repeat(64), Int(4).
uint32_t AcctCliMsg14(const void* record, void* user);
// Message 15: Int(2), Repeat(64), Int(4).
uint32_t AcctCliMsg15(const void* record, void* user);
// Message 16: no field.
uint32_t AcctCliMsg16(const void* record, void* user);
// Message 17: Int(2), Int(1).
uint32_t AcctCliMsg17(const void* record, void* user);
// Message 18: Count(128,shift2), Array.
uint32_t AcctCliMsg18(const void* record, void* user);
