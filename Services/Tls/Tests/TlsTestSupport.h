// Fakes and helpers shared by the record layer's tests: a platform socket
// that records what is written to it, a notify that records what the parser
// reports, record and protection builders.
#pragma once

#include "Core/Platform/Windows/Exe/ExeSocket.h"
#include "Services/Crypt/Crypt.h"
#include "Services/Tls/Tls.h"
#include "Services/Tls/TlsRecord.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tlstest {

using Bytes = std::vector<uint8_t>;

inline std::string ToHex(const uint8_t* data, size_t count)
{
    std::string out;
    char piece[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(piece, sizeof piece, "%02x", data[i]);
        out += piece;
    }
    return out;
}

inline std::string ToHex(const Bytes& bytes)
{
    return ToHex(bytes.data(), bytes.size());
}

inline Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A record {type, 3, 3, length, body}.
inline Bytes Record(uint8_t type, const Bytes& body)
{
    Bytes out = {type, 3, 3, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A handshake message {type, 24-bit length, body}.
inline Bytes Handshake(uint8_t type, const Bytes& body)
{
    Bytes out = {type, static_cast<uint8_t>(body.size() >> 16), static_cast<uint8_t>(body.size() >> 8),
                 static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// AES in CBC mode with the key, HMAC-SHA1 with the MAC key.
inline TlsProtection* MakeProtection(const Bytes& key, const Bytes& macKey)
{
    auto* protection = new TlsProtection;
    protection->cipher = CryptKeyCreateAes(static_cast<uint32_t>(key.size()), key.data())->CreateCbc();
    protection->mac = CryptDigestCreateSha1()->CreateHmac();
    protection->macKey.Add(macKey.data(), static_cast<uint32_t>(macKey.size()));
    return protection;
}

// Records every write; Send calls are kept with their buffer counts.
class CRecordingSocket final : public ISocket {
public:
    struct Write {
        uint32_t buffers;
        Bytes bytes;
    };

    uint32_t Release() override { return 1; }
    uint32_t AddRef() override { return 1; }
    uint32_t GetRefCount() const override { return 1; }
    void Disconnect() override { ++disconnects; }
    void SetNoDelay(bool) override {}
    bool Send(uint32_t count, const SocketBuffer* buffers) override
    {
        Write write{count, {}};
        for (uint32_t i = 0; i < count; ++i) {
            const auto* p = static_cast<const uint8_t*>(buffers[i].data);
            write.bytes.insert(write.bytes.end(), p, p + buffers[i].bytes);
            sent.insert(sent.end(), p, p + buffers[i].bytes);
        }
        writes.push_back(write);
        return true;
    }
    bool Send(uint32_t bytes, const void* data) override
    {
        const SocketBuffer buffer{bytes, data};
        const bool ok = Send(1, &buffer);
        writes.back().buffers = 0;   // 0 marks the single-buffer send
        return ok;
    }
    bool SendWithNotify(ISocketSendNotify*, uint32_t, const void*) override { return false; }
    bool Duplicate(TFArray<uint8_t>*, uint32_t) override { return false; }
    void Close() override { ++closes; }
    void Reserved1() override {}
    void Reserved2() override {}

    std::vector<Write> writes;
    Bytes sent;
    int closes = 0;
    int disconnects = 0;
};

// Records what the parser reports as text lines; a hook may act on each.
class CRecordingNotify final : public ITlsRecordParserNotify {
public:
    void OnRecordError(uint8_t description) override { Add("error " + std::to_string(description)); }
    void OnAlertRecord(uint8_t level, uint8_t description) override
    {
        Add("alert " + std::to_string(level) + " " + std::to_string(description));
    }
    void OnChangeCipherSpec() override { Add("ccs"); }
    void OnHandshakeMessage(uint8_t type, ITlsReader* reader, const uint8_t* header, uint32_t headerBytes) override
    {
        const uint32_t length = reader->Remaining();
        const uint32_t announced = (static_cast<uint32_t>(header[1]) << 16) | (header[2] << 8) | header[3];
        const uint8_t* body = length != 0 ? reader->Read(length) : nullptr;
        std::string line = "hs " + std::to_string(type) + " " + ToHex(body, length);
        if (headerBytes != 4 || header[0] != type || announced != length)
            line += " (bad header)";
        Add(line);
    }
    void OnApplicationData(uint8_t* bytes, uint32_t count) override
    {
        Add("data " + std::string(reinterpret_cast<const char*>(bytes), count));
    }

    std::vector<std::string> events;
    std::function<void(const std::string&)> hook;

private:
    void Add(const std::string& line)
    {
        events.push_back(line);
        if (hook)
            hook(line);
    }
};

// A random source that always fails.
inline bool FailingRandom(size_t, void*)
{
    return false;
}

// A random source of a fixed pattern (for records whose IV a test checks).
inline bool PatternRandom(size_t bytes, void* buffer)
{
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < bytes; ++i)
        out[i] ^= static_cast<uint8_t>(0xA0 + i);
    return true;
}

} // namespace tlstest
