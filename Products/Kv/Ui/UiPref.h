// UiPref: what the front end supplies to the preference store: the code
// tables of the code-mapped preference values and the language rules.
#pragma once

#include <cstdint>

#include "Products/Kv/Shell/PrConst.h"
#include "Products/Kv/Ui/LangApi.h"

// Sets *pairs and *count to 0, then lets the window owning preference value
// valueIndex (0, 16-18) supply its {value, code} pairs.
void UiPrefCodeTable(uint32_t valueIndex, const PrefCodePair** pairs, uint32_t* count);
