// Helpers of the social windows' tests: pointer input handed to the frame
// framework's own mouse handler as the window pump delivers it, at root
// coordinates (y upward), and the readable form of a text control's text.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Controls/Fr.h"

void SocialMouseMove(float x, float y, uint32_t buttons);
void SocialMouseDown(float x, float y, bool doubleClick = false);
void SocialMouseUp(float x, float y);
// The centre of a frame's outer rectangle in root coordinates.
void SocialCentre(HFrame frame, float* out);
// A frame's outer rectangle in root coordinates {x0, y0, x1, y1}.
void SocialRect(HFrame frame, float* out);
// The encoded text of a plain text control (CtlTextProc) or of a marked-up
// text control (markup true), in the independent encoder's readable form.
std::string SocialTextOf(HFrame text, bool markup);
