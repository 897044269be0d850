// ModelComposite: the composite characters' calls that the item client makes
// when an item changes or is placed.
#pragma once

#include <cstdint>
#include <vector>

// Every composite that wears the item takes the item's model block again
// (from the item client's ItCliGetItemModel).
void CompositeItemChanged(uint32_t item);
// Appends to files the file ids that the count item composites need.
void CompositeCollectItemFiles(uint32_t count, const uint32_t* itemCompositeIds, std::vector<uint32_t>* files);
