// Part of the library's class layouts only: hosts do not include or use this header.
// The index by name of one of a folder's child lists.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Velk::Serialization {

class ZipData;

// An open-addressing table of (hash of the case-folded name, child) with
// linear probing, at most half full, so that a lookup in a folder of any
// size touches one or two table slots and then only the children whose
// names hash alike.
class ZipChildNameIndex
{
public:
    ZipChildNameIndex() = default;
    ~ZipChildNameIndex();
    ZipChildNameIndex(const ZipChildNameIndex&) = delete;
    ZipChildNameIndex& operator=(const ZipChildNameIndex&) = delete;

    // Makes room for one more child, so that the following insert cannot
    // throw. Throws std::bad_alloc and leaves the table as it was.
    void reserveForOneMore();
    // Makes room for `count` children in all, so that inserts up to that
    // many cannot throw, with the table no larger than they need.
    void reserve(std::size_t count);

    // Lists `node` under the hash of its current name.
    void insert(ZipData* node);

    // The child whose name equals `name` without regard to case; null for
    // none. `ambiguous` is set when more than one child has that name, so
    // that the caller can ask its list which comes first.
    ZipData* find(const wchar_t* name, bool& ambiguous) const;

    // Takes `node` out. It is looked for under the hash of its current
    // name, and in the whole table when it is not there (its name changed
    // while it was listed through another folder). Gives false when absent.
    bool erase(const ZipData* node);

    // Moves `node`, listed under `oldHash` when at all, to the hash of its
    // current name, without allocating. Gives false when it is not listed
    // under `oldHash`.
    bool rekey(std::size_t oldHash, const ZipData* node);

    // Empties the table and frees its memory.
    void clear();

private:
    struct Slot
    {
        std::size_t hash;
        ZipData* node; // null: the slot is free
    };

    std::size_t home(std::size_t hash) const;
    std::size_t next(std::size_t slot) const { return (slot + 1) & (m_capacity - 1); }
    void place(std::size_t hash, ZipData* node);
    // Frees slot `slot` and moves later entries of its probe run back, so
    // that every entry stays reachable from its home slot.
    void vacate(std::size_t slot);
    std::size_t slotOf(std::size_t hash, const ZipData* node) const;

    // A table of m_capacity slots; a capacity of 1 holds its one child in
    // place of the table (most folders of a deep path have one), so that it
    // takes no allocation.
    bool holdsOneInPlace() const { return m_capacity == 1; }

    union
    {
        Slot* m_slots = nullptr;
        ZipData* m_single;
    };
    // 32 bits each, so that the index of every folder takes 16 bytes; the
    // table grows to at most 2^31 slots, for 2^30 children of a kind.
    std::uint32_t m_capacity = 0; // 0, 1 (the child in place) or a power of two from 4
    std::uint32_t m_used = 0;
};

} // namespace Velk::Serialization
