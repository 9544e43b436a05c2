#include "GrainPool.h"

#include "VectorClones.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace
{
// Window, gain, pan and the granulator gain of one grain's samples, independent of each other, so
// the compiler can do several samples at once; each sample's arithmetic is the same as on its
// own. Sample k has progress max(progressBase + k, 0). Adds the shares to the grain's stream sums.
TVRN_VECTOR_CLONES
void addWindowedAndPanned(int count, float length, float grainGain, float pan,
                          std::int32_t progressBase, const float* __restrict gains,
                          const float* __restrict output, float* __restrict left,
                          float* __restrict right)
{
    for (int k = 0; k < count; ++k)
    {
        const auto progress = static_cast<float>(std::max(progressBase + k, 0));
        const float y = Grain::window(progress, length) * output[k] * grainGain;
        left[k] += (y + pan * (0.0f - y)) * gains[k];
        right[k] += (y + (1.0f - pan) * (0.0f - y)) * gains[k];
    }
}

// Grain::takeDue for size grains at once, sample after sample; the inputs due in sample k go to
// due[k * stride + g], and those due up to it to dueUpTo[k * stride + g].
TVRN_VECTOR_CLONES
void takeDueInputs(int size, int count, float* __restrict accumulator,
                   const float* __restrict speed, const std::int32_t* __restrict taking,
                   std::int32_t* __restrict due, std::int32_t* __restrict dueUpTo, int stride)
{
    std::int32_t sum[GrainPool::groupSize] = {};
    for (int k = 0; k < count; ++k)
        for (int g = 0; g < size; ++g)
        {
            const std::int32_t inputs = Grain::takeDue(accumulator[g], speed[g], taking[g]);
            sum[g] += inputs;
            due[k * stride + g] = inputs;
            dueUpTo[k * stride + g] = sum[g];
        }
}

#if TVRN_AVX2_AT_RUN_TIME
// Eight grains' values of eight samples, from rows of samples to rows of grains.
__attribute__((target("avx2"))) void transposeEight(const std::int32_t* bySample, int stride,
                                                    std::int32_t* byGrain, int count)
{
    __m256i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bySample + i * stride));
    __m256i t[8];
    for (int i = 0; i < 8; i += 2)
    {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    const __m256i u[8] = {
        _mm256_unpacklo_epi64(t[0], t[2]), _mm256_unpackhi_epi64(t[0], t[2]),
        _mm256_unpacklo_epi64(t[1], t[3]), _mm256_unpackhi_epi64(t[1], t[3]),
        _mm256_unpacklo_epi64(t[4], t[6]), _mm256_unpackhi_epi64(t[4], t[6]),
        _mm256_unpacklo_epi64(t[5], t[7]), _mm256_unpackhi_epi64(t[5], t[7]),
    };
    for (int j = 0; j < 4; ++j)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(byGrain + j * count),
                            _mm256_permute2x128_si256(u[j], u[j + 4], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(byGrain + (j + 4) * count),
                            _mm256_permute2x128_si256(u[j], u[j + 4], 0x31));
    }
}
#endif

// A group's values from rows of samples (stride groupSize) to rows of count samples per grain.
void transposeToGrains(const std::int32_t* bySample, std::int32_t* byGrain, int size, int count)
{
    constexpr int stride = GrainPool::groupSize;
    int done = 0;
#if TVRN_AVX2_AT_RUN_TIME
    if (avx2AtRunTime)
    {
        // Whole blocks of eight grains and eight samples; rows of grains beyond size are scratch.
        done = count / 8 * 8;
        for (int g = 0; g < size; g += 8)
            for (int k = 0; k < done; k += 8)
                transposeEight(bySample + k * stride + g, stride, byGrain + g * count + k, count);
    }
#endif
    for (int g = 0; g < size; ++g)
        for (int k = done; k < count; ++k)
            byGrain[g * count + k] = bySample[k * stride + g];
}

// The most inputs one grain takes in the queued samples: the accumulator stays below the top
// speed of 16 plus one, and the first sample of a grain also reads ahead ceil(1 / speed), at most
// 16. Room for the unconsumed inputs of its block goes in front.
constexpr int maxStagedInputs = GrainPool::maxQueued * 17 + 16 + Grain::inputBlockSize;

#if TVRN_AVX2_AT_RUN_TIME
TVRN_AVX2_INLINE __m256i load(const std::int32_t* values)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(values));
}

// The low and high four of eight lanes, as doubles.
TVRN_AVX2_INLINE __m256d low(__m256i v)
{
    return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v));
}

TVRN_AVX2_INLINE __m256d high(__m256i v)
{
    return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1));
}

// A mask of eight lanes for the low or high four doubles.
TVRN_AVX2_INLINE __m256d lowMask(__m256i mask)
{
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(mask)));
}

TVRN_AVX2_INLINE __m256d highMask(__m256i mask)
{
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(mask, 1)));
}
#endif
} // namespace

GrainPool::Scratch::Scratch()
    : runs(groupSize), due(groupSize * maxQueued), dueUpTo(groupSize * maxQueued),
      dueBySample(groupSize * maxQueued), dueUpToBySample(groupSize * maxQueued),
      staged(groupSize * maxStagedInputs), output(maxQueued + Grain::outputBlockSize)
{
}

GrainPool::GrainPool(int numGrains, std::function<std::unique_ptr<tvrn::Interpolator>()> factory)
    : queuedGains(maxQueued), queuedFramesWritten(maxQueued),
      queuedStreamSums(maxQueued * streamSums.size())
{
    const auto count = static_cast<std::size_t>(numGrains);
    interpolators.reserve(count);
    grains.resize(count);
    for (auto& grain : grains)
    {
        interpolators.push_back(factory());
        grain.interpolator = interpolators.back().get();
    }
    grainStream.assign(count, 0);
    resamplerPositions.assign(count, 1.0);
}

void GrainPool::spawn(const GrainSettings& settings, int streamIndex, int grainCountLimit)
{
    // Grains that finished since the last compaction still count.
    if (lastActive + 1 >= grainCountLimit || lastActive >= static_cast<int>(grains.size()) - 1)
        return;

    // The slot may hold a finished grain whose last samples are still queued.
    renderQueued();
    ++lastActive;
    auto& grain = grains[static_cast<std::size_t>(lastActive)];

    // Outside the speed range the slot stays finished; the next compaction reclaims it.
    if (std::abs(settings.speed) <= 16.0f)
    {
        grain.settings = settings;
        auto& speed = grain.settings.speed;
        if (-0.0625f < speed && speed < 0.0625f)
            speed = speed < 0.0f ? -0.0625f : 0.0625f;

        const float absSpeed = std::abs(speed);
        grain.remaining = static_cast<std::int32_t>(grain.interpolator->latency() / absSpeed) + 1 +
                          grain.settings.length;
        // Read ahead so that the first refill has input to work on.
        grain.inputAccumulator = std::ceil(1.0f / absSpeed);
        grain.inputCount = 0;
        grain.outputIndex = 0;
        grain.outputCount = 0;
        grain.interpolator->reset();
        resamplerPositions[static_cast<std::size_t>(lastActive)] = 1.0;
    }

    grainStream[static_cast<std::size_t>(lastActive)] = static_cast<std::int8_t>(streamIndex);
    fewestRemaining = std::min(fewestRemaining, grain.remaining);
}

void GrainPool::render(float gain)
{
    startQueue();
    queue(gain, tvrn::SampleRun::now);
    renderQueued();
    for (std::size_t i = 0; i < streamSums.size(); ++i)
        streamSums[i] = queuedSum(0, i);
}

void GrainPool::startQueue()
{
    renderQueued();
    numQueued = 0;
    numRendered = 0;
}

void GrainPool::queue(float gain, std::uint64_t framesWritten)
{
    if (numQueued == maxQueued)
        startQueue();

    // Compaction before this sample changes the order of the grains only when one finished.
    if (fewestRemaining - (numQueued - numRendered) < 1)
    {
        renderQueued();
        compact();
        fewestRemaining = std::numeric_limits<std::int32_t>::max();
        for (std::int32_t j = 0; j <= lastActive; ++j)
            fewestRemaining =
                std::min(fewestRemaining, grains[static_cast<std::size_t>(j)].remaining);
    }

    const auto index = static_cast<std::size_t>(numQueued);
    queuedGains[index] = gain;
    queuedFramesWritten[index] = framesWritten;
    for (std::size_t i = 0; i < streamSums.size(); ++i)
        queuedStreamSums[i * maxQueued + index] = 0.0f;
    ++numQueued;

    // A reader that only knows the buffer as it is must be read at once.
    if (!sampleReader.readsThePast())
        renderQueued();
}

void GrainPool::renderQueued()
{
    if (numRendered == numQueued)
        return;

    // Nothing a grain does depends on another grain, so each grain works through all queued
    // samples at once. Grain after grain in slot order, every sum still takes its terms in the
    // same order as grain by grain, sample by sample.
    const std::int32_t numActive = lastActive + 1;
    for (std::int32_t begin = 0; begin < numActive; begin += groupSize)
        renderGroup(begin, std::min(begin + groupSize, numActive), numRendered, numQueued);

    fewestRemaining -= numQueued - numRendered;
    numRendered = numQueued;
}

// How a grain's refills fall in the queued samples, worked out from the counts alone: each takes
// the inputs due by its sample that earlier ones left, asks for int(inputs / speed) outputs, and
// the resampler's position says how many inputs those consume.
struct GrainPool::RefillPlan
{
    // False when a refill would make no output or want an input beyond those it has: then the
    // samples take stale outputs or a repeated input, which only refill by refill gives.
    bool regular = true;
    std::int64_t produced = 0;
    std::int64_t consumed = 0;
    // The last refill: its sample, and where its outputs start among those produced.
    int lastSample = -1;
    std::int64_t lastStart = 0;
    std::int64_t lastWanted = 0;
    double position = 0.0;
};

// The plans of a group's grains, worked out side by side so that the chain from one refill of a
// grain to its next overlaps with those of the other grains.
void GrainPool::planRefills(const Grain* group, int size, const double* positions,
                            const std::int32_t* dueUpTo, int count, RefillPlan* plans)
{
#if TVRN_AVX2_AT_RUN_TIME
    if (avx2AtRunTime)
        return planRefillsInLanes(group, size, positions, dueUpTo, count, plans);
#endif

    std::int64_t next[groupSize] = {}; // the sample of each grain's next refill
    for (int g = 0; g < size; ++g)
    {
        const auto& grain = group[g];
        plans[g] = RefillPlan{};
        plans[g].position = positions[g];
        // The outputs left in the block play first; a grain without length never refills.
        next[g] = grain.settings.length > 0
                      ? std::max<std::int64_t>(grain.outputCount - grain.outputIndex, 0)
                      : count;
    }

    for (bool busy = true; busy;)
    {
        busy = false;
        for (int g = 0; g < size; ++g)
        {
            const auto k = next[g];
            if (k >= count)
                continue;
            const auto& grain = group[g];
            auto& plan = plans[g];
            const float speed = std::abs(grain.settings.speed);
            const auto speedRatio = static_cast<double>(speed);
            const std::int64_t available =
                grain.inputCount + dueUpTo[g * count + k] - plan.consumed;
            const auto wanted = static_cast<int>(static_cast<float>(available) / speed);
            // An input is taken before each output while the position is 1 or more: by the last
            // output, the whole part of the position it has reached. The sums are exact.
            const auto used = static_cast<std::int64_t>(
                plan.position + static_cast<double>(wanted - 1) * speedRatio);
            if (wanted < 1 || used > available)
            {
                plan.regular = false;
                next[g] = count;
                continue;
            }
            plan.position = plan.position + static_cast<double>(wanted) * speedRatio -
                            static_cast<double>(used);
            plan.consumed += used;
            plan.lastSample = static_cast<int>(k);
            plan.lastStart = plan.produced;
            plan.lastWanted = wanted;
            plan.produced += wanted;
            next[g] = k + wanted;
            busy = busy || next[g] < count;
        }
    }
}
void GrainPool::renderGroup(std::int32_t begin, std::int32_t end, int firstSample, int endSample)
{
    const int count = endSample - firstSample;
    const int size = end - begin;
    Grain* const group = grains.data() + begin;

    // The inputs of every sample, sample by sample across the group so that the grains'
    // accumulators run side by side; then each grain's inputs of all samples in one run, each
    // read as the buffer was at its sample.
    float accumulators[groupSize] = {};
    float speeds[groupSize] = {};
    std::int32_t taking[groupSize] = {};
    for (int g = 0; g < size; ++g)
    {
        taking[g] = group[g].settings.length > 0 ? 1 : 0;
        accumulators[g] = group[g].inputAccumulator;
        speeds[g] = taking[g] != 0 ? std::abs(group[g].settings.speed) : 0.0f;
    }
    std::int32_t* const dueBySample = scratch.dueBySample.data();
    std::int32_t* const dueUpToBySample = scratch.dueUpToBySample.data();
    ::takeDueInputs(size, count, accumulators, speeds, taking, dueBySample, dueUpToBySample,
                    groupSize);
    for (int g = 0; g < size; ++g)
        group[g].inputAccumulator = accumulators[g];
    std::int32_t* const due = scratch.due.data();
    std::int32_t* const dueUpTo = scratch.dueUpTo.data();
    transposeToGrains(dueBySample, due, size, count);
    transposeToGrains(dueUpToBySample, dueUpTo, size, count);

    tvrn::SampleRun* const runs = scratch.runs.data();
    for (int g = 0; g < size; ++g)
    {
        auto& settings = group[g].settings;
        auto& run = runs[g];
        run.position = settings.position;
        run.destination = scratch.staged.data() + g * maxStagedInputs + Grain::inputBlockSize;
        run.count = dueUpTo[g * count + count - 1];
        run.step = settings.speed >= 0.0f ? 1 : -1;
        run.channelMix = settings.channelMix;
        run.numSamples = count;
        run.countOfSample = due + g * count;
        run.framesWrittenOfSample = queuedFramesWritten.data() + firstSample;
        settings.position += std::int64_t{run.step} * run.count;
    }
    sampleReader.readRuns(runs, static_cast<std::size_t>(size));

    RefillPlan plans[groupSize];
    planRefills(group, size, resamplerPositions.data() + begin, dueUpTo, count, plans);

    float* const output = scratch.output.data();
    const float* const gains = queuedGains.data() + firstSample;
    for (int g = 0; g < size; ++g)
    {
        auto& grain = group[g];
        const auto& settings = grain.settings;
        const auto slot = static_cast<std::size_t>(begin + g);
        const auto stream = static_cast<std::size_t>(grainStream[slot]);
        float* const left = queuedStreamSums.data() + 2 * stream * maxQueued + firstSample;
        float* const right = left + maxQueued;

        if (settings.length <= 0)
        {
            // Silent, but it still finishes so that it cannot hold its slot forever.
            grain.remaining -= count;
            std::fill_n(output, count, 0.0f);
            addWindowedAndPanned(count, 1.0f, 0.0f, settings.pan,
                                 std::numeric_limits<int>::min() / 2, gains, output, left, right);
            continue;
        }

        auto& position = resamplerPositions[slot];
        if (plans[g].regular)
            resampleInOneCall(grain, plans[g], position, runs[g].destination,
                              dueUpTo[g * count + count - 1], count, output);
        else
            resampleByRefills(grain, position, runs[g].destination, due + g * count, count, output);

        const std::int32_t progressBase = settings.length - grain.remaining;
        grain.remaining -= count;
        addWindowedAndPanned(count, static_cast<float>(settings.length), settings.gain,
                             settings.pan, progressBase, gains, output, left, right);
    }
}

#if TVRN_AVX2_AT_RUN_TIME
namespace
{
// The plans of eight grains in the lanes of AVX2 registers, with planRefills' arithmetic.
struct EightPlans
{
    __m256i inputCount, firstDue, next, consumed, produced, lastSample, lastStart, lastWanted,
        irregular;
    __m256 speed;
    __m256d speedLow, speedHigh, positionLow, positionHigh;
};

// Takes the next refill of every lane that still has one before count; false when none has.
TVRN_AVX2_INLINE bool planNextRefills(EightPlans& p, const std::int32_t* dueUpTo, __m256i counts)
{
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i active = _mm256_cmpgt_epi32(counts, p.next);
    if (_mm256_testz_si256(active, active))
        return false;
    const __m256i due = _mm256_mask_i32gather_epi32(
        _mm256_setzero_si256(), dueUpTo, _mm256_add_epi32(p.firstDue, p.next), active, 4);
    const __m256i available = _mm256_sub_epi32(_mm256_add_epi32(p.inputCount, due), p.consumed);
    const __m256i wanted =
        _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(available), p.speed));
    const __m256i fewer = _mm256_sub_epi32(wanted, ones);
    const __m256i used = _mm256_set_m128i(
        _mm256_cvttpd_epi32(_mm256_add_pd(p.positionHigh, _mm256_mul_pd(high(fewer), p.speedHigh))),
        _mm256_cvttpd_epi32(_mm256_add_pd(p.positionLow, _mm256_mul_pd(low(fewer), p.speedLow))));
    const __m256i bad =
        _mm256_and_si256(active, _mm256_or_si256(_mm256_cmpgt_epi32(ones, wanted),
                                                 _mm256_cmpgt_epi32(used, available)));
    const __m256i good = _mm256_andnot_si256(bad, active);
    p.irregular = _mm256_or_si256(p.irregular, bad);

    p.positionLow = _mm256_blendv_pd(
        p.positionLow,
        _mm256_sub_pd(_mm256_add_pd(p.positionLow, _mm256_mul_pd(low(wanted), p.speedLow)),
                      low(used)),
        lowMask(good));
    p.positionHigh = _mm256_blendv_pd(
        p.positionHigh,
        _mm256_sub_pd(_mm256_add_pd(p.positionHigh, _mm256_mul_pd(high(wanted), p.speedHigh)),
                      high(used)),
        highMask(good));
    p.consumed = _mm256_add_epi32(p.consumed, _mm256_and_si256(used, good));
    p.lastSample = _mm256_blendv_epi8(p.lastSample, p.next, good);
    p.lastStart = _mm256_blendv_epi8(p.lastStart, p.produced, good);
    p.lastWanted = _mm256_blendv_epi8(p.lastWanted, wanted, good);
    p.produced = _mm256_add_epi32(p.produced, _mm256_and_si256(wanted, good));
    p.next = _mm256_blendv_epi8(p.next, _mm256_add_epi32(p.next, wanted), good);
    p.next = _mm256_blendv_epi8(p.next, counts, bad);
    return true;
}
} // namespace

// planRefills in lanes of eight grains. The chain from one refill to the next is long, so each
// round takes a refill in every set of eight lanes before the next round.
__attribute__((target("avx2"))) void GrainPool::planRefillsInLanes(const Grain* group, int size,
                                                                   const double* positions,
                                                                   const std::int32_t* dueUpTo,
                                                                   int count, RefillPlan* plans)
{
    alignas(32) std::int32_t nextOf[groupSize];
    alignas(32) std::int32_t inputCountOf[groupSize] = {};
    alignas(32) std::int32_t firstDueOf[groupSize] = {};
    alignas(32) float speedOf[groupSize];
    alignas(32) double positionOf[groupSize] = {};
    const int sets = (size + 7) / 8;
    for (int g = 0; g < sets * 8; ++g)
    {
        nextOf[g] = count;
        speedOf[g] = 1.0f;
        if (g >= size || group[g].settings.length <= 0)
            continue;
        const auto& grain = group[g];
        // The outputs left in the block play first.
        nextOf[g] = static_cast<std::int32_t>(std::min<std::int64_t>(
            std::max<std::int64_t>(grain.outputCount - grain.outputIndex, 0), count));
        inputCountOf[g] = static_cast<std::int32_t>(grain.inputCount);
        firstDueOf[g] = g * count;
        speedOf[g] = std::abs(grain.settings.speed);
        positionOf[g] = positions[g];
    }

    EightPlans lanes[groupSize / 8];
    for (int set = 0; set < sets; ++set)
    {
        auto& p = lanes[set];
        const int first = set * 8;
        p.inputCount = load(inputCountOf + first);
        p.firstDue = load(firstDueOf + first);
        p.next = load(nextOf + first);
        p.consumed = p.produced = p.lastStart = p.lastWanted = p.irregular = _mm256_setzero_si256();
        p.lastSample = _mm256_set1_epi32(-1);
        p.speed = _mm256_load_ps(speedOf + first);
        p.speedLow = _mm256_cvtps_pd(_mm256_castps256_ps128(p.speed));
        p.speedHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(p.speed, 1));
        p.positionLow = _mm256_load_pd(positionOf + first);
        p.positionHigh = _mm256_load_pd(positionOf + first + 4);
    }

    const __m256i counts = _mm256_set1_epi32(count);
    for (bool busy = true; busy;)
    {
        busy = false;
        for (int set = 0; set < sets; ++set)
            busy = planNextRefills(lanes[set], dueUpTo, counts) || busy;
    }

    alignas(32) std::int32_t values[6][8];
    for (int set = 0; set < sets; ++set)
    {
        const auto& p = lanes[set];
        const __m256i results[6] = {p.irregular,  p.consumed,  p.produced,
                                    p.lastSample, p.lastStart, p.lastWanted};
        for (int r = 0; r < 6; ++r)
            _mm256_store_si256(reinterpret_cast<__m256i*>(values[r]), results[r]);
        _mm256_store_pd(positionOf, p.positionLow);
        _mm256_store_pd(positionOf + 4, p.positionHigh);
        for (int lane = 0; lane < 8 && set * 8 + lane < size; ++lane)
        {
            auto& plan = plans[set * 8 + lane];
            plan.regular = values[0][lane] == 0;
            plan.consumed = values[1][lane];
            plan.produced = values[2][lane];
            plan.lastSample = values[3][lane];
            plan.lastStart = values[4][lane];
            plan.lastWanted = values[5][lane];
            plan.position = positionOf[lane];
        }
    }
}
#endif

// A grain refills its output block when that is used up, with the inputs due by then, and each
// sample takes one output. When every refill makes outputs from inputs the grain has, the
// refills' outputs are one run of the resampler over one run of inputs, so a single call makes
// them all, and the samples take them in order after what the block still held.
void GrainPool::resampleInOneCall(Grain& grain, const RefillPlan& plan, double& position,
                                  float* inputs, std::int32_t numInputs, int count, float* output)
{
    const auto held = std::clamp<std::int64_t>(grain.outputCount - grain.outputIndex, 0, count);
    std::copy_n(grain.outputBlock.data() + grain.outputIndex, held, output);
    const std::int64_t available = grain.inputCount + numInputs;
    if (plan.produced == 0)
    {
        std::copy_n(inputs, numInputs, grain.inputBlock.data() + grain.inputCount);
        grain.inputCount = available;
        grain.outputIndex += count;
        return;
    }

    // The unconsumed inputs go in front of the new ones, where the reads left room.
    float* const stream = inputs - grain.inputCount;
    std::copy_n(grain.inputBlock.data(), grain.inputCount, stream);
    const int consumed =
        grain.interpolator->process(static_cast<double>(std::abs(grain.settings.speed)), stream,
                                    output + held, static_cast<int>(plan.produced));
    position = plan.position;

    // Leave the grain as the last refill and the samples after it would.
    const auto unconsumed = std::max<std::int64_t>(available - consumed, 0);
    std::copy_n(stream + consumed, unconsumed, grain.inputBlock.data());
    grain.inputCount = unconsumed;
    std::copy_n(output + held + plan.lastStart, plan.lastWanted, grain.outputBlock.data());
    grain.outputCount = plan.lastWanted;
    grain.outputIndex = count - plan.lastSample;
}

// The same refill by refill, for the rare samples that take a stale output or a repeated input.
// Between refills the inputs only wait and the outputs follow each other, so both move in runs.
void GrainPool::resampleByRefills(Grain& grain, double& position, const float* inputs,
                                  const std::int32_t* due, int count, float* output)
{
    const auto speedRatio = static_cast<double>(std::abs(grain.settings.speed));
    std::int32_t taken = 0;    // inputs due up to the current sample
    std::int32_t appended = 0; // of those, the ones moved into the input block
    const auto append = [&]
    {
        float* const block = grain.inputBlock.data() + grain.inputCount;
        for (std::int32_t i = appended; i < taken; ++i)
            block[i - appended] = inputs[i];
        grain.inputCount += taken - appended;
        appended = taken;
    };

    for (int k = 0; k < count;)
    {
        taken += due[k];
        if (grain.needsRefill())
        {
            append();
            const int consumed = grain.refill();
            position = position + static_cast<double>(grain.outputCount) * speedRatio -
                       static_cast<double>(consumed);
        }
        const auto available = grain.outputCount - grain.outputIndex;
        if (available <= 0)
        {
            // An empty refill: the sample takes what the block held before.
            output[k++] = grain.takeOutput();
            continue;
        }
        const auto run = static_cast<int>(std::min<std::int64_t>(available, count - k));
        const float* const block = grain.outputBlock.data() + grain.outputIndex;
        for (int i = 0; i < run; ++i)
            output[k + i] = block[i];
        grain.outputIndex += run;
        for (int i = 1; i < run; ++i)
            taken += due[k + i];
        k += run;
    }
    append();
}

void GrainPool::compact()
{
    dropFinishedFromEnd();
    for (std::int32_t j = 0; j < lastActive; ++j)
    {
        const auto slot = static_cast<std::size_t>(j);
        if (grains[slot].remaining >= 1)
            continue;

        const auto last = static_cast<std::size_t>(lastActive);
        std::swap(grains[slot], grains[last]);
        std::swap(grainStream[slot], grainStream[last]);
        std::swap(resamplerPositions[slot], resamplerPositions[last]);
        dropFinishedFromEnd();
    }
}

void GrainPool::dropFinishedFromEnd()
{
    while (lastActive >= 0 && grains[static_cast<std::size_t>(lastActive)].remaining < 1)
        --lastActive;
}
