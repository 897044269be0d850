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

// AV_MSG_VALUE: a floating number over the agent: {agent, colour mode
// (w1), label text or null (text), -, label font (w[1]), -, skill icon
// (w[3]), icon mode (w[4]), source (w[5]), the signed value (w[6])}.
struct AvFloatMsg {
    uint32_t agent;
    uint32_t w1;
    const uint16_t* text;
    uint32_t w[7];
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
