// GuCli: the guild client's message functions, registered directly as the
// handlers of the guild group (server codes 268-298).
// Each receives the handler record of its server message (the 32-bit
// message code, then the field slots in layout order: Int fields zero-extended
// to 32 bits, texts terminated UTF-16 in slots of their maximum, Count slots
// followed by their Array slot; a Repeat slot holds the received count, then
// only the received entries) and returns non-zero when the message was
// handled. The record is valid only during the call. Main event context's
// thread.
#pragma once

#include <cstdint>

// Message 268: Int(2), Blob(16), Int(1), Int(4).
uint32_t GuCliMsg268(const void* record, void* user);
// Message 269: Blob(16).
uint32_t GuCliMsg269(const void* record, void* user);
// Message 270: Int(2), Blob(16), Int(1).
uint32_t GuCliMsg270(const void* record, void* user);
// Message 271: no field.
uint32_t GuCliMsg271(const void* record, void* user);
// Message 272: Int(2), Int(1), Int(1), Int(4), String(32), String(6), Int(1), Int(1), Int(1), Int(1), Int(1), Int(2), Int(1).
uint32_t GuCliMsg272(const void* record, void* user);
// Message 273: Int(4), Int(1).
uint32_t GuCliMsg273(const void* record, void* user);
// Message 274: no field.
uint32_t GuCliMsg274(const void* record, void* user);
// Message 275: Int(1).
uint32_t GuCliMsg275(const void* record, void* user);
// Message 276: Int(2), Int(4).
uint32_t GuCliMsg276(const void* record, void* user);
// Message 277: Int(4), String(64).
uint32_t GuCliMsg277(const void* record, void* user);
// Message 278: Int(2), Blob(16), String(32), String(6), Int(1), Int(1), Int(1), Int(1), Int(1), Int(1), Int(2), Int(1), Int(1), Int(4), Int(1).
uint32_t GuCliMsg278(const void* record, void* user);
// Message 279: Int(2), Blob(16), String(32), String(6), Int(1), Int(1), Int(1), Int(1), Int(1), Int(1), Int(1), Int(2), Int(1), Int(1), Int(4), Int(4), Int(4), Int(4), Int(1).
uint32_t GuCliMsg279(const void* record, void* user);
// Message 280: Int(2), Int(1), Int(4).
uint32_t GuCliMsg280(const void* record, void* user);
// Message 281: Blob(16), String(32), String(6), String(20), Int(4), Int(4), Int(1).
uint32_t GuCliMsg281(const void* record, void* user);
// Message 282: Blob(16), Int(1).
uint32_t GuCliMsg282(const void* record, void* user);
// Message 283: Int(2), Int(4).
uint32_t GuCliMsg283(const void* record, void* user);
// Message 284: Int(2), Int(1).
uint32_t GuCliMsg284(const void* record, void* user);
// Message 285: String(20), String(20), String(20), String(64), Int(4), Int(4), Int(4), Int(4), Int(1).
uint32_t GuCliMsg285(const void* record, void* user);
// Message 286: String(20).
uint32_t GuCliMsg286(const void* record, void* user);
// Message 287: String(20).
uint32_t GuCliMsg287(const void* record, void* user);
// Message 288: String(20).
uint32_t GuCliMsg288(const void* record, void* user);
// Message 289: Int(4), String(64).
uint32_t GuCliMsg289(const void* record, void* user);
// Message 290: Int(4), Int(4).
uint32_t GuCliMsg290(const void* record, void* user);
// Message 291: Int(1).
uint32_t GuCliMsg291(const void* record, void* user);
// Message 292: Int(2).
uint32_t GuCliMsg292(const void* record, void* user);
// Message 293: String(256), String(20).
uint32_t GuCliMsg293(const void* record, void* user);
// Message 294: Int(2), Int(4).
uint32_t GuCliMsg294(const void* record, void* user);
// Message 295: no field.
uint32_t GuCliMsg295(const void* record, void* user);
// Message 296: Int(4), Int(1).
uint32_t GuCliMsg296(const void* record, void* user);
// Message 297: Int(4).
uint32_t GuCliMsg297(const void* record, void* user);
// Message 298: no field.
uint32_t GuCliMsg298(const void* record, void* user);
