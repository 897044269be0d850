// MdlImpostorStartup: the impostor manager's start (the interface's
// creation: the texture sheets, when the device can draw into them) and stop
// (its removal, before the graphics engine stops: every picture, quad and
// sheet is released).
#pragma once

void ModelImpostorsStart();
void ModelImpostorsStop();
