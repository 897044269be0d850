// A test's view of one executive socket: the socket procedure QueueProc
// queues its notifications (connected, failed, closed, data) in a
// SocketQueue for the test's thread, which waits for them. The connect
// record's user value names the queue.
#pragma once

#include "Base/platform/ExeSocket.h"
#include "TestSupport/KvWait.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct SocketQueue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> data;
    ExeSocket* socket = nullptr;
    bool connected = false;
    bool failed = false;
    bool closed = false;

    // Waits (holding the lock while it checks) until condition() holds or ms
    // milliseconds have passed.
    template <typename F>
    bool Wait(F condition, int ms = kvtest::kWaitMs)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return condition(); });
    }
};

// The socket procedure: records each notification in its queue and takes
// every byte delivered.
inline uint32_t QueueProc(ExeSocket* socket, uint32_t code, void* record, uintptr_t* owner)
{
    SocketQueue* q = nullptr;
    if (code == SOCKET_FAILED || code == SOCKET_CONNECTED) {
        q = reinterpret_cast<SocketQueue*>(static_cast<SocketConnectRecord*>(record)->user);
        *owner = reinterpret_cast<uintptr_t>(q);
    } else {
        q = reinterpret_cast<SocketQueue*>(*owner);
    }
    std::lock_guard<std::mutex> guard(q->lock);
    if (code == SOCKET_CONNECTED) {
        q->socket = socket;
        q->connected = true;
    } else if (code == SOCKET_FAILED) {
        q->failed = true;
    } else if (code == SOCKET_CLOSED) {
        q->closed = true;
    } else if (code == SOCKET_DATA) {
        auto* d = static_cast<SocketDataRecord*>(record);
        q->data.emplace_back(d->data, d->data + d->count);
        d->consumed = d->count;
    }
    q->changed.notify_all();
    return 1;
}
