// The socket enciphering filter. The socket service calls OnData and
// OnDisconnect of one connection one at a time, and Send comes from the
// connection's user under its own lock; the two directions share nothing
// but the reference count, so no lock is taken here.
#include "Services/SocketCrypt/SocketCrypt.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Services/Crypt/Crypt.h"

#include <cstring>

void* CCryptFilter::operator new(size_t bytes)
{
    return MEM_BASIC_ALLOC(bytes, false);
}

void CCryptFilter::operator delete(void* block)
{
    MemBasicFree(block);
}

CCryptFilter::CCryptFilter(ICrypt* cryptIn, ICrypt* cryptOut) : m_cryptIn(cryptIn), m_cryptOut(cryptOut) {}

CCryptFilter::~CCryptFilter()
{
    delete m_cryptIn;
    delete m_cryptOut;
}

uint32_t CCryptFilter::Release()
{
    CORE_ASSERT_MSG(m_refCount.load() != 0, "m_refCount.count");
    const uint32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

uint32_t CCryptFilter::AddRef()
{
    return ++m_refCount;
}

uint32_t CCryptFilter::GetRefCount() const
{
    return m_refCount.load();
}

void CCryptFilter::Attach(IVeyrSocket*, IVeyrSocketNotify*, ISocket*) {}

bool CCryptFilter::Send(ISocket* platformSocket, uint32_t count, const SocketBuffer* buffers)
{
    // The plain bytes are gathered first, then enciphered in one pass and
    // written with one send (from the heap: the total has no fixed bound).
    TFArray<uint8_t> plain;
    for (uint32_t i = 0; i < count; ++i)
        plain.Add(static_cast<const uint8_t*>(buffers[i].data), buffers[i].bytes);
    TFArray<uint8_t> cipher;
    m_cryptOut->Encrypt(&cipher, plain.Count(), plain.Ptr());
    return platformSocket->Send(cipher.Count(), cipher.Ptr());
}

bool CCryptFilter::OnData(IVeyrSocketNotify* notify, IVeyrSocket* socket, uint32_t bytes, uint8_t* data,
                          uint32_t* consumed)
{
    AddRef();
    const uint32_t room = CRYPT_FILTER_PENDING_BYTES - m_pending;
    const uint32_t take = bytes < room ? bytes : room;
    *consumed = take;
    TFArray<uint8_t> plain;
    m_cryptIn->Decrypt(&plain, take, data);
    if (take != 0)
        std::memcpy(m_pendingBuffer + m_pending, plain.Ptr(), take);
    m_pending += take;

    uint32_t used = 0;
    const bool result = notify->OnData(socket, m_pending, m_pendingBuffer, &used);
    if (result) {
        CORE_ASSERT(used <= m_pending);
        std::memmove(m_pendingBuffer, m_pendingBuffer + used, m_pending - used);
        m_pending -= used;
    }
    Release();
    return result;
}

void CCryptFilter::OnDisconnect(IVeyrSocketNotify* notify, IVeyrSocket* socket)
{
    notify->OnDisconnect(socket);
    Release();
}

CCryptFilter* CryptFilterCreate(const void* key, uint32_t keyBytes, const void* vector, uint32_t vectorBytes)
{
    ICrypt* cryptIn = CryptKeyCreateAes(keyBytes, key)->CreateOfb();
    ICrypt* cryptOut = CryptKeyCreateAes(keyBytes, key)->CreateOfb();
    cryptIn->SetInitVector(vectorBytes, vector);
    cryptOut->SetInitVector(vectorBytes, vector);
    CORE_ASSERT(cryptIn->GetBlockBytes() == 1);
    return new CCryptFilter(cryptIn, cryptOut);
}
