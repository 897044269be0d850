// Ctl3dModel: controls that show graphics models inside the interface.
//
// The 3-D model control loads a model by file name, animates it every frame
// and draws it itself at its place in the draw list (message 43, so its frame
// needs style 0x40) with its own camera (eye and target), a 30-degree
// perspective and its own directional light, which is switched on only while
// it draws. It draws only while it holds both a model and a light.
//
// The drag model holds one graphics model and shows it in its content; it is
// the procedure given to the drag image while something is dragged, and the
// mouse never hits it.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Argument of message 65. Colours are red, green, blue bytes.
struct Ctl3dModelLight {
    uint8_t colourB[3];             // the second colour
    float intensityB;
    float direction[3];
    uint8_t colourA[3];             // the light's colour
    float intensityA;
};
// Argument of message 68.
struct Ctl3dModelSequenceArg {
    uint32_t flags;
    uint32_t sequenceId;
};

// Control messages of the 3-D model control.
enum : uint32_t {
    CTL_3D_MODEL_MSG_EYE = 64,      // pointer to 3 floats
    CTL_3D_MODEL_MSG_LIGHT = 65,    // pointer to Ctl3dModelLight
    CTL_3D_MODEL_MSG_MODEL = 67,    // pointer to the model file name
    CTL_3D_MODEL_MSG_SEQUENCE = 68, // pointer to Ctl3dModelSequenceArg
    CTL_3D_MODEL_MSG_TARGET = 69,   // pointer to 3 floats
};
// Control message of the drag model: pointer to a model handle (0: none).
constexpr uint32_t CTL_DRAG_MODEL_MSG_SET = 64;

// The 3-D model control (no base of its own); every message goes on to the
// base.
uint32_t Ctl3dModelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The drag model (no base; nothing is passed on). The creation parameter is 0
// or points to a model handle to show.
uint32_t CtlDragModelProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Wrappers. Colours are ARGB words (alpha unused).
void Ctl3dModelSetEye(HFrame control, const float* position);
void Ctl3dModelSetLight(HFrame control, const float* direction, uint32_t colourA, float intensityA, uint32_t colourB,
                        float intensityB);
void Ctl3dModelSetModel(HFrame control, const char16_t* name);
void Ctl3dModelSequence(HFrame control, uint32_t sequenceId, uint32_t flags);
