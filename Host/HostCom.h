// The component object model's common ground: result codes, GUIDs and
// IUnknown. Stands for the COM base types (HRESULT, GUID, IUnknown) that the
// text services, the Game Explorer and the graphics stand-ins share.
//
// Differences from Windows: interfaces are C++ abstract classes with
// IUnknown's entries first; there is no registry of classes, no apartments
// and no marshalling. Reference counts are the object's own business.
#pragma once

#include <atomic>
#include <cstdint>

typedef int32_t HostHResult;

// Result codes, with the Windows values.
enum : uint32_t {
    HOST_E_NOTIMPL = 0x80004001u,
    HOST_E_NOINTERFACE = 0x80004002u,
    HOST_E_POINTER = 0x80004003u,
    HOST_E_FAIL = 0x80004005u,
    HOST_E_UNEXPECTED = 0x8000FFFFu,
    HOST_E_OUTOFMEMORY = 0x8007000Eu,
    HOST_E_INVALIDARG = 0x80070057u,
    HOST_REGDB_E_CLASSNOTREG = 0x80040154u,
};
constexpr HostHResult HOST_S_OK = 0;
constexpr HostHResult HOST_S_FALSE = 1;

// SUCCEEDED / FAILED: the sign bit of the result.
constexpr bool HostSucceeded(HostHResult hr)
{
    return hr >= 0;
}
constexpr bool HostFailed(HostHResult hr)
{
    return hr < 0;
}

// A GUID, compared by value.
struct HostGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(HostGuid) == 16, "GUID layout");
bool operator==(const HostGuid& a, const HostGuid& b);

// IID_IUnknown.
extern const HostGuid HOST_IID_IUNKNOWN;

// IUnknown.
class IHostUnknown {
public:
    // The object as the interface `iid`, with a reference added; E_NOINTERFACE
    // (and null) when it has none. Thread: the object's.
    virtual HostHResult QueryInterface(const HostGuid& iid, void** out) = 0;
    // Adds a reference; returns the new count.
    virtual uint32_t AddRef() = 0;
    // Drops a reference; the last one destroys the object. Returns the new count.
    virtual uint32_t Release() = 0;

protected:
    ~IHostUnknown() = default;
};

// QueryInterface of an object that answers IUnknown only: `self` (with a
// reference added) for IID_IUnknown, else E_NOINTERFACE and null; E_POINTER
// for a null `out`.
HostHResult HostComQueryUnknown(IHostUnknown* self, const HostGuid& iid, void** out);

// An implementation of `Interface` that answers IUnknown only and counts its
// references atomically; the last Release deletes it. Derive from it and
// override QueryInterface to answer more interfaces.
template <class Interface>
class CHostComObject : public Interface {
public:
    virtual ~CHostComObject() = default;
    HostHResult QueryInterface(const HostGuid& iid, void** out) override
    {
        return HostComQueryUnknown(this, iid, out);
    }
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override
    {
        const uint32_t left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<uint32_t> references_ {1};
};
