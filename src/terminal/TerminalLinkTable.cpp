/*
 * Hands out short slot ids for hyperlink targets and counts holds on each target, so a target is
 * freed when its last holder lets go. slotFor finds or creates a target by key and gives it a
 * slot, while slotForTarget gives a slot to a target that already exists. newSlot takes the slot's
 * own hold on the target; releaseSlot and release drop holds. Freed slots and target indices are
 * reused last-in first-out.
 */
#include "TerminalLinkTable.h"

#include <functional>

namespace kestrum {

uint32_t TerminalLinkTable::slotFor(const std::string& key, const std::string& target) {
    uint32_t index = 0;
    const size_t hash = std::hash<std::string>{}(key);
    const auto found = m_byKey.find(hash);
    // Keys are indexed by their hash alone; a key that only shares its hash gets a target of its own.
    const bool shared = found != m_byKey.end();
    // An equal key whose target has no slot, being held only by scroll-back lines, keeps its index
    // and gets a new slot below.
    if (shared && m_targets[found->second].key == key) {
        index = found->second;
        if (const auto slot = m_slotOfTarget.find(index); slot != m_slotOfTarget.end())
            return slot->second;
    }
    // A full table returns before creating a target, so a failed call leaves nothing behind.
    if (isFull())
        return 0;
    if (index == 0) {
        if (!m_freeTargets.empty()) {
            index = m_freeTargets.back();
            m_freeTargets.pop_back();
        } else {
            index = uint32_t(m_targets.size());
            m_targets.emplace_back();
        }
        // A key that only collides is not indexed, so later calls never find it by key and make
        // new targets, and releasing it leaves the hash entry of the indexed key alone.
        m_targets[index] = Target{key, target, hash, !shared};
        if (!shared)
            m_byKey.emplace(hash, index);
    }
    return newSlot(index);
}

uint32_t TerminalLinkTable::slotForTarget(uint32_t target) {
    if (target == 0 || target >= m_targets.size())
        return 0;
    if (const auto slot = m_slotOfTarget.find(target); slot != m_slotOfTarget.end())
        return slot->second;
    return isFull() ? 0 : newSlot(target);
}

uint32_t TerminalLinkTable::newSlot(uint32_t target) {
    uint32_t slot;
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        slot = uint32_t(m_slots.size());
        m_slots.push_back(0);
    }
    m_slots[slot] = target;
    m_slotOfTarget[target] = slot;
    hold(target);
    return slot;
}

void TerminalLinkTable::releaseSlot(uint32_t slot) {
    // Slot 0, an unknown slot or an already free slot is ignored, so releasing a slot twice drops
    // only one hold.
    if (slot == 0 || slot >= m_slots.size() || m_slots[slot] == 0)
        return;
    const uint32_t target = m_slots[slot];
    m_slots[slot] = 0;
    m_freeSlots.push_back(slot);
    m_slotOfTarget.erase(target);
    release(target);
}

void TerminalLinkTable::release(uint32_t target) {
    if (target == 0 || target >= m_targets.size() || m_targets[target].holders == 0)
        return;
    // Only the last hold frees the target. Its entry is reset and its index queued for reuse, and
    // its hash entry goes only if it was indexed.
    if (--m_targets[target].holders > 0)
        return;
    if (m_targets[target].indexed)
        m_byKey.erase(m_targets[target].hash);
    m_targets[target] = Target{};
    m_freeTargets.push_back(target);
}

const std::string& TerminalLinkTable::target(uint32_t target) const {
    // An out-of-range index reads the target of the reserved entry 0.
    return target < m_targets.size() ? m_targets[target].target : m_targets[0].target;
}

} // namespace kestrum
