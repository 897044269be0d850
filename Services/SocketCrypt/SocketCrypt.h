// The socket enciphering filter: AES in cipher-feedback mode with full-block
// feedback over every byte of a connection of the socket service, one stream
// per direction, with no framing, padding or MAC.
//
// Both streams start from the same key and initialisation vector, so the
// peer must run the same two streams. Received bytes are deciphered into a
// fixed buffer of 1460 bytes that the connection's user empties at its own
// pace; bytes that do not fit stay unconsumed until it does.
#pragma once

#include "Services/VeyrSocket/VeyrSocket.h"

#include <atomic>
#include <cstdint>

class ICrypt;

// The largest amount of deciphered data kept for the connection's user.
constexpr uint32_t CRYPT_FILTER_PENDING_BYTES = 1460;

class CCryptFilter final : public IVeyrSocketFilter {
public:
    // Takes both streams (ownership); count 1, nothing pending.
    CCryptFilter(ICrypt* cryptIn, ICrypt* cryptOut);

    // IRefCount. Release asserts a count above 0; the last one destroys the filter.
    uint32_t Release() override;
    uint32_t AddRef() override;
    uint32_t GetRefCount() const override;

    // IVeyrSocketFilter.
    void Attach(IVeyrSocket* socket, IVeyrSocketNotify* notify, ISocket* platformSocket) override;   // nothing
    // Enciphers the buffers in order into one buffer and writes it with one send.
    bool Send(ISocket* platformSocket, uint32_t count, const SocketBuffer* buffers) override;
    // Deciphers what fits behind the pending bytes and offers all of them to notify.
    bool OnData(IVeyrSocketNotify* notify, IVeyrSocket* socket, uint32_t bytes, uint8_t* data,
                uint32_t* consumed) override;
    // Tells notify, then drops the socket's reference.
    void OnDisconnect(IVeyrSocketNotify* notify, IVeyrSocket* socket) override;

    uint32_t PendingBytes() const { return m_pending; }   // deciphered bytes not yet taken

    static void* operator new(size_t bytes);
    static void operator delete(void* block);

private:
    ~CCryptFilter() override;

    std::atomic<uint32_t> m_refCount{1};
    ICrypt* m_cryptIn;    // the receiving stream, owned
    ICrypt* m_cryptOut;   // the sending stream, owned
    uint8_t m_pendingBuffer[CRYPT_FILTER_PENDING_BYTES];
    uint32_t m_pending = 0;
};

// A filter whose two streams use AES with key (16, 24 or 32 bytes) in
// cipher-feedback mode from vector (16 bytes). Count 1, nothing pending.
CCryptFilter* CryptFilterCreate(const void* key, uint32_t keyBytes, const void* vector, uint32_t vectorBytes);
