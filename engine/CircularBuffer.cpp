#include "CircularBuffer.h"

#include "VectorClones.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// Remainder in 0 .. divisor - 1 whatever the sign of the dividend.
std::int64_t positiveRemainder(std::int64_t dividend, std::int64_t divisor)
{
    const auto r = dividend % divisor;
    return r < 0 ? r + divisor : r;
}

// Exact remainders of 32-bit dividends by a fixed divisor through one precomputed reciprocal
// (Lemire, Kaser and Kurz, "Faster remainder by direct computation", 2019).
std::uint64_t reciprocalOf(std::uint32_t divisor)
{
    return ~std::uint64_t{0} / divisor + 1;
}

std::uint32_t remainder(std::uint32_t dividend, std::uint64_t reciprocal, std::uint32_t divisor)
{
    const std::uint64_t fraction = reciprocal * dividend;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(fraction) * divisor) >> 64);
}

// A NaN or infinity written into the loop would come round on every pass with the feedback, and
// every grain reading it would carry it into the output.
float finiteOrZero(float sample)
{
    return std::isfinite(sample) ? sample : 0.0f;
}

// ((position % length) + length) % length, as readFrame wraps positions.
std::int32_t wrapPosition(std::int32_t position, std::uint64_t reciprocal, std::int32_t length)
{
    const auto magnitude = position < 0 ? 0u - static_cast<std::uint32_t>(position)
                                        : static_cast<std::uint32_t>(position);
    const auto r = static_cast<std::int32_t>(
        remainder(magnitude, reciprocal, static_cast<std::uint32_t>(length)));
    return position < 0 && r != 0 ? length - r : r;
}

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

// Where the writes are now: what views of the past are taken from.
struct Head
{
    std::uint64_t framesWritten;
    std::int32_t loggedWrites;
    std::int32_t writeSlot;
    std::int32_t tailWriteSlot;
};

// The buffer as it was after wanted writes, or as far back as the log reaches.
View viewAfter(const Sources& s, const Head& head, std::uint64_t wanted)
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
    v.writeSlot = static_cast<std::int32_t>(positiveRemainder(head.writeSlot - v.lag, s.length));
    v.tailWriteSlot =
        static_cast<std::int32_t>(positiveRemainder(head.tailWriteSlot - v.lag, s.tail));
    const auto passStart = written - v.writeSlot;
    v.atOrBeforeHead = static_cast<std::int32_t>(positiveRemainder(passStart, s.tail));
    v.afterHead = static_cast<std::int32_t>(positiveRemainder(passStart - s.length, s.tail));
    v.historyBase = static_cast<std::uint32_t>(written);
    return v;
}

// The same view one write later: passStart only moves, by a whole loop, when the write slot
// wraps.
void moveOneWriteLater(const Sources& s, View& v)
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

// Reads a run's consecutive positions from the cursor on, sample by sample, each sample at its
// view of the buffer. Runs spread over a grain's consecutive samples see the buffer one write
// later from sample to sample.
template <bool mono, bool past, int step>
void readRun(const Sources& s, const Head& head, View& view, Cursor cursor,
             const tvrn::SampleRun& run, std::uint32_t historyMask)
{
    View v = view;
    float* destination = run.destination;
    const bool spread = run.numSamples > 0;
    const std::int32_t numSamples = spread ? run.numSamples : 1;
    for (std::int32_t i = 0; i < numSamples; ++i)
    {
        // A state at or after the newest write is the buffer as it is.
        const auto wanted =
            std::min(spread ? run.framesWrittenOfSample[i] : run.framesWritten, head.framesWritten);
        if (wanted != v.framesWritten)
        {
            if (past && v.lag > 0 && wanted == v.framesWritten + 1)
                moveOneWriteLater(s, v);
            else
                v = viewAfter(s, head, wanted);
        }
        const std::int32_t reads = spread ? run.countOfSample[i] : run.count;
        for (std::int32_t n = 0; n < reads; ++n)
        {
            *destination++ = readBalanced<mono, past>(s, v, cursor, run.channelMix, historyMask);
            moveOn<step>(s, cursor);
        }
    }
    view = v;
}

#if TVRN_AVX2_AT_RUN_TIME
// The reads of a run eight at a time. Each read's view follows from its slot and from how many
// writes its sample's view lies after the run's first one (its offset), as long as those offsets
// stay below the loop and tail lengths and the run fits in the loop once: then every wrap is a
// single compare. Same float operations per read as readBalanced; its weight is 1 where that
// skips the product, and a product with 1 is the factor itself.
//
// Most reads need no offset: a slot that no write after the run's first view reaches and that
// lies a whole tail behind the write head reads as in that view, but for its tail slot, which a
// later write may have replaced. Whether that write came after the read's view is a compare of
// the read's index with the count of reads before the first sample that sees it.
struct RunStart
{
    View view;
    std::int32_t slot;
    std::int32_t slotRemainder;
    std::int32_t wrappedAtOrBeforeHead; // atOrBeforeHead once the write slot has wrapped
};

// readsBefore[i] = counts[0] + ... + counts[i - 1] for i up to numSamples, eight at a time;
// readsBefore has room for seven more.
__attribute__((target("avx2"))) void
sumReadsBefore(const std::int32_t* counts, std::int32_t numSamples, std::int32_t* readsBefore)
{
    readsBefore[0] = 0;
    __m256i carried = _mm256_setzero_si256();
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (std::int32_t i = 0; i < numSamples; i += 8)
    {
        const auto* const at = reinterpret_cast<const __m256i*>(counts + i);
        __m256i sums =
            numSamples - i >= 8
                ? _mm256_loadu_si256(at)
                : _mm256_maskload_epi32(
                      counts + i, _mm256_cmpgt_epi32(_mm256_set1_epi32(numSamples - i), lanes));
        sums = _mm256_add_epi32(sums, _mm256_slli_si256(sums, 4));
        sums = _mm256_add_epi32(sums, _mm256_slli_si256(sums, 8));
        // The lower half's total into the upper half.
        sums = _mm256_add_epi32(
            sums, _mm256_shuffle_epi32(_mm256_permute2x128_si256(sums, sums, 0x08), 0xff));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(readsBefore + i + 1),
                            _mm256_add_epi32(sums, carried));
        carried =
            _mm256_add_epi32(carried, _mm256_permutevar8x32_epi32(sums, _mm256_set1_epi32(7)));
    }
}

// How a run's reads spread over its samples' views.
struct Spread
{
    bool uniform; // every read at the run's first view
    std::int32_t numSamples;
    const std::int32_t* sampleOffsets; // per sample, its offset
    const std::int32_t* samplesUpTo;   // per offset up to the first view's lag plus seven, the
                                       // samples at or below it
    const std::int32_t* countOfSample;
    std::int32_t* readsBefore; // per sample and one more, the reads of the samples before
    // Whether readsBefore holds the run's sums yet: many runs never look at them.
    bool summed;
    // Whether each sample's view lies one write after the previous one's, as when the writes
    // keep pace with the samples: then samplesUpTo[offset] is offset + 1 up to numSamples.
    bool stepByStep;
};

// The run's readsBefore, summed on first use.
__attribute__((target("avx2"))) inline const std::int32_t* readsBeforeOf(Spread& spread)
{
    if (!spread.summed)
    {
        sumReadsBefore(spread.countOfSample, spread.numSamples, spread.readsBefore);
        spread.summed = true;
    }
    return spread.readsBefore;
}

// value - limit where value >= limit, for value below 2 * limit.
TVRN_AVX2_INLINE __m256i wrapBelow(__m256i value, __m256i limit)
{
    return _mm256_sub_epi32(value, _mm256_andnot_si256(_mm256_cmpgt_epi32(limit, value), limit));
}

// value + limit where value < 0.
TVRN_AVX2_INLINE __m256i wrapAbove(__m256i value, __m256i limit)
{
    return _mm256_add_epi32(
        value, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), value), limit));
}

TVRN_AVX2_INLINE bool anySet(__m256i mask)
{
    return !_mm256_testz_si256(mask, mask);
}

TVRN_AVX2_INLINE bool allSet(__m256i mask)
{
    return _mm256_movemask_epi8(mask) == -1;
}

// Where replaced is set, the samples the log kept for the write ahead writes after the view's.
template <bool mono>
TVRN_AVX2_INLINE void takeFromLog(__m256& first, __m256& second, const float* logFirst,
                                  const float* logSecond, __m256i historyBase, __m256i ahead,
                                  __m256i historyMask, __m256i replaced)
{
    if (!anySet(replaced))
        return;
    const __m256i logged = _mm256_and_si256(_mm256_add_epi32(historyBase, ahead), historyMask);
    const __m256 mask = _mm256_castsi256_ps(replaced);
    first = _mm256_mask_i32gather_ps(first, logFirst, logged, mask, 4);
    second = mono ? first : _mm256_mask_i32gather_ps(second, logSecond, logged, mask, 4);
}

// Eight floats at index, index + step, ...: one load where they are consecutive in memory.
template <int step> TVRN_AVX2_INLINE __m256 loadSteps(const float* at)
{
    if constexpr (step > 0)
        return _mm256_loadu_ps(at);
    else
        return _mm256_permutevar8x32_ps(_mm256_loadu_ps(at - 7),
                                        _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

template <int step> TVRN_AVX2_INLINE __m256i loadSteps(const std::int32_t* at)
{
    if constexpr (step > 0)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    else
        return _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 7)),
            _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// The loop and the run's first view, in every lane.
struct Lanes
{
    __m256i length;
    __m256i tail;
    __m256i lastSlot;
    __m256i writeSlot;
    __m256i tailWriteSlot;
    __m256i atOrBeforeHead;
    __m256i afterHead;
    __m256i wrappedAtOrBeforeHead;
    __m256i lag;
    __m256i unreachedAge; // ages below it are of slots no write of the run's views reaches
    __m256i historyBase;
    __m256i historyMask;
    __m256i lastBlended;
    __m256i lanes;
    __m256i laneSteps;
    __m256 tailAsFloat;
    __m256 tailReciprocal;
    __m256 balance;
};

template <int step>
TVRN_AVX2_INLINE Lanes lanesOf(const Sources& s, const RunStart& start, float balance)
{
    const View& v = start.view;
    Lanes l;
    l.length = _mm256_set1_epi32(s.length);
    l.tail = _mm256_set1_epi32(s.tail);
    l.lastSlot = _mm256_set1_epi32(s.length - 1);
    l.writeSlot = _mm256_set1_epi32(v.writeSlot);
    l.tailWriteSlot = _mm256_set1_epi32(v.tailWriteSlot);
    l.atOrBeforeHead = _mm256_set1_epi32(v.atOrBeforeHead);
    l.afterHead = _mm256_set1_epi32(v.afterHead);
    l.wrappedAtOrBeforeHead = _mm256_set1_epi32(start.wrappedAtOrBeforeHead);
    l.lag = _mm256_set1_epi32(v.lag);
    l.unreachedAge = _mm256_set1_epi32(s.length - v.lag);
    l.historyBase = _mm256_set1_epi32(static_cast<std::int32_t>(v.historyBase));
    l.historyMask = _mm256_set1_epi32(CircularBuffer::historyLength - 1);
    l.lastBlended = _mm256_set1_epi32(s.tail - 1);
    l.lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    l.laneSteps = _mm256_mullo_epi32(l.lanes, _mm256_set1_epi32(step));
    l.tailAsFloat = _mm256_set1_ps(static_cast<float>(s.tail));
    l.tailReciprocal = _mm256_set1_ps(1.0f / static_cast<float>(s.tail));
    l.balance = _mm256_set1_ps(balance);
    return l;
}

// The slots of eight reads from first on, and their remainders modulo the tail length.
struct Slots
{
    std::int32_t first;
    bool consecutive; // in memory, in the order of the reads
    __m256i slot;
    __m256i remainder;
};

template <int step>
TVRN_AVX2_INLINE Slots slotsFrom(const Sources& s, const Lanes& l, std::int32_t first)
{
    Slots k;
    k.first = first;
    k.consecutive = step > 0 ? first + 7 < s.length : first >= 7;
    k.slot = _mm256_add_epi32(_mm256_set1_epi32(first), l.laneSteps);
    if (!k.consecutive)
        k.slot = wrapAbove(wrapBelow(k.slot, l.length), l.length);
    // The float quotient is at most one off.
    const __m256i quotient =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(k.slot), l.tailReciprocal));
    k.remainder = _mm256_sub_epi32(k.slot, _mm256_mullo_epi32(quotient, l.tail));
    k.remainder = wrapBelow(wrapAbove(k.remainder, l.tail), l.tail);
    return k;
}

template <bool mono, int step>
TVRN_AVX2_INLINE void loadStored(const Sources& s, const Slots& k, __m256& first, __m256& second)
{
    if (k.consecutive)
    {
        first = loadSteps<step>(s.first + k.first);
        second = mono ? first : loadSteps<step>(s.second + k.first);
    }
    else
    {
        first = _mm256_i32gather_ps(s.first, k.slot, 4);
        second = mono ? first : _mm256_i32gather_ps(s.second, k.slot, 4);
    }
}

template <bool mono, int step>
TVRN_AVX2_INLINE void loadReplaced(const Sources& s, const Lanes& l, __m256i replacedSlot,
                                   __m256& first, __m256& second)
{
    const std::int32_t firstReplacedSlot = _mm256_cvtsi256_si32(replacedSlot);
    const __m256i consecutive = _mm256_cmpeq_epi32(
        replacedSlot, _mm256_add_epi32(_mm256_set1_epi32(firstReplacedSlot), l.laneSteps));
    if (allSet(consecutive))
    {
        first = loadSteps<step>(s.tailFirst + firstReplacedSlot);
        second = mono ? first : loadSteps<step>(s.tailSecond + firstReplacedSlot);
    }
    else
    {
        first = _mm256_i32gather_ps(s.tailFirst, replacedSlot, 4);
        second = mono ? first : _mm256_i32gather_ps(s.tailSecond, replacedSlot, 4);
    }
}

// The tail slot holding what the last write to each slot replaced, for a view with the given
// write slot and pass starts.
TVRN_AVX2_INLINE __m256i replacedSlotOf(const Lanes& l, const Slots& k, __m256i writeSlot,
                                        __m256i atOrBeforeHead, __m256i afterHead)
{
    const __m256i afterWriteSlot = _mm256_cmpgt_epi32(k.slot, writeSlot);
    return wrapBelow(_mm256_add_epi32(_mm256_blendv_epi8(atOrBeforeHead, afterHead, afterWriteSlot),
                                      k.remainder),
                     l.tail);
}

template <bool mono>
TVRN_AVX2_INLINE __m256 balanced(const Lanes& l, __m256 storedFirst, __m256 storedSecond,
                                 __m256 replacedFirst, __m256 replacedSecond, __m256 newWeight)
{
    const __m256 a = _mm256_add_ps(
        _mm256_mul_ps(_mm256_sub_ps(storedFirst, replacedFirst), newWeight), replacedFirst);
    const __m256 b =
        mono ? a
             : _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(storedSecond, replacedSecond), newWeight),
                             replacedSecond);
    return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(b, a), l.balance), a);
}

template <bool mono>
TVRN_AVX2_INLINE __m256 balancedAtFullWeight(const Lanes& l, __m256 storedFirst,
                                             __m256 storedSecond, __m256 replacedFirst,
                                             __m256 replacedSecond)
{
    const __m256 a = _mm256_add_ps(_mm256_sub_ps(storedFirst, replacedFirst), replacedFirst);
    const __m256 b =
        mono ? a : _mm256_add_ps(_mm256_sub_ps(storedSecond, replacedSecond), replacedSecond);
    return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(b, a), l.balance), a);
}

// Eight reads, each at its own view: offset writes after the run's first one.
template <bool mono, bool past, int step>
TVRN_AVX2_INLINE __m256 readEight(const Sources& s, const Lanes& l, const Slots& k, __m256i offset)
{
    const __m256i unwrappedWriteSlot = _mm256_add_epi32(l.writeSlot, offset);
    const __m256i writeSlotWrapped = _mm256_cmpgt_epi32(unwrappedWriteSlot, l.lastSlot);
    const __m256i viewWriteSlot =
        _mm256_sub_epi32(unwrappedWriteSlot, _mm256_and_si256(writeSlotWrapped, l.length));
    const __m256i viewAtOrBeforeHead =
        _mm256_blendv_epi8(l.atOrBeforeHead, l.wrappedAtOrBeforeHead, writeSlotWrapped);
    const __m256i viewAfterHead =
        _mm256_blendv_epi8(l.afterHead, l.atOrBeforeHead, writeSlotWrapped);

    const __m256i age = wrapAbove(_mm256_sub_epi32(viewWriteSlot, k.slot), l.length);
    const __m256i replacedSlot =
        replacedSlotOf(l, k, viewWriteSlot, viewAtOrBeforeHead, viewAfterHead);
    const __m256i ageIsZero = _mm256_cmpeq_epi32(age, _mm256_setzero_si256());

    __m256 storedFirst;
    __m256 storedSecond;
    loadStored<mono, step>(s, k, storedFirst, storedSecond);
    __m256 replacedFirst;
    __m256 replacedSecond;
    loadReplaced<mono, step>(s, l, replacedSlot, replacedFirst, replacedSecond);
    if constexpr (past)
    {
        const __m256i viewLag = _mm256_sub_epi32(l.lag, offset);
        const __m256i viewHistoryBase = _mm256_add_epi32(l.historyBase, offset);
        const __m256i ahead = _mm256_andnot_si256(ageIsZero, _mm256_sub_epi32(l.length, age));
        const __m256i viewTailWriteSlot =
            wrapBelow(_mm256_add_epi32(l.tailWriteSlot, offset), l.tail);
        const __m256i tailAhead =
            wrapAbove(_mm256_sub_epi32(replacedSlot, viewTailWriteSlot), l.tail);
        const __m256i storedReplaced = _mm256_cmpgt_epi32(viewLag, ahead);
        const __m256i tailReplaced = _mm256_cmpgt_epi32(viewLag, tailAhead);
        takeFromLog<mono>(storedFirst, storedSecond, s.replacedLoopFirst, s.replacedLoopSecond,
                          viewHistoryBase, ahead, l.historyMask, storedReplaced);
        takeFromLog<mono>(replacedFirst, replacedSecond, s.replacedTailFirst, s.replacedTailSecond,
                          viewHistoryBase, tailAhead, l.historyMask, tailReplaced);
    }

    const __m256i fullWeight = _mm256_or_si256(ageIsZero, _mm256_cmpgt_epi32(age, l.lastBlended));
    const __m256 ones = _mm256_set1_ps(1.0f);
    __m256 newWeight = ones;
    if (!allSet(fullWeight))
        newWeight = _mm256_blendv_ps(_mm256_div_ps(_mm256_cvtepi32_ps(age), l.tailAsFloat), ones,
                                     _mm256_castsi256_ps(fullWeight));
    return balanced<mono>(l, storedFirst, storedSecond, replacedFirst, replacedSecond, newWeight);
}

// Eight reads of consecutive slots from slot on that no write after the run's first view
// reaches, a whole tail or more behind the write head; replacedSlot is the first one's in that
// view.
template <bool mono, bool past, int step>
TVRN_AVX2_INLINE __m256 readEightUnreached(const Sources& s, const View& v, const Lanes& l,
                                           std::int32_t slot, std::int32_t replacedSlot,
                                           Spread& spread, std::int32_t firstRead)
{
    const __m256 storedFirst = loadSteps<step>(s.first + slot);
    const __m256 storedSecond = mono ? storedFirst : loadSteps<step>(s.second + slot);
    __m256 replacedFirst;
    __m256 replacedSecond;
    if (step > 0 ? replacedSlot + 7 < s.tail : replacedSlot >= 7)
    {
        replacedFirst = loadSteps<step>(s.tailFirst + replacedSlot);
        replacedSecond = mono ? replacedFirst : loadSteps<step>(s.tailSecond + replacedSlot);
    }
    else
    {
        __m256i slots = _mm256_add_epi32(_mm256_set1_epi32(replacedSlot), l.laneSteps);
        slots = step > 0 ? wrapBelow(slots, l.tail) : wrapAbove(slots, l.tail);
        replacedFirst = _mm256_i32gather_ps(s.tailFirst, slots, 4);
        replacedSecond = mono ? replacedFirst : _mm256_i32gather_ps(s.tailSecond, slots, 4);
    }

    if constexpr (past)
    {
        // A write tailAhead writes after the first view replaced the tail slot: the reads of the
        // samples whose offset is at most tailAhead see what it replaced.
        std::int32_t tailAhead = replacedSlot - v.tailWriteSlot;
        tailAhead += tailAhead < 0 ? s.tail : 0;
        const bool reached =
            step > 0 ? tailAhead < v.lag || tailAhead + 7 >= s.tail : tailAhead - 7 < v.lag;
        if (v.lag > 0 && reached)
        {
            __m256i tailAheads = _mm256_add_epi32(_mm256_set1_epi32(tailAhead), l.laneSteps);
            tailAheads = step > 0 ? wrapBelow(tailAheads, l.tail) : wrapAbove(tailAheads, l.tail);
            const __m256i tailReached = _mm256_cmpgt_epi32(l.lag, tailAheads);
            const __m256i zero = _mm256_setzero_si256();
            // Unwrapped, the tail slots reached lie below the lag and the rest below it plus
            // seven, which samplesUpTo covers.
            const bool unwrapped = step > 0 ? tailAhead + 7 < s.tail : tailAhead >= 7;
            __m256i readsBefore;
            if (spread.stepByStep && unwrapped &&
                (step > 0 ? tailAhead + 8 : tailAhead + 1) <= spread.numSamples)
                // The samples up to each tail slot's offset are offset + 1.
                readsBefore = _mm256_and_si256(
                    loadSteps<step>(readsBeforeOf(spread) + tailAhead + 1), tailReached);
            else
            {
                __m256i samples = unwrapped
                                      ? loadSteps<step>(spread.samplesUpTo + tailAhead)
                                      : _mm256_mask_i32gather_epi32(zero, spread.samplesUpTo,
                                                                    tailAheads, tailReached, 4);
                samples = _mm256_min_epi32(samples, _mm256_set1_epi32(spread.numSamples));
                readsBefore = _mm256_mask_i32gather_epi32(zero, readsBeforeOf(spread), samples,
                                                          tailReached, 4);
            }
            const __m256i read = _mm256_add_epi32(_mm256_set1_epi32(firstRead), l.lanes);
            const __m256i replaced = _mm256_cmpgt_epi32(readsBefore, read);
            const auto logged =
                static_cast<std::int32_t>((v.historyBase + static_cast<std::uint32_t>(tailAhead)) &
                                          (CircularBuffer::historyLength - 1));
            if (anySet(replaced))
            {
                if (unwrapped &&
                    (step > 0 ? logged + 7 < CircularBuffer::historyLength : logged >= 7))
                {
                    const __m256 mask = _mm256_castsi256_ps(replaced);
                    replacedFirst = _mm256_blendv_ps(
                        replacedFirst, loadSteps<step>(s.replacedTailFirst + logged), mask);
                    replacedSecond =
                        mono ? replacedFirst
                             : _mm256_blendv_ps(replacedSecond,
                                                loadSteps<step>(s.replacedTailSecond + logged),
                                                mask);
                }
                else
                    takeFromLog<mono>(replacedFirst, replacedSecond, s.replacedTailFirst,
                                      s.replacedTailSecond, l.historyBase, tailAheads,
                                      l.historyMask, replaced);
            }
        }
    }
    return balancedAtFullWeight<mono>(l, storedFirst, storedSecond, replacedFirst, replacedSecond);
}

// The offsets of eight reads from firstRead on; reads past the end take 0.
TVRN_AVX2_INLINE __m256i offsetsFrom(Spread& spread, std::int32_t firstRead, std::int32_t numReads)
{
    const std::int32_t* const readsBefore = readsBeforeOf(spread);
    auto sample = static_cast<std::int32_t>(
        std::upper_bound(readsBefore + 1, readsBefore + spread.numSamples + 1, firstRead) -
        (readsBefore + 1));
    alignas(32) std::int32_t offsets[8] = {};
    for (std::int32_t k = 0; k < 8 && firstRead + k < numReads; ++k)
    {
        while (readsBefore[sample + 1] <= firstRead + k)
            ++sample;
        offsets[k] = spread.sampleOffsets[sample];
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(offsets));
}

// Each bound says how far the k-th eight on from the one at slot may go: 8 * k at most. This one
// keeps to whole eights of unreached slots whose tail slots follow each other in memory.
template <int step>
TVRN_AVX2_INLINE std::int32_t boundOfUnreached(const Sources& s, const View& v, std::int32_t slot,
                                               std::int32_t age, std::int32_t replacedSlot,
                                               std::int32_t readsLeft)
{
    if constexpr (step > 0)
        return std::min(
            {readsLeft - 8, s.length - 8 - slot, age - 7 - s.tail, s.tail - 8 - replacedSlot});
    else
        return std::min({readsLeft - 8, slot - 7, s.length - v.lag - 8 - age, replacedSlot - 7});
}

// How many eights from the one at slot on, all of whose reads are stored, read slots that no
// write of the run's views reaches and that lie a whole tail behind the write head, and whose tail
// slots follow each other in memory and were replaced by no write after the view's: the eights
// that are plain loads. The one at slot is known to read slots no write reaches.
template <bool past, int step>
TVRN_AVX2_INLINE std::int32_t plainEights(const Sources& s, const View& v, std::int32_t slot,
                                          std::int32_t age, std::int32_t replacedSlot,
                                          std::int32_t readsLeft)
{
    std::int32_t bound = boundOfUnreached<step>(s, v, slot, age, replacedSlot, readsLeft);
    if (past && v.lag > 0)
    {
        std::int32_t tailAhead = replacedSlot - v.tailWriteSlot;
        tailAhead += tailAhead < 0 ? s.tail : 0;
        if constexpr (step > 0)
            bound = tailAhead < v.lag ? -1 : std::min(bound, s.tail - 8 - tailAhead);
        else
            bound = std::min(bound, tailAhead - 7 - v.lag);
    }
    return bound < 0 ? 0 : bound / 8 + 1;
}

// Plain eights from slot and replacedSlot on: loads, and the balance at full weight.
template <bool mono, int step>
TVRN_AVX2_INLINE void readPlainEights(const Sources& s, const Lanes& l, std::int32_t slot,
                                      std::int32_t replacedSlot, std::int32_t eights,
                                      float* destination)
{
    const float* first = s.first + slot;
    const float* second = s.second + slot;
    const float* tailFirst = s.tailFirst + replacedSlot;
    const float* tailSecond = s.tailSecond + replacedSlot;
    for (std::int32_t k = 0; k < eights; ++k)
    {
        const __m256 storedFirst = loadSteps<step>(first);
        const __m256 storedSecond = mono ? storedFirst : loadSteps<step>(second);
        const __m256 replacedFirst = loadSteps<step>(tailFirst);
        const __m256 replacedSecond = mono ? replacedFirst : loadSteps<step>(tailSecond);
        _mm256_storeu_ps(destination + 8 * k,
                         balancedAtFullWeight<mono>(l, storedFirst, storedSecond, replacedFirst,
                                                    replacedSecond));
        first += 8 * step;
        second += 8 * step;
        tailFirst += 8 * step;
        tailSecond += 8 * step;
    }
}

// How many writes after the view's the write of a tail slot comes, and where the log keeps what
// it replaced.
struct TailSlotAhead
{
    std::int32_t writes;
    std::int32_t logged;
};

TVRN_AVX2_INLINE TailSlotAhead tailSlotAhead(const Sources& s, const View& v,
                                             std::int32_t replacedSlot)
{
    std::int32_t tailAhead = replacedSlot - v.tailWriteSlot;
    tailAhead += tailAhead < 0 ? s.tail : 0;
    const auto logged =
        static_cast<std::int32_t>((v.historyBase + static_cast<std::uint32_t>(tailAhead)) &
                                  (CircularBuffer::historyLength - 1));
    return {tailAhead, logged};
}

// Like plainEights, but for eights whose tail slots a write after the view's replaced, each
// sample of the run one write later than the one before: whether a read sees what that write
// replaced is a compare of its index with the reads before the sample that first sees the write.
// The logged samples too follow each other in memory.
template <int step>
TVRN_AVX2_INLINE std::int32_t reachedEights(const Sources& s, const View& v, std::int32_t slot,
                                            std::int32_t age, std::int32_t replacedSlot,
                                            std::int32_t readsLeft, std::int32_t numSamples)
{
    std::int32_t bound = boundOfUnreached<step>(s, v, slot, age, replacedSlot, readsLeft);
    const auto [tailAhead, logged] = tailSlotAhead(s, v, replacedSlot);
    if constexpr (step > 0)
        bound = std::min({bound, v.lag - 8 - tailAhead, numSamples - 8 - tailAhead,
                          CircularBuffer::historyLength - 8 - logged});
    else
        bound = tailAhead >= v.lag || tailAhead + 1 > numSamples
                    ? -1
                    : std::min({bound, tailAhead - 7, logged - 7});
    return bound < 0 ? 0 : bound / 8 + 1;
}

template <bool mono, int step>
TVRN_AVX2_INLINE void readReachedEights(const Sources& s, const View& v, const Lanes& l,
                                        std::int32_t slot, std::int32_t replacedSlot,
                                        const std::int32_t* readsBefore, std::int32_t firstRead,
                                        std::int32_t eights, float* destination)
{
    const auto [tailAhead, logged] = tailSlotAhead(s, v, replacedSlot);
    const float* first = s.first + slot;
    const float* second = s.second + slot;
    const float* tailFirst = s.tailFirst + replacedSlot;
    const float* tailSecond = s.tailSecond + replacedSlot;
    const float* logFirst = s.replacedTailFirst + logged;
    const float* logSecond = s.replacedTailSecond + logged;
    const std::int32_t* readsUpTo = readsBefore + tailAhead + 1;
    __m256i read = _mm256_add_epi32(_mm256_set1_epi32(firstRead), l.lanes);
    const __m256i eight = _mm256_set1_epi32(8);
    for (std::int32_t k = 0; k < eights; ++k)
    {
        const __m256 replaced =
            _mm256_castsi256_ps(_mm256_cmpgt_epi32(loadSteps<step>(readsUpTo), read));
        const __m256 storedFirst = loadSteps<step>(first);
        const __m256 storedSecond = mono ? storedFirst : loadSteps<step>(second);
        const __m256 replacedFirst =
            _mm256_blendv_ps(loadSteps<step>(tailFirst), loadSteps<step>(logFirst), replaced);
        const __m256 replacedSecond = mono ? replacedFirst
                                           : _mm256_blendv_ps(loadSteps<step>(tailSecond),
                                                              loadSteps<step>(logSecond), replaced);
        _mm256_storeu_ps(destination + 8 * k,
                         balancedAtFullWeight<mono>(l, storedFirst, storedSecond, replacedFirst,
                                                    replacedSecond));
        first += 8 * step;
        second += 8 * step;
        tailFirst += 8 * step;
        tailSecond += 8 * step;
        logFirst += 8 * step;
        logSecond += 8 * step;
        readsUpTo += 8 * step;
        read = _mm256_add_epi32(read, eight);
    }
}

template <bool mono, bool past, int step>
__attribute__((target("avx2"))) void readEights(const Sources& s, const RunStart& start,
                                                Spread& spread, std::int32_t numReads,
                                                float balance, float* destination)
{
    const View& v = start.view;
    const Lanes l = lanesOf<step>(s, start, balance);
    // Reads whose views all see the first one's, or that know where their views start.
    const bool unreachedFirst = !past || !spread.uniform || v.lag == 0;
    const std::int32_t lengthRemainder =
        s.lastSlotRemainder + 1 == s.tail ? 0 : s.lastSlotRemainder + 1;
    std::int32_t slot = start.slot;
    std::int32_t slotRemainder = start.slotRemainder;
    for (std::int32_t n = 0; n < numReads;)
    {
        // Lanes past the end are computed from the padding and not stored; every index they
        // make stays inside its array.
        __m256 mixed;
        std::int32_t age = v.writeSlot - slot;
        age += age < 0 ? s.length : 0;
        const bool consecutive = step > 0 ? slot + 7 < s.length : slot >= 7;
        const std::int32_t youngest = step > 0 ? age - 7 : age;
        const std::int32_t oldest = step > 0 ? age : age + 7;
        if (__builtin_expect(unreachedFirst && consecutive && youngest >= s.tail &&
                                 oldest < s.length - v.lag,
                             1))
        {
            std::int32_t replacedSlot =
                (slot <= v.writeSlot ? v.atOrBeforeHead : v.afterHead) + slotRemainder;
            replacedSlot -= replacedSlot >= s.tail ? s.tail : 0;
            std::int32_t eights =
                plainEights<past, step>(s, v, slot, age, replacedSlot, numReads - n);
            std::int32_t reached = 0;
            if (past && eights == 0 && v.lag > 0 && spread.stepByStep)
                reached = reachedEights<step>(s, v, slot, age, replacedSlot, numReads - n,
                                              spread.numSamples);
            if (eights > 0 || reached > 0)
            {
                if (eights > 0)
                    readPlainEights<mono, step>(s, l, slot, replacedSlot, eights, destination + n);
                else
                {
                    readReachedEights<mono, step>(s, v, l, slot, replacedSlot,
                                                  readsBeforeOf(spread), n, reached,
                                                  destination + n);
                    eights = reached;
                }
                n += 8 * eights;
                slot += 8 * step * eights;
                if constexpr (step > 0)
                    slot -= slot >= s.length ? s.length : 0;
                else
                    slot += slot < 0 ? s.length : 0;
                slotRemainder = slot % s.tail;
                continue;
            }
            mixed = readEightUnreached<mono, past, step>(s, v, l, slot, replacedSlot, spread, n);
        }
        else
        {
            const Slots k = slotsFrom<step>(s, l, slot);
            mixed = !past || spread.uniform
                        ? readEight<mono, past, step>(s, l, k, _mm256_setzero_si256())
                        : readEight<mono, past, step>(s, l, k, offsetsFrom(spread, n, numReads));
        }

        if (numReads - n >= 8)
            _mm256_storeu_ps(destination + n, mixed);
        else
            _mm256_maskstore_ps(destination + n,
                                _mm256_cmpgt_epi32(_mm256_set1_epi32(numReads - n), l.lanes),
                                mixed);

        n += 8;
        slot += 8 * step;
        slotRemainder += 8 * step;
        if constexpr (step > 0)
        {
            slotRemainder -= slotRemainder >= s.tail ? s.tail : 0;
            if (slot >= s.length)
            {
                slot -= s.length;
                slotRemainder -= lengthRemainder;
                slotRemainder += slotRemainder < 0 ? s.tail : 0;
            }
        }
        else
        {
            slotRemainder += slotRemainder < 0 ? s.tail : 0;
            if (slot < 0)
            {
                slot += s.length;
                slotRemainder += lengthRemainder;
                slotRemainder -= slotRemainder >= s.tail ? s.tail : 0;
            }
        }
    }
}

// What the runs of a batch that share their samples' write counts (a grain pool's runs do) have
// in common: their first view, and per sample how many writes its view lies after that one.
struct SharedSamples
{
    const std::uint64_t* framesWrittenOfSample = nullptr;
    std::int32_t numSamples = 0;
    bool stepByStep = false;
    RunStart start{};
    // The buffer as it is, for batches that read nothing of the past.
    bool nowReady = false;
    RunStart now{};
};

RunStart runStartAfter(const Sources& s, const Head& head, std::uint64_t wanted)
{
    RunStart start{};
    start.view = viewAfter(s, head, wanted);
    start.wrappedAtOrBeforeHead = start.view.atOrBeforeHead + s.length % s.tail;
    start.wrappedAtOrBeforeHead -= start.wrappedAtOrBeforeHead >= s.tail ? s.tail : 0;
    return start;
}

// Where readRunInEights keeps what it works out: per sample of shared its offset, per offset
// below the first view's lag how many of those samples are at or below it, and per sample of a
// run the reads before it.
struct SpreadScratch
{
    std::int32_t* sampleOffsets;
    std::int32_t* samplesUpTo;
    std::int32_t* readsBefore;
};

// Reads a run through readEights after working out how its reads spread over its samples' views.
template <bool mono, bool past>
__attribute__((target("avx2"))) void
readRunInEights(const Sources& s, const Head& head, Cursor cursor, const tvrn::SampleRun& run,
                SharedSamples& shared, const SpreadScratch& scratch)
{
    RunStart start{};
    Spread spread{true,
                  run.numSamples,
                  scratch.sampleOffsets,
                  scratch.samplesUpTo,
                  run.countOfSample,
                  scratch.readsBefore,
                  false,
                  false};
    if (!past)
    {
        // Every read sees the buffer as it is: no view moves, and the spread goes unused.
        if (!shared.nowReady)
        {
            shared.now = runStartAfter(s, head, head.framesWritten);
            shared.nowReady = true;
        }
        start = shared.now;
    }
    else if (run.numSamples == 0)
        start = runStartAfter(s, head, run.framesWritten);
    else
    {
        if (run.framesWrittenOfSample != shared.framesWrittenOfSample ||
            run.numSamples > shared.numSamples)
        {
            shared.framesWrittenOfSample = run.framesWrittenOfSample;
            shared.numSamples = run.numSamples;
            shared.start = runStartAfter(s, head, run.framesWrittenOfSample[0]);
            const auto logged = static_cast<std::uint64_t>(head.loggedWrites);
            const std::int32_t firstLag = shared.start.view.lag;
            bool stepByStep = true;
            for (std::int32_t i = 0; i < run.numSamples; ++i)
            {
                const auto wanted = std::min(run.framesWrittenOfSample[i], head.framesWritten);
                scratch.sampleOffsets[i] =
                    static_cast<std::int32_t>(static_cast<std::uint64_t>(firstLag) -
                                              std::min(head.framesWritten - wanted, logged));
                stepByStep = stepByStep && scratch.sampleOffsets[i] == i;
            }
            shared.stepByStep = stepByStep;
            if (stepByStep)
                for (std::int32_t offset = 0; offset < firstLag + 8; ++offset)
                    scratch.samplesUpTo[offset] = std::min(offset + 1, run.numSamples);
            else
            {
                // The offsets never decrease from sample to sample.
                std::int32_t i = 0;
                for (std::int32_t offset = 0; offset < firstLag + 8; ++offset)
                {
                    while (i < run.numSamples && scratch.sampleOffsets[i] <= offset)
                        ++i;
                    scratch.samplesUpTo[offset] = i;
                }
            }
        }
        start = shared.start;
        spread.uniform = scratch.sampleOffsets[run.numSamples - 1] == 0;
        spread.stepByStep = shared.stepByStep;
    }
    start.slot = cursor.slot;
    start.slotRemainder = cursor.slotRemainder;
    if (run.step > 0)
        readEights<mono, past, 1>(s, start, spread, run.count, run.channelMix, run.destination);
    else
        readEights<mono, past, -1>(s, start, spread, run.count, run.channelMix, run.destination);
}
#undef TVRN_AVX2
#endif
} // namespace

CircularBuffer::CircularBuffer(int capacityInFrames, int tailLengthInFrames, int numChannels)
    : channelSamples(static_cast<std::size_t>(numChannels),
                     std::vector<float>(static_cast<std::size_t>(capacityInFrames) +
                                            static_cast<std::size_t>(tailLengthInFrames),
                                        0.0f)),
      readScratch(static_cast<std::size_t>(numChannels), 0.0f),
      lastOverwritten(static_cast<std::size_t>(numChannels), 0.0f), tailLength(tailLengthInFrames),
      length(capacityInFrames), capacity(capacityInFrames),
      replacedLoop(static_cast<std::size_t>(numChannels),
                   std::vector<float>(static_cast<std::size_t>(historyLength), 0.0f)),
      replacedTail(replacedLoop), sampleOffsets(maxReadsInEights, 0),
      samplesUpTo(historyLength + 8, 0), readsBefore(maxReadsInEights + 8, 0)
{
}

const CircularBuffer::Wrap& CircularBuffer::currentWrap()
{
    if (wrap.length != length || wrap.tailLength != tailLength ||
        wrap.framesWritten != framesWritten)
    {
        wrap.length = length;
        wrap.tailLength = tailLength;
        wrap.framesWritten = framesWritten;
        wrap.writeSlot =
            static_cast<std::int32_t>(framesWritten % static_cast<std::uint64_t>(length));
        wrap.tailWriteSlot =
            static_cast<std::int32_t>(framesWritten % static_cast<std::uint64_t>(tailLength));
        wrap.lengthReciprocal = reciprocalOf(static_cast<std::uint32_t>(length));
        wrap.tailReciprocal = reciprocalOf(static_cast<std::uint32_t>(tailLength));
        wrap.loggedWrites = 0;
    }
    return wrap;
}

void CircularBuffer::writeFrame(const float* const* input, int sampleIndex, float inputGain,
                                float feedback)
{
    currentWrap();
    const auto tailSlot =
        static_cast<std::size_t>(capacity) + static_cast<std::size_t>(wrap.tailWriteSlot);
    const auto slot = static_cast<std::size_t>(wrap.writeSlot);
    const auto logged = static_cast<std::size_t>(framesWritten & (historyLength - 1));

    for (std::size_t ch = 0; ch < readScratch.size(); ++ch)
    {
        auto& samples = channelSamples[ch];
        const float old = samples[slot];
        lastOverwritten[ch] = old;
        replacedLoop[ch][logged] = old;
        replacedTail[ch][logged] = samples[tailSlot];
        samples[tailSlot] = old;
        samples[slot] = finiteOrZero(inputGain * input[ch][sampleIndex] + feedback * old);
    }

    wrap.loggedWrites = std::min(wrap.loggedWrites + 1, historyLength);
    ++framesWritten;
    wrap.framesWritten = framesWritten;
    if (++wrap.writeSlot == length)
        wrap.writeSlot = 0;
    if (++wrap.tailWriteSlot == tailLength)
        wrap.tailWriteSlot = 0;
}

int CircularBuffer::readFrame(float* output, int wantedChannels, int position)
{
    const std::int32_t slot = ((position % length) + length) % length;

    // Writes since the slot was last written: 1 is the newest frame, 0 the oldest one.
    const auto written = static_cast<std::int64_t>(framesWritten);
    const auto age = positiveRemainder(written - slot, length);

    const float newWeight = age == 0 ? 1.0f
                                     : static_cast<float>(std::min<std::int64_t>(tailLength, age)) /
                                           static_cast<float>(tailLength);

    // The tail slot holding what the last write to this slot replaced.
    const auto replacedSlot =
        static_cast<std::size_t>(capacity + positiveRemainder(written - age, tailLength));

    const int count = std::min(wantedChannels, static_cast<int>(readScratch.size()));
    for (int ch = 0; ch < count; ++ch)
    {
        const auto& samples = channelSamples[static_cast<std::size_t>(ch)];
        const float stored = samples[static_cast<std::size_t>(slot)];
        const float replaced = samples[replacedSlot];
        output[ch] = (stored - replaced) * newWeight + replaced;
    }
    return count;
}

void CircularBuffer::readBalancedRuns(const tvrn::SampleRun* runs, std::size_t numRuns)
{
    if (numRuns == 0)
        return;
    bool past = false;
    for (std::size_t r = 0; r < numRuns; ++r)
    {
        const auto& run = runs[r];
        const auto firstFramesWritten =
            run.numSamples > 0 ? run.framesWrittenOfSample[0] : run.framesWritten;
        past = past || firstFramesWritten < framesWritten;
    }
    if (readScratch.size() == 1)
        past ? readBalancedRunsOf<true, true>(runs, numRuns)
             : readBalancedRunsOf<true, false>(runs, numRuns);
    else
        past ? readBalancedRunsOf<false, true>(runs, numRuns)
             : readBalancedRunsOf<false, false>(runs, numRuns);
}

template <bool mono, bool past>
void CircularBuffer::readBalancedRunsOf(const tvrn::SampleRun* runs, std::size_t numRuns)
{
    const auto& w = currentWrap();
    const std::int32_t loopLength = w.length;
    const std::int32_t tail = w.tailLength;
    const float* const first = channelSamples[0].data();
    const float* const second = channelSamples[mono ? 0 : 1].data();
    const Sources sources{first,
                          second,
                          first + capacity,
                          second + capacity,
                          replacedLoop[0].data(),
                          replacedLoop[mono ? 0 : 1].data(),
                          replacedTail[0].data(),
                          replacedTail[mono ? 0 : 1].data(),
                          loopLength,
                          tail,
                          (loopLength - 1) % tail};
    const Head head{w.framesWritten, w.loggedWrites, w.writeSlot, w.tailWriteSlot};
    constexpr auto historyMask = static_cast<std::uint32_t>(historyLength - 1);

    const auto cursorAt = [&](std::int32_t position)
    {
        const std::int32_t slot = wrapPosition(position, w.lengthReciprocal, loopLength);
        return Cursor{slot, static_cast<std::int32_t>(remainder(static_cast<std::uint32_t>(slot),
                                                                w.tailReciprocal,
                                                                static_cast<std::uint32_t>(tail)))};
    };

    View view = viewAfter(sources, head, w.framesWritten);
#if TVRN_AVX2_AT_RUN_TIME
    SharedSamples shared;
#endif
    for (std::size_t r = 0; r < numRuns; ++r)
    {
        const auto& run = runs[r];
        const std::int32_t count = run.count;
        if (count <= 0)
            continue;
        const auto start = static_cast<std::int32_t>(run.position);
        const std::int64_t end = std::int64_t{start} + std::int64_t{run.step} * (count - 1);
        if (end >= INT32_MIN && end <= INT32_MAX)
        {
#if TVRN_AVX2_AT_RUN_TIME
            // Runs of more than one read, in a loop and tail longer than the log reaches, go eight
            // reads at a time.
            if (avx2AtRunTime && count >= 2 && count <= loopLength && count <= maxReadsInEights &&
                run.numSamples <= maxReadsInEights && loopLength > historyLength &&
                tail > historyLength && loopLength < (1 << 24))
            {
                readRunInEights<mono, past>(
                    sources, head, cursorAt(start), run, shared,
                    {sampleOffsets.data(), samplesUpTo.data(), readsBefore.data()});
                continue;
            }
#endif
            // Either direction, each with its own loop: half the grains read backwards.
            if (run.step > 0)
                readRun<mono, past, 1>(sources, head, view, cursorAt(start), run, historyMask);
            else
                readRun<mono, past, -1>(sources, head, view, cursorAt(start), run, historyMask);
            continue;
        }

        // The narrowed positions wrap around the 32-bit range inside the run: every slot is
        // found on its own, read as a run of one.
        std::int32_t n = 0;
        const bool spread = run.numSamples > 0;
        for (std::int32_t i = 0; i < (spread ? run.numSamples : 1); ++i)
        {
            tvrn::SampleRun single = run;
            single.numSamples = 0;
            single.count = 1;
            single.framesWritten = spread ? run.framesWrittenOfSample[i] : run.framesWritten;
            const std::int32_t reads = spread ? run.countOfSample[i] : count;
            for (std::int32_t k = 0; k < reads; ++k, ++n)
            {
                const auto position = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(start) +
                    static_cast<std::uint32_t>(run.step) * static_cast<std::uint32_t>(n));
                single.destination = run.destination + n;
                readRun<mono, past, 1>(sources, head, view, cursorAt(position), single,
                                       historyMask);
            }
        }
    }
}

void CircularBuffer::clear()
{
    for (auto& samples : channelSamples)
        std::fill(samples.begin(), samples.end(), 0.0f);
    std::fill(readScratch.begin(), readScratch.end(), 0.0f);
    // Reads of the past cannot reach behind a clear.
    wrap.loggedWrites = 0;
}
