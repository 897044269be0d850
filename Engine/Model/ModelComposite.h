// ModelComposite: the composite characters' calls that the item client makes
// when an item changes or is placed, and that the download manifests make to
// expand composites into files.
#pragma once

#include <cstdint>
#include <vector>

// Every composite that wears the item takes the item's model block again
// (from the item client's ItCliGetItemModel).
void CompositeItemChanged(uint32_t item);
// Appends to files the file ids that the count item composites need.
void CompositeCollectItemFiles(uint32_t count, const uint32_t* itemCompositeIds, std::vector<uint32_t>* files);
// Appends to files the file ids of every composite entry (entries 1 to n - 1).
void CompositeCollectAllFiles(std::vector<uint32_t>* files);
