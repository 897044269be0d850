// GdMsgStub: the handlers of the gadget group's server messages. Each calls
// one function of the gadget client (code 256: the character client's notice
// of code 114) with the fields of its message and returns 1.
//
// A text longer than one message arrives as pieces (code 257, collected here)
// followed by code 258, which hands the whole text over and starts afresh.
#include "Products/Kv/Game/GameMsgRec.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/GdCli.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"

namespace {

// Growth step of the pending text, in UTF-16 units.
constexpr uint32_t kPendingStep = 128;
// Bound of the pending text with its terminating zero: a server that sends
// pieces without ever ending the text cannot grow it without limit. Pieces
// that do not fit are dropped with a log line.
constexpr uint32_t kPendingMax = 65536;

// The pending text: empty (count 0), or one terminated string. Lives for the
// program; its block is freed by the end of each text and at exit.
TArray<char16_t> g_pending(kPendingStep);

uint32_t TextLength(const char16_t* text)
{
    uint32_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

} // namespace

// Message 253 (gadget): Word, Int(4) x2, Int(1), String(32).
uint32_t GdMsgStub253(const void* record, void*)
{
    const GameMsgRec r{record};
    GdCliEntryWords words{r.U(8), r.U(12), static_cast<uint8_t>(r.U(16)), {0, 0, 0}};
    GdCliSetEntry(r.U(4), &words, r.S(20));
    return 1;
}

// Message 254 (gadget): Word.
uint32_t GdMsgStub254(const void* record, void*) { return GameMsgCall(record, GdCliSetNoAvatar); }

// Message 255 (gadget): Int(4), String(122).
uint32_t GdMsgStub255(const void* record, void*) { return GameMsgCall(record, GdCliMsg255); }

// Message 256 (gadget): Int(1), String(122), Int(4), Int(2).
uint32_t GdMsgStub256(const void* record, void*)
{
    const GameMsgRec r{record};
    const ChCliTextNotice notice{r.U(4), r.S(8), r.U(252), r.U(256)};
    ChCliMsg114(&notice);
    return 1;
}

// Appends the piece to the pending text, over the terminating zero of the
// text so far; the piece keeps its own terminating zero.
uint32_t GdMsgStub257(const void* record, void*)
{
    const char16_t* piece = GameMsgRec{record}.S(4);
    const uint32_t length = TextLength(piece);
    const uint32_t kept = g_pending.Count() != 0 && g_pending.Back() == 0 ? g_pending.Count() - 1 : g_pending.Count();
    if (kept + length + 1 > kPendingMax) {
        LogMsg(LOG_LEVEL_WARNING, "Gadget text piece of %u characters dropped: the pending text holds %u already", length, kept);
        return 1;
    }
    g_pending.Shrink(kept);
    g_pending.Append(piece, length + 1);
    return 1;
}

// Hands the pending text over (null when nothing was collected) and empties it.
uint32_t GdMsgStub258(const void* record, void*)
{
    GdCliMsg258(GameMsgRec{record}.U(4), g_pending.Count() != 0 ? g_pending.Data() : nullptr);
    g_pending.Free();
    return 1;
}

// Message 259 (gadget): Int(4).
uint32_t GdMsgStub259(const void* record, void*) { return GameMsgCall(record, GdCliMsg259); }

// Message 260 (gadget): Int(2), Int(1), Int(4).
uint32_t GdMsgStub260(const void* record, void*) { return GameMsgCall(record, GdCliMsg260); }

// Message 261 (gadget): Int(2), Int(1).
uint32_t GdMsgStub261(const void* record, void*) { return GameMsgCall(record, GdCliMsg261); }

// Message 262 (gadget): Int(2), Int(4).
uint32_t GdMsgStub262(const void* record, void*) { return GameMsgCall(record, GdCliMsg262); }

// Message 263 (gadget): Int(2), Int(4) x2.
uint32_t GdMsgStub263(const void* record, void*) { return GameMsgCall(record, GdCliMsg263); }

// Message 264 (gadget): Int(4), Int(1).
uint32_t GdMsgStub264(const void* record, void*) { return GameMsgCall(record, GdCliMsg264); }

// Message 265 (gadget): Int(4), String(32).
uint32_t GdMsgStub265(const void* record, void*) { return GameMsgCall(record, GdCliMsg265); }

// Message 266 (gadget): Int(4) x2.
uint32_t GdMsgStub266(const void* record, void*) { return GameMsgCall(record, GdCliMsg266); }

// Message 267 (gadget): Int(4) x2.
uint32_t GdMsgStub267(const void* record, void*) { return GameMsgCall(record, GdCliMsg267); }
