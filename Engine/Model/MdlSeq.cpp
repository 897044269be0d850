// MdlSeq: model sequences, blending, deformers and sequence events (see
// MdlSeq.h).
#include "Engine/Model/MdlSeq.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"

namespace {

// Sound flags of the sequences' sound events (with creation flag 0x08 the
// other set).
constexpr uint32_t kEventSoundFlags = 0x801;
constexpr uint32_t kOtherEventSoundFlags = 0x2801;
// The link location whose following children keep their time.
constexpr uint32_t kKeepTimeLinkKey = 36543;
// An alias whose fallback is this has none.
constexpr uint32_t kNoAlias = 0xFFFFFFFF;
// The spawn event kind that creates a model.
constexpr uint32_t kSpawnModel = 0;

// Null until ModelInitSequenceAliases and again after MdlSeqFreeAliases, so lookups test it first.
std::unordered_map<uint32_t, uint32_t>* g_aliases = nullptr;

// A sequence record (23 bytes in the skeleton).
struct Seq {
    // start, end and loop are in units of 1/100000 s; loop is an offset from start. firstEvent and
    // endEvent bound a half-open run of the skeleton's event keys.
    uint32_t set, id;
    int32_t start, end;
    uint32_t firstEvent, endEvent;
    int32_t loop;
    uint32_t extra;
};

// The record is packed, so the 32-bit fields sit at unaligned offsets and go through ModelGet32.
// The event bounds are single bytes. The index is not checked here; callers must keep it below
// sequenceCount.
Seq SeqAt(const ModelSkeleton& k, uint32_t index) {
    const uint8_t* const r = k.sequences + 23 * index;
    return {r[0],
            ModelGet32(r + 1),
            int32_t(ModelGet32(r + 5)),
            int32_t(ModelGet32(r + 9)),
            r[13],
            r[14],
            int32_t(ModelGet32(r + 15)),
            ModelGet32(r + 19)};
}

const ModelSkeleton& Skeleton(const CModelInstance* m) { return m->skeleton->skeleton; }

// The first sequence with id (bisection), -1 when none.
int32_t FindFirst(const ModelSkeleton& k, uint32_t id) {
    // The records must be sorted by ascending id. Among equal ids the search ends on the first:
    // with ids 3, 5, 5, 9, looking for 5 gives index 1. ModelGetSequenceInfo relies on this when
    // it counts forward.
    uint32_t lo = 0, hi = k.sequenceCount;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (ModelGet32(k.sequences + 23 * mid + 1) < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo equals the count when every id is smaller, so the bound is tested before the record is
    // read.
    return lo < k.sequenceCount && ModelGet32(k.sequences + 23 * lo + 1) == id ? int32_t(lo) : -1;
}

// The cached skeleton whose tracks, deformers and spawn events the
// sequence's animation set names: the model's own for set 0 or a set it
// lacks.
const ModelCachedSkeleton* SetSkeleton(const CModelInstance* m, const Seq& s) {
    // Sets are numbered from 1 in the record, so set 1 is subModels[0].
    const ModelCachedSkeleton* const own = m->skeleton;
    if (s.set == 0 || s.set > own->subModels.size() || !own->subModels[s.set - 1])
        return own;
    return own->subModels[s.set - 1];
}

// The sound events of sequence index with offsets in [a, b).
void FireSounds(CModelInstance* m, uint32_t index, int32_t a, int32_t b) {
    // Offsets here are relative to the sequence's start, unlike the absolute times FireSpawns
    // takes. The rows must be sorted by sequence and then by offset: bisection finds the first row
    // of the sequence, and the scan stops at the first offset not below b. A window with b <= a
    // fires nothing.
    if (m->flags & MDL_CREATE_NO_SOUNDS)
        return;
    const ModelSkeleton& k = Skeleton(m);
    const uint32_t flags = (m->flags & MDL_CREATE_OTHER_SOUNDS) ? kOtherEventSoundFlags : kEventSoundFlags;
    uint32_t lo = 0, hi = k.soundCount;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (ModelGet32(k.soundSequences + 4 * mid) < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (uint32_t i = lo; i < k.soundCount && ModelGet32(k.soundSequences + 4 * i) == index; ++i) {
        const uint8_t* const r = k.sounds + 18 * i;
        const int32_t offset = int32_t(ModelGet32(r));
        if (offset >= b)
            break;
        // The instance is flagged as having sounds only once ModelStartRecordSound reports
        // success.
        if (offset >= a && ModelStartRecordSound(m, r, m->skeleton->name.c_str(), flags, &m->eventSounds))
            m->flags |= MDL_INST_SOUNDS;
    }
}

// The spawn events of the sequence's animation set with times in [a, b):
// each creates its model, linked at the new model's default link location.
void FireSpawns(CModelInstance* m, const Seq& s, int32_t a, int32_t b) {
    // Spawn times are absolute and belong to the whole animation set, so no sequence index is
    // compared. They must ascend, since the first time at or past b ends the scan.
    const ModelCachedSkeleton* const set = SetSkeleton(m, s);
    const ModelSkeleton& k = set->skeleton;
    for (uint32_t i = 0; i < k.spawnCount; ++i) {
        const int32_t time = int32_t(ModelGet32(k.spawnTimes + 4 * i));
        if (time >= b)
            break;
        if (time < a || ModelGet32(k.spawnEntries + 8 * i) != kSpawnModel)
            continue;
        const uint32_t nameIndex = ModelGet32(k.spawnEntries + 8 * i + 4);
        // The index is read from the model file, so it is checked before it reaches the string
        // table; a bad event is logged and skipped, and the later ones still run.
        if (nameIndex >= k.spawnNames.count) {
            LogMsg(LOG_LEVEL_ERROR, "Model: spawned model name %u beyond the %u names", nameIndex, k.spawnNames.count);
            continue;
        }
        const char16_t* name = k.spawnNames.strings[nameIndex];
        char16_t path[MDL_PATH_CHARS];
        // When the set's own name yields no archive id, the spawned name is resolved against that
        // name. If this fails, only this event is skipped.
        if (FileNameToId(set->name.c_str()) == 0) {
            if (!ModelResolveInnerName(set->name.c_str(), name, "spawned model", path))
                continue;
            name = path;
        }
        const float origin[3] = {0, 0, 0};
        const HModel child = ModelCreate(name, origin);
        CModelInstance* const c = ModelInstanceOf(child);
        // An attachKey of 0 means the child is not linked at all. The link takes its own handle on
        // the child, so the local one is closed afterwards, and c must not be used past that
        // point.
        if (const uint32_t key = c->skeleton->skeleton.attachKey)
            ModelLink(m, key, c, 0);
        HandleClose(child);
    }
}

// Advances one slot by u units; whether it is still playing.
bool AdvanceSlot(CModelInstance* m, ModelSequenceSlot* slot, int32_t u) {
    // The result decides what MdlSeqAdvance does next: false leaves the model unmarked for a
    // sequence slot and erases a deformer. An empty slot and a zero-length sequence both report
    // false.
    if (slot->sequence < 0)
        return false;
    const uint32_t index = uint32_t(slot->sequence);
    const Seq s = SeqAt(Skeleton(m), index);
    if (slot->flags & MDL_SLOT_FROZEN)
        return s.start != s.end;
    const int32_t old = slot->time;
    // Adding as unsigned makes an overflow wrap instead of being undefined.
    const int32_t time = int32_t(uint32_t(old) + uint32_t(u));
    slot->time = time;
    if (s.start <= time && time < s.end) {
        // The windows are half-open, from the old time up to but not including the new one. An
        // event exactly at the new time is left for the next advance, so steady forward play fires
        // it once.
        FireSounds(m, index, old - s.start, time - s.start);
        FireSpawns(m, s, old, time);
        return true;
    }
    if (s.start == s.end)
        return false;
    if (slot->flags & MDL_SLOT_ONCE) {
        // A sequence played once holds at its end. The call that reaches the end still returns
        // true, so the final pose gets applied; the next one finds old at the end and returns
        // false.
        slot->time = s.end;
        if (old >= s.end)
            return false;
        FireSounds(m, index, old - s.start, s.end - s.start);
        FireSpawns(m, s, old, s.end);
        return true;
    }
    const int32_t loopStart = s.start + s.loop;
    const int32_t span = s.end - loopStart;
    // A loop offset at (or beyond) the end leaves nothing to loop over: the
    // slot holds at the loop point instead of taking a modulo by 0.
    if (span <= 0) {
        slot->time = std::min(loopStart, s.end);
        if (old < s.end) {
            FireSounds(m, index, old - s.start, s.end - s.start);
            FireSpawns(m, s, old, s.end);
        }
        return true;
    }
    // The modulo folds a step of any length back into the loop. With start 0, loop 100 and end 300
    // the span is 200, so time 750 becomes 100 + 650 % 200 = 150. Stepping back to -50 gives 300 -
    // 350 % 200 = 150.
    if (time >= s.end)
        slot->time = loopStart + (time - loopStart) % span;
    else if (time < loopStart)
        slot->time = s.end - (s.end - time) % span;
    // A wrap is fired as two windows: the tail up to the end, then from the loop point to the new
    // time. Full passes skipped by a long step fire nothing extra. Sounds get offsets from the
    // start and spawns absolute times, hence s.loop in one and loopStart in the other.
    FireSounds(m, index, old - s.start, s.end - s.start);
    FireSounds(m, index, s.loop, slot->time - s.start);
    FireSpawns(m, s, old, s.end);
    FireSpawns(m, s, loopStart, slot->time);
    return true;
}

// Starts the sequence with id (aliases followed) on the model with flags.
void StartById(CModelInstance* m, uint32_t id, uint32_t flags) {
    // The index is negative only when the model has no sequences; an unknown id starts sequence 0.
    const int32_t index = MdlSeqFindById(m, id);
    if (index >= 0)
        MdlSeqStart(m, uint32_t(index), flags);
}

// Passes sequence id on to the children that follow the model.
void PassOn(CModelInstance* m, uint32_t id) {
    // Starting a child's sequence goes through MdlSeqStart, which calls this again for that child,
    // so the change runs down the whole tree of followers. A child without MDL_INST_FOLLOWS cuts
    // off its own subtree.
    const ModelSkeleton& k = Skeleton(m);
    for (uint32_t l = 0; l < m->links.size(); ++l) {
        const uint32_t key = l < k.linkCount ? ModelGet32(k.links + 24 * l) : 0;
        for (HModel handle : m->links[l].children) {
            CModelInstance* const c = ModelInstanceOf(handle);
            if (!(c->flags & MDL_INST_FOLLOWS))
                continue;
            // Keeping time has an effect only if the child already plays the sequence found for
            // id; otherwise MdlSeqStart starts it as usual. The child's other slot flags carry
            // over from its current sequence.
            const bool keep = key == kKeepTimeLinkKey || (c->flags & MDL_INST_LINK_FINISH);
            StartById(c, id, c->slots[0].flags | (keep ? uint32_t(MDL_SLOT_KEEP_TIME) : 0u));
        }
    }
}

// The model's display name (path or "%#08x" of its archive id).
std::u16string Shown(const CModelInstance* m) {
    char16_t shown[MDL_PATH_CHARS];
    ModelDisplayName(m->skeleton->name.c_str(), shown);
    return shown;
}

// Adds the deformer of sequence index, variant k.
void AddDeformer(CModelInstance* m, uint32_t index, uint32_t variant, float weight, uint32_t flags) {
    weight = std::clamp(weight, 0.0f, 1.0f);
    const Seq s = SeqAt(Skeleton(m), index);
    bool found = false;
    // A sequence has one deformer per bone it moves, so all of them are refreshed. Their weight
    // stays as it was; ModelSetLayerWeight changes it.
    for (ModelDeformer& d : m->deformers)
        if (d.slot.sequence == int32_t(index)) {
            found = true;
            d.slot.flags = flags;
            if (!(flags & MDL_SLOT_KEEP_TIME))
                d.slot.time = s.start;
        }
    if (found) {
        m->flags |= MDL_INST_CHANGED;
        return;
    }
    const ModelSkeleton& set = SetSkeleton(m, s)->skeleton;
    // Track set F is sorted by (sequence id, variant).
    const auto& table = set.trackSetF;
    // Orders by id first and variant second, the order the table must already have for the
    // bisection to work.
    auto less = [](const ModelTrackRecord& r, std::pair<uint32_t, uint32_t> key) {
        const uint32_t id = ModelGet32(r.record), v = ModelGet32(r.record + 4);
        return id < key.first || (id == key.first && v < key.second);
    };
    const auto at = std::lower_bound(table.begin(), table.end(), std::make_pair(s.id, variant), less);
    // lower_bound gives the first entry not below the key, which may belong to another sequence or
    // variant, so both numbers are compared again.
    if (at == table.end() || ModelGet32(at->record) != s.id || ModelGet32(at->record + 4) != variant) {
        LogMsgW(LOG_LEVEL_INFO, u"model %s has no deformers for sequence 0x%x:%d", Shown(m).c_str(), s.id, variant);
        return;
    }
    const uint32_t bones = Skeleton(m).boneCount;
    for (uint32_t i = 0; i < at->count; ++i) {
        // In this track set the times array holds bone numbers. They count from 1, while
        // ModelDeformer stores them from 0.
        const uint32_t bone = ModelGet32(at->times + 4 * i);
        // Bone numbers come from the file: one outside the skeleton has no
        // bone to move.
        if (bone < 1 || bone > bones) {
            LogMsg(LOG_LEVEL_ERROR, "Model: a deformer names bone %u of %u", bone, bones);
            continue;
        }
        m->deformers.push_back({{flags, s.start, int32_t(index)}, bone - 1, weight});
    }
    // Deformers are kept grouped by bone. The stable sort leaves those on the same bone in the
    // order they were added.
    std::stable_sort(m->deformers.begin(), m->deformers.end(),
                     [](const ModelDeformer& a, const ModelDeformer& b) { return a.bone < b.bone; });
    m->flags |= MDL_INST_CHANGED;
}

// The first sequence with id, logging for a deformer call when absent.
int32_t DeformerSequence(const CModelInstance* m, uint32_t id) {
    // Aliases and the fall back to sequence 0 are left out on purpose of this lookup: an id the
    // model lacks adds no deformer.
    const int32_t index = FindFirst(Skeleton(m), id);
    if (index < 0)
        LogMsgW(LOG_LEVEL_INFO, u"model %s has no deformers for sequence 0x%x", Shown(m).c_str(), id);
    return index;
}

}  // namespace

// The weight rises over the first i units, holds at 1 and falls over the last o of d. With d =
// 100000, i = 20000 and o = 40000, e = 5000 gives 0.25 and e = 80000 gives 0.5. For e from 0 up, a
// ramp of length 0 is skipped, so there is no division by 0.
float MdlBlendWeight(int32_t e, int32_t d, int32_t i, int32_t o) {
    if (e < i)
        return 1.0f - float(i - e) / float(i);
    if (d - o < e && o > 0)
        return 1.0f - float(e + o - d) / float(o);
    return 1.0f;
}

// The id itself is tried first, then one fallback, which is not followed further. If neither
// exists the result is sequence 0, so -1 means only that the model has no sequences.
int32_t MdlSeqFindById(const CModelInstance* m, uint32_t id) {
    const ModelSkeleton& k = Skeleton(m);
    if (k.sequenceCount == 0)
        return -1;
    int32_t index = FindFirst(k, id);
    if (index < 0 && g_aliases) {
        const auto at = g_aliases->find(id);
        if (at != g_aliases->end() && at->second != kNoAlias)
            index = FindFirst(k, at->second);
    }
    return index < 0 ? 0 : index;
}

void MdlSeqStart(CModelInstance* m, uint32_t index, uint32_t flags) {
    const ModelSkeleton& k = Skeleton(m);
    ED_ASSERT(index < k.sequenceCount);
    ModelSequenceSlot& a = m->slots[0];
    // Asking for the sequence already playing changes just its flags: its time runs on, no fade
    // begins, and the children are not told.
    if ((flags & MDL_SLOT_KEEP_TIME) && a.sequence == int32_t(index)) {
        a.flags = flags;
        m->flags |= MDL_INST_CHANGED;
        return;
    }
    if (flags & MDL_SLOT_CUT) {
        m->blendElapsed = m->blendDuration = 0;
        m->blendScale = 0;
        m->flags &= ~MDL_INST_BLENDING;
    } else if (m->flags & MDL_INST_BLENDING) {
        // w is the share of slot 1 at this moment. From 0.5 up, slot 1 dominates the pose, so it
        // is left to finish its blend and the old slot 0 is dropped.
        const float w = MdlBlendWeight(m->blendElapsed, m->blendDuration, m->rampIn, m->rampOut) * m->blendScale;
        if (w < 0.5f) {
            // The blended-in sequence fades out from the moment of the change.
            m->slots[1] = a;
            // The old slot 0 goes on at the share it had, 1 - w, and fades from there without a
            // jump. At w = 0.3 it starts at 0.7 and lasts about 6000 units (0.06 s).
            m->blendScale = 1 - w;
            m->blendDuration = m->rampOut = int32_t(w * 0.2f * 100000);
            m->rampIn = 0;
            m->blendElapsed = 0;
        }
    } else if (m->blendElapsed >= m->blendDuration ||
               MdlBlendWeight(m->blendElapsed, m->blendDuration, m->rampIn, m->rampOut) * m->blendScale < 0.5f) {
        // Reached when no fade is running or the running one is already below half. The current
        // sequence becomes the outgoing one and fades from full weight; a fade still at half or
        // more continues instead.
        m->slots[1] = a;
        m->blendScale = 1;
        m->blendDuration = m->rampOut = MDL_SEQ_FADE_UNITS;
        m->rampIn = 0;
        m->blendElapsed = 0;
    }
    const Seq s = SeqAt(k, index);
    // a refers to slot 0, so the copies into slot 1 above have to come before this overwrites it.
    a = {flags, (flags & MDL_SLOT_AT_END) ? s.end : s.start, int32_t(index)};
    m->flags |= MDL_INST_CHANGED;
    PassOn(m, s.id);
}

// Returns the weight of slot 1 in the pose, 0 when slot 0 stands alone. Advancing also fires the
// sound and spawn events the slots pass.
float MdlSeqAdvance(CModelInstance* m, int32_t u) {
    float w = 0;
    if (AdvanceSlot(m, &m->slots[0], u))
        m->flags |= MDL_INST_CHANGED;
    const bool blending = (m->flags & MDL_INST_BLENDING) != 0;
    // A blend from ModelBlendSequence carries the flag; a fade left by a sequence change may have
    // only a duration.
    if (blending || m->blendDuration != 0) {
        m->blendElapsed += u;
        if (0 < m->blendElapsed && m->blendElapsed < m->blendDuration) {
            w = MdlBlendWeight(m->blendElapsed, m->blendDuration, m->rampIn, m->rampOut) * m->blendScale;
            if (AdvanceSlot(m, &m->slots[1], u))
                m->flags |= MDL_INST_CHANGED;
        } else {
            // Clearing both numbers marks the fade as over, so the next call can reach the
            // loop-point branch below.
            m->blendElapsed = m->blendDuration = 0;
            m->flags &= ~MDL_INST_BLENDING;
        }
    } else if (m->slots[0].sequence >= 0 && !(m->slots[0].flags & (MDL_SLOT_CUT | MDL_SLOT_ONCE))) {
        // The loop point of a long looping sequence: half the end pose and
        // half the start pose, fading to the plain pose 0.1 s away.
        const ModelSequenceSlot& a = m->slots[0];
        const Seq s = SeqAt(Skeleton(m), uint32_t(a.sequence));
        // Only a sequence that loops to its very start qualifies, and it must be longer than the
        // fade so that the two zones below can't overlap.
        if (s.loop == 0 && s.end - s.start > MDL_SEQ_FADE_UNITS) {
            if (a.time - s.start < MDL_SEQ_FADE_UNITS / 2) {
                m->slots[1] = {a.flags, s.end, a.sequence};
                m->blendScale = 0;
                // At the start itself the weight is 0.5, and 0.00005 per unit brings it to 0 after
                // 10000 units; 4000 units in, it is 0.3. Slot 1 is set afresh to the opposite end
                // pose on each call and is not advanced.
                w = 0.5f - float(a.time - s.start) * 0.00005f;
            } else if (s.end - a.time < MDL_SEQ_FADE_UNITS / 2) {
                m->slots[1] = {a.flags, s.start, a.sequence};
                m->blendScale = 0;
                w = 0.5f - float(s.end - a.time) * 0.00005f;
            }
        }
    }
    // erase moves the next deformer into position i, so i grows only when the current one stays.
    for (size_t i = 0; i < m->deformers.size();) {
        if (AdvanceSlot(m, &m->deformers[i].slot, u)) {
            m->flags |= MDL_INST_CHANGED;
            ++i;
        } else {
            m->deformers.erase(m->deformers.begin() + ptrdiff_t(i));
        }
    }
    return w;
}

// Leaves the pointer null, which ModelInitSequenceAliases asserts before it builds a new table.
void MdlSeqFreeAliases() {
    delete g_aliases;
    g_aliases = nullptr;
}

void ModelSetSequence(HModel model, uint32_t index, uint32_t flags) {
    CModelInstance* const m = ModelInstanceOf(model);
    // Tested before the assertion, which no index could pass on a model without sequences.
    if (Skeleton(m).sequenceCount == 0)
        return;
    ED_ASSERT(index < Skeleton(m).sequenceCount);
    MdlSeqStart(m, index, flags);
}

uint32_t ModelSetSequenceById(HModel model, uint32_t id, uint32_t flags) {
    CModelInstance* const m = ModelInstanceOf(model);
    StartById(m, id, flags);
    return m->flags;
}

void ModelBlendSequence(HModel model, uint32_t index, float offset, float duration, float rampIn, float rampOut,
                        float weight) {
    CModelInstance* const m = ModelInstanceOf(model);
    // The arguments are in seconds, the slots in units of 1/100000 s: a duration of 1.0 becomes
    // 100000.
    const int32_t a = int32_t(offset * 100000.0f), b = int32_t(duration * 100000.0f);
    const int32_t c = int32_t(rampIn * 100000.0f), d = int32_t(rampOut * 100000.0f);
    // The ramps must fit into the duration, or MdlBlendWeight would leave the rise at a weight
    // below 1.
    ED_ASSERT(b >= c + d);
    // A blend in progress is not replaced; the new request is dropped.
    if (m->flags & MDL_INST_BLENDING)
        return;
    const ModelSkeleton& k = Skeleton(m);
    ED_ASSERT(index < k.sequenceCount);
    ED_ASSERT(weight > 0 && weight <= 1);
    const Seq s = SeqAt(k, index);
    // Slot 0 keeps playing underneath. The start offset is clamped so that it can't go past the
    // end of the sequence.
    m->slots[1] = {0, std::min(s.start + a, s.end), int32_t(index)};
    m->blendElapsed = 0;
    m->blendDuration = b;
    m->rampIn = c;
    m->rampOut = d;
    m->blendScale = weight;
    m->flags |= MDL_INST_BLENDING | MDL_INST_CHANGED;
    PassOn(m, s.id);
}

void ModelAddDeformer(HModel model, uint32_t id, float weight, uint32_t flags) {
    CModelInstance* const m = ModelInstanceOf(model);
    const int32_t index = DeformerSequence(m, id);
    if (index >= 0)
        AddDeformer(m, uint32_t(index), 0, weight, flags);
}

void ModelRemoveDeformer(HModel model, uint32_t id) {
    CModelInstance* const m = ModelInstanceOf(model);
    // For an id the model lacks the index is -1, which no deformer carries, so nothing is erased.
    const int32_t index = FindFirst(Skeleton(m), id);
    std::erase_if(m->deformers, [&](const ModelDeformer& d) { return d.slot.sequence == index; });
}

void ModelSetDeformerPosition(HModel model, uint32_t id, float fraction) {
    CModelInstance* const m = ModelInstanceOf(model);
    const int32_t index = FindFirst(Skeleton(m), id);
    if (index < 0)
        return;
    const Seq s = SeqAt(Skeleton(m), uint32_t(index));
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    // The fraction runs over the whole sequence: 0.25 of one from 1000 to 5000 gives time 2000.
    // The deformer on each of its bones is moved alike.
    for (ModelDeformer& d : m->deformers)
        if (d.slot.sequence == index)
            d.slot.time = s.start + int32_t(f * float(s.end - s.start));
    m->flags |= MDL_INST_CHANGED;
}

void ModelSetLayerWeight(HModel model, uint32_t id, float weight) {
    CModelInstance* const m = ModelInstanceOf(model);
    const int32_t index = FindFirst(Skeleton(m), id);
    // An unknown id matches no deformer, though the model is still marked changed.
    for (ModelDeformer& d : m->deformers)
        if (d.slot.sequence == index)
            d.weight = std::clamp(weight, 0.0f, 1.0f);
    m->flags |= MDL_INST_CHANGED;
}

void ModelGetSequenceInfo(HModel model, uint32_t id, uint32_t* first, uint32_t* count) {
    ED_ASSERT(first != nullptr && count != nullptr);
    const ModelSkeleton& k = Skeleton(ModelInstanceOf(model));
    const int32_t index = FindFirst(k, id);
    *first = index < 0 ? 0 : uint32_t(index);
    *count = 0;
    // Equal ids lie next to each other, so counting stops at the first different one. With ids 3,
    // 5, 5, 9, id 5 gives first 1 and count 2. For an absent id both are 0, so only the count
    // tells it from sequence 0.
    for (uint32_t i = *first; index >= 0 && i < k.sequenceCount && ModelGet32(k.sequences + 23 * i + 1) == id; ++i)
        ++*count;
}

uint32_t ModelGetSequenceState(HModel model, uint32_t index, ModelSequenceState* out) {
    ED_ASSERT(out != nullptr);
    const CModelInstance* const m = ModelInstanceOf(model);
    const ModelSkeleton& k = Skeleton(m);
    if (k.sequenceCount == 0) {
        *out = ModelSequenceState{0, 0.0f, 0};
        return 0;
    }
    // A bad index is logged and answered with the data of sequence 0, so the caller still gets a
    // filled structure.
    if (index >= k.sequenceCount) {
        LogMsg(LOG_LEVEL_ERROR, "Attempt to query invalid sequence %d on model %S", int32_t(index), Shown(m).c_str());
        index = 0;
    }
    const Seq s = SeqAt(k, index);
    *out = {s.id, float(s.end - s.start) * 0.00001f, s.extra};
    return s.extra;
}

void ModelListSequences(HModel model, TArray<uint32_t>* ids) {
    const ModelSkeleton& k = Skeleton(ModelInstanceOf(model));
    if (k.sequenceCount == 0)
        return;
    ids->SetCapacity(ids->Count() + k.sequenceCount, ids->Count());
    // Ids are added after what the array already holds. An id shared by several records appears
    // once for each.
    for (uint32_t i = 0; i < k.sequenceCount; ++i)
        ids->Add(ModelGet32(k.sequences + 23 * i + 1));
}

const ModelSequenceMarker* ModelGetSequenceMarkers(HModel model, uint32_t index, uint32_t* count) {
    ED_ASSERT(count != nullptr);
    *count = 0;
    CModelInstance* const m = ModelInstanceOf(model);
    ModelCachedSkeleton* const cached = m->skeleton;
    const ModelSkeleton& k = cached->skeleton;
    if (index >= k.sequenceCount)
        return nullptr;
    // The marker table is built on first use and kept with the cached skeleton; once the sizes
    // agree it is not rebuilt.
    if (cached->markers.size() != k.eventKeyCount) {
        cached->markers.resize(k.eventKeyCount);
        for (uint32_t i = 0; i < k.eventKeyCount; ++i) {
            float seconds;
            // Copied bytewise because the times in the file need not be aligned for a float.
            std::memcpy(&seconds, k.eventTimes + 4 * i, 4);
            cached->markers[i] = {k.eventValues[i], seconds};
        }
    }
    const Seq s = SeqAt(k, index);
    // The run comes from the file: one beyond the event keys is refused.
    if (s.firstEvent >= s.endEvent || s.endEvent > k.eventKeyCount)
        return nullptr;
    *count = s.endEvent - s.firstEvent;
    // Points into the table held by the cached skeleton, so the caller must not free it and may
    // use it only while that skeleton lives.
    return cached->markers.data() + s.firstEvent;
}

void ModelInitSequenceAliases(uint32_t count, const ModelSequenceAlias* pairs) {
    // A second call needs MdlSeqFreeAliases first. When an id occurs twice in the pairs, the later
    // fallback replaces the earlier.
    ED_ASSERT(g_aliases == nullptr);
    g_aliases = new std::unordered_map<uint32_t, uint32_t>();
    for (uint32_t i = 0; i < count; ++i)
        (*g_aliases)[pairs[i].id] = pairs[i].fallback;
}
