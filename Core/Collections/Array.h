// Growable arrays of plain elements.
//
// A TFArray holds its elements in one block of the library's heap together
// with its capacity, count and growth step (in elements). Growing takes the
// new capacity from CoreArrayGrowSize, first tries to resize the block in
// place and otherwise moves the elements to a new block. Elements are copied
// as bytes, so they must be trivially copyable.
#pragma once

#include "Core/Basics/Assert.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Makes room for wanted elements of elemSize bytes: the capacity becomes
// CoreArrayGrowSize(wanted, *capacity, step) when wanted exceeds it; the
// first usedBytes bytes move with the block. Does nothing when it fits.
void ArrayGrow(void** data, uint32_t* capacity, uint32_t* step, uint32_t wanted, size_t elemSize, size_t usedBytes);
// Frees an array's block (null does nothing).
void ArrayFree(void* data);

template <class T>
class TFArray {
    static_assert(std::is_trivially_copyable_v<T>, "TFArray holds plain elements");

public:
    // step: the growth step in elements (not 0).
    explicit TFArray(uint32_t step = 16) : m_step(step) { CORE_ASSERT(step != 0); }
    ~TFArray() { ArrayFree(m_data); }
    TFArray(const TFArray&) = delete;
    TFArray& operator=(const TFArray&) = delete;

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t Step() const { return m_step; }
    T* Ptr() { return m_data; }
    const T* Ptr() const { return m_data; }

    T& operator[](uint32_t index)
    {
        CORE_ASSERT(index < m_count);
        return m_data[index];
    }
    const T& operator[](uint32_t index) const
    {
        CORE_ASSERT(index < m_count);
        return m_data[index];
    }

    // Makes room for count elements without changing the count.
    void Reserve(uint32_t count)
    {
        ArrayGrow(reinterpret_cast<void**>(&m_data), &m_capacity, &m_step, count, sizeof(T), m_count * sizeof(T));
    }
    // Sets the count, growing as needed; added elements are not initialised.
    void SetCount(uint32_t count)
    {
        Reserve(count);
        m_count = count;
    }
    // Appends one element.
    void Add(const T& value)
    {
        Reserve(m_count + 1);
        m_data[m_count++] = value;
    }
    // Appends count elements.
    void Add(const T* values, uint32_t count)
    {
        Reserve(m_count + count);
        for (uint32_t i = 0; i < count; ++i)
            m_data[m_count + i] = values[i];
        m_count += count;
    }
    // Frees the storage; the array is empty with no capacity.
    void Clear()
    {
        ArrayFree(m_data);
        m_data = nullptr;
        m_capacity = 0;
        m_count = 0;
    }
    // Exchanges the contents (storage, counts and steps) of two arrays.
    void Swap(TFArray& other)
    {
        T* data = m_data;
        m_data = other.m_data;
        other.m_data = data;
        uint32_t v = m_capacity;
        m_capacity = other.m_capacity;
        other.m_capacity = v;
        v = m_count;
        m_count = other.m_count;
        other.m_count = v;
        v = m_step;
        m_step = other.m_step;
        other.m_step = v;
    }

private:
    T* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_step;
};
