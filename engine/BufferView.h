#pragma once

// The recording buffer as it was some writes ago, and one balanced read of it: what the run
// readers build on. A read at a view must give exactly what CircularBuffer::readFrame gave, with
// the balance taken as the processor takes it, right after the view's write.

#include "Remainders.h"
#include "WriteLog.h"

#include <algorithm>
#include <cstdint>

namespace tvrn::view
{

// What a balanced read looks at: both channels' loop and tail, and what recent writes replaced.
struct Sources
{
    const float* first;
    const float* second;
    const float* tailFirst;
    const float* tailSecond;
    const float* replacedLoopFirst;
    const float* replacedLoopSecond;
    const float* replacedTailFirst;
    const float* replacedTailSecond;
    std::int32_t length;
    std::int32_t tail;
    std::int32_t lastSlotRemainder; // (length - 1) mod tail
};

// The buffer as it was lag writes ago: its write slots then, and where the tail slots of its
// reads start. The tail slot holding what the last write to a slot replaced is
// (written - age) mod tailLength. The write that last wrote a slot at or before the write slot
// is passStart + slot, with passStart = written - writeSlot, and passStart - length + slot for
// the slots after it; so only the slot's own remainder changes from read to read.
struct View
{
    std::uint64_t framesWritten;
    std::int32_t lag;
    std::int32_t writeSlot;
    std::int32_t tailWriteSlot;
    std::int32_t atOrBeforeHead;
    std::int32_t afterHead;
    std::uint32_t historyBase; // the write count then, modulo 2^32
};

// A slot of the loop and its remainder modulo the tail length.
struct Cursor
{
    std::int32_t slot;
    std::int32_t slotRemainder;
};

template <bool mono, bool past>
inline float readBalanced(const Sources& s, const View& v, Cursor c, float balance,
                          std::uint32_t historyMask)
{
    // Writes since the slot was last written: 1 is the newest frame, 0 the oldest one.
    std::int32_t age = v.writeSlot - c.slot;
    age += age < 0 ? s.length : 0;
    std::int32_t replacedSlot =
        (c.slot <= v.writeSlot ? v.atOrBeforeHead : v.afterHead) + c.slotRemainder;
    replacedSlot -= replacedSlot >= s.tail ? s.tail : 0;

    const float* storedFirst = s.first + c.slot;
    const float* storedSecond = s.second + c.slot;
    const float* replacedFirst = s.tailFirst + replacedSlot;
    const float* replacedSecond = s.tailSecond + replacedSlot;
    if constexpr (past)
    {
        // A write made since then to the slot or to its tail slot replaced what the read would
        // have seen; the first of them kept it. Chosen without a branch: which reads that hits
        // follows the write head, not a pattern.
        const std::int32_t ahead = age == 0 ? 0 : s.length - age;
        std::int32_t tailAhead = replacedSlot - v.tailWriteSlot;
        tailAhead += tailAhead < 0 ? s.tail : 0;
        const auto loopLogged = (v.historyBase + static_cast<std::uint32_t>(ahead)) & historyMask;
        const auto tailLogged =
            (v.historyBase + static_cast<std::uint32_t>(tailAhead)) & historyMask;
        const bool storedReplaced = ahead < v.lag;
        const bool tailReplaced = tailAhead < v.lag;
        storedFirst = storedReplaced ? s.replacedLoopFirst + loopLogged : storedFirst;
        storedSecond = storedReplaced ? s.replacedLoopSecond + loopLogged : storedSecond;
        replacedFirst = tailReplaced ? s.replacedTailFirst + tailLogged : replacedFirst;
        replacedSecond = tailReplaced ? s.replacedTailSecond + tailLogged : replacedSecond;
    }

    float a;
    float b;
    // min(tail, age) / tail is exactly 1 from age tail on, and so is the oldest slot's weight:
    // only reads just behind the write head blend, and a product with 1 is the factor itself.
    if (__builtin_expect(age == 0 || age >= s.tail, 1))
    {
        a = (*storedFirst - *replacedFirst) + *replacedFirst;
        b = mono ? a : (*storedSecond - *replacedSecond) + *replacedSecond;
    }
    else
    {
        const float newWeight = static_cast<float>(age) / static_cast<float>(s.tail);
        a = (*storedFirst - *replacedFirst) * newWeight + *replacedFirst;
        b = mono ? a : (*storedSecond - *replacedSecond) * newWeight + *replacedSecond;
    }
    return (b - a) * balance + a;
}

// Moves to the slot of the next position in the direction of step.
template <int step> inline void moveOn(const Sources& s, Cursor& c)
{
    if constexpr (step > 0)
    {
        ++c.slot;
        ++c.slotRemainder;
        c.slotRemainder = c.slotRemainder == s.tail ? 0 : c.slotRemainder;
        c.slotRemainder = c.slot == s.length ? 0 : c.slotRemainder;
        c.slot = c.slot == s.length ? 0 : c.slot;
    }
    else
    {
        --c.slot;
        --c.slotRemainder;
        c.slotRemainder = c.slotRemainder < 0 ? s.tail - 1 : c.slotRemainder;
        c.slotRemainder = c.slot < 0 ? s.lastSlotRemainder : c.slotRemainder;
        c.slot = c.slot < 0 ? s.length - 1 : c.slot;
    }
}

// The buffer as it was after wanted writes, or as far back as the log reaches.
inline View viewAfter(const Sources& s, const WriteLog::Head& head, std::uint64_t wanted)
{
    View v{};
    v.framesWritten = wanted;
    if (wanted < head.framesWritten)
    {
        v.lag = static_cast<std::int32_t>(std::min<std::uint64_t>(
            head.framesWritten - wanted, static_cast<std::uint64_t>(head.loggedWrites)));
        v.framesWritten = head.framesWritten - static_cast<std::uint64_t>(v.lag);
    }
    const auto written = static_cast<std::int64_t>(head.framesWritten) - v.lag;
    v.writeSlot =
        static_cast<std::int32_t>(tvrn::positiveRemainder(head.writeSlot - v.lag, s.length));
    v.tailWriteSlot =
        static_cast<std::int32_t>(tvrn::positiveRemainder(head.tailWriteSlot - v.lag, s.tail));
    const auto passStart = written - v.writeSlot;
    v.atOrBeforeHead = static_cast<std::int32_t>(tvrn::positiveRemainder(passStart, s.tail));
    v.afterHead = static_cast<std::int32_t>(tvrn::positiveRemainder(passStart - s.length, s.tail));
    v.historyBase = static_cast<std::uint32_t>(written);
    return v;
}

// The same view one write later: passStart only moves, by a whole loop, when the write slot
// wraps.
inline void moveOneWriteLater(const Sources& s, View& v)
{
    ++v.framesWritten;
    --v.lag;
    ++v.historyBase;
    if (++v.tailWriteSlot == s.tail)
        v.tailWriteSlot = 0;
    if (++v.writeSlot == s.length)
    {
        v.writeSlot = 0;
        v.afterHead = v.atOrBeforeHead;
        v.atOrBeforeHead += s.length % s.tail;
        v.atOrBeforeHead -= v.atOrBeforeHead >= s.tail ? s.tail : 0;
    }
}

} // namespace tvrn::view
