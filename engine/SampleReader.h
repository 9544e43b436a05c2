#pragma once

#include <cstdint>

namespace tvrn
{

// Non-owning callable through which grains read one mixed sample of the recording buffer: a plain
// function pointer and a context, so the per-input-sample call costs one indirect call and nothing
// else. An empty reader reads silence.
class SampleReader
{
public:
    using Function = float (*)(void* context, std::int64_t position, float channelMix);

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

    float operator()(std::int64_t position, float channelMix) const
    {
        return function(context, position, channelMix);
    }

    explicit operator bool() const noexcept { return function != &silence; }

private:
    static float silence(void*, std::int64_t, float) noexcept { return 0.0f; }

    Function function = &silence;
    void* context = nullptr;
};

} // namespace tvrn
