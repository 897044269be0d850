// FeatInt: what the feat board's modules share inside the folder.
#pragma once

#include "Products/Kv/State/MsCliFeat.h"
#include "Products/Kv/Text/TextApi.h"

// The entry's name as an encoded text: the server's words when they are a
// valid text, else the characters as a literal.
EncodedText FeatEntryName(const MsCliFeatEntry* entry);
