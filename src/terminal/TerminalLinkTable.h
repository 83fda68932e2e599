#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrum {

// The hyperlink targets a terminal holds. Screen cells carry a short id (TerminalCell::link, under
// TerminalCell::LinkLimit), which names a slot here; a slot names a target. A line that leaves the
// screen for the scroll-back takes the targets of its slots with it, so slots are freed with the last
// screen cell that uses them and the scroll-back holds as many targets as it has lines. A target lives
// while a slot or a scroll-back line holds it.
class TerminalLinkTable {
public:
    // A short id as a line in the scroll-back keeps it, with the target it named then.
    using Kept = std::pair<uint32_t, uint32_t>;

    // The slot for a target (equal keys share one), or 0 when every slot is taken.
    uint32_t slotFor(const std::string& key, const std::string& target);
    // Whether no slot is free: the caller frees those no screen cell carries (release) first.
    bool isFull() const { return m_freeSlots.empty() && m_slots.size() >= SlotLimit; }
    void releaseSlot(uint32_t slot);
    // The target a slot names: an index into the table of targets, 0 for none.
    uint32_t targetOfSlot(uint32_t slot) const { return slot < m_slots.size() ? m_slots[slot] : 0; }
    // A slot for a target kept by a scroll-back line that comes back onto the screen; 0 when full.
    uint32_t slotForTarget(uint32_t target);

    // A scroll-back line holds, or lets go of, a target.
    void hold(uint32_t target) { ++m_targets[target].holders; }
    void release(uint32_t target);

    const std::string& target(uint32_t target) const;
    // Targets held now, for tests and measuring.
    size_t targetCount() const { return m_targets.size() - 1 - m_freeTargets.size(); }

private:
    static constexpr uint32_t SlotLimit = 1u << 11;

    struct Target {
        std::string key;
        std::string target;
        size_t hash = 0;
        bool indexed = false; // found by its key's hash
        uint32_t holders = 0;
    };

    uint32_t newSlot(uint32_t target);

    std::vector<uint32_t> m_slots{0}; // slot -> target; slot 0 is no link
    std::vector<uint32_t> m_freeSlots;
    std::vector<Target> m_targets{Target{}};
    std::vector<uint32_t> m_freeTargets;
    std::unordered_map<size_t, uint32_t> m_byKey; // the key's hash -> target
    std::unordered_map<uint32_t, uint32_t> m_slotOfTarget;
};

} // namespace kestrum
