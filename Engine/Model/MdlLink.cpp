// MdlLink: linking model instances to the link locations of others, and
// the opacity and alpha that flow from a parent to the children sharing it
// (see MdlLink.h).
#include "Engine/Model/MdlLink.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/MdlFx.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/ModelInstApi.h"

namespace {

// The sequence slot flags a following child starts with: cut, and play once
// for a child that finishes and unlinks itself.
constexpr uint32_t kFollowFlags = MDL_SLOT_CUT;
constexpr uint32_t kFollowOnceFlags = MDL_SLOT_CUT | MDL_SLOT_ONCE;
// Flags an unlink clears on the child (0x200000 stays).
constexpr uint32_t kUnlinkFlags =
    MDL_INST_LINKED | MDL_INST_LINK_FINISH | MDL_INST_PLACED_BY_LINK | MDL_INST_FOLLOWS | MDL_INST_SHARES_OPACITY;

void Shown(const CModelInstance* m, char16_t out[MDL_PATH_CHARS]) { ModelDisplayName(m->skeleton->name.c_str(), out); }

// Opacity (which 1) or alpha (which 0) of one instance, passed on to the
// children that share it.
void SetValue(CModelInstance* m, int32_t value, bool opacity) {
    // A placeholder instance ignores the call: the value is not stored, and its children are not
    // visited.
    if (!(m->flags & MDL_INST_RENDERABLE))
        return;
    if (opacity) {
        // An opacity that is already in force ends the walk here, subtree included. An unchanged
        // alpha instead falls through, so it still marks the colours pending and visits the
        // children.
        if (value == m->opacity)
            return;
        m->opacity = value;
    } else if (value != m->alpha) {
        // Taken before the store below because it needs the old alpha. Going from 255 to 128 or
        // back re-applies the material set, while 128 to 64 only changes the part colours.
        const bool crosses = value == 255 || m->alpha == 255;
        m->alpha = value;
        if (crosses)
            MdlApplyMaterialSet(m);
    }
    m->flags |= MDL_INST_COLOURS_PENDING | MDL_INST_CHANGED;
    for (ModelLinkPoint& link : m->links)
        for (HModel child : link.children) {
            CModelInstance* const c = ModelInstanceOf(child);
            // A child without the flag also shields everything linked beneath it, since only the
            // recursive call goes deeper.
            if (c->flags & MDL_INST_SHARES_OPACITY)
                SetValue(c, value, opacity);
        }
}

}  // namespace

// Linear search of the 24-byte link records by their leading 32-bit key; the first match wins.
// Both counts bound the loop, so a returned index is valid for the skeleton's records and for the
// instance's links alike.
int32_t MdlFindLinkLocation(const CModelInstance* m, uint32_t key) {
    const ModelSkeleton& k = m->skeleton->skeleton;
    for (uint32_t i = 0; i < k.linkCount && i < m->links.size(); ++i)
        if (ModelGet32(k.links + 24 * i) == key)
            return int32_t(i);
    return -1;
}

// Every refusal comes before the first change, so a failed link leaves parent and child as they
// were.
void ModelLink(CModelInstance* parent, uint32_t key, CModelInstance* child, uint32_t options) {
    ED_ASSERT(parent != nullptr && child != nullptr);
    if (child->flags & MDL_INST_LINKED) {
        LogMsg(LOG_LEVEL_ERROR, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    const int32_t at = MdlFindLinkLocation(parent, key);
    if (at < 0) {
        char16_t parentName[MDL_PATH_CHARS];
        char16_t childName[MDL_PATH_CHARS];
        Shown(parent, parentName);
        Shown(child, childName);
        LogMsg(LOG_LEVEL_WARNING, "Model %S missing link location %#x for model %S", parentName, key, childName);
        return;
    }
    if ((options & MDL_LINK_FINISH) && !(child->flags & MDL_INST_RENDERABLE)) {
        char16_t childName[MDL_PATH_CHARS];
        Shown(child, childName);
        LogMsg(LOG_LEVEL_ERROR, "Model %S: invalid model file cannot be linked", childName);
        return;
    }
    // The link's own reference on the child: a handle of its own.
    parent->links[uint32_t(at)].children.push_back(HandleCreate(child, u"HModel", MDL_INSTANCE_KEY, nullptr, nullptr));
    child->flags |= MDL_INST_LINKED;
    if (options & MDL_LINK_FINISH)
        child->flags |= MDL_INST_LINK_FINISH;
    if (options & MDL_LINK_UPDATE_UNLINKED)
        child->flags |= MDL_INST_UPDATE_UNLINKED;
    if (options & MDL_LINK_PLACED)
        child->flags |= MDL_INST_PLACED_BY_LINK;
    ++parent->linkedChildren;
    // Only opacity is copied at link time. The child keeps its current alpha until a later alpha
    // change on the parent reaches it through the same flag.
    if (!(options & MDL_LINK_OWN_OPACITY)) {
        child->flags |= MDL_INST_SHARES_OPACITY;
        SetValue(child, parent->opacity, true);
    }
    if (!(options & MDL_LINK_OWN_SEQUENCE)) {
        child->flags |= MDL_INST_FOLLOWS;
        const ModelSkeleton& k = parent->skeleton->skeleton;
        const int32_t playing = parent->slots[0].sequence;
        // Rules out -1 (nothing playing) and keeps the record read inside the table. Records are
        // 23 bytes with the id at byte 1, so sequence 2 has its id at byte 47.
        if (playing >= 0 && uint32_t(playing) < k.sequenceCount) {
            const uint32_t id = ModelGet32(k.sequences + 23 * uint32_t(playing) + 1);
            const int32_t index = MdlSeqFindById(child, id);
            // The match goes by id because the index counts within the parent's own skeleton. A
            // child lacking that id starts nothing here but keeps the follow flag.
            if (index >= 0)
                MdlSeqStart(child, uint32_t(index), options & MDL_LINK_FINISH ? kFollowOnceFlags : kFollowFlags);
        }
    }
    MdlFxBindSurfaceShapes(child, parent);
    parent->flags |= MDL_INST_CHANGED;
    // Unlinking does not clear this flag, so the child keeps full detail afterwards.
    if (parent->flags & MDL_CREATE_FULL_DETAIL)
        child->flags |= MDL_CREATE_FULL_DETAIL;
}

bool MdlUnlink(CModelInstance* parent, uint32_t key, const CModelInstance* child) {
    if (!(child->flags & MDL_INST_LINKED))
        return false;
    const int32_t at = MdlFindLinkLocation(parent, key);
    if (at < 0)
        return false;
    std::vector<HModel>& list = parent->links[uint32_t(at)].children;
    for (size_t i = 0; i < list.size(); ++i) {
        // Copied out because the swap below overwrites this entry before the handle is closed.
        const HModel handle = list[i];
        CModelInstance* const c = ModelInstanceOf(handle);
        if (c != child)
            continue;
        MdlFxUnbindSurfaceShapes(c);
        // The last child fills the gap, so sibling order is not kept: removing A from A, B, C
        // leaves C, B.
        list[i] = list.back();
        list.pop_back();
        c->flags = (c->flags & ~kUnlinkFlags) | MDL_INST_CHANGED;
        --parent->linkedChildren;
        // Closed last, as this drops the link's reference and c may not outlive it.
        HandleClose(handle);
        return true;
    }
    return false;
}

void MdlSetOpacity(CModelInstance* model, int32_t opacity) { SetValue(model, opacity, true); }

void ModelSetInstanceAlpha(CModelInstance* model, int32_t alpha) { SetValue(model, alpha, false); }
