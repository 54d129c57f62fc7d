// The open-addressing index of a folder's child list by case-folded name.
#include <Velk/Serialization/detail/ZipChildNameIndex.h>
#include <Velk/Serialization/ZipData.h>

#include "platform/os/VelkOS.h"

#include <bit>
#include <new>

namespace Velk::Serialization {

namespace {

// The first table, made for a second child (the first is held in place).
constexpr std::uint32_t kFirstCapacity = 4;
constexpr std::size_t kNotFound = ~std::size_t{0};

} // namespace

ZipChildNameIndex::~ZipChildNameIndex()
{
    clear();
}

std::size_t ZipChildNameIndex::home(std::size_t hash) const
{
    // Fibonacci hashing: the top log2(capacity) bits of the product spread
    // the name hash's high and low bits over the slot number.
    const int shift = 64 - std::countr_zero(m_capacity);
    return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> shift);
}

void ZipChildNameIndex::place(std::size_t hash, ZipData* node)
{
    std::size_t slot = home(hash);
    while (m_slots[slot].node != nullptr)
        slot = next(slot);
    m_slots[slot] = Slot{hash, node};
}

void ZipChildNameIndex::reserveForOneMore()
{
    reserve(std::size_t{m_used} + 1);
}

void ZipChildNameIndex::reserve(std::size_t count)
{
    if (count <= 1) {
        // One child is held in place, without a table.
        if (m_capacity == 0)
            m_capacity = 1;
        return;
    }
    // At most half full; past 2^31 slots (2^30 children) the capacity has
    // no room.
    constexpr std::size_t kMostSlots = std::size_t{1} << 31;
    if (count > kMostSlots / 2)
        throw std::bad_alloc();
    std::size_t capacity = kFirstCapacity;
    while (capacity < 2 * count)
        capacity *= 2;
    if (!holdsOneInPlace() && m_capacity >= capacity)
        return;
    Slot* slots = new Slot[capacity]();
    if (holdsOneInPlace()) {
        ZipData* single = m_used != 0 ? m_single : nullptr;
        m_slots = slots;
        m_capacity = static_cast<std::uint32_t>(capacity);
        if (single != nullptr)
            place(Velk::OS::foldedHash(single->getName()), single);
        return;
    }
    Slot* old = m_slots;
    const std::uint32_t oldCapacity = m_capacity;
    m_slots = slots;
    m_capacity = static_cast<std::uint32_t>(capacity);
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (old[i].node != nullptr)
            place(old[i].hash, old[i].node);
    }
    delete[] old;
}

void ZipChildNameIndex::insert(ZipData* node)
{
    if (holdsOneInPlace())
        m_single = node;
    else
        place(Velk::OS::foldedHash(node->getName()), node);
    ++m_used;
}

ZipData* ZipChildNameIndex::find(const wchar_t* name, bool& ambiguous) const
{
    ambiguous = false;
    if (m_used == 0)
        return nullptr;
    if (holdsOneInPlace())
        return Velk::OS::wcsicmp(m_single->getName(), name) == 0 ? m_single : nullptr;
    const std::size_t hash = Velk::OS::foldedHash(name);
    ZipData* found = nullptr;
    for (std::size_t slot = home(hash); m_slots[slot].node != nullptr; slot = next(slot)) {
        const Slot& entry = m_slots[slot];
        if (entry.hash != hash || Velk::OS::wcsicmp(entry.node->getName(), name) != 0)
            continue;
        if (found != nullptr) {
            ambiguous = true;
            break;
        }
        found = entry.node;
    }
    return found;
}

std::size_t ZipChildNameIndex::slotOf(std::size_t hash, const ZipData* node) const
{
    if (m_used == 0)
        return kNotFound;
    for (std::size_t slot = home(hash); m_slots[slot].node != nullptr; slot = next(slot)) {
        if (m_slots[slot].node == node)
            return slot;
    }
    return kNotFound;
}

void ZipChildNameIndex::vacate(std::size_t slot)
{
    std::size_t hole = slot;
    for (std::size_t probe = next(hole); m_slots[probe].node != nullptr; probe = next(probe)) {
        // An entry may move back into the hole only when its home slot does
        // not lie cyclically between the hole and the entry.
        const std::size_t wanted = home(m_slots[probe].hash);
        const bool wantedInRun = hole <= probe ? (hole < wanted && wanted <= probe) : (hole < wanted || wanted <= probe);
        if (wantedInRun)
            continue;
        m_slots[hole] = m_slots[probe];
        hole = probe;
    }
    m_slots[hole] = Slot{0, nullptr};
}

bool ZipChildNameIndex::erase(const ZipData* node)
{
    if (holdsOneInPlace()) {
        if (m_used == 0 || m_single != node)
            return false;
        m_single = nullptr;
        m_used = 0;
        return true;
    }
    std::size_t slot = slotOf(Velk::OS::foldedHash(node->getName()), node);
    for (std::size_t i = 0; slot == kNotFound && i < m_capacity; ++i) {
        if (m_slots[i].node == node)
            slot = i;
    }
    if (slot == kNotFound)
        return false;
    vacate(slot);
    --m_used;
    return true;
}

bool ZipChildNameIndex::rekey(std::size_t oldHash, const ZipData* node)
{
    // The child held in place is found by identity, under any name.
    if (holdsOneInPlace())
        return m_used == 1 && m_single == node;
    const std::size_t slot = slotOf(oldHash, node);
    if (slot == kNotFound)
        return false;
    ZipData* listed = m_slots[slot].node;
    vacate(slot);
    place(Velk::OS::foldedHash(node->getName()), listed);
    return true;
}

void ZipChildNameIndex::clear()
{
    if (!holdsOneInPlace())
        delete[] m_slots;
    m_slots = nullptr;
    m_capacity = 0;
    m_used = 0;
}

} // namespace Velk::Serialization
