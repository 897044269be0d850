// ConstKey: key and action names as encoded texts, and the default key map.
#include "Products/Kv/Text/ConstKey.h"

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

namespace {

// String 8 shows its literal 7: the character a key types.
constexpr uint32_t kKeyCharacterText = 8;
// The numeric pad's keys (91-106) are named, whatever character they type.
constexpr uint32_t kNumpadFirst = 91;
constexpr uint32_t kNumpadLast = 106;

bool IsAction(uint32_t code) {
    return code >= CONST_KEY_ACTION_FIRST && code - CONST_KEY_ACTION_FIRST < CONST_KEY_ACTION_COUNT;
}

// Name id of an action with the action's number parameters.
EncodedText ActionText(uint32_t code, uint32_t id) {
    const ConstKeyActionRecord& action = kConstKeyActions[code - CONST_KEY_ACTION_FIRST];
    if (!action.numbered)
        return TextEncodeId(id);
    if (action.number2 != 0)
        return TextEncodeIdArgs(id, 1, code - action.base, 2, action.number2, 0);
    return TextEncodeIdArgs(id, 1, code - action.base, 0);
}

}  // namespace

EncodedText ConstGetKeyText(uint32_t code) {
    if (code < CONST_KEY_COUNT) {
        if (code < kNumpadFirst || code > kNumpadLast) {
            const uint32_t c = OsKeyCodeToChar(code);
            // Control characters, the space and DEL have no face to show.
            if (c > 32 && c != 127) {
                const char16_t literal[2] = {char16_t(c), 0};
                return TextEncodeIdArgs(kKeyCharacterText, 7, literal, 0);
            }
        }
        const ConstKeyNameRecord& name = kConstKeyNames[code];
        return name.numbered ? TextEncodeIdArgs(name.id, 1, code - name.base, 0) : TextEncodeId(name.id);
    }
    ED_ASSERT(IsAction(code));
    return ActionText(code, kConstKeyActions[code - CONST_KEY_ACTION_FIRST].keyMapId);
}

EncodedText ConstGetKeySpecialText(uint32_t code) {
    ED_ASSERT(IsAction(code));
    return ActionText(code, kConstKeyActions[code - CONST_KEY_ACTION_FIRST].id);
}

const uint32_t* ConstGetKeyTable() {
    return kConstKeyTable;
}
