// TrdCli: the trade client's message functions, registered directly as the
// handlers of the trade group (server codes 471-480).
// Each receives the handler record of its server message (the 32-bit
// message code, then the field slots in layout order: Int fields zero-extended
// to 32 bits, texts terminated UTF-16 in slots of their maximum, Count slots
// followed by their Array slot; a Repeat slot holds the received count, then
// only the received entries) and returns non-zero when the message was
// handled. The record is valid only during the call. Main event context's
// thread.
#pragma once

#include <cstdint>

// Message 471: Int(4).
uint32_t TrdCliMsg471(const void* record, void* user);
// Message 472: Int(1).
uint32_t TrdCliMsg472(const void* record, void* user);
// Message 473: Int(1), Int(4).
uint32_t TrdCliMsg473(const void* record, void* user);
// Message 474: Int(4).
uint32_t TrdCliMsg474(const void* record, void* user);
// Message 475: Int(4), Int(1).
uint32_t TrdCliMsg475(const void* record, void* user);
// Message 476: Int(4).
uint32_t TrdCliMsg476(const void* record, void* user);
// Message 477: no field.
uint32_t TrdCliMsg477(const void* record, void* user);
// Message 478: no field.
uint32_t TrdCliMsg478(const void* record, void* user);
// Message 479: no field.
uint32_t TrdCliMsg479(const void* record, void* user);
// Message 480: no field.
uint32_t TrdCliMsg480(const void* record, void* user);
