// XML documents: a chunked memory pool, the in-place parser that fills a
// document from a message body, and the element and attribute wrappers
// through which the library reads results and builds small trees.
//
// A document (RapidXml::CXParser) owns a pool of chunks; nodes, attribute
// records, wrappers and copied texts are bump-allocated from it and freed
// only all at once (Release, or the parser's destruction). Parsed names,
// values and texts stay in the parsed text, which the parser rewrites in
// place (entities replaced, strings terminated), so that text must outlive
// the document. The same pool serves a message as its temporary heap.
//
// Parsing handles outside data: it never asserts on its input, never reads
// past the text's terminator, and on an error leaves an empty document with
// the error's message and position. A document is used by one thread at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>

template <class T>
class TFArray;

// A heap of short-lived allocations that are freed all at once by its owner.
class ITempHeap {
public:
    // size bytes aligned to align (a power of two up to 16), zero-filled when
    // zero is set; valid until the owner releases the heap. Never null.
    virtual void* Alloc(size_t size, bool zero, uint32_t align) = 0;
    virtual ~ITempHeap() = default;
};

namespace RapidXml {

class CXElem;
class CXAttr;
struct XmlDocument;
struct XmlAttrNode;

// Kinds of nodes.
enum : uint32_t {
    XML_NODE_DOCUMENT = 0,
    XML_NODE_ELEMENT = 1,
    XML_NODE_TEXT = 2,
    XML_NODE_CDATA = 3,
};

// One element, text run or CDATA section (or the document itself). A null
// name or value is empty. Nodes live in their document's pool.
struct XmlNode {
    const char* name;
    const char* value;
    uint32_t nameSize;
    uint32_t valueSize;
    XmlNode* parent;
    CXElem* wrapper;          // created on first use, or null
    uint32_t kind;
    XmlNode* firstChild;
    XmlNode* lastChild;
    XmlAttrNode* firstAttr;
    XmlAttrNode* lastAttr;
    XmlNode* prev;
    XmlNode* next;
    XmlDocument* doc;         // the document whose pool holds the node
};

// One attribute of an element.
struct XmlAttrNode {
    const char* name;
    const char* value;
    uint32_t nameSize;
    uint32_t valueSize;
    XmlNode* parent;
    CXAttr* wrapper;          // created on first use, or null
    XmlAttrNode* prev;
    XmlAttrNode* next;
    XmlDocument* doc;
};

// One chunk of a pool: a link to the previous chunk and the fill position,
// then the data (16-byte aligned).
struct alignas(16) XmlChunk {
    XmlChunk* prev;
    char* fill;
    char* Data() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(XmlChunk) == 16, "chunk data stays 16-byte aligned");

typedef void* (*XmlAllocProc)(size_t bytes);
typedef void (*XmlFreeProc)(void* block);

// The document block: the document node, the pool and the error record of
// the last parse. The first chunk follows it inside the same block.
struct alignas(16) XmlDocument {
    XmlNode node;
    XmlChunk* current;
    uint32_t left;            // bytes left in the current chunk
    XmlChunk* first;
    XmlAllocProc allocProc;   // unset: chunks come from the library's allocator
    XmlFreeProc freeProc;
    uint32_t firstCapacity;
    uint32_t chunkSize;
    const char* errorText;    // message of the last failed parse, or null
    const char* errorPos;     // where in the parsed text it was found
};

// The bytes a given document block holds in front of its first chunk's data.
constexpr size_t XML_DOC_HEADER_BYTES = sizeof(XmlDocument) + sizeof(XmlChunk);

// An XML document with its pool.
class CXParser : public ITempHeap {
public:
    // Places the document at the start of block (blockSize bytes, 16-byte
    // aligned, more than XML_DOC_HEADER_BYTES: else an assertion); the rest
    // is the first chunk. Later chunks hold chunkSize bytes (or a larger
    // request). The block belongs to the caller.
    CXParser(void* block, size_t blockSize, uint32_t chunkSize);
    // Allocates its own block of initialSize bytes of first chunk plus the
    // header; later chunks hold chunkSize bytes.
    CXParser(uint32_t initialSize, uint32_t chunkSize);
    CXParser(const CXParser&) = delete;
    CXParser& operator=(const CXParser&) = delete;

    // Pool memory (see ITempHeap): pads to align, links a new chunk when the
    // request does not fit.
    void* Alloc(size_t size, bool zero, uint32_t align) override;
    // Frees every chunk but the first, and an owned block.
    ~CXParser() override;

    // Extends the most recent allocation (block of oldSize bytes) to newSize
    // bytes where it stands; false when it is not the last allocation or
    // the current chunk has no room (nothing changes then).
    bool GrowLast(void* block, size_t oldSize, size_t newSize);
    // Clears the document, frees every chunk but the first and rewinds it.
    void Release();
    // Parses text (NUL-terminated, writable, kept by the caller while the
    // document lives) in place into the cleared document. Returns the
    // wrapper of the first top-level node, or null with the error record set.
    CXElem* XmlParseDoc(char* text);
    // Clears the document and gives it one empty element named name (length
    // -1: NUL-terminated; the text is not copied). Returns its wrapper.
    CXElem* XmlNewDoc(const char* name, int32_t length = -1);

    // The message of the last failed parse, or null.
    const char* GetErrorText() const { return m_doc->errorText; }
    // The position in the parsed text where it failed, or null.
    const char* GetErrorPos() const { return m_doc->errorPos; }
    // The document node.
    XmlNode* Document() const { return &m_doc->node; }
    // Copies length bytes of text into the pool, terminated.
    char* CopyText(const char* text, size_t length);
    // The number of chunks in the pool (first chunk included).
    uint32_t ChunkCount() const;

private:
    void Init(void* block, size_t blockSize, uint32_t chunkSize);
    XmlChunk* NewChunk(size_t capacity);
    void ClearDocument();

    XmlDocument* m_doc;
    bool m_owned;
};

// The common operations of element and attribute wrappers.
class IXBase {
public:
    virtual const char* Name() const = 0;          // the name, "" when none
    virtual uint32_t NameSize() const = 0;
    virtual const char* Value() const = 0;         // the value, "" when none
    virtual int32_t ValueInt() const = 0;          // like strtol base 0, 32 bits
    virtual int64_t ValueInt64() const = 0;        // the same in 64 bits
    virtual uint32_t ValueSize() const = 0;
    virtual CXElem* Parent() const = 0;            // the parent element, or null
    virtual CXElem* ParentElem() const = 0;        // the same
    // Stores the pointer (length -1: NUL-terminated) without copying.
    virtual void SetName(const char* text, int32_t length = -1) = 0;
    // Formats the number in decimal into document memory as the value.
    virtual void SetValueInt(int64_t number) = 0;
    // Stores the pointer (length -1: NUL-terminated) without copying.
    virtual void SetValue(const char* text, int32_t length = -1) = 0;
    // Detaches the node from its parent (it stays in the pool).
    virtual void Remove() = 0;
    virtual ~IXBase() = default;
};

// An element of a document. Finding by name compares exactly (same length,
// same bytes); a null name matches any element. Names given with length -1
// are NUL-terminated. The wrapper lives as long as the document.
class CXElem : public IXBase {
public:
    explicit CXElem(XmlNode* node) : m_node(node) {}

    const char* Name() const override;
    uint32_t NameSize() const override;
    const char* Value() const override;
    int32_t ValueInt() const override;
    int64_t ValueInt64() const override;
    uint32_t ValueSize() const override;
    CXElem* Parent() const override;
    CXElem* ParentElem() const override;
    void SetName(const char* text, int32_t length = -1) override;
    void SetValueInt(int64_t number) override;
    void SetValue(const char* text, int32_t length = -1) override;
    void Remove() override;
    ~CXElem() override = default;

    // The value of the first attribute with the name and its size; null and
    // 0 when there is none.
    virtual const char* GetAttrValue(const char* name, uint32_t* size) const;
    virtual const char* GetAttrValue(const char* name, int32_t nameLength, uint32_t* size) const;
    // The first attribute with the name converted like ValueInt, or def.
    virtual int32_t GetAttrInt(const char* name, int32_t def) const;
    virtual int32_t GetAttrInt(const char* name, int32_t nameLength, int32_t def) const;
    // The first and last attributes, or null.
    virtual CXAttr* FirstAttribute() const;
    virtual CXAttr* FirstAttr() const;
    virtual CXAttr* LastAttribute() const;
    virtual CXAttr* LastAttr() const;
    // The first / last child element with the name, or null.
    virtual CXElem* FirstChild(const char* name = nullptr, int32_t nameLength = -1) const;
    virtual CXElem* FirstChildElem(const char* name = nullptr, int32_t nameLength = -1) const;
    virtual CXElem* LastChild(const char* name = nullptr, int32_t nameLength = -1) const;
    virtual CXElem* LastChildElem(const char* name = nullptr, int32_t nameLength = -1) const;
    // The text of the first child with the name (its text children joined)
    // and its size; null and 0 when there is no such child.
    virtual const char* GetChildText(const char* name, uint32_t* size) const;
    virtual const char* GetChildText(const char* name, int32_t nameLength, uint32_t* size) const;
    // The first child with the name converted like ValueInt(64), or def.
    virtual int32_t GetChildInt(const char* name, int32_t def) const;
    virtual int32_t GetChildInt(const char* name, int32_t nameLength, int32_t def) const;
    virtual int64_t GetChildInt64(const char* name, int64_t def) const;
    virtual int64_t GetChildInt64(const char* name, int32_t nameLength, int64_t def) const;
    // Base64-decodes the first child with the name into bytes; the array is
    // left empty when the child is missing or its value empty.
    virtual void GetChildBytes(TFArray<uint8_t>* bytes, const char* name, int32_t nameLength = -1) const;
    // The previous / next sibling element with the name, or null.
    virtual CXElem* PrevSibling(const char* name = nullptr, int32_t nameLength = -1) const;
    virtual CXElem* PrevSiblingElem(const char* name = nullptr, int32_t nameLength = -1) const;
    virtual CXElem* NextSibling(const char* name = nullptr, int32_t nameLength = -1) const;
    virtual CXElem* NextSiblingElem(const char* name = nullptr, int32_t nameLength = -1) const;
    // Appends an attribute whose value is the number in decimal (copied).
    virtual CXAttr* AddAttributeInt(const char* name, int64_t number, int32_t nameLength = -1);
    // Changes the value of the first attribute with the name, or appends a
    // new attribute; texts are not copied. Returns the attribute.
    virtual CXAttr* SetAttribute(const char* name, const char* value, int32_t nameLength = -1,
                                 int32_t valueLength = -1);
    // Appends a copy of other (name, value, attributes, child elements,
    // sharing other's texts) as the last child. Returns the copy.
    virtual CXElem* AddCopy(const CXElem* other);
    // Appends a child whose value is the number in decimal (copied).
    virtual CXElem* AddChildInt(const char* name, int64_t number, int32_t nameLength = -1);
    // Appends a child element (texts not copied; value may be null).
    virtual CXElem* AddChild(const char* name, const char* value = nullptr, int32_t nameLength = -1,
                             int32_t valueLength = -1);

    XmlNode* Node() const { return m_node; }

private:
    XmlNode* m_node;
};

// An attribute of an element.
class CXAttr : public IXBase {
public:
    explicit CXAttr(XmlAttrNode* node) : m_node(node) {}

    const char* Name() const override;
    uint32_t NameSize() const override;
    const char* Value() const override;
    int32_t ValueInt() const override;
    int64_t ValueInt64() const override;
    uint32_t ValueSize() const override;
    CXElem* Parent() const override;
    CXElem* ParentElem() const override;
    void SetName(const char* text, int32_t length = -1) override;
    void SetValueInt(int64_t number) override;
    void SetValue(const char* text, int32_t length = -1) override;
    void Remove() override;
    ~CXAttr() override = default;

    // The previous / next attribute with the name (null: any), or null.
    virtual CXAttr* PrevAttribute(const char* name = nullptr, int32_t nameLength = -1) const;
    virtual CXAttr* PrevAttr(const char* name = nullptr, int32_t nameLength = -1) const;
    virtual CXAttr* NextAttribute(const char* name = nullptr, int32_t nameLength = -1) const;
    virtual CXAttr* NextAttr(const char* name = nullptr, int32_t nameLength = -1) const;

    XmlAttrNode* Node() const { return m_node; }

private:
    XmlAttrNode* m_node;
};

// The wrapper of a node (created on first use; for an element with an empty
// value its text and CDATA children are first joined into the value).
CXElem* XmlWrap(XmlNode* node);
// The wrapper of an attribute (created on first use).
CXAttr* XmlWrapAttr(XmlAttrNode* node);

// Converts text (length bytes, no terminator needed) like strtol with base
// 0 (blanks, sign, "0x" hexadecimal, leading "0" octal, saturating at the
// limits of the given bits, 32 or 64); 0 when nothing converts.
int64_t XmlTextToInt(const char* text, size_t length, int bits);

// Null-safe access for callers that hold a possibly null element: the first
// child with the name, or null.
CXElem* XFindChild(const CXElem* elem, const char* name, int32_t nameLength = -1);
// The text of the first child with the name, or def.
const char* XChildValue(const CXElem* elem, const char* name, const char* def);
const char* XChildValue(const CXElem* elem, const char* name, int32_t nameLength, const char* def);
// The first child with the name converted like ValueInt, or def.
int32_t XChildValue(const CXElem* elem, const char* name, int32_t def);
int32_t XChildValue(const CXElem* elem, const char* name, int32_t nameLength, int32_t def);

} // namespace RapidXml
