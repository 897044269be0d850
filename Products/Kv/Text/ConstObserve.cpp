// ConstObserve: observer texts.
#include "Products/Kv/Text/ConstObserve.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

namespace {

constexpr uint32_t kNoText = 99835;
constexpr uint32_t kLastMode = 24;
constexpr uint32_t kFirstHighMode = 100;
constexpr uint32_t kLastHighMode = 102;

}  // namespace

uint32_t ConstGetObserveText(uint32_t index) {
    ED_ASSERT(index < CONST_OBSERVE_TEXT_COUNT);
    return kConstObserveTexts[index];
}

uint32_t ConstGetObserveModeText(uint32_t mode) {
    // Mode 0 has to fail this test, because mode - 1 would wrap far past the array.
    if (mode >= 1 && mode <= kLastMode)
        return kConstObserveModeTexts[mode - 1];
    // Entries 24-26 follow straight on: mode 100 reads index 24 + 100 - 100 = 24, mode 102 index
    // 26.
    if (mode >= kFirstHighMode && mode <= kLastHighMode)
        return kConstObserveModeTexts[kLastMode + mode - kFirstHighMode];
    return kNoText;
}
