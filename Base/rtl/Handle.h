// Handle: long-lived objects are handed to other modules as opaque handles
// instead of pointers. A handle names a reference-counted object together
// with its type name, a four-character access key and optional close and
// duplicate callbacks. Resolving a handle checks the key, so a handle of the
// wrong kind, or a closed one, stops the program with an assertion instead of
// corrupting memory.
//
// Handle records come from blocks of 256 in one process-wide table under one
// lock. Freed records are reused only after the other free list has been used
// up, so a just-closed handle is not handed out again at once. When the last
// handle closes, every block is freed.
//
// Any thread may create, resolve, duplicate and close handles. An object's
// reference count is changed without a lock: an object whose handles are
// used on several threads must be closed on one thread only.
//
// Keys in use: "HFile" and "HArchive" 'file'; "HCmdParser" 'cmd';
// "HCryptKey" 'cryp'; "HProfile", "HProfKeyEnum", "HProfSectionEnum", "HRiff",
// "HStreak", "HShadow", "HFrameImageList" 0 (no check); "HGrDevice" 'grdv';
// "HGrPerfGraph" 'grpg'; "HGrModel" 'grmd'; "HGrFont" 'grfo'; "HGrGeoset",
// "HGrDynaset", "HGrCloth", "HGrCloud", "HGrLightning", "HGrStreak" 'grgm';
// "HGrMaterial" 'grmt'; "HGrMaterialProgram" 'grmp'; "HGrTexture",
// "HGrTextureCube" 'grtx'; "HGrTextureSheet" 'grts'; "HGrLight" 'grlt';
// "HGrLightZone" 'grlz'; "HMapOverlay" 'ovrl'; "HModel" 'mdl ';
// "HComposite", "HCompositePlayer" 'comp'; "HSound" 'asnd'; "HMusic" 'amus';
// "HDecodeTask" 'sdec'; "HSndScriptCode" 'scod'; "HSndScriptContext" 'sctx'.
#pragma once

#include <cstddef>
#include <cstdint>

// A handle: the address of a handle record; null means no handle.
typedef struct HHandle__* HHandle;

// Packs a four-character key the usual way, first character in the highest
// byte: HandleKey("file") == 0x66696C65, HandleKey("cmd") == 0x00636D64.
template <size_t N>
constexpr uint32_t HandleKey(const char (&chars)[N]) {
    static_assert(N >= 2 && N <= 5, "an access key has one to four characters");
    uint32_t key = 0;
    for (size_t i = 0; i + 1 < N; ++i)
        key = (key << 8) | uint8_t(chars[i]);
    return key;
}

// A key of 0 is never checked: such handles resolve with any key.
constexpr uint32_t HANDLE_KEY_NONE = 0;

// Base of every object held by handles: a virtual destructor (destroying
// through it frees the object) and an unsigned reference count. The creator
// builds the object with a count of 0 or more; every handle holds one
// reference. Objects are allocated with MemAlloc unless a class says otherwise.
class CRefCounted {
public:
    CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;
    // The count must be 0 when the object is destroyed (asserts).
    virtual ~CRefCounted();

    // Adds one reference.
    void RefAdd() { ++m_refCount; }
    // Drops one reference (the count must not be 0); destroys the object at 0.
    void RefRelease();
    // The current number of references.
    uint32_t RefCount() const { return m_refCount; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    uint32_t m_refCount = 0;
};

// Called with the handle once it has been closed (its object is released).
typedef void (*HandleCloseProc)(HHandle handle);
// Called with the old and the new handle after a duplication.
typedef void (*HandleDupProc)(HHandle oldHandle, HHandle newHandle);

// New handle to object (not null) with a type name that lives for the whole
// run (for example u"HFile"), an access key and optional callbacks; takes one
// reference on the object.
HHandle HandleCreate(CRefCounted* object, const char16_t* typeName, uint32_t accessKey,
                     HandleCloseProc closeProc, HandleDupProc dupProc);
// The object of a live handle, without adding a reference; null for a null
// handle. A closed handle, or a key other than the record's (when that is
// not 0), asserts. Takes no lock.
CRefCounted* HandleGet(HHandle handle, uint32_t accessKey);
// Closes a live, non-null handle: drops its reference (destroying the object
// at 0), frees the record, then calls the close callback with the handle.
void HandleClose(HHandle handle);
// HandleClose when the handle is not null.
void HandleCloseSafe(HHandle handle);
// A new handle to the live handle's object with the same type name, key and
// callbacks (one more reference); then the duplicate callback gets (old, new).
HHandle HandleDuplicate(HHandle handle);
// The type name given at creation of a live handle.
const char16_t* HandleGetTypeName(HHandle handle);

// Table state for tests and diagnostics: live handles and allocated blocks.
uint32_t HandleLiveCount();
uint32_t HandleBlockCount();

// HandleGet with the result cast to the owner's class.
template <typename T>
T* HandleGetAs(HHandle handle, uint32_t accessKey) {
    return static_cast<T*>(HandleGet(handle, accessKey));
}
