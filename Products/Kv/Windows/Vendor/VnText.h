// VnText: names from other players or the server shown inside marked-up
// texts. The text decoder copies a literal parameter into the display text
// as it stands, and the marked-up text control then reads tags anywhere in
// it, so a name holding "<c=...>" would recolour or restyle the text. A name
// is therefore handed over behind a counted quote tag ("<quote=n>"), which
// makes the control show exactly its n characters as plain text.
#pragma once

#include <string>

// The literal parameter that shows name as plain text in a marked-up text
// (null: an empty name).
std::u16string VnMarkupLiteral(const char16_t* name);
