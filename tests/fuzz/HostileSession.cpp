/*
 * Runs one fuzz session on a fresh processor. Bytes hands out the session's bytes, and Session
 * reads one step byte at a time and makes the host call it picks. For each block it fills the
 * shared buffer with seeded Audio, counts allocations around the processing call, and compares
 * finite inputs with the outputs. run builds the Session over the buffer and input copy that
 * persist across runs and plays until the bytes run out or a problem appears. If none did, it
 * checks the final saved state, and it calls deliverPendingMessages only after the session and its
 * processor are destroyed.
 */
#include "HostileSession.h"

#include "AllocationCounter.h"

#include <cmath>
#include <limits>
#include <memory>

namespace
{
// The session's bytes, read from the front; zeros once they run out.
class Bytes
{
public:
    Bytes(const std::uint8_t* data, std::size_t size) : bytes(data), end(size) {}

    bool empty() const { return position >= end; }
    std::uint8_t byte() { return position < end ? bytes[position++] : 0; }
    // Builds the value from the lowest byte up: bytes 01 02 03 04 give 0x04030201.
    std::uint32_t word()
    {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= std::uint32_t(byte()) << (8 * i);
        return w;
    }
    // Two bytes make a value of 0 to 65535, reduced modulo count, so count must be above zero; for
    // example, 300 with a count of 256 gives 44.
    int upTo(int count)
    {
        return int((std::uint32_t(byte()) << 8 | byte()) % std::uint32_t(count));
    }
    // 0 to 1, both ends included.
    float unit() { return float(std::uint32_t(byte()) << 8 | byte()) / 65535.0f; }

private:
    const std::uint8_t* bytes;
    std::size_t end;
    std::size_t position = 0;
};

// Picked by a byte modulo its 21 entries, so byte 255 gives index 3 (22050 Hz) and index 18 is
// NaN; the first 12 are rates the processor takes.
constexpr double sampleRates[] = {
    44100.0, 48000.0, 8000.0, 22050.0, 96000.0, 192000.0, 1.0e6, 1.0, 7.5, 50.0, 99.9, 100.0,
    // refused
    0.0, -48000.0, 0.5, 2.0e6, 1.0e300, 1.0e-310, std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
// Picked by a byte modulo 8.
constexpr int announcedBlockSizes[] = {512, 64, 1, 0, 4096, 8192, -1, 1 << 20};

// The layouts the plug-in takes.
juce::AudioProcessor::BusesLayout layout(int which)
{
    // Picked by which modulo 4; the last two rows have no input bus.
    const juce::AudioChannelSet sets[][2] = {
        {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()},
        {juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()},
        {juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo()},
        {juce::AudioChannelSet::disabled(), juce::AudioChannelSet::mono()}};
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(sets[which % 4][0]);
    l.outputBuses.add(sets[which % 4][1]);
    return l;
}

// Audio from a seed: noise in -1 .. 1 with, at the density asked for, samples of the kinds whose
// bits are set among NaN, infinity, minus infinity, denormal, huge and enormous.
class Audio
{
public:
    // Or-ing in 1 keeps the xorshift state from being zero, which would stay zero for good. oneIn
    // is 2 to the power of density modulo 9, so 1 to 256; density 6 makes one sample in 64
    // special.
    Audio(std::uint32_t seed, std::uint8_t kindsToMix, std::uint8_t density)
        : state(seed | 1u), kinds(kindsToMix), oneIn(1u << (density % 9))
    {
    }

    float next()
    {
        const auto r = step();
        // The top 24 bits, 0 to 16777215, divided by 2^23 give 0 to just under 2, so the noise
        // runs from -1 to just under 1.
        const auto noise = float(r >> 8) / float(1u << 23) - 1.0f;
        // With a density whose remainder by 9 is 0, oneIn is 1 and every sample becomes special
        // whenever some kind is asked for.
        if (kinds == 0 || step() % oneIn != 0)
            return noise;
        static constexpr float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                             std::numeric_limits<float>::infinity(),
                                             -std::numeric_limits<float>::infinity(),
                                             1.0e-40f,
                                             1.0e20f,
                                             3.0e38f};
        // Starts at a random kind and walks all six cyclically until it finds one whose bit is
        // set. Denormal, huge and enormous values are scaled by the noise, so their sign and size
        // vary. If none of the low six bits is set, the sample stays noise.
        for (std::uint32_t k = step() % 6, tries = 0; tries < 6; ++tries, k = (k + 1) % 6)
            if ((kinds & (1u << k)) != 0)
                return k >= 3 ? specials[k] * noise : specials[k];
        return noise;
    }

private:
    std::uint32_t step()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    std::uint32_t state;
    std::uint8_t kinds;
    std::uint32_t oneIn;
};

class Session
{
public:
    Session(Bytes& bytesToRead, juce::AudioBuffer<float>& bufferToUse,
            std::vector<float>& inputCopy)
        : bytes(bytesToRead), buffer(bufferToUse), input(inputCopy)
    {
    }

    std::string play()
    {
        while (!bytes.empty() && problem.empty())
            step();
        return problem;
    }

    TalvoreenPluginAudioProcessor processor;

private:
    void step()
    {
        auto& registry = processor.parameterRegistry;
        // All 16 remainders have a case, so every step byte makes some host call or is capped.
        switch (bytes.byte() % 16)
        {
        case HostileSession::prepare:
        {
            const auto rate = sampleRates[bytes.byte() % std::size(sampleRates)];
            const auto announced =
                announcedBlockSizes[bytes.byte() % std::size(announcedBlockSizes)];
            // The two argument bytes are read before this cap, so a capped prepare still consumes
            // them and the later steps keep their alignment.
            if (++prepares > 6) // a set-up at 1 MHz allocates over 100 MB
                break;
            processor.prepareToPlay(rate, announced);
            // The processor ticks every int(rate / 100) samples of a rate it takes.
            if (rate >= 1.0 && rate <= 1.0e6)
                samplesPerTick = std::max(1, int(rate / 100.0));
            break;
        }
        case HostileSession::changeLayout:
            processor.setBusesLayout(layout(bytes.byte()));
            break;
        case HostileSession::process:
        case HostileSession::process + 1:
        case HostileSession::process + 2:
            processBlock(0, false);
            break;
        case HostileSession::processOtherChannels:
            processBlock(bytes.byte() % 2 == 0 ? -1 : 2, false);
            break;
        case HostileSession::processBypassed:
            processBlock(0, true);
            break;
        case HostileSession::setParameter:
        case HostileSession::setParameter + 1:
        {
            // As JUCE's wrapper passes on a host's change.
            auto& parameters = processor.getParameters();
            // upTo needs the parameter list to be non-empty.
            auto* parameter = parameters[bytes.upTo(parameters.size())];
            parameter->setValueNotifyingHost(bytes.unit());
            break;
        }
        case HostileSession::setSlot:
            setSlot(bytes.byte() % 64);
            break;
        case HostileSession::setBypass:
            registry.bypass->setValueNotifyingHost(bytes.byte() % 2 == 0 ? 0.0f : 1.0f);
            break;
        case HostileSession::setFreeze:
            registry.freeze->setValueNotifyingHost(bytes.byte() % 2 == 0 ? 0.0f : 1.0f);
            break;
        case HostileSession::request:
        {
            const auto which = bytes.byte();
            processor.clearRequested = (which & 1) != 0;
            processor.randomizerTriggerRequests[(which >> 1) & 1] = (which & 4) != 0;
            processor.randomizerResetRequests[(which >> 3) & 1] = (which & 16) != 0;
            break;
        }
        case HostileSession::resizeBuffer:
            registry.bufferSize->setValueNotifyingHost(bytes.unit());
            break;
        case HostileSession::saveAndRestore:
            saveAndRestore();
            break;
        case HostileSession::release:
            processor.releaseResources();
            break;
        }
    }

    void setSlot(int j)
    {
        auto& slot = processor.parameterRegistry.modulationSlots[(size_t)j];
        const auto numParameters = (int)processor.parameterRegistry.allParameters.size();
        const auto targets = bytes.byte();
        // Mostly real targets, then none, then indices past the list.
        const auto target = targets < 192   ? bytes.upTo(numParameters)
                            : targets < 224 ? -1
                                            : numParameters + bytes.upTo(1024 - numParameters + 1);
        // Converts a plain value to normalised form through the parameter's own range before it is
        // set.
        const auto plain = [](juce::RangedAudioParameter* p, float value)
        { p->setValueNotifyingHost(p->convertTo0to1(value)); };
        plain(slot.target, float(target));
        plain(slot.kind, float(bytes.byte() % 4));
        plain(slot.modulatorIndex, float(bytes.byte() % 5));
        slot.amount->setValueNotifyingHost(bytes.unit());
        slot.isBipolar->set(bytes.byte() % 2 != 0);
    }

    void saveAndRestore()
    {
        // The state just saved, one saved before, or either cut short.
        const auto choice = bytes.byte();
        // As with prepare, the cut bytes are read before the cap so that the step's length does
        // not depend on it. An even choice restores the state just saved, an odd one restores
        // lastSaved, and only a choice below 128 keeps the new save. So 131 restores an earlier
        // state, cut short, and keeps lastSaved as it was.
        const auto cut = (choice & 2) != 0 ? bytes.upTo(65536) : -1;
        if (++stateCalls > 8)
            return;
        juce::MemoryBlock saved;
        processor.getStateInformation(saved);
        if (choice < 128)
            lastSaved = saved;
        const auto& block = choice % 2 == 0 ? saved : lastSaved;
        auto size = (int)block.getSize();
        // cut modulo size is 0 to size - 1, so a cut state is always shorter than the whole.
        if (cut >= 0 && size > 0)
            size = cut % size;
        processor.setStateInformation(block.getData(), size);
    }

    void processBlock(int extraChannels, bool bypassed)
    {
        const auto kinds = bytes.byte();
        const auto density = bytes.byte();
        Audio audio(bytes.word(), kinds, density);
        const auto sizes = bytes.byte();
        // Size bytes below 64 give 0 to 7 samples, those up to 223 give 0 to 1023, and the top 32
        // give 0 to maxBlockSize.
        auto numSamples = sizes < 64    ? sizes % 8
                          : sizes < 224 ? bytes.upTo(1024)
                                        : bytes.upTo(HostileSession::maxBlockSize + 1);
        // A control tick costs as much as a few dozen samples: at the lowest rates every sample
        // is one.
        const auto workPerSample = 1.0 + 32.0 / samplesPerTick;
        numSamples =
            std::min(numSamples, int((HostileSession::maxSessionWork - work) / workPerSample));
        // Empty blocks still add 16, so work can pass the cap. Once it is over by a sample's
        // worth, the quotient is negative and the block is skipped.
        if (numSamples < 0)
            return;
        work += std::max(numSamples * workPerSample, 16.0); // empty blocks count for something

        // One channel fewer or two more than the layout, held to 0 to maxChannels.
        const auto channels = juce::jlimit(
            0, HostileSession::maxChannels,
            std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()) +
                extraChannels);
        // The final true asks JUCE to avoid reallocating. The buffer was made maxChannels by
        // maxBlockSize, so no size asked for here needs more room.
        buffer.setSize(channels, numSamples, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < numSamples; ++n)
            {
                const auto sample = audio.next();
                buffer.setSample(c, n, sample);
                // Each channel has a stride of maxBlockSize, so every index fits the maxChannels
                // by maxBlockSize copy whatever the block size.
                input[(size_t)(c * HostileSession::maxBlockSize + n)] = sample;
                // Stays set for the rest of the session, which ends the finiteness checks from
                // this block on.
                if (std::isfinite(sample) && std::abs(sample) > HostileSession::largestCarried)
                    enormousFed = true;
            }

        juce::MidiBuffer midi;
        // Only the processing call is counted; the MIDI buffer and the input are made before it
        // starts.
        AllocationCounter::start();
        if (bypassed)
            processor.processBlockBypassed(buffer, midi);
        else
            processor.processBlock(buffer, midi);
        if (const auto allocations = AllocationCounter::stop(); allocations != 0)
        {
            problem = "a block allocated " + std::to_string(allocations) + " times";
            return;
        }

        if (enormousFed)
            return;
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < numSamples; ++n)
                if (std::isfinite(input[(size_t)(c * HostileSession::maxBlockSize + n)]) &&
                    !std::isfinite(buffer.getSample(c, n)))
                {
                    problem = "finite input gave non-finite output at channel " +
                              std::to_string(c) + ", sample " + std::to_string(n);
                    return;
                }
    }

    Bytes& bytes;
    juce::AudioBuffer<float>& buffer;
    std::vector<float>& input;
    juce::MemoryBlock lastSaved;
    double work = 0.0;
    int samplesPerTick = 1;
    int prepares = 0;
    int stateCalls = 0;
    bool enormousFed = false;
    std::string problem;
};
} // namespace

// Large enough for every channel of the largest block.
HostileSession::HostileSession() : input((size_t)(maxChannels * maxBlockSize)) {}

std::string HostileSession::run(const std::uint8_t* data, std::size_t size)
{
    Bytes bytes(data, size);
    std::string problem;
    {
        Session session(bytes, buffer, input);
        problem = session.play();
        if (problem.empty())
            problem = savedStateCheck.check(session.processor);
    }
    // Runs after the session's scope has closed, so its processor is already destroyed.
    deliverPendingMessages();
    return problem;
}
