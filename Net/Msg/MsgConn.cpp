// MsgConn: message connections: the key agreement and its handshake, the
// ciphers of both directions, the send buffer with its flushes, received
// deliveries, rate limits and flush lists.

#include "Net/Msg/MsgConn.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Base/platform/ExeSocket.h"
#include "Base/platform/ExeTime.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/BigNum.h"
#include "Base/rtl/CptApi.h"
#include "Base/rtl/CptRandom.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/ProtoParams.h"
#include "Net/Msg/MsgProp.h"

namespace {

// Handshake message types.
enum : uint8_t {
    kHandshakeKeys = 1,      // {1, 22, 20 bytes: key material XOR the shared secret}
    kHandshakeRefusal = 2,   // {2, length >= 6, u32 refusal code, ...}
};
// The type byte and the length byte count towards the total, so 2 + 20 gives the 22 that the
// length byte must hold.
constexpr uint32_t kKeysMessageBytes = 2 + MSG_SECRET_BYTES;
// Two header bytes and the four bytes of the refusal code.
constexpr uint32_t kRefusalMinimumBytes = 6;

// Deciphered received bytes are parsed in pieces of this size (stack copies).
constexpr uint32_t kReceiveChunk = 2920;

// Writes by shifts instead of copying the word, so the bytes come out lowest first on any host:
// 0x01020304 becomes 04 03 02 01.
void PutWord(uint8_t* out, uint32_t word) {
    out[0] = uint8_t(word);
    out[1] = uint8_t(word >> 8);
    out[2] = uint8_t(word >> 16);
    out[3] = uint8_t(word >> 24);
}

// The stored parameter block, built from the shared protocol parameters.
MsgDhParams MakeDhParams() {
    static constexpr uint32_t prime[16] = {
        PROTO_DH_PRIME_0,  PROTO_DH_PRIME_1,  PROTO_DH_PRIME_2,  PROTO_DH_PRIME_3,
        PROTO_DH_PRIME_4,  PROTO_DH_PRIME_5,  PROTO_DH_PRIME_6,  PROTO_DH_PRIME_7,
        PROTO_DH_PRIME_8,  PROTO_DH_PRIME_9,  PROTO_DH_PRIME_10, PROTO_DH_PRIME_11,
        PROTO_DH_PRIME_12, PROTO_DH_PRIME_13, PROTO_DH_PRIME_14, PROTO_DH_PRIME_15,
    };
    static constexpr uint32_t serverPublic[16] = {
        PROTO_DH_SERVER_PUBLIC_0,  PROTO_DH_SERVER_PUBLIC_1,  PROTO_DH_SERVER_PUBLIC_2,
        PROTO_DH_SERVER_PUBLIC_3,  PROTO_DH_SERVER_PUBLIC_4,  PROTO_DH_SERVER_PUBLIC_5,
        PROTO_DH_SERVER_PUBLIC_6,  PROTO_DH_SERVER_PUBLIC_7,  PROTO_DH_SERVER_PUBLIC_8,
        PROTO_DH_SERVER_PUBLIC_9,  PROTO_DH_SERVER_PUBLIC_10, PROTO_DH_SERVER_PUBLIC_11,
        PROTO_DH_SERVER_PUBLIC_12, PROTO_DH_SERVER_PUBLIC_13, PROTO_DH_SERVER_PUBLIC_14,
        PROTO_DH_SERVER_PUBLIC_15,
    };
    static_assert(PROTO_DH_BITS == MSG_DH_VALUE_BYTES * 8);
    MsgDhParams params {};
    params.format = PROTO_DH_FORMAT;
    params.generator = PROTO_DH_GENERATOR;
    // Word k fills bytes 4k to 4k + 3, lowest word first, so word 15 ends at byte 63 of the
    // 64-byte value.
    for (uint32_t k = 0; k < 16; ++k) {
        PutWord(params.prime + 4 * k, prime[k]);
        PutWord(params.serverPublic + 4 * k, serverPublic[k]);
    }
    return params;
}

const MsgDhParams g_dhParams = MakeDhParams();

bool Interactive() { return PropIsInteractive(); }

// MsgConnCreate: a connection for protocol (id, side 0) with room for its
// largest handler record, keying, unlinked, both directions enabled.
CMsgConn* Create(uint32_t protocolId) {
    uint32_t bound = 0;
    MsgProtocol* protocol = MsgProtocolAcquire(protocolId, MSG_SIDE_CLIENT, &bound);
    if (!protocol)
        return nullptr;
    // A record begins with its 32-bit message code, so there is room for that even when the
    // handler layouts ask for less.
    if (bound < 4)
        bound = 4;
    static_assert(sizeof(CMsgConn) % alignof(CMsgConn) == 0);
    // The connection and its record share one block: the record starts at c + 1, has no free of
    // its own and is wiped and freed with the connection.
    void* block = MEM_ALLOC(sizeof(CMsgConn) + bound, MEM_FLAG_ZERO);
    CMsgConn* c = new (block) CMsgConn {};
    // Two links, because a connection can be in both lists of a flush list at once: attached while
    // it belongs to the list, connections while it has bytes to flush.
    ListLinkInit(&c->flushLink);
    ListLinkInitAt(c, int32_t(offsetof(CMsgConn, attachLink)));
    c->protocolId = protocolId;
    // Keeps the reference taken by MsgProtocolAcquire until MsgConnClose drops it.
    c->protocol = protocol;
    c->receiveEnabled = 1;
    c->sendEnabled = 1;
    c->state = MSG_CONN_KEYING;
    c->recordBytes = bound;
    c->record = reinterpret_cast<uint8_t*>(c + 1);
    return c;
}

// MsgDhCompute: from the 20 secret bytes, the shared value Z = Y^x mod p and
// the public value X = g^x mod p; both stay zero unless the parameter block
// is a valid one.
void DhCompute(const uint8_t secret[MSG_SECRET_BYTES], uint32_t paramsSize, const void* params, BigNum* shared,
               BigNum* publicValue) {
    if (paramsSize != MSG_DH_PARAMS_BYTES || !params)
        return;
    // Parsing a copy lets the caller pass the block at any alignment.
    MsgDhParams block;
    std::memcpy(&block, params, sizeof block);
    if (block.format != 1)
        return;
    CBigNum seed(MSG_SECRET_BYTES, secret);
    CBigNum exponent;
    // The exponent is made from the secret alone, so the same 20 bytes give the same public value
    // each time.
    BigNumExpand(&exponent, MSG_DH_VALUE_BYTES * 8, &seed);
    CBigNum prime(MSG_DH_VALUE_BYTES, block.prime);
    CBigNum serverPublic(MSG_DH_VALUE_BYTES, block.serverPublic);
    CBigNum generator(block.generator);
    // A zero modulus has no remainder to compute, so both results are left at zero.
    if (BigNumWordCount(&prime) == 0) {
        LogMsg(LOG_LEVEL_WARNING, "MsgConnOpen: parameter block without a prime");
        return;
    }
    // The usual Diffie-Hellman pair: the other end reaches the same shared value by raising the
    // public value sent to it to its own private exponent.
    BigNumModExp(shared, &serverPublic, &exponent, &prime);
    BigNumModExp(publicValue, &generator, &exponent, &prime);
}

// MsgKeyExchange: replaces the secret by the low bytes of the shared value
// and sends {0, c + 2, X} unenciphered when there is a socket.
void KeyExchange(CMsgConn* c, uint32_t paramsSize, const void* params) {
    CBigNum shared;
    CBigNum publicValue;
    DhCompute(c->secret, paramsSize, params, &shared, &publicValue);
    // The secret has served as the exponent seed and now makes way for the shared value. Wiping
    // first matters when that value has fewer than 20 bytes, since the copy below would then leave
    // old seed bytes in the tail.
    CptWipe(c->secret, sizeof c->secret);
    uint32_t length = 0;
    const uint8_t* bytes = BigNumGetBytes(&shared, &length);
    if (length)
        std::memcpy(c->secret, bytes, length < MSG_SECRET_BYTES ? length : MSG_SECRET_BYTES);

    uint32_t count = 0;
    const uint8_t* value = BigNumGetBytes(&publicValue, &count);
    // Bounds the copy into packet and keeps the length byte in range: at most 64 + 2 = 66.
    ED_ASSERT(count <= MSG_DH_VALUE_BYTES);
    if (c->socket) {
        uint8_t packet[2 + MSG_DH_VALUE_BYTES];
        packet[0] = 0;
        packet[1] = uint8_t(count + 2);
        if (count)
            std::memcpy(packet + 2, value, count);
        SocketSend(c->socket, packet, count + 2);
    }
}

// MsgDeriveKeys: key material = body XOR secret (all 20 bytes).
void DeriveKeys(uint8_t* out, uint32_t outLength, const uint8_t* body, uint32_t bodyLength, const uint8_t* secret,
                uint32_t secretLength) {
    // The loop reads and writes 20 bytes through all three pointers, so any other length would run
    // past a buffer or leave key bytes unset.
    ED_ASSERT(outLength == MSG_SECRET_BYTES && bodyLength == MSG_SECRET_BYTES && secretLength == MSG_SECRET_BYTES);
    for (uint32_t k = 0; k < MSG_SECRET_BYTES; ++k)
        out[k] = body[k] ^ secret[k];
}

// Runs the connect callback; no callback keeps the connection.
uint32_t Notify(CMsgConn* c, void* user, uint32_t code) { return c->callback ? c->callback(user, code) : 1; }

// More means the delivery ran out before the message was whole; Done means the connection is keyed
// and any bytes left over are enciphered traffic; Failed makes MsgOnReceive switch receiving off.
enum HandshakeResult { kHandshakeMore, kHandshakeDone, kHandshakeFailed };

// Checks a handshake message as soon as its header is known, so a bad one
// fails at once instead of waiting for bytes that will not come.
bool HeaderValid(const CMsgConn* c) {
    const uint8_t type = c->handshake[0];
    if (type != kHandshakeKeys && type != kHandshakeRefusal) {
        LogMsg(LOG_LEVEL_WARNING, "MsgOnReceive: handshake message of type %u", type);
        return false;
    }
    // With a single byte gathered only the type can be judged; the length is checked once the
    // second byte is in.
    if (c->handshakeBytes < 2)
        return true;
    const uint32_t total = c->handshake[1];
    if (type == kHandshakeKeys && total != kKeysMessageBytes) {
        LogMsg(LOG_LEVEL_WARNING, "MsgOnReceive: key message of %u bytes", total);
        return false;
    }
    // The minimum ensures that the four code bytes read in Handshake have been received. There is
    // no upper check, so a refusal may be up to 255 bytes long and the gathering buffer must hold
    // that many.
    if (type == kHandshakeRefusal && total < kRefusalMinimumBytes) {
        LogMsg(LOG_LEVEL_WARNING, "MsgOnReceive: refusal of %u bytes", total);
        return false;
    }
    return true;
}

// Takes the handshake bytes of a delivery: a message split over several
// deliveries is gathered in the connection until it is whole.
HandshakeResult Handshake(CMsgConn* c, const uint8_t** bytes, uint32_t* remaining, void* user) {
    while (*remaining) {
        // The target is the two header bytes first, then the total from the length byte. If 1 byte
        // arrives and then 30, the first call stores 1 and returns More; the second takes 1 to
        // finish the header and 20 to reach 22, leaving 9 bytes of traffic for ReceiveKeyed.
        const uint32_t need = c->handshakeBytes < 2 ? 2 : c->handshake[1];
        if (c->handshakeBytes >= need)
            break;
        const uint32_t take = need - c->handshakeBytes < *remaining ? need - c->handshakeBytes : *remaining;
        std::memcpy(c->handshake + c->handshakeBytes, *bytes, take);
        c->handshakeBytes += take;
        *bytes += take;
        *remaining -= take;
        if (!HeaderValid(c))
            return kHandshakeFailed;
    }
    // Reached only with the delivery used up, so the loop in MsgOnReceive ends as well and the
    // gathered part waits for the next delivery.
    if (c->handshakeBytes < 2 || c->handshakeBytes < c->handshake[1])
        return kHandshakeMore;

    const uint8_t* body = c->handshake + 2;
    c->handshakeBytes = 0;
    if (c->handshake[0] == kHandshakeRefusal) {
        // The code is little-endian: bytes 07 01 00 00 give 263. Each byte is widened before its
        // shift so that a high byte of 0x80 or more does not shift into the sign of an int.
        const uint32_t code = uint32_t(body[0]) | uint32_t(body[1]) << 8 | uint32_t(body[2]) << 16 |
                              uint32_t(body[3]) << 24;
        LogMsg(LOG_LEVEL_WARNING, "MsgOnReceive: the server refused the connection (%u)", code);
        // The result is ignored, because a refused connection fails whatever the callback answers.
        Notify(c, user, code);
        return kHandshakeFailed;
    }
    uint8_t material[MSG_SECRET_BYTES];
    DeriveKeys(material, sizeof material, body, MSG_SECRET_BYTES, c->secret, sizeof c->secret);
    // Set before the callback runs, since MsgFlush asserts a keyed state and the callback may want
    // to send.
    c->state = MSG_CONN_KEYED;
    MsgRc4Init(&c->receiveCipher, material, sizeof material);
    // Both directions start from the same cipher state and then advance separately with their own
    // traffic. The copy must be taken before the first byte is deciphered, or sending would start
    // at the wrong place in the key stream.
    c->sendCipher = c->receiveCipher;
    CptWipe(material, sizeof material);
    CptWipe(c->handshake, sizeof c->handshake);
    // Code 0 reports success, and a callback returning 0 turns the connection down even though it
    // is keyed. The callback must not close the connection, as this call and MsgOnReceive go on
    // using it.
    if (!Notify(c, user, 0))
        return kHandshakeFailed;
    return kHandshakeDone;
}

// Deciphers and parses enciphered traffic piecewise on the stack.
uint32_t ReceiveKeyed(CMsgConn* c, const uint8_t* bytes, uint32_t length, void* user) {
    // Works through the delivery in order, because the cipher state moves on with each byte:
    // skipping or repeating one would garble all that follows. A delivery of 6000 bytes is handled
    // as 2920, 2920 and 160, cut by size and not at message ends.
    uint8_t plain[kReceiveChunk];
    while (length) {
        const uint32_t n = length < kReceiveChunk ? length : kReceiveChunk;
        MsgRc4Crypt(&c->receiveCipher, plain, bytes, n);
        c->reader.position = plain;
        c->reader.end = plain + n;
        const uint32_t result = MsgReceive(c, user);
        // The reader pointed into the stack buffer, so it is cleared before that memory is reused
        // or goes out of scope.
        c->reader.position = nullptr;
        c->reader.end = nullptr;
        if (!result) {
            CptWipe(plain, sizeof plain);
            return 0;
        }
        bytes += n;
        length -= n;
    }
    CptWipe(plain, sizeof plain);
    return 1;
}

// Drops the recorded times that lie window or more before now.
void DropOldTimes(MsgRateLimiter* limiter, uint32_t now) {
    // The times are stored oldest first, so counting stops at the first one still inside the
    // window. With times 100, 600 and 900, a window of 500 and now at 1200, the ages are 1100, 600
    // and 300, and only 900 stays. Unsigned subtraction keeps ages right when the millisecond
    // clock wraps: 0x10 - 0xFFFFFFF0 is 32.
    uint32_t keep = 0;
    while (keep < limiter->count && int32_t(now - limiter->times[keep]) >= int32_t(limiter->windowMs))
        ++keep;
    if (keep) {
        std::memmove(limiter->times, limiter->times + keep, (limiter->count - keep) * sizeof(uint32_t));
        limiter->count -= keep;
    }
}

// Detaches the connection from its flush list.
void Detach(CMsgConn* c) {
    // A set flushList means that the connection is linked in attached; it may or may not be in
    // connections too. Pointer and links change together here, so no list keeps a connection that
    // has forgotten it.
    if (!c->flushList)
        return;
    ListUnlink(&c->flushList->connections, c);
    ListUnlink(&c->flushList->attached, c);
    c->flushList = nullptr;
}

}  // namespace

CMsgConn* MsgConnOpen(ExeSocket* socket, uint32_t protocolId, MsgConnectCallback callback, uint32_t paramsSize,
                      const void* params, uint32_t secretLength, const void* secret) {
    CMsgConn* c = Create(protocolId);
    if (!c) {
        LogMsg(LOG_LEVEL_WARNING, "MsgConnOpen: protocol %u is not registered", protocolId);
        return nullptr;
    }
    c->socket = socket;
    c->callback = callback;
    // Must come before KeyExchange, which takes the exponent from this secret and then overwrites
    // it with the shared value.
    MsgConnSetSecret(c, secretLength, secret);
    KeyExchange(c, paramsSize, params);
    return c;
}

// Tears the connection down without flushing: bytes still in the send buffer are lost unless
// MsgFlushPending is called first. The socket is destroyed only on request and otherwise stays
// with the caller.
void MsgConnClose(CMsgConn* c, uint32_t destroySocket, uint32_t slotIndex) {
    ED_ASSERT(c);
    MsgProtocolRelease(c->protocol);
    c->protocol = nullptr;
    if (c->socket && destroySocket)
        SocketDestroy(c->socket);
    if (slotIndex)
        MsgPropClearSlot(c, slotIndex);
    // Has to precede the wipe and the free, which would otherwise destroy links that the flush
    // list still follows.
    Detach(c);
    MemFreeVar(c->limiter.times);
    // Covers the record behind the struct as well, since it holds the last parsed message.
    CptWipe(c, sizeof(CMsgConn) + c->recordBytes);
    MemFree(c);
}

// A length of 0 asks for a random secret. Longer input is cut to its first 20 bytes; shorter input
// fills the front and leaves the rest as wiped.
void MsgConnSetSecret(CMsgConn* c, uint32_t length, const void* secret) {
    ED_ASSERT(c);
    CptWipe(c->secret, sizeof c->secret);
    if (length == 0) {
        CptRandomBytes(MSG_SECRET_BYTES, c->secret);
        return;
    }
    ED_ASSERT(secret);
    std::memcpy(c->secret, secret, length < MSG_SECRET_BYTES ? length : MSG_SECRET_BYTES);
}

void MsgConnSetDelay(CMsgConn* c, uint32_t delay) {
    ED_ASSERT(c);
    if (c->socket)
        SocketSetDelay(c->socket, delay);
}

// Starts a fresh history, so earlier flushes no longer count against the new limit. Until this is
// called the window is 0, which means no limit.
void MsgConnSetRateLimit(CMsgConn* c, uint32_t windowMs, uint32_t maximum) {
    ED_ASSERT(c);
    ED_ASSERT(windowMs);
    MemFreeVar(c->limiter.times);
    // One slot for each flush allowed in the window. A maximum of 0 needs no array and makes
    // MsgRateLimiterIsLimited answer true each time (0 >= 0), so MsgFlushListRun holds the
    // connection back.
    c->limiter.times = maximum ? static_cast<uint32_t*>(MEM_ALLOC(maximum * sizeof(uint32_t), 0)) : nullptr;
    c->limiter.count = 0;
    c->limiter.windowMs = windowMs;
    c->limiter.maximum = maximum;
}

void MsgConnSetFlushList(CMsgConn* c, MsgFlushList* list) {
    ED_ASSERT(c);
    // Leaving the old list first keeps a connection in one flush list at most; a null list simply
    // detaches it.
    Detach(c);
    c->flushList = list;
    if (!list)
        return;
    ListLink(&list->attached, c, LIST_LINK_BEFORE, nullptr);
    // Bytes buffered before the connection joined would otherwise not be seen by MsgFlushListRun
    // until something else links it.
    if (c->sendPosition)
        ListLink(&list->connections, c, LIST_LINK_BEFORE, nullptr);
}

void MsgFlushPending(CMsgConn* c) {
    ED_ASSERT(c);
    // An empty flush would still record a time with the rate limiter and count overhead as sent
    // traffic. The connection stays in its flush list, where the next MsgFlushListRun finds it
    // empty and unlinks it.
    if (c->sendPosition)
        MsgFlush(c);
}

uint32_t MsgOnReceive(CMsgConn* c, const void* bytes, uint32_t length, void* user) {
    if (!c) {
        LogMsg(LOG_LEVEL_WARNING, "MsgOnReceive: no connection");
        return 0;
    }
    ED_ASSERT(bytes || !length);
    // Counted before the check below, so deliveries to a connection that no longer receives still
    // show up in the traffic.
    if (Interactive())
        MsgPerfAdd(MSG_PERF_RECEIVED, length + MSG_PERF_OVERHEAD);
    if (!c->receiveEnabled)
        return 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t remaining = length;
    // One delivery may hold the end of the handshake and the first traffic, so p and remaining are
    // carried over to ReceiveKeyed.
    while (c->state != MSG_CONN_KEYED && remaining) {
        const HandshakeResult result = Handshake(c, &p, &remaining, user);
        if (result == kHandshakeFailed) {
            c->receiveEnabled = 0;
            return 0;
        }
    }
    if (c->state == MSG_CONN_KEYED && remaining && !ReceiveKeyed(c, p, remaining, user)) {
        // After a failed parse the place in the stream is lost, so later deliveries are turned
        // away at the check above.
        c->receiveEnabled = 0;
        return 0;
    }
    return 1;
}

const void* MsgGetDhParams(uint32_t* size) {
    if (size)
        *size = MSG_DH_PARAMS_BYTES;
    return &g_dhParams;
}

// Flushes as soon as the buffer is exactly full, so there is room again on return and each pass
// copies at least one byte. With 10 bytes of room, 25 bytes go in as 10, a flush, then 15. That
// flush does not ask the rate limiter, and it needs a keyed connection.
void MsgWrite(CMsgConn* c, const void* bytes, uint32_t length) {
    ED_ASSERT(c);
    ED_ASSERT(bytes || !length);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (length) {
        const uint32_t room = MSG_SEND_BUFFER_BYTES - c->sendPosition;
        const uint32_t n = length < room ? length : room;
        std::memcpy(c->sendBuffer + c->sendPosition, p, n);
        c->sendPosition += n;
        p += n;
        length -= n;
        if (c->sendPosition == MSG_SEND_BUFFER_BYTES)
            MsgFlush(c);
    }
}

void MsgFlush(CMsgConn* c) {
    ED_ASSERT(c);
    // Records the flush but never refuses it; the limit is applied only in MsgFlushListRun.
    MsgRateLimiterRecord(&c->limiter, ExeTimeGetMs());
    ED_ASSERT(c->state == MSG_CONN_KEYED);
    const uint32_t n = c->sendPosition;
    uint8_t cipher[MSG_SEND_BUFFER_BYTES];
    // Advances the send cipher by n bytes, so buffers must reach the socket in the order in which
    // they are enciphered. Without a socket the bytes are still enciphered, dropped and counted.
    MsgRc4Crypt(&c->sendCipher, cipher, c->sendBuffer, n);
    if (c->socket)
        SocketSend(c->socket, cipher, n);
    c->sendPosition = 0;
    if (Interactive())
        MsgPerfAdd(MSG_PERF_SENT, n + MSG_PERF_OVERHEAD);
}

void MsgRc4Init(MsgRc4State* state, const void* key, uint32_t length) {
    ED_ASSERT(state);
    ED_ASSERT(key || !length);
    ED_ASSERT(length <= MSG_SECRET_BYTES);
    uint8_t block[MSG_SECRET_BYTES] = {};
    const uint8_t* k = static_cast<const uint8_t*>(key);
    // XOR into a zeroed block amounts to a copy, and a key shorter than 20 bytes is padded with
    // zeros.
    for (uint32_t i = 0; i < length; ++i)
        block[i] ^= k[i];
    TArray<uint8_t> mixed;
    // The cipher is keyed with the derived bytes and not with the key itself, so the other end
    // must derive them the same way to read the stream.
    CptKeyDerive(CPT_ALG_KEY, sizeof block, block, &mixed);
    CptRc4Init(state, mixed.Data(), mixed.Count());
    CptWipe(mixed.Data(), mixed.Count());
    CptWipe(block, sizeof block);
}

void MsgRc4Crypt(MsgRc4State* state, void* out, const void* in, uint32_t length) {
    CptRc4Crypt(state, out, in, length);
}

void MsgRateLimiterRecord(MsgRateLimiter* limiter, uint32_t now) {
    ED_ASSERT(limiter);
    if (!limiter->windowMs)
        return;
    DropOldTimes(limiter, now);
    // With a maximum of 0 there is no array to write to.
    if (!limiter->maximum)
        return;
    // Only the newest maximum times can decide whether the limit is reached.
    if (limiter->count == limiter->maximum) {
        // Makes room by dropping the oldest time: with a maximum of 3, times 10, 20, 30 and now at
        // 40 become 20, 30, 40. The count then stays within the array.
        std::memmove(limiter->times, limiter->times + 1, (limiter->count - 1) * sizeof(uint32_t));
        --limiter->count;
    }
    limiter->times[limiter->count++] = now;
}

bool MsgRateLimiterIsLimited(MsgRateLimiter* limiter, uint32_t now) {
    ED_ASSERT(limiter);
    if (!limiter->windowMs)
        return false;
    DropOldTimes(limiter, now);
    // With a maximum of 3, a window of 1000 and flushes at 100, 400 and 700, the connection is
    // limited until 1100, when the first one expires.
    return limiter->count >= limiter->maximum;
}

MsgFlushList* MsgFlushListCreate(uint32_t intervalMs) {
    MsgFlushList* list = new (MEM_ALLOC(sizeof(MsgFlushList), MEM_FLAG_ZERO)) MsgFlushList {};
    ListInitAt(&list->connections, int32_t(offsetof(CMsgConn, flushLink)));
    ListInitAt(&list->attached, int32_t(offsetof(CMsgConn, attachLink)));
    list->intervalMs = intervalMs;
    // Dates the last run one millisecond more than an interval back, so that the list is due at
    // once.
    list->lastRun = ExeTimeGetMs() - intervalMs - 1;
    return list;
}

void MsgFlushListDestroy(MsgFlushList* list) {
    if (!list)
        return;
    // Each Detach removes the head, which ends the loop, and clears the connection's pointer to
    // this list. The connections stay open and keep their unsent bytes.
    while (CMsgConn* c = ListHeadT<CMsgConn>(&list->attached))
        Detach(c);
    ListDestroy(&list->connections);
    ListDestroy(&list->attached);
    list->~MsgFlushList();
    MemFree(list);
}

float MsgFlushListDelay(const MsgFlushList* list) {
    ED_ASSERT(list);
    // With nothing waiting there is no deadline, so the caller may wait as long as it likes.
    if (ListIsEmpty(&list->connections))
        return INFINITY;
    // Seconds until the next run, negative when overdue: last run 1000 and interval 50 give 0.02
    // at 1030 and -0.02 at 1070. The signed cast is what turns a passed deadline into a negative
    // number.
    return float(int32_t(list->lastRun + list->intervalMs - ExeTimeGetMs())) * 0.001f;
}

void MsgFlushListRun(MsgFlushList* list) {
    ED_ASSERT(list);
    const uint32_t now = ExeTimeGetMs();
    // Set even if nothing gets flushed, so a rate-limited connection is tried again after an
    // interval and not at once.
    list->lastRun = now;
    CMsgConn* c = ListHeadT<CMsgConn>(&list->connections);
    while (c) {
        // Fetched first, because unlinking c below would lose the way to its neighbour.
        CMsgConn* next = ListNextT(&list->connections, c);
        // The buffer may have been emptied since the connection was linked, by MsgFlushPending or
        // by filling up exactly. A connection over its rate limit matches neither branch and stays
        // linked, with its bytes, for a later run.
        if (!c->sendPosition) {
            ListUnlink(&list->connections, c);
        } else if (!MsgRateLimiterIsLimited(&c->limiter, now)) {
            MsgFlush(c);
            ListUnlink(&list->connections, c);
        }
        c = next;
    }
}
