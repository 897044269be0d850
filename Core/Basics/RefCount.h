// The reference-count interface of the library's shared objects.
#pragma once

#include <cstdint>

// Release, AddRef and GetRefCount in this slot order, then the destructor.
// Counts change with interlocked operations; the last Release deletes.
class IRefCount {
public:
    virtual uint32_t Release() = 0;             // the new count; 0 = destroyed
    virtual uint32_t AddRef() = 0;              // the new count
    virtual uint32_t GetRefCount() const = 0;   // the current count
protected:
    virtual ~IRefCount() = default;
};
