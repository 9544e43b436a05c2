#include "RunReaderAvx2.h"

#include "Intrinsics.h"

#include <algorithm>

#if TVRN_VECTOR_KERNELS
namespace tvrn::view
{
namespace
{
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

// readsBefore[i] = counts[0] + ... + counts[i - 1] for i up to numSamples, eight at a time;
// readsBefore has room for seven more.
__attribute__((target(TVRN_AVX2))) void
sumReadsBefore(const std::int32_t* counts, std::int32_t numSamples, std::int32_t* readsBefore)
{
    readsBefore[0] = 0;
    __m256i carried = _mm256_setzero_si256();
    for (std::int32_t i = 0; i < numSamples; i += 8)
    {
        __m256i sums = numSamples - i >= 8
                           ? simd::loadInts(counts + i)
                           : _mm256_maskload_epi32(counts + i, simd::firstOfEight(numSamples - i));
        sums = _mm256_add_epi32(sums, _mm256_slli_si256(sums, 4));
        sums = _mm256_add_epi32(sums, _mm256_slli_si256(sums, 8));
        // The lower half's total into the upper half.
        sums = _mm256_add_epi32(
            sums, _mm256_shuffle_epi32(_mm256_permute2x128_si256(sums, sums, 0x08), 0xff));
        simd::storeInts(readsBefore + i + 1, _mm256_add_epi32(sums, carried));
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
__attribute__((target(TVRN_AVX2))) inline const std::int32_t* readsBeforeOf(Spread& spread)
{
    if (!spread.summed)
    {
        sumReadsBefore(spread.countOfSample, spread.numSamples, spread.readsBefore);
        spread.summed = true;
    }
    return spread.readsBefore;
}

// Where replaced is set, the samples the log kept for the write ahead writes after the view's.
template <bool mono>
TVRN_AVX2_INLINE void takeFromLog(__m256& first, __m256& second, const float* logFirst,
                                  const float* logSecond, __m256i historyBase, __m256i ahead,
                                  __m256i historyMask, __m256i replaced)
{
    if (!simd::anySet(replaced))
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
        return simd::reversed(_mm256_loadu_ps(at - 7));
}

template <int step> TVRN_AVX2_INLINE __m256i loadSteps(const std::int32_t* at)
{
    if constexpr (step > 0)
        return simd::loadInts(at);
    else
        return simd::reversed(simd::loadInts(at - 7));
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
    l.historyMask = _mm256_set1_epi32(WriteLog::historyLength - 1);
    l.lastBlended = _mm256_set1_epi32(s.tail - 1);
    l.lanes = simd::indices();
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
        k.slot = simd::wrapAbove(simd::wrapBelow(k.slot, l.length), l.length);
    // The float quotient is at most one off.
    const __m256i quotient =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(k.slot), l.tailReciprocal));
    k.remainder = _mm256_sub_epi32(k.slot, _mm256_mullo_epi32(quotient, l.tail));
    k.remainder = simd::wrapBelow(simd::wrapAbove(k.remainder, l.tail), l.tail);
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
    if (simd::allSet(consecutive))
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
    return simd::wrapBelow(
        _mm256_add_epi32(_mm256_blendv_epi8(atOrBeforeHead, afterHead, afterWriteSlot),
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

    const __m256i age = simd::wrapAbove(_mm256_sub_epi32(viewWriteSlot, k.slot), l.length);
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
            simd::wrapBelow(_mm256_add_epi32(l.tailWriteSlot, offset), l.tail);
        const __m256i tailAhead =
            simd::wrapAbove(_mm256_sub_epi32(replacedSlot, viewTailWriteSlot), l.tail);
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
    if (!simd::allSet(fullWeight))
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
        slots = step > 0 ? simd::wrapBelow(slots, l.tail) : simd::wrapAbove(slots, l.tail);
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
            tailAheads = step > 0 ? simd::wrapBelow(tailAheads, l.tail)
                                  : simd::wrapAbove(tailAheads, l.tail);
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
                                          (WriteLog::historyLength - 1));
            if (simd::anySet(replaced))
            {
                if (unwrapped && (step > 0 ? logged + 7 < WriteLog::historyLength : logged >= 7))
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
    const auto logged = static_cast<std::int32_t>(
        (v.historyBase + static_cast<std::uint32_t>(tailAhead)) & (WriteLog::historyLength - 1));
    return {tailAhead, logged};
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
        const std::int32_t tailAhead = tailSlotAhead(s, v, replacedSlot).writes;
        if constexpr (step > 0)
            bound = tailAhead < v.lag ? -1 : std::min(bound, s.tail - 8 - tailAhead);
        else
            bound = std::min(bound, tailAhead - 7 - v.lag);
    }
    return bound < 0 ? 0 : bound / 8 + 1;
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
                          WriteLog::historyLength - 8 - logged});
    else
        bound = tailAhead >= v.lag || tailAhead + 1 > numSamples
                    ? -1
                    : std::min({bound, tailAhead - 7, logged - 7});
    return bound < 0 ? 0 : bound / 8 + 1;
}

// Eights from slot and replacedSlot on that plainEights or reachedEights found: loads, where
// reached the blend with what the log kept, and the balance at full weight.
template <bool mono, int step, bool reached>
TVRN_AVX2_INLINE void readEightsInARow(const Sources& s, const View& v, const Lanes& l,
                                       std::int32_t slot, std::int32_t replacedSlot,
                                       const std::int32_t* readsBefore, std::int32_t firstRead,
                                       std::int32_t eights, float* destination)
{
    const float* first = s.first + slot;
    const float* second = s.second + slot;
    const float* tailFirst = s.tailFirst + replacedSlot;
    const float* tailSecond = s.tailSecond + replacedSlot;
    const float* logFirst = nullptr;
    const float* logSecond = nullptr;
    const std::int32_t* readsUpTo = nullptr;
    if constexpr (reached)
    {
        const auto [tailAhead, logged] = tailSlotAhead(s, v, replacedSlot);
        logFirst = s.replacedTailFirst + logged;
        logSecond = s.replacedTailSecond + logged;
        readsUpTo = readsBefore + tailAhead + 1;
    }
    __m256i read = _mm256_add_epi32(_mm256_set1_epi32(firstRead), l.lanes);
    const __m256i eight = _mm256_set1_epi32(8);
    for (std::int32_t k = 0; k < eights; ++k)
    {
        const __m256 storedFirst = loadSteps<step>(first);
        const __m256 storedSecond = mono ? storedFirst : loadSteps<step>(second);
        __m256 replacedFirst = loadSteps<step>(tailFirst);
        __m256 replacedSecond = mono ? replacedFirst : loadSteps<step>(tailSecond);
        if constexpr (reached)
        {
            const __m256 replaced =
                _mm256_castsi256_ps(_mm256_cmpgt_epi32(loadSteps<step>(readsUpTo), read));
            replacedFirst = _mm256_blendv_ps(replacedFirst, loadSteps<step>(logFirst), replaced);
            replacedSecond =
                mono ? replacedFirst
                     : _mm256_blendv_ps(replacedSecond, loadSteps<step>(logSecond), replaced);
            logFirst += 8 * step;
            logSecond += 8 * step;
            readsUpTo += 8 * step;
            read = _mm256_add_epi32(read, eight);
        }
        _mm256_storeu_ps(destination + 8 * k,
                         balancedAtFullWeight<mono>(l, storedFirst, storedSecond, replacedFirst,
                                                    replacedSecond));
        first += 8 * step;
        second += 8 * step;
        tailFirst += 8 * step;
        tailSecond += 8 * step;
    }
}

template <bool mono, bool past, int step>
__attribute__((target(TVRN_AVX2))) void readEights(const Sources& s, const RunStart& start,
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
                    readEightsInARow<mono, step, false>(s, v, l, slot, replacedSlot, nullptr, n,
                                                        eights, destination + n);
                else
                {
                    readEightsInARow<mono, step, true>(s, v, l, slot, replacedSlot,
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

RunStart runStartAfter(const Sources& s, const WriteLog::Head& head, std::uint64_t wanted)
{
    RunStart start{};
    start.view = viewAfter(s, head, wanted);
    start.wrappedAtOrBeforeHead = start.view.atOrBeforeHead + s.length % s.tail;
    start.wrappedAtOrBeforeHead -= start.wrappedAtOrBeforeHead >= s.tail ? s.tail : 0;
    return start;
}

} // namespace

// Reads a run through readEights after working out how its reads spread over its samples' views.
template <bool mono, bool past>
__attribute__((target(TVRN_AVX2))) void
readRunInEights(const Sources& s, const WriteLog::Head& head, Cursor cursor,
                const tvrn::SampleRun& run, SharedSamples& shared, const SpreadScratch& scratch)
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

template void readRunInEights<false, false>(const Sources&, const WriteLog::Head&, Cursor,
                                            const tvrn::SampleRun&, SharedSamples&,
                                            const SpreadScratch&);
template void readRunInEights<false, true>(const Sources&, const WriteLog::Head&, Cursor,
                                           const tvrn::SampleRun&, SharedSamples&,
                                           const SpreadScratch&);
template void readRunInEights<true, false>(const Sources&, const WriteLog::Head&, Cursor,
                                           const tvrn::SampleRun&, SharedSamples&,
                                           const SpreadScratch&);
template void readRunInEights<true, true>(const Sources&, const WriteLog::Head&, Cursor,
                                          const tvrn::SampleRun&, SharedSamples&,
                                          const SpreadScratch&);

} // namespace tvrn::view
#endif
