// AvUiMsg: the records of the avatar layer's interface broadcasts (their ids
// and which record each takes are in the interface broadcast table,
// Engine/Controls/FrUiMsgTable.h). A record is valid only during the
// broadcast. Words are 32 bits; texts are encoded texts.
#pragma once

#include <cstdint>

#include "Engine/Controls/FrUiMsg.h"

// AV_MSG_LABEL_SHOW, AV_MSG_LABEL_CHANGE, UI_MSG_LABEL_REFRESH: an agent's
// name plate.
struct AvLabelMsg {
    uint32_t agent;
    uint32_t visible;
    uint32_t visibleAgain;
    const uint16_t* name;
    int32_t priority;
    uint32_t colour;
    uint32_t infoExtra;
    uint32_t hover;        // 256 while hovered
    const uint16_t* extraText;
    uint32_t extra2;
    uint32_t extra4;
};

// AV_MSG_TEXT: a rising text over the agent.
struct AvTextMsg {
    uint32_t agent;
    uint32_t a;
    const uint16_t* text;
    uint32_t word;
    uint32_t b;
    uint32_t c;
};

// AV_MSG_VALUE: a floating number over the agent: its colour mode, a label
// (a skill's name) with its font, the skill whose icon shows beside it and
// how, the agent the number comes from and the signed value.
struct AvFloatMsg {
    uint32_t agent;
    uint32_t colourMode;
    const uint16_t* label;   // encoded, or null
    uint32_t unused3;
    uint32_t labelFont;
    uint32_t unused5;
    uint32_t icon;           // the skill whose icon shows beside the number
    uint32_t iconMode;
    uint32_t source;
    int32_t value;
};

// AV_MSG_EVENT: a floating model text over the agent.
struct AvEventMsg {
    uint32_t agent;
    uint32_t colourMode;
    const uint16_t* text;  // encoded
    uint32_t colour;
    uint32_t font;
    uint32_t unused[3];
    uint32_t source;
};

// AV_MSG_SKILL_ACTIVATION: an agent began a skill: its activation time and a
// second time value in seconds.
struct AvSkillMsg {
    uint32_t agent;
    uint32_t skill;
    float seconds;
    float second;
};
