#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// Who held each of the grain pool's slots when, over the queued samples since the last render:
// grains move between slots when the pool compacts, and every sample's sums must take the grains'
// shares in that sample's slot order, as rendering sample by sample adds them.
class SlotHistory
{
public:
    // One stretch of samples in which a record held a slot.
    struct Entry
    {
        std::int32_t record;
        std::int32_t stream;
        float pan;
        std::int32_t from;
        std::int32_t to;
        std::int32_t next; // the slot's next entry, -1 at its last
    };

    SlotHistory(int numSlots, int capacity)
        : entries(static_cast<std::size_t>(capacity)),
          firstEntry(static_cast<std::size_t>(numSlots), -1),
          openEntries(static_cast<std::size_t>(numSlots), -1)
    {
    }

    // Whether more entries still fit.
    bool hasRoomFor(int more) const noexcept
    {
        return numEntries + more <= static_cast<int>(entries.size());
    }

    // From sample from on, record holds slot; the entry grows until closed.
    void open(std::int32_t slot, std::int32_t record, std::int32_t stream, float pan,
              std::int32_t from) noexcept
    {
        const auto s = static_cast<std::size_t>(slot);
        auto& entry = entries[static_cast<std::size_t>(numEntries)];
        entry.record = record;
        entry.stream = stream;
        entry.pan = pan;
        entry.from = from;
        entry.to = from;
        entry.next = firstEntry[s];
        firstEntry[s] = numEntries;
        openEntries[s] = numEntries;
        ++numEntries;
        slotsWithEntries = std::max(slotsWithEntries, slot + 1);
    }

    // The slot's open entry ends before sample at.
    void close(std::int32_t slot, std::int32_t at) noexcept
    {
        auto& open = openEntries[static_cast<std::size_t>(slot)];
        if (open < 0)
            return;
        entries[static_cast<std::size_t>(open)].to = at;
        open = -1;
    }

    void closeAll(std::int32_t at) noexcept
    {
        for (std::int32_t slot = 0; slot < slotsWithEntries; ++slot)
            close(slot, at);
    }

    // Forgets every entry.
    void clear() noexcept
    {
        numEntries = 0;
        for (std::int32_t slot = 0; slot < slotsWithEntries; ++slot)
        {
            firstEntry[static_cast<std::size_t>(slot)] = -1;
            openEntries[static_cast<std::size_t>(slot)] = -1;
        }
        slotsWithEntries = 0;
    }

    // Calls visit(entry) slot by slot, each slot's entries in order; an entry spans exactly the
    // samples its record's grain sounded in the slot.
    template <typename Visit> void forEachInSlotOrder(Visit&& visit) const
    {
        for (std::int32_t slot = 0; slot < slotsWithEntries; ++slot)
            for (auto e = firstEntry[static_cast<std::size_t>(slot)]; e >= 0;
                 e = entries[static_cast<std::size_t>(e)].next)
                visit(entries[static_cast<std::size_t>(e)]);
    }

private:
    std::vector<Entry> entries;
    int numEntries = 0;
    std::vector<std::int32_t> firstEntry;  // per slot, -1 when none
    std::vector<std::int32_t> openEntries; // per slot, the entry still growing, -1 when none
    std::int32_t slotsWithEntries = 0;
};
