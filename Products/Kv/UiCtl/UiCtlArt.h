// UiCtlArt: small drawing helpers the front end's skins share: archive
// texture names by id, nine-part borders and shared image lists.
#pragma once

#include <cstdint>

#include "Base/rtl/File.h"
#include "Engine/Controls/Fr.h"

// The archive name of a texture id.
struct UiCtlArtName {
    char16_t text[FILE_ID_NAME_CHARS];
    explicit UiCtlArtName(uint32_t id) { FileIdEncode(id, 0, text); }
};

// A nine-part border (a third of the texture each side) of texture id over
// rect in layer; colour 0 keeps the texture's own colours.
void UiCtlArtBorder(HFrame frame, const float* rect, uint32_t id, uint32_t width, uint32_t height, uint32_t layer,
                    HGrModel* model, uint32_t colour = 0);
// A message 8 handler's border: the 32 x 32 border art of texture id over the
// built frame in layer 0, when the build record (the message's argument)
// asks for layer 0. True when it was drawn.
bool UiCtlArtBuildBorder(HFrame frame, uintptr_t buildArg, uint32_t id);
// Makes a shared image list of cells over texture id; a second make is a
// programming error (what names the caller in the assertion).
void UiCtlArtMakeList(HFrameImageList* list, uint32_t id, uint32_t cellW, uint32_t cellH, uint32_t sheetW,
                      uint32_t sheetH, uint32_t cells, const char* what);
// Closes a shared image list (if made) and forgets it.
void UiCtlArtCloseList(HFrameImageList* list);
// The uint32_t answer of a control message without argument.
uint32_t UiCtlArtQuery(HFrame frame, uint32_t message);
// A skin's parameter bits (the low 16 bits of its slot's flags). A skin
// pushed with FrAddProc gets them as the slot's flags; one created with
// FrCreate gets the creation parameter, which this copies into the slot's
// flags on message 9 (call it there with the message's argument).
uint32_t UiCtlArtParam(const FrMsgRecord* record, uintptr_t arg, FrProc proc);

// The class messages of a skin without shared resources: message 4 names
// base (null: none), 5 and 6 do nothing. True when the message was one of them.
bool UiCtlArtClassMsg(const FrMsgRecord* record, uintptr_t arg, FrProc base);
// Writes the non-client insets {left, bottom, right, top} to a message 13
// out (required: what names the caller in the assertion).
void UiCtlArtInsets(void* out, float left, float bottom, float right, float top, const char* what);
// A control's text run (required) on the text layer in colour, with layout
// and alignment flags added to the run's own.
void UiCtlArtText(HFrame frame, const FrTextRecord* run, uint32_t colour, uint32_t layoutAdd, uint32_t effectAdd,
                  const char* what);
// The set-value message of the framed looks: stores the ARGB background
// colour (arg) in the slot's private word and rebuilds the frame's content
// when it changed.
void UiCtlArtSetColour(const FrMsgRecord* record, uintptr_t arg);
// A framed look's message 9: its parameter bits (UiCtlArtParam) and no
// background colour yet (the private word cleared). Returns the bits.
uint32_t UiCtlArtAttachFramed(const FrMsgRecord* record, uintptr_t arg, FrProc proc);
// The background colour UiCtlArtSetColour stored (0: none).
uint32_t UiCtlArtColour(const FrMsgRecord* record);
