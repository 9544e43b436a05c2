#pragma once

#include <cstdint>
#include <vector>

// The host's built-in input: a stereo melodic figure of plucked notes over a slow bass line,
// synthesised on the fly so that a render needs no audio file. Every note has faded out by the
// phrase's end, which is silent from there on. The same rate and length always give the same
// samples, however they are cut into blocks.
class DemoPhrase
{
public:
    DemoPhrase(double sampleRate, double seconds);

    std::int64_t lengthInFrames() const { return length; }

    // Writes the next `numFrames` frames and moves on; past the end the frames are silent.
    void render(float* left, float* right, int numFrames);

private:
    struct Note
    {
        std::int64_t start;    // frame
        std::int64_t duration; // frames, fade-out included
        double frequency;      // Hz
        double decaySeconds;   // of the fundamental
        float gain;
        float pan; // 0 = left .. 1 = right
    };

    double noteSample(const Note& note, std::int64_t offset) const;

    double sampleRate;
    std::int64_t length;
    std::int64_t position = 0;
    std::vector<Note> notes; // in order of their start
};
