// XML documents: the pool, the document and the element and attribute
// wrappers (see RapidXml.h). The parser lives in RapidXmlParse.cpp.
#include "Services/RapidXml/RapidXml.h"
#include "Services/RapidXml/RapidXmlInt.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Services/Base64/Base64.h"

#include <new>

namespace RapidXml {

namespace {

// Keeps XML trees in memory that is handed out by advancing a fill pointer and freed only as a
// whole. Nodes and attributes form doubly linked lists under their parent, and callers reach them
// through wrapper objects made on first use and remembered in the node. Making an element's
// wrapper also folds its text children into its value, so lookups that return wrappers, const ones
// included, may allocate and change the tree. Names and values are pointers with a size, mostly
// not copied, so their text must outlive the tree. Release rewinds the memory and thereby ends the
// life of the nodes, wrappers and texts taken from it.
constexpr uint32_t kRecordAlign = alignof(void*);

// A length of zero or more is taken as given and the text is not read, so it needs no terminator.
// A negative length means the text is measured, with null counting as empty.
uint32_t TextLength(const char* text, int32_t length)
{
    if (length >= 0)
        return static_cast<uint32_t>(length);
    return text != nullptr ? static_cast<uint32_t>(StrLen(text)) : 0;
}

// Comparing sizes first keeps the byte comparison inside both texts, and the zero case keeps null
// pointers away from it. "ab" therefore never matches "abc".
bool NameIs(const char* name, uint32_t nameSize, const char* wanted, uint32_t wantedSize)
{
    return nameSize == wantedSize && (wantedSize == 0 || CoreMemCmp(name, wanted, wantedSize) == 0);
}

// The kind is tested before the name, so text and CDATA nodes are skipped even when a null name
// accepts any element.
bool ElemMatches(const XmlNode* node, const char* name, int32_t nameLength)
{
    if (node->kind != XML_NODE_ELEMENT)
        return false;
    return name == nullptr || NameIs(node->name, node->nameSize, name, TextLength(name, nameLength));
}

bool AttrMatches(const XmlAttrNode* attr, const char* name, int32_t nameLength)
{
    return name == nullptr || NameIs(attr->name, attr->nameSize, name, TextLength(name, nameLength));
}

} // namespace

// Takes one byte more than the text for the terminator, with alignment 1 so that texts pack
// without gaps. With length 0 the source is not read and may be null.
char* DocCopyText(XmlDocument* doc, const char* text, size_t length)
{
    char* copy = static_cast<char*>(DocAlloc(doc, length + 1, false, 1));
    if (length != 0)
        CoreMemCopy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

namespace {

// Decimal text of a number in document memory.
const char* DocNumber(XmlDocument* doc, int64_t number, uint32_t* size)
{
    // The longest 64-bit result, "-9223372036854775808", has 20 characters, so the buffer has room
    // to spare.
    char text[52];
    const size_t length = StrPrintf(text, sizeof(text), "%lld", static_cast<long long>(number));
    *size = static_cast<uint32_t>(length);
    return DocCopyText(doc, text, length);
}

} // namespace

// Zero-filling the record leaves its links, texts and wrapper null and its sizes 0. The node
// belongs to no parent until LinkChild is called.
XmlNode* NewNode(XmlDocument* doc, uint32_t kind)
{
    auto* node = static_cast<XmlNode*>(DocAlloc(doc, sizeof(XmlNode), true, kRecordAlign));
    node->kind = kind;
    node->doc = doc;
    return node;
}

XmlAttrNode* NewAttr(XmlDocument* doc)
{
    auto* attr = static_cast<XmlAttrNode*>(DocAlloc(doc, sizeof(XmlAttrNode), true, kRecordAlign));
    attr->doc = doc;
    return attr;
}

// Appends at the end in constant time. The child must not be in a list already: its old links are
// overwritten without mending its former neighbours.
void LinkChild(XmlNode* parent, XmlNode* child)
{
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->lastChild;
    if (parent->lastChild != nullptr)
        parent->lastChild->next = child;
    else
        parent->firstChild = child;
    parent->lastChild = child;
}

namespace {

// Mends the neighbours, or the parent's first and last pointers at either end of the list. A node
// without a parent is left alone, so a second removal does nothing.
void UnlinkChild(XmlNode* child)
{
    XmlNode* parent = child->parent;
    if (parent == nullptr)
        return;
    if (child->prev != nullptr)
        child->prev->next = child->next;
    else
        parent->firstChild = child->next;
    if (child->next != nullptr)
        child->next->prev = child->prev;
    else
        parent->lastChild = child->prev;
    // Cleared links mark the node as detached. They also mean that a loop must fetch the next node
    // before unlinking this one.
    child->parent = nullptr;
    child->prev = nullptr;
    child->next = nullptr;
}

} // namespace

// The attribute counterpart of LinkChild. It does not look for an equal name, so duplicates are
// possible and searches from the front find the earliest.
void LinkAttr(XmlNode* parent, XmlAttrNode* attr)
{
    attr->parent = parent;
    attr->next = nullptr;
    attr->prev = parent->lastAttr;
    if (parent->lastAttr != nullptr)
        parent->lastAttr->next = attr;
    else
        parent->firstAttr = attr;
    parent->lastAttr = attr;
}

namespace {

void UnlinkAttr(XmlAttrNode* attr)
{
    XmlNode* parent = attr->parent;
    if (parent == nullptr)
        return;
    if (attr->prev != nullptr)
        attr->prev->next = attr->next;
    else
        parent->firstAttr = attr->next;
    if (attr->next != nullptr)
        attr->next->prev = attr->prev;
    else
        parent->lastAttr = attr->prev;
    attr->parent = nullptr;
    attr->prev = nullptr;
    attr->next = nullptr;
}

// Joins the text and CDATA children of an element with an empty value into
// its value, in document order, and unlinks them.
void XmlCollapseText(XmlNode* node)
{
    if (node->kind != XML_NODE_ELEMENT || node->valueSize != 0)
        return;
    XmlNode* first = nullptr;
    size_t total = 0;
    uint32_t count = 0;
    // The first pass only measures, so that the joined text can be allocated once at its exact
    // size. Child elements between the texts are passed over and stay in the tree.
    for (XmlNode* child = node->firstChild; child != nullptr; child = child->next) {
        if (child->kind != XML_NODE_TEXT && child->kind != XML_NODE_CDATA)
            continue;
        if (first == nullptr)
            first = child;
        total += child->valueSize;
        ++count;
    }
    if (first == nullptr)
        return;
    // A single run needs no copy: the element takes over its pointer and size, and the text stays
    // where it was.
    if (count == 1) {
        node->value = first->value;
        node->valueSize = first->valueSize;
        UnlinkChild(first);
        return;
    }
    CORE_ASSERT(total < MAX_ALLOC);
    // One extra byte holds the terminator: text "ab" followed by CDATA "cd" gives a total of 4, a
    // block of 5 and the value "abcd".
    char* joined = static_cast<char*>(DocAlloc(node->doc, total + 1, false, 1));
    size_t at = 0;
    for (XmlNode* child = node->firstChild; child != nullptr;) {
        // Read before the unlink below, which sets child->next to null and would end the walk
        // early.
        XmlNode* next = child->next;
        if (child->kind == XML_NODE_TEXT || child->kind == XML_NODE_CDATA) {
            if (child->valueSize != 0)
                CoreMemCopy(joined + at, child->value, child->valueSize);
            at += child->valueSize;
            UnlinkChild(child);
        }
        child = next;
    }
    joined[total] = '\0';
    node->value = joined;
    node->valueSize = static_cast<uint32_t>(total);
}

CXElem* WrapOrNull(XmlNode* node)
{
    return node != nullptr ? XmlWrap(node) : nullptr;
}

CXAttr* WrapAttrOrNull(XmlAttrNode* attr)
{
    return attr != nullptr ? XmlWrapAttr(attr) : nullptr;
}

XmlNode* FindChild(const XmlNode* parent, const char* name, int32_t nameLength)
{
    for (XmlNode* child = parent->firstChild; child != nullptr; child = child->next) {
        if (ElemMatches(child, name, nameLength))
            return child;
    }
    return nullptr;
}

XmlAttrNode* FindAttr(const XmlNode* parent, const char* name, int32_t nameLength)
{
    for (XmlAttrNode* attr = parent->firstAttr; attr != nullptr; attr = attr->next) {
        if (AttrMatches(attr, name, nameLength))
            return attr;
    }
    return nullptr;
}

} // namespace

// Rounds the fill position up to the alignment and hands out the bytes from there, opening a new
// chunk when the padded request does not fit. A fill address ending in 5 with alignment 8 is
// padded by 3. Bytes left over in the old chunk are not used again until a Release, because only
// the current chunk is tried. Without the zero flag the contents are undefined.
void* DocAlloc(XmlDocument* doc, size_t size, bool zero, uint32_t align)
{
    // The rounding below works only for powers of two, and chunk data is aligned to no more than
    // 16 bytes.
    CORE_ASSERT(align != 0 && (align & (align - 1)) == 0 && align <= 16);
    CORE_ASSERT(size < MAX_ALLOC - 64);
    XmlChunk* chunk = doc->current;
    uintptr_t fill = reinterpret_cast<uintptr_t>(chunk->fill);
    uintptr_t at = (fill + align - 1) & ~uintptr_t{align - 1};
    const size_t pad = at - fill;
    // The padding is tested first because left is unsigned: subtracting a larger pad would wrap
    // round and make a full chunk look almost empty.
    if (pad > doc->left || size > doc->left - pad) {
        // A request larger than the usual chunk gets a chunk of exactly its own size, which it
        // fills completely, so the following request of any size above zero opens another.
        const size_t capacity = size > doc->chunkSize ? size : doc->chunkSize;
        void* memory = doc->allocProc != nullptr ? doc->allocProc(sizeof(XmlChunk) + capacity)
                                                 : MEM_BASIC_ALLOC(sizeof(XmlChunk) + capacity, false);
        auto* fresh = static_cast<XmlChunk*>(memory);
        // The back link is the only way to reach older chunks, and Release follows it to free
        // them.
        fresh->prev = chunk;
        fresh->fill = fresh->Data();
        doc->current = fresh;
        doc->left = static_cast<uint32_t>(capacity);
        chunk = fresh;
        at = reinterpret_cast<uintptr_t>(chunk->fill);   // 16-byte aligned
    }
    // Counts the padding along with the request, so that fill and left move by the same amount and
    // keep describing the same free space.
    const size_t used = (at - reinterpret_cast<uintptr_t>(chunk->fill)) + size;
    chunk->fill += used;
    doc->left -= static_cast<uint32_t>(used);
    void* block = reinterpret_cast<void*>(at);
    if (zero && size != 0)
        CoreMemZero(block, size);
    return block;
}

// ---------------------------------------------------------------- the pool

CXParser::CXParser(void* block, size_t blockSize, uint32_t chunkSize) : m_owned(false)
{
    Init(block, blockSize, chunkSize);
}

// Adds the header to the requested size, so an initialSize of 4096 leaves exactly 4096 bytes in
// the first chunk. A size of 0 fails the check in Init.
CXParser::CXParser(uint32_t initialSize, uint32_t chunkSize) : m_owned(true)
{
    const size_t blockSize = XML_DOC_HEADER_BYTES + initialSize;
    Init(MEM_BASIC_ALLOC(blockSize, false), blockSize, chunkSize);
}

// Lays out the block as document, first chunk header, then data. The alignment check matters
// because both structures and the data after them rely on the block starting on a 16-byte
// boundary.
void CXParser::Init(void* block, size_t blockSize, uint32_t chunkSize)
{
    CORE_ASSERT(block != nullptr && (reinterpret_cast<uintptr_t>(block) & 15) == 0);
    CORE_ASSERT_MSG(blockSize > XML_DOC_HEADER_BYTES, "initChunk > sizeof(*doc)");
    CORE_ASSERT(blockSize < MAX_ALLOC && chunkSize != 0);
    // Value initialisation clears the whole record, so both allocation callbacks start out null
    // and chunks come from the library's allocator.
    m_doc = new (block) XmlDocument{};
    m_doc->node.kind = XML_NODE_DOCUMENT;
    m_doc->node.doc = m_doc;
    auto* first = reinterpret_cast<XmlChunk*>(m_doc + 1);
    first->prev = nullptr;
    first->fill = first->Data();
    m_doc->first = first;
    m_doc->current = first;
    // Kept apart from left, which shrinks with use, so that Release can restore the full capacity.
    m_doc->firstCapacity = static_cast<uint32_t>(blockSize - XML_DOC_HEADER_BYTES);
    m_doc->left = m_doc->firstCapacity;
    m_doc->chunkSize = chunkSize;
}

// The chunks go first, because the list that leads to them starts in the document block freed
// afterwards.
CXParser::~CXParser()
{
    Release();
    if (m_owned)
        MemBasicFree(m_doc);
}

void* CXParser::Alloc(size_t size, bool zero, uint32_t align)
{
    return DocAlloc(m_doc, size, zero, align);
}

// Works only while the block ends exactly at the fill position, so oldSize must be the size last
// asked for. Growing 10 bytes to 16 needs 6 bytes left in the chunk. The added bytes are not
// zeroed, and a smaller newSize is refused before the subtraction could wrap.
bool CXParser::GrowLast(void* block, size_t oldSize, size_t newSize)
{
    XmlChunk* chunk = m_doc->current;
    if (static_cast<char*>(block) + oldSize != chunk->fill || newSize < oldSize)
        return false;
    const size_t more = newSize - oldSize;
    if (more > m_doc->left)
        return false;
    chunk->fill += more;
    m_doc->left -= static_cast<uint32_t>(more);
    return true;
}

// Drops the tree and the error record but frees no memory. The old nodes keep their space in the
// pool until Release.
void CXParser::ClearDocument()
{
    XmlNode& node = m_doc->node;
    node.firstChild = nullptr;
    node.lastChild = nullptr;
    node.firstAttr = nullptr;
    node.lastAttr = nullptr;
    // The wrapper lives in the pool, so a kept pointer would dangle once Release rewinds the
    // memory.
    node.wrapper = nullptr;
    m_doc->errorText = nullptr;
    m_doc->errorPos = nullptr;
}

void CXParser::Release()
{
    ClearDocument();
    XmlChunk* chunk = m_doc->current;
    // Stops at the first chunk, which lies inside the document block and was not allocated by
    // itself.
    while (chunk != m_doc->first) {
        // The link is stored in the chunk being freed, so it has to be read beforehand.
        XmlChunk* prev = chunk->prev;
        // Must be the counterpart of the allocProc that supplied the chunks, so the pair may not
        // be changed while added chunks exist.
        if (m_doc->freeProc != nullptr)
            m_doc->freeProc(chunk);
        else
            MemBasicFree(chunk);
        chunk = prev;
    }
    m_doc->current = m_doc->first;
    m_doc->first->fill = m_doc->first->Data();
    m_doc->left = m_doc->firstCapacity;
}

char* CXParser::CopyText(const char* text, size_t length)
{
    return DocCopyText(m_doc, text, length);
}

// Follows the back links from the current chunk down to the first, whose link is null. Right after
// a Release the result is 1.
uint32_t CXParser::ChunkCount() const
{
    uint32_t count = 0;
    for (const XmlChunk* chunk = m_doc->current; chunk != nullptr; chunk = chunk->prev)
        ++count;
    return count;
}

// Replaces the tree but keeps the pool as it is, so calling this repeatedly on one parser uses up
// more memory until Release.
CXElem* CXParser::XmlNewDoc(const char* name, int32_t length)
{
    ClearDocument();
    XmlNode* root = NewNode(m_doc, XML_NODE_ELEMENT);
    root->name = name;
    root->nameSize = TextLength(name, length);
    LinkChild(&m_doc->node, root);
    return XmlWrap(root);
}

// ---------------------------------------------------------------- wrappers

CXElem* XmlWrap(XmlNode* node)
{
    CORE_ASSERT(node != nullptr);
    if (node->wrapper == nullptr) {
        // Runs before the wrapper exists and therefore once per node. Callers thus see the joined
        // text from their first access on.
        XmlCollapseText(node);
        void* memory = DocAlloc(node->doc, sizeof(CXElem), false, kRecordAlign);
        // Built in pool memory, so it must not be deleted; its space goes away with the pool.
        node->wrapper = new (memory) CXElem(node);
    }
    return node->wrapper;
}

CXAttr* XmlWrapAttr(XmlAttrNode* node)
{
    CORE_ASSERT(node != nullptr);
    if (node->wrapper == nullptr) {
        void* memory = DocAlloc(node->doc, sizeof(CXAttr), false, kRecordAlign);
        node->wrapper = new (memory) CXAttr(node);
    }
    return node->wrapper;
}

// Skips blanks, reads a sign, picks the base from the prefix, then adds digits until a character
// does not fit the base. "-0x10" gives -16, "010" gives 8 and "12ab" gives 12. For 32 bits the
// result is already within the int32_t range, so callers can narrow it without loss.
int64_t XmlTextToInt(const char* text, size_t length, int bits)
{
    const int64_t maxValue = bits == 32 ? INT32_MAX : INT64_MAX;
    const uint64_t maxMagnitude = static_cast<uint64_t>(maxValue);
    size_t i = 0;
    // Reads past the length come back as 0, which ends every loop and makes the look-ahead for a
    // prefix harmless. Null text with length 0 is never touched.
    auto at = [&](size_t k) -> unsigned char { return k < length ? static_cast<unsigned char>(text[k]) : 0; };
    while (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r'))
        ++i;
    bool negative = false;
    if (at(i) == '+' || at(i) == '-') {
        negative = at(i) == '-';
        ++i;
    }
    auto isHex = [](unsigned c) {
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    };
    unsigned base = 10;
    // The prefix counts only when a hexadecimal digit follows. "0xg" is read as octal instead: the
    // 0 converts, the x stops it, and the result is 0.
    if (at(i) == '0' && (at(i + 1) | 0x20) == 'x' && isHex(at(i + 2))) {
        base = 16;
        i += 2;
    } else if (at(i) == '0') {
        // The leading 0 is not skipped, as it adds nothing to the value. It makes a lone "0"
        // convert, and "08" stop at the 8 with result 0.
        base = 8;
    }
    // Digits accumulate up to one past the largest magnitude (the negative
    // limit); beyond it the result saturates.
    const uint64_t limit = maxMagnitude + 1;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (;; ++i) {
        const unsigned c = at(i);
        if (!isHex(c))
            break;
        const unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (digit >= base)
            break;
        // Tests before multiplying, so the arithmetic cannot wrap. In 32 bits the last digit of
        // 2147483648 passes, since 214748364 is not above (2147483648 - 8) / 10; a final 9 would
        // set the flag.
        if (magnitude > (limit - digit) / base)
            overflow = true;
        else
            magnitude = magnitude * base + digit;
    }
    // The lowest value is returned directly, because its magnitude is one more than the signed
    // type can hold as a positive number. "-2147483648" in 32 bits takes this path.
    if (negative) {
        if (overflow || magnitude > maxMagnitude)
            return -maxValue - 1;
        return -static_cast<int64_t>(magnitude);
    }
    if (overflow || magnitude > maxMagnitude)
        return maxValue;
    return static_cast<int64_t>(magnitude);
}

// Element wrapper ---------------------------------------------------------

const char* CXElem::Name() const
{
    return m_node->name != nullptr ? m_node->name : "";
}

uint32_t CXElem::NameSize() const
{
    return m_node->nameSize;
}

// The text ends at ValueSize, not necessarily at a terminator, since SetValue accepts a pointer
// with an explicit length.
const char* CXElem::Value() const
{
    return m_node->value != nullptr ? m_node->value : "";
}

int32_t CXElem::ValueInt() const
{
    return static_cast<int32_t>(XmlTextToInt(m_node->value, m_node->valueSize, 32));
}

int64_t CXElem::ValueInt64() const
{
    return XmlTextToInt(m_node->value, m_node->valueSize, 64);
}

uint32_t CXElem::ValueSize() const
{
    return m_node->valueSize;
}

// The top-level element hangs under the document node, which is not an element, so it reports null
// just as a removed element does.
CXElem* CXElem::Parent() const
{
    XmlNode* parent = m_node->parent;
    return parent != nullptr && parent->kind == XML_NODE_ELEMENT ? XmlWrap(parent) : nullptr;
}

CXElem* CXElem::ParentElem() const
{
    return Parent();
}

void CXElem::SetName(const char* text, int32_t length)
{
    m_node->name = text;
    m_node->nameSize = TextLength(text, length);
}

// Takes new pool memory for the digits on each call. The former text is not reclaimed until
// Release, which matters for values updated often.
void CXElem::SetValueInt(int64_t number)
{
    m_node->value = DocNumber(m_node->doc, number, &m_node->valueSize);
}

void CXElem::SetValue(const char* text, int32_t length)
{
    m_node->value = text;
    m_node->valueSize = TextLength(text, length);
}

// The element keeps its own children, attributes and wrapper. Its sibling links are cleared, so a
// loop that removes elements must call NextSibling first.
void CXElem::Remove()
{
    UnlinkChild(m_node);
}

const char* CXElem::GetAttrValue(const char* name, uint32_t* size) const
{
    return GetAttrValue(name, -1, size);
}

const char* CXElem::GetAttrValue(const char* name, int32_t nameLength, uint32_t* size) const
{
    // A null name finds nothing here, although FindAttr alone would take it as matching any
    // attribute.
    const XmlAttrNode* attr = name != nullptr ? FindAttr(m_node, name, nameLength) : nullptr;
    if (attr == nullptr) {
        if (size != nullptr)
            *size = 0;
        return nullptr;
    }
    if (size != nullptr)
        *size = attr->valueSize;
    // An attribute without text yields "", so a null result means only that the attribute is
    // missing.
    return attr->value != nullptr ? attr->value : "";
}

int32_t CXElem::GetAttrInt(const char* name, int32_t def) const
{
    return GetAttrInt(name, -1, def);
}

// The default stands for a missing attribute only. One that is present but empty or not a number
// gives 0.
int32_t CXElem::GetAttrInt(const char* name, int32_t nameLength, int32_t def) const
{
    const XmlAttrNode* attr = name != nullptr ? FindAttr(m_node, name, nameLength) : nullptr;
    if (attr == nullptr)
        return def;
    return static_cast<int32_t>(XmlTextToInt(attr->value, attr->valueSize, 32));
}

CXAttr* CXElem::FirstAttribute() const
{
    return WrapAttrOrNull(m_node->firstAttr);
}

CXAttr* CXElem::FirstAttr() const
{
    return FirstAttribute();
}

CXAttr* CXElem::LastAttribute() const
{
    return WrapAttrOrNull(m_node->lastAttr);
}

CXAttr* CXElem::LastAttr() const
{
    return LastAttribute();
}

// Wrapping the match joins its texts, which is why the getters below can read the child's value at
// once.
CXElem* CXElem::FirstChild(const char* name, int32_t nameLength) const
{
    return WrapOrNull(FindChild(m_node, name, nameLength));
}

CXElem* CXElem::FirstChildElem(const char* name, int32_t nameLength) const
{
    return FirstChild(name, nameLength);
}

// Searches from the back, so among children of equal name it returns the one added last.
CXElem* CXElem::LastChild(const char* name, int32_t nameLength) const
{
    for (XmlNode* child = m_node->lastChild; child != nullptr; child = child->prev) {
        if (ElemMatches(child, name, nameLength))
            return XmlWrap(child);
    }
    return nullptr;
}

CXElem* CXElem::LastChildElem(const char* name, int32_t nameLength) const
{
    return LastChild(name, nameLength);
}

const char* CXElem::GetChildText(const char* name, uint32_t* size) const
{
    return GetChildText(name, -1, size);
}

const char* CXElem::GetChildText(const char* name, int32_t nameLength, uint32_t* size) const
{
    const CXElem* child = FirstChild(name, nameLength);
    if (child == nullptr) {
        if (size != nullptr)
            *size = 0;
        return nullptr;
    }
    if (size != nullptr)
        *size = child->ValueSize();
    return child->Value();
}

int32_t CXElem::GetChildInt(const char* name, int32_t def) const
{
    return GetChildInt(name, -1, def);
}

// As with attributes, def is returned only when there is no such child; an empty child converts to
// 0.
int32_t CXElem::GetChildInt(const char* name, int32_t nameLength, int32_t def) const
{
    const CXElem* child = FirstChild(name, nameLength);
    return child != nullptr ? child->ValueInt() : def;
}

int64_t CXElem::GetChildInt64(const char* name, int64_t def) const
{
    return GetChildInt64(name, -1, def);
}

int64_t CXElem::GetChildInt64(const char* name, int32_t nameLength, int64_t def) const
{
    const CXElem* child = FirstChild(name, nameLength);
    return child != nullptr ? child->ValueInt64() : def;
}

void CXElem::GetChildBytes(TFArray<uint8_t>* bytes, const char* name, int32_t nameLength) const
{
    CORE_ASSERT(bytes != nullptr);
    // Emptied first, so the early return below does not leave bytes from an earlier use in the
    // array.
    bytes->SetCount(0);
    const CXElem* child = FirstChild(name, nameLength);
    if (child == nullptr || child->ValueSize() == 0)
        return;
    Base64DecodeToArray(child->Value(), child->ValueSize(), bytes);
}

CXElem* CXElem::PrevSibling(const char* name, int32_t nameLength) const
{
    for (XmlNode* node = m_node->prev; node != nullptr; node = node->prev) {
        if (ElemMatches(node, name, nameLength))
            return XmlWrap(node);
    }
    return nullptr;
}

CXElem* CXElem::PrevSiblingElem(const char* name, int32_t nameLength) const
{
    return PrevSibling(name, nameLength);
}

// Starts after this element and passes over text and CDATA nodes. Repeating the call with the same
// name visits every later sibling of that name in order.
CXElem* CXElem::NextSibling(const char* name, int32_t nameLength) const
{
    for (XmlNode* node = m_node->next; node != nullptr; node = node->next) {
        if (ElemMatches(node, name, nameLength))
            return XmlWrap(node);
    }
    return nullptr;
}

CXElem* CXElem::NextSiblingElem(const char* name, int32_t nameLength) const
{
    return NextSibling(name, nameLength);
}

// Appends without searching for the name. If the name is already present, GetAttrValue goes on
// returning the earlier attribute, so SetAttribute is the one to use for replacing.
CXAttr* CXElem::AddAttributeInt(const char* name, int64_t number, int32_t nameLength)
{
    XmlAttrNode* attr = NewAttr(m_node->doc);
    attr->name = name;
    attr->nameSize = TextLength(name, nameLength);
    attr->value = DocNumber(m_node->doc, number, &attr->valueSize);
    LinkAttr(m_node, attr);
    return XmlWrapAttr(attr);
}

// An attribute that is found keeps its place and its name pointer, and only the value changes. The
// value text must stay valid as long as the document uses it.
CXAttr* CXElem::SetAttribute(const char* name, const char* value, int32_t nameLength, int32_t valueLength)
{
    XmlAttrNode* attr = FindAttr(m_node, name, nameLength);
    if (attr == nullptr) {
        attr = NewAttr(m_node->doc);
        attr->name = name;
        attr->nameSize = TextLength(name, nameLength);
        LinkAttr(m_node, attr);
    }
    attr->value = value;
    attr->valueSize = TextLength(value, valueLength);
    return XmlWrapAttr(attr);
}

// The child is first made with an empty value and then given the digits, which are formatted into
// this document's pool.
CXElem* CXElem::AddChildInt(const char* name, int64_t number, int32_t nameLength)
{
    CXElem* child = AddChild(name, nullptr, nameLength, 0);
    child->SetValueInt(number);
    return child;
}

CXElem* CXElem::AddChild(const char* name, const char* value, int32_t nameLength, int32_t valueLength)
{
    XmlNode* child = NewNode(m_node->doc, XML_NODE_ELEMENT);
    child->name = name;
    child->nameSize = TextLength(name, nameLength);
    child->value = value;
    // A null value has size 0 whatever length was passed, so no later read goes through the null
    // pointer.
    child->valueSize = value != nullptr ? TextLength(value, valueLength) : 0;
    LinkChild(m_node, child);
    return XmlWrap(child);
}

// Copies the subtree into this element's document. Nodes and wrappers are new, but texts are
// shared, so the source's texts must live as long as the copy. For a source a holding b and d,
// with c inside b, the order is a, b, c, then back up to d.
CXElem* CXElem::AddCopy(const CXElem* other)
{
    CORE_ASSERT(other != nullptr);
    // Looks from here up to the root for the source. If the source contained this element, the
    // copy would be appended to the very tree being walked and the walk could go on without end.
    for (const XmlNode* node = m_node; node != nullptr; node = node->parent)
        CORE_ASSERT_MSG(node != other->m_node, "copy into its own subtree");
    // Walks the source subtree in document order without recursion (parsed
    // documents may nest deeply): dest follows source level by level.
    const XmlNode* top = other->m_node;
    CXElem* dest = this;
    CXElem* copy = nullptr;
    const XmlNode* source = top;
    for (;;) {
        // Wrapping the source joins its text children into its value, which must happen before the
        // value and its size are read below. This changes the source tree despite the const
        // parameter.
        const CXElem* wrapped = XmlWrap(const_cast<XmlNode*>(source));
        CXElem* made = dest->AddChild(wrapped->m_node->name, wrapped->m_node->value, static_cast<int32_t>(source->nameSize),
                                      static_cast<int32_t>(source->valueSize));
        if (copy == nullptr)
            copy = made;
        // Because SetAttribute replaces by name, repeated names in the source end up as one
        // attribute holding the last value.
        for (const XmlAttrNode* attr = source->firstAttr; attr != nullptr; attr = attr->next)
            made->SetAttribute(attr->name, attr->value, static_cast<int32_t>(attr->nameSize),
                               static_cast<int32_t>(attr->valueSize));
        const XmlNode* child = FindChild(source, nullptr, -1);
        if (child != nullptr) {
            // Going down moves both sides together: dest is the new parent for whatever source
            // points to.
            dest = made;
            source = child;
            continue;
        }
        // Climb until a following sibling element exists, stopping at the top.
        for (;;) {
            // Tested before looking for siblings, so elements that follow the source root in its
            // own tree are not copied.
            if (source == top)
                return copy;
            const XmlNode* sibling = source->next;
            while (sibling != nullptr && sibling->kind != XML_NODE_ELEMENT)
                sibling = sibling->next;
            if (sibling != nullptr) {
                source = sibling;
                break;
            }
            // Both sides climb one level together. After c in the example, source becomes b and
            // dest becomes the copy of a, where d is then added.
            source = source->parent;
            dest = dest->Parent();
        }
    }
}

// Attribute wrapper -------------------------------------------------------

const char* CXAttr::Name() const
{
    return m_node->name != nullptr ? m_node->name : "";
}

uint32_t CXAttr::NameSize() const
{
    return m_node->nameSize;
}

const char* CXAttr::Value() const
{
    return m_node->value != nullptr ? m_node->value : "";
}

int32_t CXAttr::ValueInt() const
{
    return static_cast<int32_t>(XmlTextToInt(m_node->value, m_node->valueSize, 32));
}

int64_t CXAttr::ValueInt64() const
{
    return XmlTextToInt(m_node->value, m_node->valueSize, 64);
}

uint32_t CXAttr::ValueSize() const
{
    return m_node->valueSize;
}

// Null once the attribute has been removed. Otherwise this may make the element's wrapper and so
// join its texts.
CXElem* CXAttr::Parent() const
{
    return m_node->parent != nullptr ? XmlWrap(m_node->parent) : nullptr;
}

CXElem* CXAttr::ParentElem() const
{
    return Parent();
}

void CXAttr::SetName(const char* text, int32_t length)
{
    m_node->name = text;
    m_node->nameSize = TextLength(text, length);
}

// Formats into the attribute's own document, which stays known even after the attribute is
// detached.
void CXAttr::SetValueInt(int64_t number)
{
    m_node->value = DocNumber(m_node->doc, number, &m_node->valueSize);
}

void CXAttr::SetValue(const char* text, int32_t length)
{
    m_node->value = text;
    m_node->valueSize = TextLength(text, length);
}

// Clears the links to both neighbours, so the next attribute has to be fetched before this call.
void CXAttr::Remove()
{
    UnlinkAttr(m_node);
}

CXAttr* CXAttr::PrevAttribute(const char* name, int32_t nameLength) const
{
    for (XmlAttrNode* attr = m_node->prev; attr != nullptr; attr = attr->prev) {
        if (AttrMatches(attr, name, nameLength))
            return XmlWrapAttr(attr);
    }
    return nullptr;
}

CXAttr* CXAttr::PrevAttr(const char* name, int32_t nameLength) const
{
    return PrevAttribute(name, nameLength);
}

// Searches only the attributes after this one; with a null name it steps to the very next.
CXAttr* CXAttr::NextAttribute(const char* name, int32_t nameLength) const
{
    for (XmlAttrNode* attr = m_node->next; attr != nullptr; attr = attr->next) {
        if (AttrMatches(attr, name, nameLength))
            return XmlWrapAttr(attr);
    }
    return nullptr;
}

CXAttr* CXAttr::NextAttr(const char* name, int32_t nameLength) const
{
    return NextAttribute(name, nameLength);
}

// Null-safe helpers -------------------------------------------------------

CXElem* XFindChild(const CXElem* elem, const char* name, int32_t nameLength)
{
    return elem != nullptr ? elem->FirstChild(name, nameLength) : nullptr;
}

// The type of the default picks the overload: a literal 0 selects the integer form and nullptr
// this text form.
const char* XChildValue(const CXElem* elem, const char* name, const char* def)
{
    return XChildValue(elem, name, -1, def);
}

// The default covers both a null element and a missing child. A child that exists but is empty
// gives "", not def.
const char* XChildValue(const CXElem* elem, const char* name, int32_t nameLength, const char* def)
{
    const CXElem* child = XFindChild(elem, name, nameLength);
    return child != nullptr ? child->Value() : def;
}

int32_t XChildValue(const CXElem* elem, const char* name, int32_t def)
{
    return XChildValue(elem, name, -1, def);
}

// An existing child without a number gives 0 rather than def, as in GetChildInt.
int32_t XChildValue(const CXElem* elem, const char* name, int32_t nameLength, int32_t def)
{
    const CXElem* child = XFindChild(elem, name, nameLength);
    return child != nullptr ? child->ValueInt() : def;
}

} // namespace RapidXml
