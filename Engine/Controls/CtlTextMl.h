// CtlTextMl: the marked-up text of game strings and the control that shows it.
//
// A marked-up text is wide text with tags: line breaks (<br>, <brx>, <p>),
// images (<img>), literal passages (<quote>), links (<a>), bold, underline
// and strike-through (<b>, <u>, <s>), colours (<c>), text styles (<font>)
// and indentation (<indent>, <li>). Texts come from translated strings and
// from servers, so the parser trusts nothing: every problem is logged at
// level 2 and the offending tag, parameter or image is dropped, and the walk
// goes on.
//
// CtlTextMl::Markup walks a text once and hands its pieces (text runs, line
// breaks, images, bullets, state changes) to a sink; the control
// (CtlTextMlProc) lays them out.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"

namespace CtlTextMl {

// Tag ids.
enum : uint32_t {
    TAG_BR = 0,
    TAG_BRX = 1,
    TAG_IMG = 2,
    TAG_P = 3,
    TAG_QUOTE = 4,
    TAG_A = 5,
    TAG_B = 6,
    TAG_C = 7,
    TAG_FONT = 8,
    TAG_INDENT = 9,
    TAG_LI = 10,
    TAG_U = 11,
    TAG_S = 12,
    TAG_INVALID = 13,
};

// Parameter ids (bit n of Params::mask).
enum : uint32_t {
    PARAM_HALIGN = 0,
    PARAM_ART_SIZE = 1,
    PARAM_CONSUME_V = 2,
    PARAM_FILE_ID = 3,
    PARAM_COLOR = 4,
    PARAM_SIZE = 5,
    PARAM_HOVER_COLOR = 6,
    PARAM_TEXT_FLOW = 7,
    PARAM_VIEW_POS = 8,
    PARAM_VIEW_SIZE = 9,
    PARAM_VALUE = 10,
};

// Image alignments.
enum : uint32_t { ALIGN_CENTER = 1, ALIGN_LEFT = 2, ALIGN_RIGHT = 3 };

// Effect flags the tags set.
enum : uint32_t { EFFECT_BOLD = 0x01, EFFECT_STRIKE = 0x80, EFFECT_UNDERLINE = 0x100 };

// The parsed parameters of one tag.
struct Params {
    uint32_t mask;
    float artSize[2];
    uint32_t halign;
    uint32_t consumeV;
    uint32_t fileId;
    uint32_t textFlow;
    uint32_t color;
    float size[2];
    uint32_t hoverColor;
    float viewPos[2];
    float viewSize[2];
    uint32_t value;
};

// The text state during a walk.
struct State {
    uint32_t linkId;          // ~0u: none
    uint32_t linkColour;
    uint32_t linkTextFlags;
    uint32_t linkHoverColour;
    uint32_t textColour;      // 0: the style's
    uint32_t effects;
    int32_t style;            // -1: the control's
    uint32_t indent;
    uint32_t inLink;
};

// An image to place (checked and completed by MarkupTagImage).
struct Image {
    HGrMaterial material;     // valid during the callback only
    uint32_t halign;
    uint32_t consumeV;
    uint32_t textFlow;
    float size[2];
    float artSize[2];
    float viewPos[2];
    float viewSize[2];
};

// Receives the pieces of a walk.
class Sink {
public:
    virtual ~Sink() = default;
    // A run of text (count > 0 characters, no terminator); false stops the walk.
    virtual bool Text(const State& state, const char16_t* text, uint32_t count) = 0;
    // <br>, <brx> or <p> (the tag id).
    virtual void Break(const State& state, uint32_t tag) { (void)state, (void)tag; }
    // An image (<img>).
    virtual void Picture(const State& state, const Image& image) { (void)state, (void)image; }
    // The bullet of a <li> about to open, at the current position.
    virtual void Bullet(const State& state) { (void)state; }
    // The state after a pair tag opened or closed (before the next piece).
    virtual void StateChanged(const State& before, const State& after) { (void)before, (void)after; }
};

// Walks text (required) with the control's defaults; images[0..imageCount)
// are the materials <img=n> refers to.
void Markup(const State& defaults, const char16_t* text, uint32_t imageCount, const HGrMaterial* images, Sink* sink);

// Reads the parameters of a tag from *cursor up to '>' or the end of the text
// (the '>' consumed) into params (zeroed first); tag is the tag's '<', for the
// log contexts. False when the end of the text came first.
bool ConvertParamSeries(const char16_t** cursor, const char16_t* tag, Params* params);
// Converts an unsigned value (#RRGGBB, @Name, $Name, 0x..., decimal) at
// *cursor; on success the cursor is past it. Returns 1 on success, 0 on a
// failure the caller reports by the parameter's kind, -1 on a failure to be
// reported as an invalid colour (an unknown name).
int ConvertParamUnsigned(const char16_t** cursor, uint32_t* value);
// Converts "(a, b)" at *cursor into count floats; false (logged) on a failure.
bool ConvertParamCoordinateFloat(const char16_t** cursor, uint32_t count, float* out);
// Checks an <img> tag's parameters and hands the image to the sink; tag is
// the tag's '<' (log contexts).
void MarkupTagImage(const State& state, const Params& params, const char16_t* tag, uint32_t imageCount,
                    const HGrMaterial* images, Sink* sink);

// The ARGB colour of a named colour ("ItemRare" ...; ASCII case ignored), or 0 when unknown.
uint32_t NamedColour(const char16_t* name, uint32_t length);


}  // namespace CtlTextMl

// The control ------------------------------------------------------------------------------------

// Style bits of the marked-up text control.
enum : uint32_t {
    CTL_TEXTML_ONE_LINE = 0x800,     // every run on one line
    CTL_TEXTML_HIDE_LINKS = 0x1000,  // links neither drawn nor buttons; listed with notification 6
};

// Control messages.
enum : uint32_t {
    CTL_TEXTML_MSG_REFILTER = 64,         // filter on and a display text present: decode again
    CTL_TEXTML_MSG_LINK_CAPTION = 65,     // arg: CtlTextMlCaption; out: the caption text
    CTL_TEXTML_MSG_GET_DISPLAY = 66,      // out: Array of char16_t (required)
    CTL_TEXTML_MSG_GET_TEXT = 67,         // out: Array of char16_t (required)
    CTL_TEXTML_MSG_LINK_COLOUR = 68,      // arg: pointer to ARGB
    CTL_TEXTML_MSG_LINK_FLAGS = 69,       // arg: link text flags
    CTL_TEXTML_MSG_LINK_HOVER = 70,       // arg: pointer to ARGB
    CTL_TEXTML_MSG_TEXT_COLOUR = 71,      // arg: pointer to ARGB
    CTL_TEXTML_MSG_FILTER = 72,           // arg: filter flag
    CTL_TEXTML_MSG_EFFECTS = 73,          // arg: default effect flags
    CTL_TEXTML_MSG_SET_TEXT = 75,         // arg: encoded text (required)
    CTL_TEXTML_MSG_SET_TEXT_IMAGES = 76,  // arg: CtlTextMlImages
    CTL_TEXTML_MSG_GET_TEXT_COLOUR = 77,  // out: uint32_t, the default text colour (0: the style's)
};

// One link of notification 6: its id and its text (owned by the control).
struct CtlTextMlLink {
    uint32_t id;
    char16_t* text;
};
// Argument of notification 6 (links null when count is 0).
struct CtlTextMlLinks {
    const CtlTextMlLink* links;
    uint32_t count;
};
// Argument of message 65: the text (out pointer) is dealt out over the
// link's buttons in creation order, each taking as many characters as it
// showed, the last the rest of count.
struct CtlTextMlCaption {
    uint32_t linkId;
    uint32_t count;
};
// Argument of message 76: the text and the image files <img=n> refers to.
struct CtlTextMlImages {
    const uint16_t* text;
    uint32_t count;
    const char16_t* const* names;
};

// The procedure (no base procedure); the creation parameter is an encoded text or 0.
// Notifications: 6 CtlTextMlLinks (style 0x1000), 7 link id (a link was
// clicked), 8 Array of char16_t holding the display text, which the parent
// may rewrite (filter on), 9 the request key (a display text arrived).
uint32_t CtlTextMlProc(const FrMsgRecord* record, uintptr_t arg, void* out);
void CtlTextMlSetText(HFrame frame, const uint16_t* text);
// The bullet of <li>: a texture (null: none), its artwork size, the view
// position, the placement size and an offset (pairs, may be null: zeros).
void CtlTextMlSetBullet(const char16_t* texture, const float* artSize, const float* viewPos, const float* size,
                        const float* offset);
