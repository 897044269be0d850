// kvmdl: reads a model file out of a data archive with the client's model
// readers and prints what they give back, for checking model files made by
// Tools/MdlWrite.py.
//
//   kvmdl dump ARCHIVE ID
//       Opens streams 2 (the unpacked model) and 11 (collision) of file ID and
//       prints one JSON object: the result codes of the geometry and the
//       skeleton, their values as the readers hold them (translated values
//       translated, times as converted), the string tables and the
//       collision chunks.
//
// Exit code 0 when the streams could be read (whatever the result codes),
// 1 when the archive or a stream cannot be opened, 2 on a bad command line.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Riff.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"

namespace {

// A JSON text built in order; Key/values add their own commas.
class Json {
public:
    // Writes the separator due in the enclosing container, then marks the new one as empty, so its
    // first child gets no comma. One flag serves at any nesting depth, because a container that
    // has just been closed is itself an element of its parent.
    void Open(char bracket) {
        Comma();
        m_text += bracket;
        m_first = true;
    }
    // No comma is written here, so an empty container comes out as "[]" or "{}". Clearing m_first
    // makes a sibling that follows the closed container start with a comma.
    void Close(char bracket) {
        m_text += bracket;
        m_first = false;
    }
    // Setting m_first again after the colon keeps the value that follows from writing a comma, and
    // that value then clears the flag. Open('{'), Key("a"), U(1), Key("b"), U(2), Close('}') gives
    // {"a":1,"b":2}. The key is copied without escaping, so pass plain literals.
    void Key(const char* key) {
        Comma();
        m_text += '"';
        m_text += key;
        m_text += "\":";
        m_first = true;
    }
    void U(uint64_t v) { Raw(std::to_string(v)); }
    // Callers with a signed field must cast the word they read to int32_t or int16_t first.
    // Without the cast, 0xFFFFFFFF would widen to 4294967295 instead of -1.
    void I(int64_t v) { Raw(std::to_string(v)); }
    // Nine significant digits are enough to tell any two 32-bit floats apart, so a finite value
    // read back from the JSON gives the same bits.
    void F(float v) {
        char text[32];
        snprintf(text, sizeof text, "%.9g", double(v));
        Raw(text);
    }
    void S(const char* s) { Raw(std::string("\"") + s + "\""); }
    void W(const char16_t* s) {
        std::string text = "\"";
        for (; *s; ++s) {
            char unit[8];
            snprintf(unit, sizeof unit, "\\u%04x", unsigned(*s));
            text += unit;
        }
        Raw(text + "\"");
    }
    // Helpers for common shapes.
    void Floats(const uint8_t* p, uint32_t n) {
        // Here and in Words, n counts 4-byte elements and not bytes, so 4 * n bytes must be
        // readable at p. With n equal to 0 nothing is read and an empty array is written.
        Open('[');
        for (uint32_t i = 0; i < n; ++i)
            F(ModelGetFloat(p + 4 * i));
        Close(']');
    }
    void Words(const uint8_t* p, uint32_t n) {
        Open('[');
        for (uint32_t i = 0; i < n; ++i)
            U(ModelGet32(p + 4 * i));
        Close(']');
    }
    void Bytes(const uint8_t* p, uint32_t n) {
        Open('[');
        for (uint32_t i = 0; i < n; ++i)
            U(p[i]);
        Close(']');
    }
    const std::string& Text() const { return m_text; }

private:
    // Every opening bracket, key and scalar passes through here before it is appended. The flag is
    // cleared on the way, so whatever follows in the same container is separated.
    void Comma() {
        if (!m_first)
            m_text += ',';
        m_first = false;
    }
    void Raw(const std::string& value) {
        Comma();
        m_text += value;
    }
    std::string m_text;
    // True when the next token needs no comma: at the start of the text, right after an opening
    // bracket, or right after a key.
    bool m_first = true;
};

void Table(Json& j, const char* key, const ModelStringTable& t) {
    j.Key(key);
    j.Open('[');
    for (const char16_t* s : t.strings)
        j.W(s);
    j.Close(']');
}

// A track of n times (int32 model time) followed by n values; value(j, p)
// writes one value, valueSize bytes apart.
template <typename Value>
void Track(Json& j, const char* key, const uint8_t* times, uint32_t n, uint32_t valueSize, Value value) {
    // Writes an array of [time, value] pairs from two columns: all n times come first, then all n
    // values. With n = 2 and valueSize = 12, the times are at offsets 0 and 4, the values at 8 and
    // 20, and the track takes 32 bytes, or n * (4 + valueSize). Callers that step over a track
    // rely on that size. The callback must write exactly one JSON value, or the pair loses its
    // shape.
    j.Key(key);
    j.Open('[');
    for (uint32_t i = 0; i < n; ++i) {
        j.Open('[');
        j.I(int32_t(ModelGet32(times + 4 * i)));
        value(j, times + 4 * n + valueSize * i);
        j.Close(']');
    }
    j.Close(']');
}

// Adds keys to an object that Dump has already opened and closes afterwards. Dump calls it without
// testing the load result, so counts and pointers are used just as ModelLoadGeometry left them.
// Most record arrays are raw bytes walked with a fixed stride, so a stride and the offsets inside
// it must change together.
void Geometry(Json& j, const ModelGeometry& g) {
    j.Key("value_a"), j.U(g.valueA);
    j.Key("value_b"), j.U(g.valueB);
    j.Key("model_flags"), j.U(g.modelFlags);
    j.Key("flags"), j.U(g.flags);
    j.Key("transform_slots"), j.U(g.transformSlots);
    Table(j, "texture_names", g.textureNames);
    Table(j, "program_names", g.programNames);

    j.Key("lights"), j.Open('[');
    for (uint32_t i = 0; i < g.lightCount; ++i) {
        // A light takes 28 bytes: a kind byte, three color bytes, three floats at 4, 8 and 12, and
        // a three-float position at 16.
        const uint8_t* const l = g.lights + 28 * i;
        j.Open('{');
        j.Key("kind"), j.U(l[0]);
        j.Key("rgb"), j.Bytes(l + 1, 3);
        j.Key("intensity"), j.F(ModelGetFloat(l + 4));
        j.Key("near"), j.F(ModelGetFloat(l + 8));
        j.Key("far"), j.F(ModelGetFloat(l + 12));
        j.Key("position"), j.Floats(l + 16, 3);
        j.Close('}');
    }
    j.Close(']');
    j.Key("light_tracks"), j.Open('[');
    for (const uint8_t* t : g.lightTracks) {
        j.Open('{');
        j.Key("light"), j.U(ModelGet32(t));
        // The block starts with a 24-byte header that holds the light at 0 and the four key counts
        // at 8, 12, 16 and 20. The four tracks follow back to back, so each one is found only by
        // stepping over those before it.
        const uint8_t* p = t + 24;
        const char* const names[4] = {"color", "intensity", "near", "far"};
        for (int k = 0; k < 4; ++k) {
            const uint32_t n = ModelGet32(t + 8 + 4 * k);
            if (k == 0)
                Track(j, names[k], p, n, 3, [](Json& o, const uint8_t* v) { o.Bytes(v, 3); });
            else
                Track(j, names[k], p, n, 4, [](Json& o, const uint8_t* v) { o.F(ModelGetFloat(v)); });
            // A color key takes 4 bytes of time and 3 of value, and a key of the other three
            // tracks takes 4 and 4. With 1 color key the intensity track starts at t + 31, so the
            // data after it need not be aligned.
            p += n * (k == 0 ? 7 : 8);
        }
        j.Close('}');
    }
    j.Close(']');

    // Shared by both stage tables. Slot, key and op are written only for stages of table 1, so
    // entries under "stages2" lack those keys.
    const auto stage = [&j](const ModelStage& s, bool table1) {
        j.Open('{');
        j.Key("flags"), j.U(s.flags);
        if (table1) {
            j.Key("slot"), j.I(s.slot);
            j.Key("key"), j.U(s.key);
            j.Key("op"), j.U(s.op);
        }
        j.Key("texture"), j.U(s.textureIndex);
        j.Key("blit"), j.U(s.blit);
        j.Close('}');
    };
    j.Key("materials"), j.Open('[');
    for (const ModelMaterial& m : g.materials) {
        j.Open('{');
        j.Key("table"), j.U(m.table);
        j.Key("flags"), j.U(m.flags);
        j.Key("flags2"), j.U(m.flags2);
        j.Key("color_key"), j.U(m.colorKey);
        // The table number decides which fields are shown. The same member m.kind appears as
        // "kind" for table 1 and as "value6" otherwise.
        if (m.table == 1) {
            j.Key("sort"), j.U(m.sortOrder);
            j.Key("kind"), j.U(m.kind);
            j.Key("stages"), j.Open('[');
            // Materials share one stage array and each owns a run of it: firstStage 4 with
            // stageCount 2 selects entries 4 and 5.
            for (uint32_t s = 0; s < m.stageCount; ++s)
                stage(g.stages1[m.firstStage + s], true);
            j.Close(']');
        } else {
            j.Key("program"), j.U(m.program);
            j.Key("value6"), j.U(m.kind);
            j.Key("value8"), j.U(m.value8);
            j.Key("constants"), j.Open('[');
            // endConstant is one past the last entry, so equal bounds mean that the material has
            // no constants.
            for (uint32_t k = m.firstConstant; k < m.endConstant; ++k) {
                j.Open('{');
                j.Key("a"), j.U(g.constants[k].value0);
                j.Key("b"), j.U(g.constants[k].value1);
                j.Key("name"), j.S(g.constants[k].name);
                j.Close('}');
            }
            j.Close(']');
        }
        j.Close('}');
    }
    j.Close(']');
    // These stages are printed as one flat list, not under their materials.
    j.Key("stages2"), j.Open('[');
    for (const ModelStage& s : g.stages2)
        stage(s, false);
    j.Close(']');
    j.Key("value_pairs"), j.Open('[');
    // The pairs are stored as two columns, all first values and then all second values. With
    // valuePairCount 3, pair 1 is made of words 1 and 4, at byte offsets 4 and 16.
    for (uint32_t i = 0; i < g.valuePairCount; ++i) {
        j.Open('[');
        j.U(ModelGet32(g.valuePairs + 4 * i));
        j.U(ModelGet32(g.valuePairs + 4 * (g.valuePairCount + i)));
        j.Close(']');
    }
    j.Close(']');

    j.Key("cloth"), j.Open('[');
    // The word at c gives the number of words in table_a. The 16-bit field at 20 puts the 32-bit
    // fields after it at offsets 22 and 26, off a 4-byte boundary.
    for (const uint8_t* c : g.cloth) {
        j.Open('{');
        j.Key("material"), j.U(ModelGet32(c + 8));
        j.Key("flags"), j.U(c[12]);
        j.Key("tex_sets"), j.U(c[19]);
        j.Key("vertex_count"), j.U(ModelGet16(c + 20));
        j.Key("index_count"), j.U(ModelGet32(c + 22));
        j.Key("locked"), j.U(ModelGet32(c + 26));
        j.Key("reduced_vertex_count"), j.U(ModelGet16(c + 40));
        // The first table follows the fixed part.
        j.Key("table_a"), j.Words(c + 46, ModelGet32(c));
        j.Close('}');
    }
    j.Close(']');

    j.Key("lightning"), j.Open('[');
    // End points and shapes of all lightning records lie in two shared arrays, and a record holds
    // only its own counts, at 40 and 44. These indices therefore run on across records and must
    // not be reset. If record 0 has 2 end points, record 1 starts at index 2, byte 48.
    uint32_t endPoint = 0, shape = 0;
    // The pointer test makes the list empty when there is no record data, even if the count is not
    // zero.
    for (uint32_t b = 0; b < g.lightningCount && g.lightning; ++b) {
        const uint8_t* const r = g.lightning + 48 * b;
        j.Open('{');
        j.Key("options"), j.U(ModelGet32(r));
        j.Key("material"), j.U(ModelGet32(r + 4));
        j.Key("values"), j.Words(r + 16, 6);
        j.Key("end_points"), j.Open('[');
        for (uint32_t e = 0; e < ModelGet32(r + 40); ++e, ++endPoint) {
            const uint8_t* const p = g.endPoints + 24 * endPoint;
            j.Open('{');
            j.Key("kind"), j.U(ModelGet32(p + 4));
            j.Key("value"), j.U(ModelGet32(p + 8));
            j.Key("block"), j.Floats(p + 12, 2);
            j.Key("last"), j.U(ModelGet32(p + 20));
            j.Close('}');
        }
        j.Close(']');
        j.Key("shapes"), j.Open('[');
        for (uint32_t s = 0; s < ModelGet32(r + 44); ++s, ++shape) {
            j.Open('{');
            j.Key("kind"), j.U(ModelGet32(g.boltShapes + 16 * shape + 4));
            j.Key("values"), j.Floats(g.boltShapes + 16 * shape + 8, 2);
            j.Close('}');
        }
        j.Close(']');
        j.Close('}');
    }
    j.Close(']');

    j.Key("geosets"), j.Open('[');
    for (const ModelGeoset& gs : g.geosets) {
        j.Open('{');
        j.Key("material"), j.U(gs.material);
        j.Key("file_format"), j.U(gs.fileFormat);
        j.Key("format"), j.U(gs.format);
        j.Key("vertex_size"), j.U(gs.vertexSize);
        j.Key("lods"), j.Open('[');
        // A level without indices is still written as an empty array, so "lods" has three entries
        // and its position tells the level.
        for (int l = 0; l < 3; ++l) {
            j.Open('[');
            for (uint32_t i = 0; i < gs.levelCounts[l]; ++i)
                j.U(ModelGet16(gs.levelIndices[l] + 2 * i));
            j.Close(']');
        }
        j.Close(']');
        j.Key("vertices"), j.Open('[');
        for (uint32_t v = 0; v < gs.vertexCount; ++v) {
            // Widening v to size_t before the multiplication keeps the byte offset from wrapping
            // at 32 bits where size_t is 64 bits wide.
            const uint8_t* const p = gs.vertices + size_t(v) * gs.vertexSize;
            j.Open('{');
            // The position is read at offset 0 whatever the format. The components after it are
            // optional, and their offsets depend on which format bits are set, so they are looked
            // up for each one.
            j.Key("position"), j.Floats(p, 3);
            if (gs.format & GR_FVF_MATRIX_INDEX)
                j.Key("group"), j.U(ModelGet32(p + MdlFvfComponentOffset(gs.format, GR_FVF_MATRIX_INDEX)));
            if (gs.format & GR_FVF_NORMAL)
                j.Key("normal"), j.Floats(p + MdlFvfComponentOffset(gs.format, GR_FVF_NORMAL), 3);
            j.Key("uv"), j.Open('[');
            // Absent sets are skipped without a placeholder. If only the bits for sets 0 and 2 are
            // present, "uv" has two entries and the second is set 2.
            for (uint32_t t = 0; t < 8; ++t) {
                if (gs.format & (GR_FVF_TEX0 << t))
                    j.Floats(p + MdlFvfComponentOffset(gs.format, GR_FVF_TEX0 << t), 2);
            }
            j.Close(']');
            j.Close('}');
        }
        j.Close(']');
        j.Key("groups"), j.Words(gs.groupSizes, gs.groupCount);
        j.Key("bones"), j.Words(gs.bones, gs.boneCount);
        j.Key("seams"), j.Open('[');
        for (uint32_t s = 0; s < gs.seamCount; ++s)
            j.Words(gs.seams + 12 * s, 3);
        j.Close(']');
        j.Close('}');
    }
    j.Close(']');

    j.Key("surfaces"), j.Open('[');
    for (const ModelSurfaceMesh& m : g.surfaces) {
        j.Open('{');
        j.Key("indices"), j.Open('[');
        for (uint32_t i = 0; i < m.indexCount; ++i)
            j.U(ModelGet16(m.indices + 2 * i));
        j.Close(']');
        j.Key("positions"), j.Open('[');
        for (uint32_t v = 0; v < m.vertexCount; ++v)
            j.Floats(m.positions + 12 * v, 3);
        j.Close(']');
        j.Close('}');
    }
    j.Close(']');

    j.Key("streaks"), j.Open('[');
    for (uint32_t i = 0; i < g.streakCount; ++i)
        j.Words(g.streaks + 16 * i, 4);
    j.Close(']');
    j.Key("segments"), j.Open('[');
    for (uint32_t i = 0; i < g.segmentCount; ++i) {
        // A segment record takes 84 bytes. The 48 bytes from offset 20 up to 68 are not printed.
        const uint8_t* const s = g.segments + 84 * i;
        j.Open('{');
        j.Key("options"), j.U(ModelGet32(s));
        j.Key("streak"), j.U(ModelGet32(s + 4));
        j.Key("slot"), j.U(ModelGet32(s + 8));
        j.Key("links"), j.Words(s + 12, 2);
        j.Key("values"), j.Words(s + 68, 3);
        j.Key("color_key"), j.U(ModelGet32(s + 80));
        j.Close('}');
    }
    j.Close(']');
    j.Key("part_groups"), j.Open('[');
    for (const ModelPartGroup& p : g.partGroups) {
        j.Open('[');
        for (uint32_t e = 0; e < p.count; ++e)
            j.Words(p.entries + 8 * e, 2);
        j.Close(']');
    }
    j.Close(']');

    j.Key("emitters"), j.Open('[');
    for (uint32_t e = 0; e < g.emitterCount; ++e) {
        // An emitter record takes 88 bytes. The word at 0 and the bytes from 20 up to 60 are not
        // printed.
        const uint8_t* const r = g.emitters + 88 * e;
        j.Open('{');
        j.Key("bone"), j.U(ModelGet32(r + 4));
        j.Key("material"), j.U(ModelGet32(r + 8));
        j.Key("scale_key"), j.U(ModelGet32(r + 12));
        j.Key("value16"), j.F(ModelGetFloat(r + 16));
        j.Key("option_words"), j.Words(r + 60, 4);
        j.Key("option_float"), j.F(ModelGetFloat(r + 76));
        j.Key("shape_count"), j.U(ModelGet32(r + 80));
        j.Key("key_count"), j.U(ModelGet32(r + 84));
        j.Close('}');
    }
    j.Close(']');
    j.Key("shapes"), j.Open('[');
    for (const ModelEmitterShape& s : g.shapes) {
        j.Open('{');
        j.Key("order"), j.U(s.record[16]);
        j.Key("kind"), j.U(ModelGet32(s.record + 20));
        j.Key("emitter"), j.U(s.emitter);
        j.Key("ordinal"), j.U(s.ordinal);
        j.Close('}');
    }
    j.Close(']');
    j.Key("keys"), j.Open('[');
    // One key is spread over three parallel arrays, a 16-byte record and two 4-byte words, joined
    // by the index k.
    for (uint32_t k = 0; k < g.keyCount; ++k) {
        j.Open('{');
        j.Key("record"), j.Words(g.keys + 16 * k, 4);
        j.Key("value"), j.U(ModelGet32(g.keyValues + 4 * k));
        j.Key("kind"), j.U(ModelGet32(g.keyKinds + 4 * k));
        j.Close('}');
    }
    j.Close(']');
}

void Vec(Json& o, const uint8_t* v, uint32_t n) { o.Floats(v, n); }

// Like Geometry, fills an object opened by Dump and runs whatever ModelLoadSkeleton returned.
void Skeleton(Json& j, const ModelSkeleton& s) {
    j.Key("flags"), j.U(s.flags);
    j.Key("option_flags"), j.U(s.optionFlags);
    j.Key("value_c"), j.U(s.valueC);
    j.Key("value_d"), j.U(s.valueD);
    j.Key("impostor_distance"), j.F(s.impostorDistance);
    j.Key("attach_key"), j.U(s.attachKey);
    j.Key("scale"), j.F(s.scale);
    j.Key("root_bone"), j.I(s.rootBone);
    Table(j, "sound_names", s.soundNames);
    Table(j, "model_names", s.modelNames);
    Table(j, "spawn_names", s.spawnNames);
    j.Key("cylinders"), j.Open('[');
    for (const ModelCylinder& c : s.cylinders) {
        j.Open('[');
        j.F(c.radius), j.F(c.top), j.F(c.bottom);
        j.Close(']');
    }
    j.Close(']');
    j.Key("links"), j.Open('[');
    // A link takes 24 bytes: the key word and five floats.
    for (uint32_t i = 0; i < s.linkCount; ++i) {
        j.Open('{');
        j.Key("key"), j.U(ModelGet32(s.links + 24 * i));
        j.Key("values"), j.Floats(s.links + 24 * i + 4, 5);
        j.Close('}');
    }
    j.Close(']');
    j.Key("bones"), j.Open('[');
    for (uint32_t b = 0; b < s.boneCount; ++b) {
        const uint8_t* const block = s.boneTracks[b];
        // The block opens with three 16-bit key counts, 6 bytes in all, followed by the three
        // tracks. A translation or scale key takes 16 bytes with its time, a rotation key 20. With
        // ka = 2 and kb = 1, rotation starts at 6 + 32 = 38 and scale at 38 + 20 = 58.
        const uint32_t ka = ModelGet16(block), kb = ModelGet16(block + 2), kc = ModelGet16(block + 4);
        j.Open('{');
        j.Key("position"), j.Floats(s.bones + 16 * b, 3);
        j.Key("flags"), j.U(ModelGet32(s.bones + 16 * b + 12));
        Track(j, "translation", block + 6, ka, 12, [](Json& o, const uint8_t* v) { Vec(o, v, 3); });
        Track(j, "rotation", block + 6 + 16 * ka, kb, 16, [](Json& o, const uint8_t* v) { Vec(o, v, 4); });
        Track(j, "scale", block + 6 + 16 * ka + 20 * kb, kc, 12, [](Json& o, const uint8_t* v) { Vec(o, v, 3); });
        j.Close('}');
    }
    j.Close(']');
    j.Key("visibility"), j.Open('[');
    // These records carry times but no value for each time, so Track does not fit. The only state
    // shown is the word at offset 8 of the record.
    for (const ModelTrackRecord& v : s.visibility) {
        j.Open('{');
        j.Key("bit"), j.U(v.key);
        j.Key("initial"), j.U(ModelGet32(v.record + 8));
        j.Key("times"), j.Words(v.times, v.count);
        j.Close('}');
    }
    j.Close(']');
    j.Key("event_keys"), j.Open('[');
    // Event times are floats, unlike the integer times of the tracks, and are paired with
    // eventValues by index.
    for (uint32_t i = 0; i < s.eventKeyCount; ++i) {
        j.Open('{');
        j.Key("seconds"), j.F(ModelGetFloat(s.eventTimes + 4 * i));
        j.Key("value"), j.U(s.eventValues[i]);
        j.Close('}');
    }
    j.Close(']');
    j.Key("sequences"), j.Open('[');
    for (uint32_t i = 0; i < s.sequenceCount; ++i) {
        // Sequence records are packed into 23 bytes. The leading byte puts the words at 1, 5 and
        // 9, and the two event bytes at 13 and 14 put the last words at 15 and 19.
        const uint8_t* const q = s.sequences + 23 * i;
        j.Open('{');
        j.Key("set"), j.U(q[0]);
        j.Key("id"), j.U(ModelGet32(q + 1));
        j.Key("start"), j.I(int32_t(ModelGet32(q + 5)));
        j.Key("end"), j.I(int32_t(ModelGet32(q + 9)));
        j.Key("first_event"), j.U(q[13]);
        j.Key("end_event"), j.U(q[14]);
        j.Key("loop"), j.I(int32_t(ModelGet32(q + 15)));
        j.Key("extra"), j.U(ModelGet32(q + 19));
        j.Close('}');
    }
    j.Close(']');
    j.Key("track_set_f"), j.Open('[');
    // The same record type is used here, but its times member points to bone words and count is
    // their number.
    for (const ModelTrackRecord& f : s.trackSetF) {
        j.Open('{');
        j.Key("words"), j.Words(f.record, 3);
        j.Key("bones"), j.Words(f.times, f.count);
        j.Close('}');
    }
    j.Close(']');
    j.Key("sounds"), j.Open('[');
    for (uint32_t i = 0; i < s.soundCount; ++i) {
        // A sound record takes 18 bytes, and its sequence comes from a parallel array. The
        // position is three signed 16-bit values at 12, 14 and 16, so 0xFFFF must print as -1,
        // hence the cast below.
        const uint8_t* const r = s.sounds + 18 * i;
        j.Open('{');
        j.Key("sequence"), j.U(ModelGet32(s.soundSequences + 4 * i));
        j.Key("time"), j.I(int32_t(ModelGet32(r)));
        j.Key("name"), j.U(ModelGet32(r + 4));
        j.Key("param"), j.U(ModelGet32(r + 8));
        j.Key("position"), j.Open('[');
        for (int k = 0; k < 3; ++k)
            j.I(int16_t(ModelGet16(r + 12 + 2 * k)));
        j.Close(']');
        j.Close('}');
    }
    j.Close(']');
    j.Key("event_sounds"), j.Open('[');
    for (uint32_t i = 0; i < s.eventSoundCount; ++i)
        j.Words(s.eventSounds + 12 * i, 3);
    j.Close(']');
    j.Key("texture_anims"), j.Open('[');
    for (uint32_t i = 0; i < s.textureAnimCount; ++i) {
        const uint8_t* const r = s.textureAnims + 20 * i;
        const uint8_t* const block = s.textureAnimTracks[i];
        // Same scheme as the bone tracks, with two counts and so a 4-byte header. With a = 3 the
        // scale track starts at 4 + 48 = 52.
        const uint32_t a = ModelGet16(block), b = ModelGet16(block + 2);
        j.Open('{');
        j.Key("offset"), j.Floats(r, 3);
        j.Key("flags"), j.U(ModelGet32(r + 12));
        j.Key("key"), j.U(ModelGet32(r + 16));
        Track(j, "translation", block + 4, a, 12, [](Json& o, const uint8_t* v) { Vec(o, v, 3); });
        Track(j, "scale", block + 4 + 16 * a, b, 12, [](Json& o, const uint8_t* v) { Vec(o, v, 3); });
        j.Close('}');
    }
    j.Close(']');
    const char* const setNames[5] = {"track_set_a", "track_set_b", "track_set_c", "track_set_d", "track_set_e"};
    for (int n = 0; n < 5; ++n) {
        j.Key(setNames[n]), j.Open('[');
        for (const ModelTrackRecord& t : s.trackSets[n]) {
            j.Open('{');
            j.Key("key"), j.U(t.key);
            // The sets share the layout of times and differ in the value: a float for set 2, one
            // byte for set 3, four floats for set 4, and a plain 32-bit word for sets 0 and 1. The
            // size passed must match what the callback reads, or values after the first come from
            // the wrong place.
            switch (n) {
            case 2:
                Track(j, "keys", t.times, t.count, 4, [](Json& o, const uint8_t* v) { o.F(ModelGetFloat(v)); });
                break;
            case 3:
                Track(j, "keys", t.times, t.count, 1, [](Json& o, const uint8_t* v) { o.U(*v); });
                break;
            case 4:
                Track(j, "keys", t.times, t.count, 16, [](Json& o, const uint8_t* v) { Vec(o, v, 4); });
                break;
            default:
                Track(j, "keys", t.times, t.count, 4, [](Json& o, const uint8_t* v) { o.U(ModelGet32(v)); });
            }
            j.Close('}');
        }
        j.Close(']');
    }
    j.Key("spawns"), j.Open('[');
    for (uint32_t i = 0; i < s.spawnCount; ++i) {
        j.Open('{');
        // Times and 8-byte entries are parallel arrays joined by the index i.
        j.Key("time"), j.I(int32_t(ModelGet32(s.spawnTimes + 4 * i)));
        j.Key("kind"), j.U(ModelGet32(s.spawnEntries + 8 * i));
        j.Key("name"), j.U(ModelGet32(s.spawnEntries + 8 * i + 4));
        j.Close('}');
    }
    j.Close(']');
}

void Collision(Json& j, HFile stream) {
    // Starting from zero gives "values" defined numbers even if the reader sets neither one.
    uint32_t first = 0, second = 0;
    TArray<ModelCollisionRecord> records, recordsV1;
    TArray<uint32_t> kinds, counts;
    TArray<ModelPlane> planes;
    ModelReadCollision(stream, &first, &second, &records, &recordsV1);
    ModelReadCollisionShapes(stream, &kinds, &counts, &planes);
    j.Key("values"), j.Open('[');
    j.U(first), j.U(second);
    j.Close(']');
    const auto list = [&j](const char* key, const TArray<ModelCollisionRecord>& r) {
        j.Key(key), j.Open('[');
        for (const ModelCollisionRecord& rec : r)
            j.Words(rec.bytes, 4);
        j.Close(']');
    };
    list("records", records);
    list("records_v1", recordsV1);
    j.Key("shapes"), j.Open('[');
    // The planes of all shapes lie in one array, and counts[s] tells how many belong to shape s.
    // The index runs on across shapes: with counts 6 and 4, the second shape takes planes 6 to 9.
    uint32_t plane = 0;
    for (uint32_t s = 0; s < kinds.Count(); ++s) {
        j.Open('{');
        j.Key("kind"), j.U(kinds[s]);
        j.Key("planes"), j.Open('[');
        for (uint32_t p = 0; p < counts[s]; ++p, ++plane) {
            j.Open('[');
            j.F(planes[plane].nx), j.F(planes[plane].ny), j.F(planes[plane].nz), j.F(planes[plane].d);
            j.Close(']');
        }
        j.Close(']');
        j.Close('}');
    }
    j.Close(']');
}

int Dump(const char* archivePath, const char* idText) {
    char* end = nullptr;
    // Base 0 accepts decimal, hexadecimal with 0x, and octal with a leading 0, so "0x10" is 16 and
    // "010" is 8.
    const unsigned long id = strtoul(idText, &end, 0);
    // Rejects an empty text, trailing characters, zero and numbers beyond 32 bits. This comes
    // before anything is opened, so returning directly leaves nothing to release.
    if (!*idText || *end || id == 0 || id > 0xFFFFFFFFul)
        return 2;
    const std::string narrow(archivePath);
    const std::u16string path(narrow.begin(), narrow.end());
    uint32_t error = 0;
    const HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ, &error, nullptr);
    if (!archive) {
        fprintf(stderr, "kvmdl: cannot open the archive %s (error %u)\n", archivePath, error);
        return 1;
    }
    // Stays 1 until the JSON has been printed, so the failure branch can fall through to the
    // shared cleanup.
    int exitCode = 1;
    const HFile model = FileOpenInArchive(archive, uint32_t(id), MDL_STREAM_BLOATED_MODEL, FILE_OPEN_READ, &error);
    // The collision stream is optional: when it cannot be opened, the "collision" key is left out
    // and the exit code is not affected.
    const HFile collision = FileOpenInArchive(archive, uint32_t(id), MDL_STREAM_COLLISION, FILE_OPEN_READ, &error);
    uint32_t size = 0;
    const void* const bytes = model ? FileLoad(model, &size) : nullptr;
    if (!bytes || RiffGetType(size, bytes) == 0) {
        fprintf(stderr, "kvmdl: file %#lx has no readable stream 2\n", id);
    } else {
        // The riff works on the loaded bytes in place, so they must stay loaded while it and the
        // structures filled from it are in use. That is why the riff is closed after printing and
        // bytes is unloaded only after this block.
        const HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, size, bytes);
        ModelGeometry geometry;
        ModelSkeleton skeleton;
        const uint32_t geometryResult = ModelLoadGeometry(&geometry, riff);
        const uint32_t skeletonResult = ModelLoadSkeleton(&skeleton, riff);
        Json j;
        j.Open('{');
        j.Key("kind"), j.U(RiffGetType(size, bytes));
        j.Key("geometry_result"), j.U(geometryResult);
        j.Key("skeleton_result"), j.U(skeletonResult);
        j.Key("geometry"), j.Open('{');
        Geometry(j, geometry);
        j.Close('}');
        j.Key("skeleton"), j.Open('{');
        Skeleton(j, skeleton);
        j.Close('}');
        // The user-interface images: stream 1 (and 12) hold chunk 4003 (4010) whole.
        for (const uint32_t stream : {MDL_STREAM_IMAGE, MDL_STREAM_IMAGE2}) {
            const HFile image = FileOpenInArchive(archive, uint32_t(id), stream, FILE_OPEN_READ, &error);
            if (!image)
                continue;
            uint32_t imageSize = 0, offset = 0;
            const void* const imageBytes = FileLoad(image, &imageSize);
            j.Key(stream == MDL_STREAM_IMAGE ? "image" : "image2"), j.Open('{');
            j.Key("valid"), j.U(ModelCheckImageChunk(imageBytes, imageSize, &offset));
            // The offset comes from the check in the line before, so "valid" has to be written
            // first. An imageSize of 1000 with an offset of 12 gives 988.
            j.Key("data_size"), j.U(imageSize - offset);
            j.Close('}');
            if (imageBytes)
                FileUnload(image, imageBytes);
            HandleClose(image);
        }
        if (collision) {
            j.Key("collision"), j.Open('{');
            Collision(j, collision);
            j.Close('}');
        }
        j.Close('}');
        // The whole text is printed in one go at the end, so standard output stays empty when
        // stream 2 is unreadable.
        printf("%s\n", j.Text().c_str());
        HandleClose(riff);
        exitCode = 0;
    }
    // Release runs from the inside out: the loaded bytes, then the stream handles, then the
    // archive they were opened from.
    if (bytes)
        FileUnload(model, bytes);
    if (model)
        HandleClose(model);
    if (collision)
        HandleClose(collision);
    HandleClose(archive);
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "dump") == 0)
        return Dump(argv[2], argv[3]);
    fputs("usage: kvmdl dump ARCHIVE ID\n", stderr);
    return 2;
}
