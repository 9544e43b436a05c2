#include "CatmullRomInterpolator.h"

#include "VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The spline is always inlined, so the ABI of lanes passed by value never matters; and the
// compiler's own casts between vector widths leave the upper lanes undefined on purpose.
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace
{
// For floats, and for lanes of them with the same operations in each.
template <typename Sample>
__attribute__((always_inline)) inline Sample spline(Sample y0, Sample y1, Sample y2, Sample y3,
                                                    Sample t) noexcept
{
    return ((((1.5f * y1 + 0.5f * y3) - (1.5f * y2 + 0.5f * y0)) * t +
             ((2.0f * y2 + y0) - (2.5f * y1 + 0.5f * y3))) *
                t +
            (0.5f * y2 - 0.5f * y0)) *
               t +
           y1;
}

// Whether position + i * speedRatio, for every output i, is the value that adding the speed ratio
// output after output reaches: true when both are whole multiples of 2^-31 and the sums stay
// below 2^21, so that every sum and product fits in a double's 53 bits. Float speed ratios from
// 1/16 to 16 always qualify, and so do the positions they lead to.
bool stepsAreExact(double speedRatio, double position, int numOutputs) noexcept
{
    constexpr double halfUnitsPerOne = 2147483648.0;
    const auto whole = [](double x) { return x == std::floor(x); };
    return speedRatio > 0.0 && position >= 0.0 &&
           position + static_cast<double>(numOutputs) * speedRatio < 2097152.0 &&
           whole(speedRatio * halfUnitsPerOne) && whole(position * halfUnitsPerOne);
}

// Outputs found from the position alone. By output i the inputs taken number
// floor(position + i * speedRatio), and its spline's points are the four starting there in the
// sequence whose entry j is points[j + offset].
void splineRun(const float* points, int offset, double position, double speedRatio, float* output,
               int count)
{
    for (int i = 0; i < count; ++i)
    {
        const double pos = position + static_cast<double>(i) * speedRatio;
        // pos is not negative, so truncation is floor.
        const auto whole = static_cast<int>(pos);
        const auto t = static_cast<float>(pos - static_cast<double>(whole));
        const float* const y = points + whole + offset;
        output[i] = spline(y[0], y[1], y[2], y[3], t);
    }
}

#if TVRN_AVX2_AT_RUN_TIME
// Positions in units of 2^-32, where a step is exact in integers; whole parts in the high and
// fractions in the low 32 bits.
constexpr double unitsPerOne = 4294967296.0;

// The high (3, 1, 3, 1) or low (2, 0, 2, 0) halves of eight 64-bit values, in their order.
template <int which> TVRN_AVX2_INLINE __m256i halves(__m256i first, __m256i second)
{
    const __m256 pairs =
        _mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), which);
    return _mm256_permute4x64_epi64(_mm256_castps_si256(pairs), _MM_SHUFFLE(3, 1, 2, 0));
}

// Where eight outputs stand: how many inputs each has taken, and its t.
struct EightPositions
{
    __m256i whole;
    __m256 t;
};

// Steps positions kept in units of 2^-32, first and second four, eight outputs at a time.
struct PositionSteps
{
    __m256i first, second, eightSteps;
};

TVRN_AVX2_INLINE PositionSteps startSteps(double position, double speedRatio)
{
    const auto start = static_cast<std::int64_t>(position * unitsPerOne);
    const auto step = static_cast<std::int64_t>(speedRatio * unitsPerOne);
    const __m256i first =
        _mm256_setr_epi64x(start, start + step, start + 2 * step, start + 3 * step);
    return {first, _mm256_add_epi64(first, _mm256_set1_epi64x(4 * step)),
            _mm256_set1_epi64x(8 * step)};
}

TVRN_AVX2_INLINE EightPositions nextEight(PositionSteps& steps)
{
    const __m256i whole = halves<_MM_SHUFFLE(3, 1, 3, 1)>(steps.first, steps.second);
    // Fractions are multiples of 2^-31, so halving them loses nothing and keeps them signed.
    const __m256i halfFraction =
        _mm256_srli_epi32(halves<_MM_SHUFFLE(2, 0, 2, 0)>(steps.first, steps.second), 1);
    const __m256 t =
        _mm256_mul_ps(_mm256_cvtepi32_ps(halfFraction), _mm256_set1_ps(1.0f / 2147483648.0f));
    steps.first = _mm256_add_epi64(steps.first, steps.eightSteps);
    steps.second = _mm256_add_epi64(steps.second, steps.eightSteps);
    return {whole, t};
}

// Each output's four points loaded together and the loads transposed into lanes of first,
// second, third and fourth points. Lanes from lanes on repeat the last output's points.
TVRN_AVX2_INLINE void loadPoints(const float* points, __m256i index, int lanes, __m256 y[4])
{
    alignas(32) std::int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    for (int lane = lanes; lane < 8; ++lane)
        at[lane] = at[lanes - 1];

    // Row l holds the points of outputs l (low half) and l + 4 (high half).
    __m256 rows[4];
    for (int l = 0; l < 4; ++l)
        rows[l] = _mm256_set_m128(_mm_loadu_ps(points + at[l + 4]), _mm_loadu_ps(points + at[l]));
    const __m256 low01 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 high01 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 low23 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 high23 = _mm256_unpackhi_ps(rows[2], rows[3]);
    y[0] = _mm256_shuffle_ps(low01, low23, 0x44);
    y[1] = _mm256_shuffle_ps(low01, low23, 0xEE);
    y[2] = _mm256_shuffle_ps(high01, high23, 0x44);
    y[3] = _mm256_shuffle_ps(high01, high23, 0xEE);
}

TVRN_AVX2_INLINE void storeSplines(const __m256 y[4], __m256 t, float* output, int lanes)
{
    const __m256 samples = spline(y[0], y[1], y[2], y[3], t);
    if (lanes == 8)
        _mm256_storeu_ps(output, samples);
    else
        _mm256_maskstore_ps(
            output,
            _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
            samples);
}

// splineRun eight outputs at a time.
__attribute__((target("avx2"))) void splineEights(const float* points, int offset, double position,
                                                  double speedRatio, float* output, int count)
{
    auto steps = startSteps(position, speedRatio);
    for (int i = 0; i < count; i += 8)
    {
        const auto at = nextEight(steps);
        __m256 y[4];
        const int lanes = std::min(count - i, 8);
        loadPoints(points, _mm256_add_epi32(at.whole, _mm256_set1_epi32(offset)), lanes, y);
        storeSplines(y, at.t, output + i, lanes);
    }
}

// The four points of eight outputs picked by permutes from the 32 entries that start at the
// first output's: enough at speed ratios up to 4, whose eight outputs span at most 31 entries.
// Entries from numPoints on are not read.
// The first n of sixteen lanes.
TVRN_AVX512_INLINE __mmask16 firstLanes(int n)
{
    return static_cast<__mmask16>(n >= 16 ? 0xFFFF : n <= 0 ? 0 : (1u << n) - 1);
}

// The 32 entries from first on, none from numPoints on.
TVRN_AVX512_INLINE void loadTable(const float* points, int numPoints, int first, __m512& low,
                                  __m512& high)
{
    const int left = numPoints - first;
    low = _mm512_maskz_loadu_ps(firstLanes(left), points + first);
    high = _mm512_maskz_loadu_ps(firstLanes(left - 16), points + first + 16);
}

TVRN_AVX512_INLINE void pickPoints(const float* points, int numPoints, __m256i index, __m256 y[4])
{
    const int first = _mm256_cvtsi256_si32(index);
    __m512 low, high;
    loadTable(points, numPoints, first, low, high);
    const __m256i along = _mm256_sub_epi32(index, _mm256_set1_epi32(first));
    for (int j = 0; j < 4; ++j)
        y[j] = _mm512_castps512_ps256(_mm512_permutex2var_ps(
            low, _mm512_zextsi256_si512(_mm256_add_epi32(along, _mm256_set1_epi32(j))), high));
}

// splineEights with the points picked by permutes where the speed ratio allows.
__attribute__((target(TVRN_AVX512))) void splinePicking(const float* points, int numPoints,
                                                        int offset, double position,
                                                        double speedRatio, float* output, int count)
{
    auto steps = startSteps(position, speedRatio);
    for (int i = 0; i < count; i += 8)
    {
        const auto at = nextEight(steps);
        __m256 y[4];
        pickPoints(points, numPoints, _mm256_add_epi32(at.whole, _mm256_set1_epi32(offset)), y);
        storeSplines(y, at.t, output + i, std::min(count - i, 8));
    }
}

// splinePicking sixteen outputs at a time, at speed ratios up to 1.8, whose sixteen outputs span
// at most 31 entries. Positions as in PositionSteps, in 64-bit lanes of two registers.
__attribute__((target(TVRN_AVX512))) void splinePickingSixteen(const float* points, int numPoints,
                                                               int offset, double position,
                                                               double speedRatio, float* output,
                                                               int count)
{
    const auto start = static_cast<std::int64_t>(position * unitsPerOne);
    const auto step = static_cast<std::int64_t>(speedRatio * unitsPerOne);
    __m512i first =
        _mm512_setr_epi64(start, start + step, start + 2 * step, start + 3 * step, start + 4 * step,
                          start + 5 * step, start + 6 * step, start + 7 * step);
    __m512i second = _mm512_add_epi64(first, _mm512_set1_epi64(8 * step));
    const __m512i sixteenSteps = _mm512_set1_epi64(16 * step);
    const __m512i highHalves =
        _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512i lowHalves =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    for (int i = 0; i < count; i += 16)
    {
        const __m512i whole = _mm512_permutex2var_epi32(first, highHalves, second);
        // Fractions are multiples of 2^-31, so halving them loses nothing and keeps them signed.
        const __m512 t = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(
                                           _mm512_permutex2var_epi32(first, lowHalves, second), 1)),
                                       _mm512_set1_ps(1.0f / 2147483648.0f));
        first = _mm512_add_epi64(first, sixteenSteps);
        second = _mm512_add_epi64(second, sixteenSteps);

        const __m512i index = _mm512_add_epi32(whole, _mm512_set1_epi32(offset));
        const int from = _mm_cvtsi128_si32(_mm512_castsi512_si128(index));
        __m512 low, high;
        loadTable(points, numPoints, from, low, high);
        const __m512i along = _mm512_sub_epi32(index, _mm512_set1_epi32(from));
        __m512 y[4];
        for (int j = 0; j < 4; ++j)
            y[j] = _mm512_permutex2var_ps(low, _mm512_add_epi32(along, _mm512_set1_epi32(j)), high);
        _mm512_mask_storeu_ps(output + i, firstLanes(count - i), spline(y[0], y[1], y[2], y[3], t));
    }
}
#endif

// splineRun over the first numPoints entries of points.
void splineAt(const float* points, int numPoints, int offset, double position, double speedRatio,
              float* output, int count)
{
#if TVRN_AVX2_AT_RUN_TIME
    if (avx512AtRunTime && speedRatio <= 1.8)
        return splinePickingSixteen(points, numPoints, offset, position, speedRatio, output, count);
    if (avx512AtRunTime && speedRatio <= 4.0)
        return splinePicking(points, numPoints, offset, position, speedRatio, output, count);
    if (avx2AtRunTime)
        return splineEights(points, offset, position, speedRatio, output, count);
#else
    static_cast<void>(numPoints);
#endif
    splineRun(points, offset, position, speedRatio, output, count);
}
} // namespace

CatmullRomInterpolator::CatmullRomInterpolator() noexcept
{
    reset();
}

void CatmullRomInterpolator::reset()
{
    for (auto& sample : history)
        sample = 0.0f;
    // At 1.0 the first output takes an input before it is computed.
    subSamplePos = 1.0;
    historyIndex = 0;
}

float CatmullRomInterpolator::latency() const
{
    return 2.0f;
}

int CatmullRomInterpolator::process(double speedRatio, const float* input, float* output,
                                    int numOutputs)
{
    if (numOutputs < 1)
        return 0;
    if (!stepsAreExact(speedRatio, subSamplePos, numOutputs))
        return processStepByStep(speedRatio, input, output, numOutputs);

    // The ring, oldest first, and then the inputs, as one sequence: output i's points are its
    // entries from floor(pos + i * speedRatio) on. While they reach back into the ring they come
    // from a copy of its four and the first inputs; after that straight from the inputs.
    const double pos = subSamplePos;
    const auto used = static_cast<int>(pos + static_cast<double>(numOutputs - 1) * speedRatio);
    float lead[8] = {};
    for (int j = 0; j < 4; ++j)
    {
        lead[j] = history[(historyIndex + j) & 3];
        lead[4 + j] = j < used ? input[j] : 0.0f;
    }

    int fromLead = 0;
    while (fromLead < numOutputs && pos + static_cast<double>(fromLead) * speedRatio < 4.0)
        ++fromLead;
    splineAt(lead, 8, 0, pos, speedRatio, output, fromLead);
    splineAt(input, used, -4, pos + static_cast<double>(fromLead) * speedRatio, speedRatio,
             output + fromLead, numOutputs - fromLead);

    const float* const newest = used >= 4 ? input + used - 4 : lead + used;
    historyIndex = (historyIndex + used) & 3;
    for (int j = 0; j < 4; ++j)
        history[(historyIndex + j) & 3] = newest[j];
    subSamplePos = pos + static_cast<double>(numOutputs) * speedRatio - static_cast<double>(used);
    return used;
}

int CatmullRomInterpolator::processStepByStep(double speedRatio, const float* input, float* output,
                                              int numOutputs)
{
    // The four newest inputs, oldest first, held in locals while the block is worked through and
    // put back into the ring at the end: taking an input then shifts the four instead of indexing
    // the ring in memory, which output stores could alias.
    float y0 = history[historyIndex];
    float y1 = history[(historyIndex + 1) & 3];
    float y2 = history[(historyIndex + 2) & 3];
    float y3 = history[(historyIndex + 3) & 3];
    double pos = subSamplePos;
    int used = 0;

    for (int n = 0; n < numOutputs; ++n)
    {
        while (pos >= 1.0)
        {
            y0 = y1;
            y1 = y2;
            y2 = y3;
            y3 = input[used];
            ++used;
            pos -= 1.0;
        }
        output[n] = spline(y0, y1, y2, y3, static_cast<float>(pos));
        pos += speedRatio;
    }

    historyIndex = (historyIndex + used) & 3;
    history[historyIndex] = y0;
    history[(historyIndex + 1) & 3] = y1;
    history[(historyIndex + 2) & 3] = y2;
    history[(historyIndex + 3) & 3] = y3;
    subSamplePos = pos;
    return used;
}
