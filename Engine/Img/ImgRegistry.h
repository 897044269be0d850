// ImgRegistry: the registry of one kind of static self-registering object of
// the image library (blit converters, flippers, mip filters, unpack
// transforms, adjustments, font converters). Each object's node (a HashEntry
// `entry` first, then a pointer back to the object) is linked in under a
// hash key by the object's constructor before main runs and unlinked by its
// destructor; afterwards the registry is only read. Hold one in a
// function-local static (HashRegistry says why).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/rtl/Hash.h"

template <class Object, class Node, Object* Node::*Back>
class ImgRegistry {
public:
    explicit ImgRegistry(uint32_t buckets) : m_registry(buckets) {}

    // Links the object's node in under `key`.
    void Add(Object* object, Node* node, uint32_t key)
    {
        static_assert(offsetof(Node, entry) == 0);
        node->*Back = object;
        HashEntryInit(&m_registry.hash, node);
        HashAdd(&m_registry.hash, node, key);
    }

    void Remove(Node* node) { HashRemove(&m_registry.hash, node); }

    // The first object under `key` that `match(object)` accepts, or null.
    template <class Match>
    const Object* Find(uint32_t key, Match match) const
    {
        for (const void* node = HashFindFirst(&m_registry.hash, key); node;
             node = HashFindNext(&m_registry.hash, node)) {
            const Object* const object = ObjectOf(node);
            if (match(*object))
                return object;
        }
        return nullptr;
    }

    // Every object, in the hash's order: the first, then each one's next (null at the end).
    const Object* First() const { return ObjectOf(HashFirst(&m_registry.hash)); }
    const Object* Next(const Node* node) const { return ObjectOf(HashNext(&m_registry.hash, node)); }

private:
    static const Object* ObjectOf(const void* node) { return node ? static_cast<const Node*>(node)->*Back : nullptr; }

    HashRegistry m_registry;
};
