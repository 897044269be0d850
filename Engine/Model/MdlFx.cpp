// MdlFx: per-frame model effects (see MdlFx.h).
#include "Engine/Model/MdlFx.h"

#include <algorithm>

#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlPose.h"

namespace {

// Moves one list's sounds through the top of stack 2; true when any is left.
bool MoveList(std::vector<ModelAttachedSound>* list) {
    for (size_t i = 0; i < list->size();) {
        ModelAttachedSound& s = (*list)[i];
        Vec3 at = {s.local[0], s.local[1], s.local[2]};
        GrTransTransformPoints(GR_STACK_MODEL, 0, 1, &at);
        if (SndSetPosition(s.sound, &at)) {
            ++i;
            continue;
        }
        HandleCloseSafe(s.sound);
        (*list)[i] = list->back();
        list->pop_back();
    }
    return !list->empty();
}

}  // namespace

void MdlFxMoveSounds(CModelInstance* m) {
    if (!(m->flags & MDL_INST_SOUNDS))
        return;
    m->flags &= ~MDL_INST_SOUNDS;
    if (m->eventSounds.empty() && m->ambientSounds.empty())
        return;
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    float rows[3][4];
    ModelMakeTransformRows(m->position, m->forward, m->up, 1, rows);
    GrTransLoadAxes(GR_STACK_MODEL, {rows[0][0], rows[0][1], rows[0][2], rows[0][3]},
                    {rows[1][0], rows[1][1], rows[1][2], rows[1][3]}, {rows[2][0], rows[2][1], rows[2][2], rows[2][3]});
    if (MoveList(&m->eventSounds))
        m->flags |= MDL_INST_SOUNDS;
    // Ambient sounds keep the flag while any is listed.
    if (MoveList(&m->ambientSounds) || !m->ambientSounds.empty())
        m->flags |= MDL_INST_SOUNDS;
    GrTransPop(GR_STACK_MODEL, 1);
}

void MdlClothForce(const float wind[3], float weight, float force[3]) {
    force[0] = wind[0] / weight;
    force[1] = wind[1] / weight;
    force[2] = wind[2] / weight + 980.0f * weight;
}

float ModelFinishEffects(HModel model, uint32_t flag) {
    CModelInstance* const m = ModelInstanceOf(model);
    if (flag)
        m->flags |= MDL_INST_FINISHING;
    float life = 0;
    for (const ModelLinkPoint& link : m->links)
        for (HModel child : link.children)
            life = std::max(life, ModelFinishEffects(child, flag));
    return life;
}
