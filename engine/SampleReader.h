#pragma once

#include <cstddef>
#include <cstdint>

namespace tvrn
{

// The reads one grain makes in one or more output samples: count positions, the first at
// position and each further one step (+1 or -1) after the previous, all at one channel mix,
// written in order to destination.
struct SampleRun
{
    // framesWritten value meaning the buffer as it is.
    static constexpr std::uint64_t now = ~std::uint64_t{0};

    std::int64_t position;
    float* destination;
    std::int32_t count;
    std::int32_t step;
    float channelMix;
    // The reads see the buffer as it was after this many writes, so that reads due earlier can be
    // made after later writes. A run reader remembers at least maxReadLag writes back.
    std::uint64_t framesWritten = now;
    // Reads spread over numSamples samples instead: countOfSample[i] of them, in order, see the
    // buffer after framesWrittenOfSample[i] writes, which never decreases from sample to sample.
    // The counts add up to count.
    std::int32_t numSamples = 0;
    const std::int32_t* countOfSample = nullptr;
    const std::uint64_t* framesWrittenOfSample = nullptr;
};

// How far back in writes a run reader answers.
constexpr std::int32_t maxReadLag = 128;

// Non-owning callable through which grains read one mixed sample of the recording buffer: a plain
// function pointer and a context, so the per-input-sample call costs one indirect call and nothing
// else. An empty reader reads silence.
class SampleReader
{
public:
    using Function = float (*)(void* context, std::int64_t position, float channelMix);
    using RunFunction = void (*)(void* context, const SampleRun* runs, std::size_t numRuns);

    SampleReader() noexcept = default;
    SampleReader(Function functionToCall, void* contextToPass) noexcept
        : function(functionToCall != nullptr ? functionToCall : &silence), context(contextToPass)
    {
    }

    // Calls object.*Member(position, channelMix); the object must outlive the reader.
    template <auto Member, typename Object> static SampleReader fromMember(Object& object) noexcept
    {
        return {[](void* c, std::int64_t position, float channelMix) -> float
                { return (static_cast<Object*>(c)->*Member)(position, channelMix); },
                const_cast<void*>(static_cast<const void*>(&object))};
    }

    // Calls callable(position, channelMix); the callable must outlive the reader.
    template <typename Callable> static SampleReader fromCallable(Callable& callable) noexcept
    {
        return {[](void* c, std::int64_t position, float channelMix) -> float
                { return (*static_cast<Callable*>(c))(position, channelMix); },
                const_cast<void*>(static_cast<const void*>(&callable))};
    }

    template <typename Callable> static SampleReader fromCallable(const Callable&&) = delete;

    // Like fromMember, and object.*RunMember(runs, numRuns) reads whole batches of runs at once;
    // it must read exactly what Member would read position by position, at each run's
    // framesWritten.
    template <auto Member, auto RunMember, typename Object>
    static SampleReader fromMembers(Object& object) noexcept
    {
        auto reader = fromMember<Member>(object);
        reader.runFunction = [](void* c, const SampleRun* runs, std::size_t numRuns)
        { (static_cast<Object*>(c)->*RunMember)(runs, numRuns); };
        return reader;
    }

    float operator()(std::int64_t position, float channelMix) const
    {
        return function(context, position, channelMix);
    }

    // True when runs may ask for the buffer as it was some writes ago.
    bool readsThePast() const noexcept { return runFunction != nullptr; }

    // Reads every run, in order. Without a run function each position is read on its own, as the
    // buffer is now, whatever the run's framesWritten.
    void readRuns(const SampleRun* runs, std::size_t numRuns) const
    {
        if (runFunction != nullptr)
        {
            runFunction(context, runs, numRuns);
            return;
        }
        for (std::size_t r = 0; r < numRuns; ++r)
        {
            const auto& run = runs[r];
            auto position = run.position;
            for (std::int32_t n = 0; n < run.count; ++n, position += run.step)
                run.destination[n] = function(context, position, run.channelMix);
        }
    }

    explicit operator bool() const noexcept { return function != &silence; }

private:
    static float silence(void*, std::int64_t, float) noexcept { return 0.0f; }

    Function function = &silence;
    RunFunction runFunction = nullptr;
    void* context = nullptr;
};

} // namespace tvrn
