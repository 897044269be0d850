// Helpers of the message layer's tests: a test protocol registered for the
// scope of a test, and a keyed connection without a socket whose server end
// the test plays (it enciphers what it delivers and deciphers what the
// connection flushed).
#pragma once

#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Registers tables under (id, 0) for the scope.
class ScopedProtocol {
public:
    ScopedProtocol(uint32_t id, const std::vector<MsgDef>& sends, const std::vector<MsgHandlerEntry>& handlers)
        : id_(id), sends_(sends), handlers_(handlers)
    {
        MsgRegisterProtocol(id_, MSG_SIDE_CLIENT, sends_.empty() ? nullptr : sends_.data(),
                            uint32_t(sends_.size()), handlers_.empty() ? nullptr : handlers_.data(),
                            uint32_t(handlers_.size()));
    }
    ~ScopedProtocol() { MsgUnregisterProtocol(id_, MSG_SIDE_CLIENT); }
    ScopedProtocol(const ScopedProtocol&) = delete;
    ScopedProtocol& operator=(const ScopedProtocol&) = delete;

private:
    uint32_t id_;
    std::vector<MsgDef> sends_;
    std::vector<MsgHandlerEntry> handlers_;
};

// A connection keyed through a handshake message the test makes itself.
class KeyedConn {
public:
    explicit KeyedConn(uint32_t protocolId, void* user = nullptr)
    {
        uint32_t size = 0;
        const void* params = MsgGetDhParams(&size);
        const uint8_t seed[MSG_SECRET_BYTES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
        conn = MsgConnOpen(nullptr, protocolId, nullptr, size, params, sizeof seed, seed);
        if (conn == nullptr)
            return;
        uint8_t material[MSG_SECRET_BYTES];
        for (uint32_t k = 0; k < MSG_SECRET_BYTES; ++k)
            material[k] = uint8_t(0xA0 + 7 * k);
        uint8_t reply[2 + MSG_SECRET_BYTES] = {1, 2 + MSG_SECRET_BYTES};
        for (uint32_t k = 0; k < MSG_SECRET_BYTES; ++k)
            reply[2 + k] = material[k] ^ conn->secret[k];
        keyed = MsgOnReceive(conn, reply, sizeof reply, user) == 1 && conn->state == MSG_CONN_KEYED;
        MsgRc4Init(&serverSend, material, sizeof material);
        serverReceive = serverSend;
    }
    ~KeyedConn()
    {
        if (conn != nullptr)
            MsgConnClose(conn, 0, 0);
    }
    KeyedConn(const KeyedConn&) = delete;
    KeyedConn& operator=(const KeyedConn&) = delete;

    // Enciphers plain bytes as the server and delivers them.
    uint32_t Deliver(const std::vector<uint8_t>& plain, void* user = nullptr)
    {
        std::vector<uint8_t> cipher(plain.size());
        if (!plain.empty())
            MsgRc4Crypt(&serverSend, cipher.data(), plain.data(), uint32_t(plain.size()));
        return MsgOnReceive(conn, cipher.data(), uint32_t(cipher.size()), user);
    }
    // The bytes waiting in the send buffer (not enciphered yet).
    std::vector<uint8_t> Pending() const
    {
        return std::vector<uint8_t>(conn->sendBuffer, conn->sendBuffer + conn->sendPosition);
    }

    CMsgConn* conn = nullptr;
    bool keyed = false;
    MsgRc4State serverSend {};
    MsgRc4State serverReceive {};
};

// Little-endian byte builders.
inline void PutLe(std::vector<uint8_t>& out, uint32_t value, uint32_t bytes)
{
    for (uint32_t k = 0; k < bytes; ++k)
        out.push_back(uint8_t(value >> (8 * k)));
}

inline void PutText(std::vector<uint8_t>& out, const std::u16string& text)
{
    PutLe(out, uint32_t(text.size()), 2);
    for (char16_t unit : text)
        PutLe(out, unit, 2);
}
