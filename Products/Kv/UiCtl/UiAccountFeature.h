// UiAccountFeature: the account features the interface names and counts,
// grouped in five kinds (0-4); each kind sums the remaining amounts of its
// feature ids and has a display name. Main event context's thread only.
#pragma once

#include <cstdint>

constexpr uint32_t UI_ACCOUNT_FEATURE_KINDS = 5;
// The kind of a feature id that belongs to none.
constexpr uint32_t UI_ACCOUNT_FEATURE_NO_KIND = 5;

// The kind's display name string id (kind 0-4; others are caller errors).
uint32_t UiAccountFeatureGetConst(uint32_t kind);
// The same, under the name the unlock vendors' credit summary uses.
uint32_t UiAccountFeatureGetNameId(uint32_t kind);
// The remaining amount of a kind: the sum over its feature ids.
uint32_t UiAccountFeatureGetAmount(uint32_t kind);
// The kind a feature id belongs to, UI_ACCOUNT_FEATURE_NO_KIND for none.
uint32_t UiAccountFeatureKindOf(uint32_t feature);
