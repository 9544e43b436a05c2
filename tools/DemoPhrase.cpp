/*
 * Builds a fixed list of notes once in the constructor and then synthesises them on demand, so the
 * phrase needs no stored audio. The constructor puts one melody step on each eighth at 110 beats
 * per minute and a bass note at each bar start, all in start order. It then trims every note to
 * the phrase's length and drops those left too short. `render` zeroes the block and adds in each
 * note that overlaps it, panned at constant power, taking each sample from `noteSample`. Each
 * sample depends only on its absolute frame and the note, which is why any block split gives the
 * same output.
 */
#include "DemoPhrase.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
// 60 / 110 = 0.5454 s a beat, halved to 0.2727 s an eighth; at 48000 Hz eighth 3 starts at
// llround(0.8182 * 48000) = 39273.
constexpr double eighthSeconds = 60.0 / 110.0 / 2.0; // 110 beats per minute

// Two bars of eighths in A minor pentatonic over A and F in the bass; -1 is a rest.
constexpr int melody[] = {69, 72, 76, 74, 72, 69, 67, 64, 62, 64, 67, 69, 72, 74, 76, -1};
constexpr int bass[] = {45, 41};
constexpr int eighthsPerBar = 8;

constexpr int harmonics = 6;
constexpr double attackSeconds = 0.002;
constexpr double fadeSeconds = 0.06;

double frequencyOf(int midiNote)
{
    // Equal temperament with note 69 at 440 Hz, so note 72 is 440 * 2^(3/12) = 523.25 Hz.
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

double harmonicAmplitude(int k)
{
    // Amplitudes fall with the partial's number: k = 1 gives 1, k = 2 gives 2^-1.2 = 0.435.
    return 1.0 / std::pow(static_cast<double>(k), 1.2);
}
} // namespace

DemoPhrase::DemoPhrase(double rate, double seconds)
    : sampleRate(rate), length(static_cast<std::int64_t>(std::llround(seconds * rate)))
{
    const auto frames = [rate](double s)
    { return static_cast<std::int64_t>(std::llround(s * rate)); };

    // Each start is rounded from i * eighthSeconds rather than summed from the last one, so
    // rounding never drifts. The loop ends at the first eighth reaching the length, and the 16
    // melody steps repeat in a longer phrase.
    for (int i = 0;; ++i)
    {
        const auto start = frames(i * eighthSeconds);
        if (start >= length)
            break;

        const int step = i % static_cast<int>(std::size(melody));
        if (melody[step] >= 0)
        {
            const bool downbeat = i % eighthsPerBar == 0;
            // Accents: 0.45 on each bar's first eighth, 0.36 on the other even eighths, 0.28 on
            // odd ones.
            const float gain = downbeat ? 0.45f : (i % 2 == 0 ? 0.36f : 0.28f);
            // Pans each eighth to a different place within 0.2 .. 0.8 around the centre.
            const auto pan = static_cast<float>(0.5 + 0.3 * std::sin(1.0 + 0.9 * i));
            // Melody notes ring 1.2 s with a 0.35 s fundamental decay; the bass below rings 2 s at
            // 0.8 s, centred.
            notes.push_back({start, frames(1.2), frequencyOf(melody[step]), 0.35, gain, pan});
        }
        if (i % eighthsPerBar == 0)
        {
            const int bar = i / eighthsPerBar;
            notes.push_back({start, frames(2.0),
                             frequencyOf(bass[static_cast<size_t>(bar) % std::size(bass)]), 0.8,
                             0.45f, 0.5f});
        }
    }

    // Notes still sounding at the end are cut short with their fade, so the phrase ends in
    // silence; those with too little time left are dropped.
    for (auto& note : notes)
        note.duration = std::min(note.duration, length - note.start);
    // A note shorter than 0.1 s after trimming, under 4800 frames at 48000 Hz, is removed rather
    // than played as a click.
    notes.erase(std::remove_if(notes.begin(), notes.end(),
                               [&frames](const Note& n) { return n.duration < frames(0.1); }),
                notes.end());
}

double DemoPhrase::noteSample(const Note& note, std::int64_t offset) const
{
    const double t = static_cast<double>(offset) / sampleRate;
    const double remaining = static_cast<double>(note.duration - offset) / sampleRate;

    // Linear 2 ms attack, about 96 frames at 48000 Hz, against a click at the note's start.
    double envelope = std::min(1.0, t / attackSeconds);
    // Raised-cosine fade over the last 60 ms: 1 with 60 ms left, 0.5 at 30 ms, towards 0 at the
    // end.
    if (remaining < fadeSeconds)
        envelope *= 0.5 - 0.5 * std::cos(pi * remaining / fadeSeconds);

    // `total` sums every partial's amplitude, even those skipped, so dividing by it keeps the
    // output within -1 .. 1. It also keeps a high note from growing louder when its upper partials
    // are dropped.
    double total = 0.0;
    double sum = 0.0;
    for (int k = 1; k <= harmonics; ++k)
    {
        const double amplitude = harmonicAmplitude(k);
        total += amplitude;
        // Partials at 45% of the rate or above are left out to stay below Nyquist; at 8000 Hz the
        // 6th partial of note 76 (3954 Hz) is over 3600 and skipped.
        if (k * note.frequency >= 0.45 * sampleRate)
            continue;
        // Higher partials die away sooner, as on a plucked string.
        const double decay = note.decaySeconds / (1.0 + 0.7 * (k - 1));
        sum += amplitude * std::exp(-t / decay) * std::sin(2.0 * pi * k * note.frequency * t);
    }
    return envelope * sum / total;
}

void DemoPhrase::render(float* left, float* right, int numFrames)
{
    // The block is cleared first because notes are added into it.
    std::fill(left, left + numFrames, 0.0f);
    std::fill(right, right + numFrames, 0.0f);

    const auto blockEnd = position + numFrames;
    for (const auto& note : notes)
    {
        // The note's span is clipped to the block in absolute frames; past the phrase's end no
        // note overlaps, so the block stays silent.
        const auto from = std::max(position, note.start);
        const auto to = std::min(blockEnd, note.start + note.duration);
        if (from >= to)
            continue;

        // Constant-power pan: 0.5 gives pi / 4, so each side gets gain * 0.707.
        const auto angle = static_cast<double>(note.pan) * pi / 2.0;
        const auto leftGain = note.gain * std::cos(angle);
        const auto rightGain = note.gain * std::sin(angle);
        for (auto frame = from; frame < to; ++frame)
        {
            const double s = noteSample(note, frame - note.start);
            left[frame - position] += static_cast<float>(s * leftGain);
            right[frame - position] += static_cast<float>(s * rightGain);
        }
    }
    // Advances past the length too, so later calls give silence.
    position = blockEnd;
}
