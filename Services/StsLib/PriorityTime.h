// Time-ordered queues: an intrusive min-heap of items keyed by a 32-bit
// millisecond due time.
//
// Each item embeds a node (TBasePriority) that records the owning queue, the
// item's index in the heap and its due time. The heap is an array of item
// pointers (children of index i at 2i + 1 and 2i + 2). Due times are
// compared by signed difference, so the order survives the wrap of the
// 32-bit tick for spans below 2^31 ms. Items with equal due times leave in
// no defined order. Queues lock nothing: their owners hold the locks.
#pragma once

#include "Core/Basics/Assert.h"
#include "Core/Collections/Array.h"

#include <cstddef>
#include <cstdint>

template <class T>
class TPriorityTime;

// Whether due time a comes before due time b (signed difference).
inline bool PriorityTimeBefore(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) < 0;
}

// The node an item of a TPriorityTime embeds.
template <class T, class Q>
class TBasePriority {
public:
    TBasePriority() = default;
    TBasePriority(const TBasePriority&) = delete;
    TBasePriority& operator=(const TBasePriority&) = delete;
    // A queued item leaves its queue when it is destroyed.
    virtual ~TBasePriority() { Unlink(); }

    // Whether the item is in a queue.
    bool IsLinked() const { return m_queue != nullptr; }
    // The queue holding the item (null when not queued) and its heap index.
    Q* GetQueue() const { return m_queue; }
    uint32_t GetIndex() const { return m_index; }
    // The due time (millisecond tick).
    uint32_t GetTime() const { return m_time; }
    // Sets the due time; a queued item moves to its new place.
    void SetTime(uint32_t time)
    {
        m_time = time;
        if (m_queue != nullptr)
            m_queue->Update(m_index);
    }
    // Removes the item from its queue; does nothing when it is not queued.
    void Unlink()
    {
        if (m_queue != nullptr)
            m_queue->Remove(m_index);
    }

private:
    friend Q;
    Q* m_queue = nullptr;
    uint32_t m_index = 0;
    uint32_t m_time = 0;
};

template <class T>
class TPriorityTime {
public:
    typedef TBasePriority<T, TPriorityTime<T>> Node;

    // nodeOffset: the byte offset of the node inside an item (0 when the
    // item's first base is the node).
    explicit TPriorityTime(size_t nodeOffset = 0) : m_offset(nodeOffset) {}
    // Unlinks every item left (they are not freed).
    ~TPriorityTime() { Clear(); }
    TPriorityTime(const TPriorityTime&) = delete;
    TPriorityTime& operator=(const TPriorityTime&) = delete;

    uint32_t Count() const { return m_heap.Count(); }
    bool IsEmpty() const { return m_heap.Count() == 0; }
    // The earliest item, or null when the queue is empty.
    T* Head() const { return m_heap.Count() != 0 ? m_heap[0] : nullptr; }
    // The item at a heap index (below Count()).
    T* Get(uint32_t index) const { return m_heap[index]; }

    // Adds an item that is in no queue. Asserts "!priority->IsLinked()".
    void Insert(T* item)
    {
        Node* priority = NodeOf(item);
        CORE_ASSERT_MSG(!priority->IsLinked(), "!priority->IsLinked()");
        const uint32_t index = m_heap.Count();
        m_heap.Add(item);
        Place(item, index);
        SiftUp(index);
    }
    // Removes the item at a heap index: the last item fills the hole and
    // moves up or down to its place.
    void Remove(uint32_t index)
    {
        CORE_ASSERT(index < m_heap.Count());
        T* item = m_heap[index];
        const uint32_t last = m_heap.Count() - 1;
        if (index != last) {
            T* moved = m_heap[last];
            m_heap.SetCount(last);
            Place(moved, index);
            if (!SiftUp(index))
                SiftDown(index);
        } else {
            m_heap.SetCount(last);
        }
        Node* node = NodeOf(item);
        node->m_queue = nullptr;
        node->m_index = 0;
    }
    // Removes a queued item of this queue.
    void Remove(T* item)
    {
        Node* node = NodeOf(item);
        CORE_ASSERT(node->m_queue == this);
        Remove(node->m_index);
    }
    // Removes and returns the earliest item (null when empty).
    T* Pop()
    {
        T* head = Head();
        if (head != nullptr)
            Remove(0u);
        return head;
    }
    // Re-keys the item at a heap index after its due time changed.
    void Update(uint32_t index)
    {
        T* item = m_heap[index];
        Remove(index);
        Insert(item);
    }
    // Unlinks every item (none is freed) and frees the array.
    void Clear()
    {
        for (uint32_t i = 0; i < m_heap.Count(); ++i) {
            Node* node = NodeOf(m_heap[i]);
            node->m_queue = nullptr;
            node->m_index = 0;
        }
        m_heap.Clear();
    }
    // The node of an item.
    Node* NodeOf(T* item) const { return reinterpret_cast<Node*>(reinterpret_cast<char*>(item) + m_offset); }

private:
    uint32_t TimeAt(uint32_t index) const { return NodeOf(m_heap[index])->m_time; }
    void Place(T* item, uint32_t index)
    {
        m_heap[index] = item;
        Node* node = NodeOf(item);
        node->m_queue = this;
        node->m_index = index;
    }
    void Swap(uint32_t a, uint32_t b)
    {
        T* itemA = m_heap[a];
        T* itemB = m_heap[b];
        Place(itemA, b);
        Place(itemB, a);
    }
    // Moves the item at index up while it is earlier than its parent; true when it moved.
    bool SiftUp(uint32_t index)
    {
        bool moved = false;
        while (index > 0) {
            const uint32_t parent = (index - 1) / 2;
            if (!PriorityTimeBefore(TimeAt(index), TimeAt(parent)))
                break;
            Swap(index, parent);
            index = parent;
            moved = true;
        }
        return moved;
    }
    void SiftDown(uint32_t index)
    {
        const uint32_t count = m_heap.Count();
        for (;;) {
            const uint32_t left = 2 * index + 1;
            if (left >= count)
                break;
            uint32_t child = left;
            if (left + 1 < count && PriorityTimeBefore(TimeAt(left + 1), TimeAt(left)))
                child = left + 1;
            if (!PriorityTimeBefore(TimeAt(child), TimeAt(index)))
                break;
            Swap(index, child);
            index = child;
        }
    }

    size_t m_offset;
    TFArray<T*> m_heap;
};
