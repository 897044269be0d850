// The model unpacker (see MdlBloat.h).
#include "Engine/Model/MdlBloat.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/MdlCloth.h"
#include "Engine/Model/MdlCodec.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/MeshReduce.h"

namespace {

// The one lock of the unpacker (see MdlBloat.h).
std::mutex g_bloatLock;

// Packed fields lie at odd offsets, so they are copied out and not read through a cast pointer.
uint32_t Rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t Rd16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
// Overwrites bytes already in the array and does not grow it: at + 4 must lie within its count.
// Section readers use it to fill in counts once they are known.
void Wr32(TArray<uint8_t>* a, uint32_t at, uint32_t v) { std::memcpy(a->Data() + at, &v, 4); }
void Wr16(TArray<uint8_t>* a, uint32_t at, uint16_t v) { std::memcpy(a->Data() + at, &v, 2); }
void Put(TArray<uint8_t>* a, const void* p, uint64_t n) {
    // Lets callers pass a null pointer for an empty part.
    if (n != 0)
        a->Append(static_cast<const uint8_t*>(p), uint32_t(n));
}
void Put32(TArray<uint8_t>* a, uint32_t v) { Put(a, &v, 4); }
void Put16(TArray<uint8_t>* a, uint16_t v) { Put(a, &v, 2); }
void PutZero(TArray<uint8_t>* a, uint32_t n) {
    static const uint8_t zeros[64] = {};
    while (n != 0) {
        // Goes out in pieces no longer than the zero block: 100 bytes become 64 and 36.
        const uint32_t k = std::min<uint32_t>(n, 64);
        Put(a, zeros, k);
        n -= k;
    }
}

// A bounds-checked cursor over packed bytes.
struct Cursor {
    // p moves forward and does not pass end. A read that does not fit returns false and leaves p
    // where it was.
    const uint8_t* p;
    const uint8_t* end;
    // Compares with the bytes left instead of forming p + n. A huge length from the file could
    // push that pointer out of range and pass the test.
    bool Has(uint64_t n) const { return n <= uint64_t(end - p); }
    bool U32(uint32_t* v) {
        if (!Has(4))
            return false;
        *v = Rd32(p);
        p += 4;
        return true;
    }
    bool U16(uint32_t* v) {
        if (!Has(2))
            return false;
        *v = Rd16(p);
        p += 2;
        return true;
    }
    // n bytes: their start in *at, the cursor past them.
    bool Take(uint64_t n, const uint8_t** at) {
        if (!Has(n))
            return false;
        *at = p;
        p += n;
        return true;
    }
    bool CopyTo(TArray<uint8_t>* out, uint64_t n) {
        const uint8_t* at;
        if (!Take(n, &at))
            return false;
        Put(out, at, n);
        return true;
    }
};

// ---- Chunk 3000 ---------------------------------------------------------------------------------------

// Records of the form {uint32 ..., then counted bytes}: the loop of several
// copied sections. head is the record head size, countAt the offset of the
// uint32 count inside it, unit the bytes per counted element.
bool CopyCountedRecords(Cursor* c, uint32_t n, uint32_t head, uint32_t countAt, uint32_t unit,
                        TArray<uint8_t>* out) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!c->Has(head))
            return false;
        // The count is read before the head is known to be followed by its data. CopyTo then
        // checks head and elements together, and 64 bits keep the product from wrapping. With head
        // 8, unit 8 and a count of 3, the record is 32 bytes.
        const uint64_t k = Rd32(c->p + countAt);
        if (!c->CopyTo(out, head + k * unit))
            return false;
    }
    return true;
}

// Sections carry no tags: the flag bits say which are present, and their order is fixed by the
// code, so blocks cannot be reordered. Expects out to hold the 84-byte head already, because each
// count is written back into it.
bool GeometrySections(Cursor* c, const uint8_t* header, TArray<uint8_t>* out) {
    const uint32_t flags = Rd32(header + 8);
    const uint32_t a = header[24], b = header[25], cc = Rd16(header + 26), d = header[28], e = header[29];
    const uint32_t f = Rd16(header + 30), g = Rd32(header + 32);
    const float thresholds[2] = {[&] { float v; std::memcpy(&v, header + 40, 4); return v; }(),
                                 [&] { float v; std::memcpy(&v, header + 44, 4); return v; }()};
    uint32_t n = 0;
    if (flags & 0x02) {   // lights
        // The bound of 4 also keeps the count within the single byte it is stored in.
        if (!c->U32(&n) || n > 4 || !c->CopyTo(out, uint64_t(n) * 28))
            return false;
        (*out)[48] = uint8_t(n);
    }
    if (flags & 0x40) {   // colour tracks
        if (!c->U32(&n) || n > 0xffff)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (!c->Has(24))
                return false;
            // A colour track has four key counts behind its first 8 bytes. The first counts 7-byte
            // elements and the rest 8-byte ones: counts 2, 1, 0 and 3 give 24 + 14 + 32 = 70
            // bytes.
            const uint64_t w = Rd32(c->p + 8), x = Rd32(c->p + 12), y = Rd32(c->p + 16), z = Rd32(c->p + 20);
            if (!c->CopyTo(out, 24 + 7 * w + 8 * (x + y + z)))
                return false;
        }
        Wr16(out, 80, uint16_t(n));
    }
    if (a > 254 || d > 127 || g > 7)
        return false;
    // Sized from header counts, with one more byte per d when g is set: a = 2, d = 3, g = 1 give
    // 16 + 27 + 3 = 46 bytes. With a = 0 nothing is read, whatever d says.
    if (a > 0 && !c->CopyTo(out, 8ull * a + 9ull * d + (g ? d : 0)))
        return false;
    if (b > 254 || cc > 255 || f > 255)
        return false;
    if (b > 0) {
        // Three tables in one copy. Elements counted by e take 4 bytes when g is set and 3
        // otherwise.
        if (!c->CopyTo(out, 9ull * b + uint64_t(e) * (g ? 4 : 3) + 8ull * cc))
            return false;
        // cc zero-terminated strings follow. The scan stops at the end of the chunk, and a string
        // without its zero fails the chunk. The + 1 copies the terminator along.
        for (uint32_t i = 0; i < cc; ++i) {
            const uint8_t* s = c->p;
            while (s < c->end && *s != 0)
                ++s;
            if (s == c->end)
                return false;
            c->CopyTo(out, uint64_t(s - c->p) + 1);
        }
        if (!c->CopyTo(out, 8ull * f))
            return false;
    }
    if (flags & 0x20) {   // cloth
        const uint8_t* head;
        const uint8_t* body;
        // The tests run left to right: head must be taken before its first word can give the
        // body's length. A zero second word is refused.
        if (!c->Take(8, &head) || !c->Take(Rd32(head), &body) || Rd32(head + 4) == 0)
            return false;
        if (!MdlBloatCloth(head, body, out))
            return false;
    }
    if (flags & 0x80) {   // lightning
        uint32_t na = 0, nb = 0, nc = 0;
        if (!c->U32(&na) || !c->U32(&nb) || !c->U32(&nc) || na == 0 || nb == 0 || nc == 0)
            return false;
        if (!c->CopyTo(out, 48ull * na + 24ull * nb + 16ull * nc))
            return false;
        Wr16(out, 82, uint16_t(na & 0xffff));
    }
    if (flags & 0x08) {   // geosets
        // The limit is checked before the loop, and the count goes into the head after all geosets
        // have been expanded.
        if (!c->U32(&n) || n > 254)
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!MdlBloatGeoset(&c->p, c->end, thresholds, (flags & 1) != 0, out))
                return false;
        Wr32(out, 68, n);
    }
    // Both kinds share one layout, except that the second has 4 more bytes in front of its two
    // counts. An ordinary mesh with 6 indices and 4 vertices takes 8 + 12 + 48 = 68 bytes. The
    // counts land at offsets 76 and 78.
    for (const uint32_t bit : {0x10u, 0x400u}) {   // surface meshes and their second kind
        if (!(flags & bit))
            continue;
        const uint32_t lead = bit == 0x400 ? 4 : 0;
        if (!c->U32(&n) || n > 0xffff)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (!c->Has(lead + 8))
                return false;
            const uint64_t ia = Rd32(c->p + lead), vb = Rd32(c->p + lead + 4);
            if (ia == 0 || vb == 0 || !c->CopyTo(out, lead + 8 + 2 * ia + 12 * vb))
                return false;
        }
        Wr16(out, bit == 0x10 ? 76 : 78, uint16_t(n));
    }
    if (flags & 0x200) {   // streaks
        uint32_t na = 0, nb = 0;
        // Both counts must be at least 1 and are stored as single bytes, hence the upper bound of
        // 255 on the second.
        if (!c->U32(&na) || !c->U32(&nb) || na < 1 || na > 32 || nb < 1 || nb > 255)
            return false;
        if (!c->CopyTo(out, 16ull * na + 84ull * nb))
            return false;
        (*out)[49] = uint8_t(na);
        (*out)[50] = uint8_t(nb);
    }
    if (flags & 0x100) {   // part groups
        if (!c->U32(&n) || !CopyCountedRecords(c, n, 4, 0, 8, out))
            return false;
        Wr32(out, 72, n);
    }
    if (flags & 0x04) {   // emitter block
        uint32_t s = 0, na = 0, nb = 0, nc = 0;
        // The first word is the block's size in bytes, the others are counts. The block is copied
        // without being looked into, and the fourth count may be 0.
        if (!c->U32(&s) || !c->U32(&na) || !c->U32(&nb) || !c->U32(&nc) || na == 0 || nb == 0)
            return false;
        if (!c->CopyTo(out, s))
            return false;
        Wr32(out, 52, s);
        Wr32(out, 56, na);
        Wr32(out, 60, nb);
        Wr32(out, 64, nc);
    }
    // Bytes left over mean the flags and the contents disagree, so the chunk fails even though
    // each section could be read.
    return c->p == c->end;
}

// ---- Chunk 3001 ---------------------------------------------------------------------------------------

// The parts of an expanded skeleton, in their own buffers.
struct SkeletonParts {
    // Each part has its own buffer because the unpacked order differs from the packed one:
    // visibility, for example, is read near the end but written before the events.
    TArray<uint8_t> header{256};      // 88 bytes
    TArray<uint8_t> cylinders{256}, links{256}, boneRecords{256}, boneKeys{256}, events{256};
    TArray<uint8_t> trackF{256}, texRecords{256}, texKeys{256}, setA{256}, setB{256}, setC{256};
    TArray<uint8_t> setD{256}, setE{256}, spawns{256}, visibility{256};
    // Points into the packed chunk, as do sounds and eventSounds, so the chunk must stay held
    // until the skeleton is written.
    const uint8_t* sequences = nullptr;   // packed 22-byte records
    uint32_t sequenceCount = 0;
    const uint8_t* sounds = nullptr;
    uint32_t soundCount = 0;
    bool soundsWide = false;
    const uint8_t* eventSounds = nullptr;
    uint32_t eventSoundCount = 0;
};

// A copied section of {uint32, uint32 k, unit x k} records whose count is
// stored at header offset at with width bytes (1, 2 or 4).
bool TrackSet(Cursor* c, uint32_t unit, uint32_t head, uint32_t countAt, TArray<uint8_t>* out,
              TArray<uint8_t>* header, uint32_t at, uint32_t width, bool nonZero) {
    uint32_t n = 0;
    // The count must fit the header field it goes to: at most 255 for width 1 and 65535 for width
    // 2. Width 4 takes the full range.
    if (!c->U32(&n) || (nonZero && n == 0) || (width == 1 && n > 0xff) || (width == 2 && n > 0xffff))
        return false;
    if (!CopyCountedRecords(c, n, head, countAt, unit, out))
        return false;
    if (width == 1)
        (*header)[at] = uint8_t(n);
    else if (width == 2)
        Wr16(header, at, uint16_t(n));
    else
        Wr32(header, at, n);
    return true;
}

bool SkeletonSections(Cursor* c, SkeletonParts* s) {
    TArray<uint8_t>* h = &s->header;
    // The flags come from the copied header, to which the section counts are then added. As in the
    // geometry chunk, the order of the blocks is the order of the file.
    const uint32_t flags = Rd32(h->Data() + 8);
    // Cylinders have no flag bit: their count in the header decides alone, and 0 copies nothing.
    if (!c->CopyTo(&s->cylinders, uint64_t(Rd32(h->Data() + 20)) * 16))
        return false;
    uint32_t n = 0;
    if (flags & 0x08) {
        if (!c->U32(&n) || !c->CopyTo(&s->links, uint64_t(n) * 24))
            return false;
        Wr32(h, 52, n);
    }
    if (flags & 0x10) {
        uint32_t root = 0;
        if (!c->U32(&n) || !c->U32(&root))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* head;
            if (!c->Take(22, &head))
                return false;
            // The 22-byte head is split. 16 bytes join the record table, and the three key counts
            // go in front of this bone's keys, so all records precede all keys in the result.
            Put(&s->boneRecords, head, 16);
            Put(&s->boneKeys, head + 16, 6);
            const uint32_t k1 = Rd16(head + 16), k2 = Rd16(head + 18), k3 = Rd16(head + 20);
            // One buffer serves all three key lists, sized for the longest at the larger stride of
            // 20: counts 4, 10 and 1 need 200 bytes. The floor of 1 keeps the pointer valid for a
            // bone without keys.
            std::vector<uint8_t> keys(20u * std::max({k1, k2, k3, 1u}));
            // The expanders move the cursor themselves, so the three lists must be read in this
            // order. Expanded vector keys take 16 bytes and rotation keys 20.
            if (!ExpandVectorKeys(&c->p, c->end, k1, keys.data()))
                return false;
            Put(&s->boneKeys, keys.data(), 16ull * k1);
            if (!ExpandRotationKeys(&c->p, c->end, k2, keys.data()))
                return false;
            Put(&s->boneKeys, keys.data(), 20ull * k2);
            if (!ExpandVectorKeys(&c->p, c->end, k3, keys.data()))
                return false;
            Put(&s->boneKeys, keys.data(), 16ull * k3);
        }
        Wr32(h, 44, n);
        Wr32(h, 48, root);
    }
    if (flags & 0x100) {
        // Five bytes per event, but not interleaved: all the 4-byte times come first, then one
        // value byte for each.
        if (!c->U32(&n) || n > 0xffff || !c->CopyTo(&s->events, uint64_t(n) * 5))
            return false;
        Wr16(h, 60, uint16_t(n));
    }
    s->sequenceCount = Rd32(h->Data() + 24);
    // Only located here. The records are rewritten later, when the sequences of other files may be
    // merged in.
    if (!c->Take(uint64_t(s->sequenceCount) * 22, &s->sequences))
        return false;
    if ((flags & 0x4000) && !TrackSet(c, 4, 16, 12, &s->trackF, h, 82, 2, true))
        return false;
    if (flags & 0x200) {
        uint32_t v = 0, m = 0;
        if (!c->U32(&v) || !c->U32(&m))
            return false;
        // The low 16 bits are the count and bit 16 selects the wide form: 0x10005 means 5 records
        // of 21 bytes, and 5 alone means 5 of 20.
        s->soundCount = v & 0xffff;
        s->soundsWide = (v & 0x10000) != 0;
        s->eventSoundCount = m;
        if (!c->Take(uint64_t(s->soundCount) * (s->soundsWide ? 21 : 20), &s->sounds) ||
            !c->Take(uint64_t(m) * 12, &s->eventSounds))
            return false;
    }
    if ((flags & 0x40) && !TrackSet(c, 8, 8, 4, &s->setA, h, 80, 2, false))
        return false;
    if (flags & 0x20) {
        uint32_t x = 0;
        if (!c->U32(&n) || !c->U32(&x))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* head;
            if (!c->Take(24, &head))
                return false;
            // Split like the bones: 20 bytes to the record table, the two key counts in front of
            // the keys.
            Put(&s->texRecords, head, 20);
            Put(&s->texKeys, head + 20, 4);
            const uint32_t k1 = Rd16(head + 20), k2 = Rd16(head + 22);
            std::vector<uint8_t> keys(16u * std::max({k1, k2, 1u}));
            if (!ExpandVectorKeys(&c->p, c->end, k1, keys.data()))
                return false;
            Put(&s->texKeys, keys.data(), 16ull * k1);
            if (!ExpandVectorKeys(&c->p, c->end, k2, keys.data()))
                return false;
            Put(&s->texKeys, keys.data(), 16ull * k2);
        }
        Wr32(h, 72, n);
        Wr32(h, 76, x);
    }
    if ((flags & 0x800) && !TrackSet(c, 8, 8, 4, &s->setC, h, 85, 1, false))
        return false;
    if ((flags & 0x2000) && !TrackSet(c, 5, 8, 4, &s->setD, h, 86, 1, false))
        return false;
    if ((flags & 0x1000) && !TrackSet(c, 20, 8, 4, &s->setE, h, 87, 1, false))
        return false;
    if (flags & 0x8000) {
        const uint8_t* at;
        if (!c->U32(&n) || n > 0xffff || !c->Take(uint64_t(n) * 6, &at))
            return false;
        // The packed form has n 4-byte values, then n bytes, then n more bytes. The bytes are
        // widened to 32 bits and paired: for n = 2 the pairs are bytes 8 and 10, then 9 and 11. 6
        // packed bytes per record become 12.
        Put(&s->spawns, at, uint64_t(n) * 4);
        for (uint32_t i = 0; i < n; ++i) {
            Put32(&s->spawns, at[4 * n + i]);
            Put32(&s->spawns, at[5 * n + i]);
        }
        Wr16(h, 62, uint16_t(n));
    }
    if ((flags & 0x80) && !TrackSet(c, 4, 12, 4, &s->visibility, h, 56, 4, false))
        return false;
    // Read last, although its place in the result is between setA and setC.
    if ((flags & 0x400) && !TrackSet(c, 8, 8, 4, &s->setB, h, 84, 1, false))
        return false;
    // As with geometry, unread bytes fail the chunk.
    return c->p == c->end;
}

// One sequence as the combination sees it.
struct SeqRecord {
    // Entry 0 is the model itself, and higher numbers are its animation files. The lower entry
    // wins when two hold the same id.
    uint32_t entry;      // position in the skeleton list
    uint32_t id, a, b;
    uint32_t w1, w2;     // the two words after the event range, in unpacked order
    // start is inclusive and end exclusive. Both index the events of the entry the sequence came
    // from and are renumbered on output.
    uint32_t start, end; // event range in the entry's own event keys
    bool dropped = false;
};

// Writes each character low byte first and ends with a zero character, the form in which
// AnimFileNames reads its names.
void PutName(std::vector<uint8_t>* out, const std::u16string& s) {
    for (const char16_t ch : s) {
        out->push_back(uint8_t(ch));
        out->push_back(uint8_t(ch >> 8));
    }
    out->push_back(0);
    out->push_back(0);
}

std::string Narrow(const std::u16string& s) {
    std::string r;
    // For log lines, which take narrow strings: a character outside ASCII becomes a question mark.
    for (const char16_t ch : s)
        r.push_back(ch < 0x80 ? char(ch) : '?');
    return r;
}

// The directory part (with its trailing separator) of a path.
std::u16string DirectoryOf(const std::u16string& path) {
    // With no separator the result is empty, so a name appended to it stays as it is.
    const size_t at = path.find_last_of(u"\\/");
    return at == std::u16string::npos ? std::u16string() : path.substr(0, at + 1);
}

// Splits into components, folding "." and "..".
std::vector<std::u16string> Components(const std::u16string& path) {
    std::vector<std::u16string> parts;
    std::u16string cur;
    auto flush = [&] {
        if (cur == u"..") {
            // A ".." removes the component before it. With nothing left to remove it is kept, so a
            // path that climbs out still starts with "..": "a\..\..\b" gives "..", "b".
            // MdlBloatAnimFiles tests for that.
            if (!parts.empty() && parts.back() != u"..")
                parts.pop_back();
            else
                parts.push_back(cur);
        } else if (!cur.empty() && cur != u".") {
            parts.push_back(cur);
        }
        cur.clear();
    };
    for (const char16_t ch : path) {
        if (ch == u'\\' || ch == u'/')
            flush();
        else
            cur.push_back(ch);
    }
    // The last component has no separator after it and would be lost without this call.
    flush();
    return parts;
}

std::u16string Join(const std::vector<std::u16string>& parts, size_t from) {
    std::u16string r;
    for (size_t i = from; i < parts.size(); ++i) {
        if (!r.empty())
            r.push_back(u'\\');
        r += parts[i];
    }
    return r;
}

// path relative to the directory base (both joined the same way).
std::u16string RelativeTo(const std::u16string& path, const std::u16string& base) {
    const auto p = Components(path);
    const auto b = Components(base);
    size_t common = 0;
    // Skips the shared leading directories, then adds one "..\" for each one left in base.
    // "m\anim\x" relative to "m\chr\" gives "..\anim\x". The comparison is case sensitive.
    while (common < p.size() && common < b.size() && p[common] == b[common])
        ++common;
    std::u16string r;
    for (size_t i = common; i < b.size(); ++i)
        r += u"..\\";
    return r + Join(p, common);
}

void LogCombineFailure(const std::u16string& name) {
    const uint32_t id = FileNameToId(name.c_str());
    if (id != 0)
        LogMsg(LOG_LEVEL_ERROR, "failed to combine skeleton %#08x", id);
    else
        LogMsg(LOG_LEVEL_ERROR, "failed to combine skeleton %s", Narrow(name).c_str());
}

// Reads the names of a chunk 3005 (empty when absent or not version 1).
std::vector<std::u16string> AnimFileNames(HRiff packed) {
    std::vector<std::u16string> names;
    uint32_t size = 0;
    const auto* data = static_cast<const uint8_t*>(RiffGetChunk(packed, 3005, &size));
    if (data == nullptr)
        return names;
    Cursor c{data, data + size};
    uint32_t version = 0, count = 0;
    if (c.U32(&version) && version == 1 && c.U32(&count)) {
        for (uint32_t i = 0; i < count; ++i) {
            std::u16string s;
            bool ended = false;
            // Reads up to the terminator. A name that is empty or cut off by the end of the chunk
            // stops the reading, and the names before it are kept.
            while (c.Has(2)) {
                const char16_t ch = char16_t(Rd16(c.p));
                c.p += 2;
                if (ch == 0) {
                    ended = true;
                    break;
                }
                s.push_back(ch);
            }
            if (!ended || s.empty())
                break;
            names.push_back(s);
        }
    }
    RiffReleaseChunk(packed, 3005);
    return names;
}

}  // namespace

// ---- Failure report -------------------------------------------------------------------------------------

uint32_t MdlBloatChecksum(const void* bytes, uint32_t size) {
    uint32_t c = 0xa20b56f5u;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < size; ++i)
        c = (c ^ p[i] ^ (uint32_t(p[i]) << 2)) << 1;
    return c;
}

void MdlBloatReportFailure(uint32_t fileId, uint32_t chunkId, TArray<uint8_t>* out, uint32_t size,
                           const void* bytes, uint32_t flags) {
    LogMsg(LOG_LEVEL_ERROR, "Model Decomp failed on '%#08x' chunk %u size %u flags %x", fileId, chunkId, size, flags);
    // A chunk that was absent has no bytes to sum. The sum of nothing is the start value, which is
    // logged instead.
    LogMsg(LOG_LEVEL_ERROR, "checksum %x", bytes != nullptr ? MdlBloatChecksum(bytes, size) : MdlBloatChecksum("", 0));
    // Drops what was written before the failure, so the chunk is left empty and not half filled.
    ArrayShrinkCount(out, 0);
}

// ---- Geometry -------------------------------------------------------------------------------------------

int MdlBloatGeosetLods(uint32_t geosetFlags, const float thresholds[2], uint32_t format, uint32_t vertexSize,
                       uint32_t nv, const void* vertices, uint32_t ni, const uint16_t* indices, uint32_t nr,
                       const uint16_t* protectedList, uint32_t* k1, uint32_t* k2, TArray<uint16_t>* list1,
                       TArray<uint16_t>* list2) {
    // A flag bit in the geoset turns off one reduced level, the same as a threshold of 0.
    const float f1 = (geosetFlags & 0x02) ? 0.0f : thresholds[0];
    const float f2 = (geosetFlags & 0x04) ? 0.0f : thresholds[1];
    *k1 = ni;
    *k2 = ni;
    // With both levels off, both counts stay at the full index count and the indices are not
    // checked.
    if (f1 == 0.0f && f2 == 0.0f)
        return 1;
    // The reduction takes whole triangles of existing vertices only.
    if (ni % 3 != 0)
        return 0;
    for (uint32_t i = 0; i < ni; ++i)
        if (indices[i] >= nv)
            return 0;
    for (uint32_t i = 0; i < nr; ++i)
        if (protectedList[i] >= nv)
            return 0;
    // Built once and handed to both levels, since both start from the same full mesh.
    MeshAdjacency adj;
    MeshReduceBuildAdjacency(vertexSize, nv, vertices, ni, indices, 0.1f, &adj);
    // A reduced list must save more than a tenth to be kept: with 300 indices the limit is 270, so
    // 269 is kept and 270 is not.
    const float limit = float(ni) * 0.9f;
    const float f[2] = {f1, f2};
    TArray<uint16_t>* lists[2] = {list1, list2};
    uint32_t counts[2] = {ni, 0};
    bool kept[2] = {false, false};
    for (int level = 0; level < 2; ++level) {
        if (f[level] == 0.0f)
            continue;
        TArray<uint16_t> reduced{256};
        // Each level is cut from the full index list and not from the level before it, so one may
        // be refused while the other is kept.
        MeshReduceToThreshold(format, nv, vertices, ni, indices, nr, protectedList, &adj, f[level], 100.0f,
                              100.0f, &reduced);
        if (limit > float(reduced.Count()) && reduced.Count() <= 65534) {
            *lists[level] = reduced;
            counts[level] = reduced.Count();
            kept[level] = true;
        }
    }
    *k1 = kept[0] ? counts[0] : ni;
    *k2 = kept[1] ? counts[1] : *k1;
    return 1;
}

int MdlBloatGeoset(const uint8_t** cursor, const uint8_t* end, const float thresholds[2], bool modelFlag,
                   TArray<uint8_t>* out) {
    // Works on a copy of the cursor. The caller's moves only at the end, so a failure leaves it at
    // the start of the geoset.
    Cursor c{*cursor, end};
    const uint8_t* head;
    if (!c.Take(32, &head))
        return 0;
    const uint32_t flags = Rd32(head), word1 = Rd32(head + 4), ni = Rd32(head + 8), nv = Rd32(head + 12);
    const uint32_t nuv = Rd32(head + 16), ng = Rd32(head + 20), nc = Rd32(head + 24), nr = Rd32(head + 28);
    // The ceiling of 65536 vertices is what 16-bit indices can reach, and 8 is the limit on
    // texture sets. A geoset without indices or vertices is refused.
    if (ni == 0 || nv == 0 || nuv > 8 || nv > 0x10000)
        return 0;
    const bool v1 = (flags & 0x08) != 0, v2 = (flags & 0x10) != 0;
    const uint8_t *indices, *positions, *normals, *vec1 = nullptr, *vec2 = nullptr, *runs, *groups, *values,
                  *bones, *triples;
    uint32_t runA = 0, runB = 0;
    if (!c.Take(2ull * ni, &indices) || !c.Take(12ull * nv, &positions) || !c.Take(4ull * nv, &normals))
        return 0;
    // The optional vectors take space in the stream only when their flag is set, so the flag must
    // be tested before the take.
    if ((v1 && !c.Take(4ull * nv, &vec1)) || (v2 && !c.Take(4ull * nv, &vec2)))
        return 0;
    if (!c.U16(&runA) || !c.U16(&runB))
        return 0;
    // The size of the coordinate data follows from the two run counts just read. It must be known
    // here because the groups, values, bones and triples lie behind it.
    const uint64_t runBytes = MdlTexCoordRunsSize(nv, nuv, runA, runB);
    if (!c.Take(runBytes, &runs) || !c.Take(2ull * ng, &groups) || !c.Take(ng, &values) ||
        !c.Take(nc, &bones) || !c.Take(12ull * nr, &triples))
        return 0;

    uint32_t vertexSize = 0;
    // Two descriptions of one layout: format goes into the output head, while engine steers the
    // interleaving and the reduction. vertexSize comes back from the same call and must match the
    // vertices built below.
    const uint32_t format = MdlFvfMake(true, v1, v2, modelFlag, nuv, ng, &vertexSize);
    const GrFvf engine = MdlFvfToEngine(format);
    std::vector<float> pos(3ull * nv), nrm(3ull * nv), t1(v1 ? 3ull * nv : 0), t2(v2 ? 3ull * nv : 0);
    std::vector<float> uv(2ull * nv * std::max(nuv, 1u));
    std::memcpy(pos.data(), positions, 12ull * nv);
    ExpandPackedNormals(nv, normals, nrm.data());
    if (v1)
        ExpandPackedNormals(nv, vec1, t1.data());
    if (v2)
        ExpandPackedNormals(nv, vec2, t2.data());
    if (nuv != 0 && !ExpandTexCoordRuns(nv, nuv, runA, runB, runs, runBytes, uv.data()))
        return 0;
    MdlFvfSources sources;
    sources.position = pos.data();
    sources.normal = nrm.data();
    sources.vector1 = v1 ? t1.data() : nullptr;
    sources.vector2 = v2 ? t2.data() : nullptr;
    // The expanded coordinates lie set after set, two floats per vertex: with 100 vertices, set 2
    // starts at float 400.
    for (uint32_t s = 0; s < nuv; ++s)
        sources.texSets[s] = uv.data() + 2ull * nv * s;
    // The floor of 1 keeps the pointer handed on valid when there are no groups.
    std::vector<uint32_t> groupSizes(std::max(ng, 1u));
    for (uint32_t i = 0; i < ng; ++i)
        groupSizes[i] = Rd16(groups + 2 * i);
    std::vector<uint8_t> vertices(uint64_t(vertexSize) * nv);
    MdlFvfInterleave(vertices.data(), engine, vertexSize, nv, sources, ng, groupSizes.data());

    std::vector<uint16_t> idx(ni), prot(std::max(nr, 1u));
    std::memcpy(idx.data(), indices, 2ull * ni);
    // Each 12-byte record starts with a 16-bit vertex number. Those vertices form the protected
    // list for the reduction, and the records themselves are copied out unchanged.
    for (uint32_t i = 0; i < nr; ++i)
        prot[i] = Rd16(triples + 12 * i);
    uint32_t k1 = 0, k2 = 0;
    TArray<uint16_t> list1{256}, list2{256};
    // Runs on the interleaved vertices, so it must come after them. It also has to precede the
    // output, whose head holds both reduced counts.
    if (!MdlBloatGeosetLods(flags, thresholds, engine, vertexSize, nv, vertices.data(), ni, idx.data(), nr,
                            prot.data(), &k1, &k2, &list1, &list2))
        return 0;

    Put16(out, uint16_t(word1 & 0xffff));
    Put16(out, (flags & 0x20) ? 1 : 0);
    // The two 16-bit words and these eight counts make a 36-byte head, followed by the arrays in a
    // fixed order.
    for (const uint32_t v : {ni, k1, k2, nv, format, ng, nc, nr})
        Put32(out, v);
    Put(out, indices, 2ull * ni);
    // A reduced list is written only if its count differs from that of the level before. Equal
    // counts stand for no list of its own: 300, 150, 150 writes the full list and one reduced
    // list.
    if (k1 != ni)
        Put(out, list1.Data(), 2ull * k1);
    if (k2 != k1)
        Put(out, list2.Data(), 2ull * k2);
    Put(out, vertices.data(), vertices.size());
    // Group values and bone numbers are bytes in the packed form and 32-bit words here.
    for (uint32_t i = 0; i < ng; ++i)
        Put32(out, values[i]);
    for (uint32_t i = 0; i < nc; ++i)
        Put32(out, bones[i]);
    Put(out, triples, 12ull * nr);
    *cursor = c.p;
    return 1;
}

int MdlBloatGeometry(const uint8_t* data, uint32_t size, TArray<uint8_t>* out, uint32_t* modelFlags) {
    *modelFlags = 0;
    // A chunk of at most 4 bytes counts as no geometry: success with empty output.
    if (size <= 4)
        return 1;
    if (size < 48)
        return 0;
    *modelFlags = Rd32(data + 36);
    Put(out, data, 48);
    // Makes room for the counts the sections fill in: 48 copied bytes and 36 zeros give the
    // 84-byte head. A section that is absent leaves its count at 0.
    PutZero(out, 36);
    Cursor c{data + 48, data + size};
    return GeometrySections(&c, data, out) ? 1 : 0;
}

// ---- Skeleton -------------------------------------------------------------------------------------------

int MdlSkeletonCheck(const uint8_t* image, const uint8_t* end, MdlSkeletonEntry* entry) {
    // Walks an unpacked skeleton without changing it, in the order in which MdlBloatSkeleton
    // writes its parts. A change to that order or to a record size has to be made in both.
    Cursor c{image, end};
    const uint8_t* h;
    if (!c.Take(88, &h))
        return 0;
    // Advances the cursor when n bytes are left and says whether it did.
    auto skip = [&](uint64_t n) { return c.Has(n) ? (c.p += n, true) : false; };
    auto records = [&](uint32_t n, uint32_t head, uint32_t countAt, uint32_t unit) {
        for (uint32_t i = 0; i < n; ++i) {
            if (!c.Has(head))
                return false;
            const uint64_t k = Rd32(c.p + countAt);
            if (!skip(head + k * unit))
                return false;
        }
        return true;
    };
    if (!skip(16ull * Rd32(h + 20)) || !skip(24ull * Rd32(h + 52)))
        return 0;
    const uint32_t bones = Rd32(h + 44);
    // Positions are kept as offsets and not pointers, so they stay right when the entry and its
    // image are moved into the list.
    const uint32_t bonesAt = uint32_t(c.p - image);
    if (!skip(16ull * bones))
        return 0;
    for (uint32_t i = 0; i < bones; ++i) {
        if (!c.Has(6))
            return 0;
        const uint64_t k1 = Rd16(c.p), k2 = Rd16(c.p + 2), k3 = Rd16(c.p + 4);
        // A bone with counts 2, 1 and 0 takes 6 + 32 + 20 = 58 bytes.
        if (!skip(6 + 16 * k1 + 20 * k2 + 16 * k3))
            return 0;
    }
    const uint32_t vis = Rd32(h + 56);
    for (uint32_t i = 0; i < vis; ++i) {
        if (!c.Has(12))
            return 0;
        const uint64_t k = Rd32(c.p + 4);
        if (k > 65535) {
            LogMsg(LOG_LEVEL_ERROR, "PartialSkeleton decomp error");
            return 0;
        }
        if (!skip(12 + 4 * k))
            return 0;
    }
    const uint32_t eventsAt = uint32_t(c.p - image);
    if (!skip(5ull * Rd16(h + 60)))
        return 0;
    const uint32_t sequencesAt = uint32_t(c.p - image);
    // Unpacked sequences are 23 bytes, one more than packed ones: the skeleton byte in front.
    if (!skip(23ull * Rd32(h + 24)) || !records(Rd16(h + 82), 16, 12, 4))
        return 0;
    // A resolved sound takes 22 bytes here: 4 for its sequence index and 18 for the rest of the
    // record.
    if (!skip(22ull * Rd32(h + 64)) || !skip(12ull * Rd32(h + 68)))
        return 0;
    const uint32_t anims = Rd32(h + 72);
    if (!skip(20ull * anims))
        return 0;
    for (uint32_t i = 0; i < anims; ++i) {
        if (!c.Has(4))
            return 0;
        const uint64_t k1 = Rd16(c.p), k2 = Rd16(c.p + 2);
        if (!skip(4 + 16 * k1 + 16 * k2))
            return 0;
    }
    if (!records(Rd16(h + 80), 8, 4, 8) || !records(h[84], 8, 4, 8) || !records(h[85], 8, 4, 8) ||
        !records(h[86], 8, 4, 5) || !records(h[87], 8, 4, 20) || !skip(12ull * Rd16(h + 62)))
        return 0;
    // The walk must end exactly at the end of the image, or one of the counts is wrong.
    if (c.p != end)
        return 0;
    if (entry != nullptr) {
        entry->bones = bonesAt;
        entry->events = eventsAt;
        entry->sequences = sequencesAt;
    }
    return 1;
}

int MdlBloatOpenAnimSkeleton(const std::u16string& name, uint32_t topId, MdlSkeletonEntry* entry) {
    (void)topId;
    HFile file = nullptr;
    const uint32_t id = FileNameToId(name.c_str());
    // A name with a file id is read from the archive, others from the path in entry, which the
    // caller must have set. The archive stream wanted is the unpacked one, so the animation file
    // must have been unpacked before.
    if (id != 0) {
        if (!ArchiveStreamExists(nullptr, id, MDL_STREAM_BLOATED_MODEL) ||
            (file = FileOpenInArchive(nullptr, id, MDL_STREAM_BLOATED_MODEL, FILE_OPEN_READ, nullptr)) == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "MdlBloat: unable to find anim file 0x%x", id);
            return 0;
        }
    } else if ((file = FileOpen(entry->path.c_str(), FILE_OPEN_READ, nullptr)) == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "MdlBloat: unable to find anim file %s", Narrow(entry->path).c_str());
        return 0;
    }
    uint32_t size = 0;
    const void* content = FileLoad(file, &size);
    int ok = 0;
    if (content == nullptr || size == 0) {
        LogMsg(LOG_LEVEL_ERROR, "MdlBloat: unable to lock file %x", id);
    } else if (RiffGetType(size, content) == 0) {
        LogMsg(LOG_LEVEL_ERROR, "failed to create riff");
    } else {
        const HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, size, content);
        uint32_t chunkSize = 0;
        const auto* chunk = static_cast<const uint8_t*>(RiffGetChunk(riff, 4001, &chunkSize));
        if (chunk != nullptr) {
            // The chunk is copied because the file is unloaded before the function returns, while
            // the entry goes on being used.
            entry->image.assign(chunk, chunk + chunkSize);
            RiffReleaseChunk(riff, 4001);
            ok = MdlSkeletonCheck(entry->image.data(), entry->image.data() + entry->image.size(), entry);
        }
        // The riff was opened in place on the loaded bytes, so it is closed before they are
        // unloaded.
        HandleClose(riff);
    }
    if (content != nullptr)
        FileUnload(file, content);
    HandleClose(file);
    return ok;
}

int MdlBloatOpenPacked(const MdlSkeletonEntry& entry, uint32_t topId, HFile* file, HRiff* riff,
                       const void** image) {
    (void)topId;
    *file = nullptr;
    *riff = nullptr;
    *image = nullptr;
    // Opens the packed form of the same file, which has the names of further animation files. On
    // success the caller owns all three outputs and releases riff, image and file in that order.
    // On failure they are null again.
    if (entry.fileId != 0) {
        if (!ArchiveStreamExists(nullptr, entry.fileId, MDL_STREAM_PACKED) ||
            (*file = FileOpenInArchive(nullptr, entry.fileId, MDL_STREAM_PACKED, FILE_OPEN_READ, nullptr)) ==
                nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "MdlBloat: unable to find anim file 0x%x", entry.fileId);
            return 0;
        }
    } else if ((*file = FileOpen(entry.path.c_str(), FILE_OPEN_READ, nullptr)) == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "MdlBloat: unable to find anim file %s", Narrow(entry.path).c_str());
        return 0;
    }
    uint32_t size = 0;
    *image = FileLoad(*file, &size);
    if (*image == nullptr || size == 0) {
        LogMsg(LOG_LEVEL_ERROR, "MdlBloat: unable to lock file %x", entry.fileId);
    } else if (RiffGetType(size, *image) == 0) {
        LogMsg(LOG_LEVEL_ERROR, "failed to create riff");
    } else {
        *riff = RiffOpen(RIFF_FLAG_IN_PLACE, size, *image);
        return 1;
    }
    if (*image != nullptr)
        FileUnload(*file, *image);
    HandleClose(*file);
    *file = nullptr;
    *image = nullptr;
    return 0;
}

int MdlBloatAnimFiles(const std::u16string& modelPath, const std::u16string& basePath, HRiff packed,
                      uint32_t modelSignature, uint32_t visSignature, uint32_t boneCount,
                      std::vector<MdlSkeletonEntry>* list, std::vector<std::u16string>* names, uint32_t topId) {
    // Goes depth first: each accepted file is appended, then the files it names. A file that
    // cannot be used is logged and skipped, so it does not fail the model.
    for (const std::u16string& name : AnimFileNames(packed)) {
        MdlSkeletonEntry entry;
        entry.name = name;
        entry.fileId = FileNameToId(name.c_str());
        if (entry.fileId == 0) {
            // Only paths relative to the model's directory, never above it.
            const bool absolute = name[0] == u'\\' || name[0] == u'/' || name.find(u':') != std::u16string::npos;
            // An absolute name gets an empty path, which the next test refuses along with paths
            // that climb out or are too long.
            entry.path = absolute ? std::u16string() : Join(Components(DirectoryOf(modelPath) + name), 0);
            if (entry.path.size() >= 260 || Components(entry.path).empty() ||
                Components(entry.path).front() == u"..") {
                LogMsg(LOG_LEVEL_ERROR, "MdlBloat: unable to find anim file %s", Narrow(name).c_str());
                LogCombineFailure(name);
                continue;
            }
        }
        // A file already in the list (or the model itself) would recurse for ever.
        const bool seen = std::any_of(list->begin(), list->end(), [&](const MdlSkeletonEntry& e) {
            return entry.fileId != 0 ? e.fileId == entry.fileId : (e.fileId == 0 && e.path == entry.path);
        });
        if (seen) {
            LogMsg(LOG_LEVEL_ERROR, "MdlBloat: anim file listed again");
            LogCombineFailure(name);
            continue;
        }
        if (!MdlBloatOpenAnimSkeleton(name, topId, &entry)) {
            LogMsg(LOG_LEVEL_ERROR, "MdlBloat: Parse error");
            LogCombineFailure(name);
            continue;
        }
        const uint8_t* h = entry.image.data();
        const char* differ = nullptr;
        // Both signatures and the bone count must equal the model's before sequences are merged.
        // The limit on the list comes from the output, where a sequence names its entry in one
        // byte, 0 to 255.
        if (Rd32(h + 12) != modelSignature)
            differ = "MdlBloat: Model signatures differ";
        else if (Rd32(h + 44) != boneCount)
            differ = "MdlBloat: Animation counts differ";
        else if (Rd32(h + 16) != visSignature)
            differ = "MdlBloat: Vis signatures differ";
        else if (list->size() > 255)
            differ = "MdlBloat: too many anim files";
        if (differ != nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "%s", differ);
            LogCombineFailure(name);
            continue;
        }
        // Taken before the push, so it equals the entry's position. One name is pushed per entry,
        // which keeps the names in step: name i - 1 belongs to entry i.
        entry.listIndex = uint32_t(list->size());
        names->push_back(entry.fileId != 0 ? name : RelativeTo(entry.path, DirectoryOf(basePath)));
        list->push_back(std::move(entry));
        const MdlSkeletonEntry& added = list->back();
        HFile file;
        HRiff riff;
        const void* image;
        if (MdlBloatOpenPacked(added, topId, &file, &riff, &image)) {
            // The path is copied out before the recursion, which appends to the list and can move
            // its elements. The reference added must not be used after that call.
            const std::u16string path = added.fileId != 0 ? std::u16string() : added.path;
            MdlBloatAnimFiles(path, basePath, riff, modelSignature, visSignature, boneCount, list, names, topId);
            HandleClose(riff);
            FileUnload(file, image);
            HandleClose(file);
        }
    }
    return 1;
}

uint32_t MdlSkeletonResolveSounds(uint32_t fileId, const uint8_t* records, uint32_t c, bool wide,
                                  const uint8_t* eventSounds, uint32_t m, const std::vector<uint32_t>& seqIds,
                                  TArray<uint8_t>* out) {
    struct Bound {
        // Position in seqIds, or 0x10000 for a sound bound to any sequence.
        uint32_t index;
        int32_t value;
        const uint8_t* record;
    };
    std::vector<Bound> bound;
    const uint32_t stride = wide ? 21 : 20;
    for (uint32_t i = 0; i < c; ++i) {
        const uint8_t* r = records + uint64_t(i) * stride;
        const uint32_t value = Rd32(r), id = Rd32(r + 4);
        const uint32_t ordinal = wide ? Rd16(r + 8) : r[8];
        // seqIds must be ascending for the bisection. The ordinal picks among equal ids: in 4, 7,
        // 7, 9 the sound 7:1 gives 1 + 1 = 2. 7:2 lands on the 9, so it is reported as missing.
        const uint64_t index =
            uint64_t(std::lower_bound(seqIds.begin(), seqIds.end(), id) - seqIds.begin()) + ordinal;
        if (index < seqIds.size() && seqIds[index] == id)
            bound.push_back({uint32_t(index), int32_t(value), r});
        else if (id == MODEL_SEQUENCE_ANY)
            bound.push_back({0x10000, 0, r});
        else
            LogMsg(LOG_LEVEL_ERROR, "Model (%#08x): Sound effect missing sequence %u:%u", fileId, id, ordinal);
    }
    // Groups the sounds by sequence and orders each group by its signed value; ties keep file
    // order. Those bound to any sequence come last, as 0x10000 lies above the 16-bit indices.
    std::stable_sort(bound.begin(), bound.end(), [](const Bound& x, const Bound& y) {
        return x.index != y.index ? x.index < y.index : x.value < y.value;
    });
    // All indices go out first, then the records in the same order, so the two tables are matched
    // by position.
    for (const Bound& b : bound)
        Put32(out, b.index);
    for (const Bound& b : bound) {
        // The tail starts behind the ordinal, which is two bytes in the wide form and one in the
        // other. Both leave 11 bytes: 1 widened to 32 bits, then 4 and 6 copied.
        const uint8_t* tail = b.record + (wide ? 10 : 9);   // name byte, parameter, position
        Put32(out, uint32_t(b.value));
        Put32(out, tail[0]);
        Put(out, tail + 1, 4);
        Put(out, tail + 5, 6);
    }
    Put(out, eventSounds, uint64_t(m) * 12);
    // Unmatched sounds are left out, so this can be less than c and is the count the header must
    // hold.
    return uint32_t(bound.size());
}

int MdlBloatSkeleton(const uint8_t* data, uint32_t size, TArray<uint8_t>* out, uint32_t fileId, HRiff packed,
                     uint32_t* optionFlags, uint32_t* cylinderCount, TArray<uint8_t>* cylinders,
                     std::vector<std::u16string>* names) {
    *optionFlags = 0;
    *cylinderCount = 0;
    // Fewer than 5 bytes mean no skeleton, which is not a failure.
    if (size < 5)
        return 1;
    if (size < 44)
        return 0;
    *optionFlags = Rd32(data + 28);
    SkeletonParts s;
    Put(&s.header, data, 44);
    // 44 copied bytes and 44 zeros make the 88-byte header whose later half receives the section
    // counts.
    PutZero(&s.header, 44);
    Cursor c{data + 44, data + size};
    if (!SkeletonSections(&c, &s))
        return 0;
    *cylinderCount = Rd32(data + 20);
    Put(cylinders, s.cylinders.Data(), s.cylinders.Count());

    // The model's own skeleton in unpacked form is entry 0 of the list: its
    // own sequences with the skeleton byte and the swapped words.
    TArray<uint8_t> ownSequences{256};
    for (uint32_t i = 0; i < s.sequenceCount; ++i) {
        const uint8_t* q = s.sequences + 22ull * i;
        const uint8_t zero = 0;
        // Builds 23 bytes from 22: a zero for entry 0, the first 14 bytes as they are, then the
        // last two words in reverse order.
        Put(&ownSequences, &zero, 1);
        Put(&ownSequences, q, 14);
        Put(&ownSequences, q + 18, 4);
        Put(&ownSequences, q + 14, 4);
    }

    // Entry 0 holds just the file id: enough for the check against repeats, while its image and
    // offsets stay empty and must not be read.
    std::vector<MdlSkeletonEntry> list(1);
    list[0].fileId = fileId;
    // Stays valid to the end, since the header is only overwritten in place from here on and does
    // not grow.
    const uint8_t* h = s.header.Data();
    MdlBloatAnimFiles(std::u16string(), std::u16string(), packed, Rd32(h + 12), Rd32(h + 16), Rd32(h + 44),
                      &list, names, fileId);

    TArray<uint8_t> sequences{256}, events{256};
    std::vector<uint32_t> seqIds;
    uint32_t sequenceCount = s.sequenceCount;
    // Without animation files the model's own sequences and events pass through in file order.
    // Their ids still go to seqIds for the sounds.
    if (list.size() <= 1) {
        Put(&sequences, ownSequences.Data(), ownSequences.Count());
        Put(&events, s.events.Data(), s.events.Count());
        for (uint32_t i = 0; i < s.sequenceCount; ++i)
            seqIds.push_back(Rd32(s.sequences + 22ull * i));
    } else {
        // Entry 0's image stands for what the model gives the combination.
        struct View {
            const uint8_t* events;
            uint32_t eventCount;
            const uint8_t* sequences;
            uint32_t sequenceCount;
        };
        std::vector<View> views;
        views.push_back({s.events.Data(), Rd16(h + 60), ownSequences.Data(), s.sequenceCount});
        for (size_t e = 1; e < list.size(); ++e) {
            const uint8_t* im = list[e].image.data();
            views.push_back({im + list[e].events, Rd16(im + 60), im + list[e].sequences, Rd32(im + 24)});
        }
        std::vector<SeqRecord> recs;
        for (uint32_t e = 0; e < views.size(); ++e) {
            for (uint32_t i = 0; i < views[e].sequenceCount; ++i) {
                const uint8_t* q = views[e].sequences + 23ull * i;
                // A nonzero byte marks a sequence this file took from one of its own animation
                // files. It is left out here, because that file is listed as an entry itself.
                if (q[0] != 0)
                    continue;
                // The order follows the fields of SeqRecord: the two event bytes sit at 13 and 14,
                // between the first three words and the last two.
                recs.push_back({e, Rd32(q + 1), Rd32(q + 5), Rd32(q + 9), Rd32(q + 15), Rd32(q + 19), q[13], q[14]});
            }
        }
        // Must be stable: records were added entry by entry, so within one id the lowest entry
        // stays in front, as the next loop requires.
        std::stable_sort(recs.begin(), recs.end(),
                         [](const SeqRecord& x, const SeqRecord& y) { return x.id < y.id; });
        // In each run of one id only the earliest entry's records stay.
        for (size_t i = 0, first = 0; i < recs.size(); ++i) {
            // With id 7 from entries 0, 0 and 2, the first two records stay and the third is
            // dropped. Several records of one id within the same entry are all kept.
            if (recs[i].id != recs[first].id)
                first = i;
            recs[i].dropped = recs[i].entry != recs[first].entry;
        }
        size_t kept = 0;
        for (const SeqRecord& r : recs)
            kept += r.dropped ? 0 : 1;
        if (kept >= 65536) {
            LogMsg(LOG_LEVEL_ERROR, "skeleton exceeds maximum sequences after combination");
            recs.resize(65535);
        }
        std::vector<uint32_t> times;
        std::vector<uint8_t> values;
        bool capped = false;
        sequenceCount = 0;
        for (const SeqRecord& r : recs) {
            if (r.dropped)
                continue;
            const View& v = views[r.entry];
            // An empty, reversed or overlong event range is treated as having no events, and the
            // sequence itself is kept.
            uint32_t n = (r.end > r.start && r.end <= v.eventCount) ? r.end - r.start : 0;
            // Event ranges are bytes: merged keys stop at 255 so no range wraps.
            if (times.size() + n > 255) {
                if (!capped)
                    LogMsg(LOG_LEVEL_ERROR, "MdlBloat: %#08x has more than 255 event keys after combination; later "
                              "sequences keep no events", fileId);
                capped = true;
                n = 0;
            }
            const uint8_t entryIndex = uint8_t(list[r.entry].listIndex);
            // The range is renumbered to where its keys land in the merged list: with 10 keys
            // already there and 3 to add, it becomes 10 to 13.
            const uint8_t es = uint8_t(times.size()), ee = uint8_t(times.size() + n);
            Put(&sequences, &entryIndex, 1);
            for (const uint32_t w : {r.id, r.a, r.b})
                Put32(&sequences, w);
            Put(&sequences, &es, 1);
            Put(&sequences, &ee, 1);
            Put32(&sequences, r.w1);
            Put32(&sequences, r.w2);
            for (uint32_t k = 0; k < n; ++k) {
                // Times and value bytes are collected apart because the event table stores all
                // times before all values, in the source views as in the result.
                times.push_back(Rd32(v.events + 4ull * (r.start + k)));
                values.push_back(v.events[4ull * v.eventCount + r.start + k]);
            }
            // Grows along with the sequences written, so an index into seqIds is an index into the
            // output table. It is ascending because of the sort.
            seqIds.push_back(r.id);
            ++sequenceCount;
        }
        Put(&events, times.data(), 4ull * times.size());
        Put(&events, values.data(), values.size());
        // The header still had the model's own event count, which no longer fits the merged table.
        Wr16(&s.header, 60, uint16_t(times.size()));
    }
    Wr32(&s.header, 24, sequenceCount);

    TArray<uint8_t> sounds{256};
    if (s.sounds != nullptr) {
        // Runs after the merge, because sounds are bound to positions in the final sequence list.
        const uint32_t b = MdlSkeletonResolveSounds(fileId, s.sounds, s.soundCount, s.soundsWide, s.eventSounds,
                                                    s.eventSoundCount, seqIds, &sounds);
        Wr32(&s.header, 64, b);
        Wr32(&s.header, 68, s.eventSoundCount);
    }
    // This order is the unpacked layout that MdlSkeletonCheck walks. The header goes first and
    // must have all its counts by now.
    for (const TArray<uint8_t>* part :
         {&s.header, &s.cylinders, &s.links, &s.boneRecords, &s.boneKeys, &s.visibility, &events, &sequences,
          &s.trackF, &sounds, &s.texRecords, &s.texKeys, &s.setA, &s.setB, &s.setC, &s.setD, &s.setE,
          &s.spawns})
        Put(out, part->Data(), part->Count());
    return 1;
}

// ---- The passes ------------------------------------------------------------------------------------------

int MdlBloatExpandAll(uint32_t fileId, HRiff packed, HRiff bloat, HRiff collision) {
    int ok = 1;
    // Turns one packed chunk into one output chunk. The output chunk is added even if the input is
    // absent, in which case expand gets null and size 0. A failure empties the chunk and clears
    // ok, and the later steps still run.
    auto step = [&](HRiff riff, uint32_t outId, uint32_t inId, auto&& expand) {
        TArray<uint8_t>* out = RiffAddChunk(riff, outId);
        out->hint = 256;
        uint32_t size = 0;
        const auto* data = inId != 0 ? static_cast<const uint8_t*>(RiffGetChunk(packed, inId, &size)) : nullptr;
        uint32_t flags = 0;
        if (!expand(data, size, out, &flags)) {
            MdlBloatReportFailure(fileId, inId, out, size, data, flags);
            ok = 0;
        }
        RiffCloseChunk(riff, outId);
        if (data != nullptr)
            RiffReleaseChunk(packed, inId);
    };
    uint32_t modelFlags = 0;
    step(bloat, 4000, 3000, [&](const uint8_t* d, uint32_t n, TArray<uint8_t>* out, uint32_t* flags) {
        const int r = MdlBloatGeometry(d, n, out, &modelFlags);
        *flags = modelFlags;
        return r;
    });
    // Pairs of packed and output chunk ids that are copied without expansion. The leading version
    // word must be 1 and is dropped, except for 3006, where it stays. An absent chunk gives an
    // empty one.
    const uint32_t copies[5][2] = {{3003, 4005}, {3004, 4006}, {3008, 4013}, {3009, 4014}, {3006, 4009}};
    for (const auto& pair : copies) {
        const bool keepVersion = pair[0] == 3006;
        step(bloat, pair[1], pair[0], [&](const uint8_t* d, uint32_t n, TArray<uint8_t>* out, uint32_t*) {
            if (n == 0)
                return 1;
            if (n < 4 || Rd32(d) != 1)
                return 0;
            Put(out, d + (keepVersion ? 0 : 4), n - (keepVersion ? 0 : 4));
            return 1;
        });
    }
    // Kept outside the step because the chunks 4008, 4012 and 4007 below are written from these,
    // so the skeleton has to be expanded before them.
    uint32_t optionFlags = 0, cylinderCount = 0;
    TArray<uint8_t> cylinders{256};
    std::vector<std::u16string> names;
    step(bloat, 4001, 3001, [&](const uint8_t* d, uint32_t n, TArray<uint8_t>* out, uint32_t* flags) {
        const int r = MdlBloatSkeleton(d, n, out, fileId, packed, &optionFlags, &cylinderCount, &cylinders, &names);
        *flags = optionFlags;
        if (!r) {
            // Without these resets a failed skeleton would still produce a cylinder chunk and a
            // name table.
            cylinderCount = 0;
            ArrayShrinkCount(&cylinders, 0);
            names.clear();
        }
        return r;
    });
    // Holds the count and then the names in list order. A sequence whose skeleton byte is k refers
    // to name k - 1, and 0 is the model itself.
    if (!names.empty()) {
        std::vector<uint8_t> table;
        const uint32_t count = uint32_t(names.size());
        table.insert(table.end(), reinterpret_cast<const uint8_t*>(&count),
                     reinterpret_cast<const uint8_t*>(&count) + 4);
        for (const auto& name : names)
            PutName(&table, name);
        TArray<uint8_t>* out = RiffAddChunk(bloat, 4008);
        Put(out, table.data(), table.size());
        RiffCloseChunk(bloat, 4008);
    }
    {
        // Written for each model, and carries flags from both the geometry and the skeleton step,
        // so both must have run.
        TArray<uint8_t>* out = RiffAddChunk(collision, 4012);
        Put32(out, 1);
        Put32(out, modelFlags);
        Put32(out, optionFlags);
        RiffCloseChunk(collision, 4012);
    }
    step(collision, 4004, 3002, [&](const uint8_t* d, uint32_t n, TArray<uint8_t>* out, uint32_t*) {
        if (n < 8)
            return 1;
        Cursor c{d, d + n};
        uint32_t version = 0, count = 0;
        // These two reads cannot fail, since 8 bytes were checked above.
        c.U32(&version);
        c.U32(&count);
        if (version != 2 || !c.Has(16ull * count))
            return 0;
        // Version word and count are copied along with the records, and bytes behind the last
        // record are left out.
        Put(out, d, 8 + 16ull * count);
        return 1;
    });
    if (cylinderCount != 0) {
        TArray<uint8_t>* out = RiffAddChunk(collision, 4007);
        Put32(out, 1);
        Put32(out, cylinderCount);
        Put(out, cylinders.Data(), cylinders.Count());
        RiffCloseChunk(collision, 4007);
    }
    step(collision, 4011, 3007, [&](const uint8_t* d, uint32_t n, TArray<uint8_t>* out, uint32_t*) {
        if (n < 5)
            return 1;
        Cursor c{d, d + n};
        uint32_t version = 0, count = 0;
        if (!c.U32(&version) || !c.U32(&count) || version != 1 || count == 0)
            return 0;
        if (!CopyCountedRecords(&c, count, 8, 4, 16, out))
            return 0;
        // The records go out behind a fresh head; bytes after the last are not copied.
        TArray<uint8_t> records = *out;
        ArrayShrinkCount(out, 0);
        Put32(out, 1);
        Put32(out, count);
        Put(out, records.Data(), records.Count());
        return 1;
    });
    return ok;
}

// ---- Image streams --------------------------------------------------------------------------------------

namespace {

bool WriteStream(uint32_t fileId, uint32_t stream, const void* data, uint32_t size) {
    uint32_t error = 0;
    const HFile file = FileOpenInArchive(nullptr, fileId, stream, FILE_OPEN_WRITE, &error);
    if (file == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "MdlDecomp: write error (%u)", error);
        return false;
    }
    // An empty stream may come with a null pointer, so a valid one is passed instead.
    FileWrite(file, data != nullptr ? data : "", size);
    HandleClose(file);
    return true;
}

void CloseState(MdlBloatState* st) {
    // Used from each way out of MdlBloat, also when setup stopped halfway, hence the test of each
    // handle. The riffs are closed before the files, and the images are freed last.
    if (st->packed)
        HandleClose(st->packed);
    if (st->bloatRiff)
        HandleClose(st->bloatRiff);
    if (st->collisionRiff)
        HandleClose(st->collisionRiff);
    if (st->bloatFile)
        HandleClose(st->bloatFile);
    if (st->collisionFile)
        HandleClose(st->collisionFile);
    ArrayFree(&st->bloatImage);
    ArrayFree(&st->collisionImage);
}

}  // namespace

int MdlBloatUiImpostor(uint32_t fileId, HRiff packed) {
    uint32_t size = 0;
    // The first image is required and the second optional: without chunk 4003 nothing is written
    // and the result is 0.
    const void* image = RiffGetChunk(packed, 4003, &size);
    if (image == nullptr)
        return 0;
    bool ok = WriteStream(fileId, MDL_STREAM_IMAGE, image, size);
    RiffReleaseChunk(packed, 4003);
    const void* image2 = RiffGetChunk(packed, 4010, &size);
    if (image2 != nullptr) {
        // The write stands before "&& ok" so that it still runs after the first one failed.
        ok = WriteStream(fileId, MDL_STREAM_IMAGE2, image2, size) && ok;
        RiffReleaseChunk(packed, 4010);
    }
    return ok ? 1 : 0;
}

int IMdlDecompUnpackUiImpostor(uint32_t fileId) {
    // The lock is taken here and not in MdlBloatUiImpostor, because MdlBloat calls that one with
    // the lock held, and a std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> hold(g_bloatLock);
    const HFile file = FileOpenInArchive(nullptr, fileId, MDL_STREAM_PACKED, FILE_OPEN_READ, nullptr);
    if (file == nullptr)
        return 0;
    uint32_t size = 0;
    const void* content = FileLoad(file, &size);
    int ok = 0;
    if (content == nullptr || size == 0) {
        LogMsg(LOG_LEVEL_ERROR, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else if (RiffGetType(size, content) != 0) {
        const HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, size, content);
        ok = MdlBloatUiImpostor(fileId, riff);
        HandleClose(riff);
    }
    if (content != nullptr)
        FileUnload(file, content);
    HandleClose(file);
    return ok;
}

uint32_t MdlBloat(uint32_t fileId, uint32_t size, const void* data, void** slot) {
    std::lock_guard<std::mutex> hold(g_bloatLock);
    // A slot lets the work span two calls: the state made by the first is kept there for the
    // second. Without a slot everything happens in one call.
    MdlBloatState* st = slot != nullptr ? static_cast<MdlBloatState*>(*slot) : nullptr;
    if (st == nullptr) {
        st = new MdlBloatState;
        if (slot != nullptr)
            *slot = st;
    }
    // Ends the job on each path: releases what was opened and clears the slot, so the next call
    // does not meet a deleted state.
    auto finish = [&](uint32_t result) {
        CloseState(st);
        delete st;
        if (slot != nullptr)
            *slot = nullptr;
        return result;
    };
    // An empty image means the first phase has not run. On a second call it is filled, so the
    // streams are not written again and control goes straight to the images below.
    if (st->bloatImage.Empty()) {
        st->kind = data != nullptr ? RiffGetType(size, data) : 0;
        st->fileId = fileId;
        // Data of another kind, or none, is nothing to unpack and counts as success.
        if (st->kind != 2 && st->kind != 5)
            return finish(1);
        uint32_t error = 0;
        st->bloatFile = FileOpenInArchive(nullptr, fileId, MDL_STREAM_BLOATED_MODEL, FILE_OPEN_WRITE, &error);
        if (st->bloatFile == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "MdlBloat: unable to open #%x (%u) MDL_STREAM_BLOATED_MODEL", fileId, error);
            return finish(0);
        }
        // Opened in place on the caller's data. When the state is kept in the slot for a second
        // call, that data must stay valid until then.
        st->packed = RiffOpen(RIFF_FLAG_IN_PLACE, size, data);
        st->bloatRiff = RiffCreate(st->kind);
        st->collisionFile = FileOpenInArchive(nullptr, fileId, MDL_STREAM_COLLISION, FILE_OPEN_WRITE, &error);
        if (st->collisionFile == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "MdlBloat: unable to open #%x (%u) MDL_STREAM_COLLISION", fileId, error);
            return finish(0);
        }
        st->collisionRiff = RiffCreate(2);
        // A failure is only noted: the riffs are still saved and written, with the failed chunks
        // left empty, and the result reports it as 0.
        st->failed = MdlBloatExpandAll(fileId, st->packed, st->bloatRiff, st->collisionRiff) == 0;
        RiffSave(st->bloatRiff, &st->bloatImage);
        FileWrite(st->bloatFile, st->bloatImage.Data(), st->bloatImage.Count());
        RiffSave(st->collisionRiff, &st->collisionImage);
        FileWrite(st->collisionFile, st->collisionImage.Data(), st->collisionImage.Count());
        // Kind 5 with a slot stops here with its state kept, leaving the images to the next call.
        // Kind 2, or a call without a slot, runs on to the end.
        if (slot != nullptr && st->kind == 5)
            return st->failed ? 0 : 1;
    }
    if (st->kind == 5)
        MdlBloatUiImpostor(fileId, st->packed);
    // Reports the outcome of the expansion, also on a second call. The result of the image step
    // does not enter into it.
    return finish(st->failed ? 0 : 1);
}
