// The built bundle hosted through JUCE's VST3 hosting, by the host program's own loader: what a
// DAW learns about the plug-in.
#include "BuiltBundle.h"
#include "BundleLoader.h"
#include "ChannelSetNames.h"
#include "ParameterSetting.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The bundle is loaded once for the whole suite, and every test in it queries that same instance.
class HostedPlugin : public testing::Test
{
protected:
    // When loading fails, plugin stays null and loadError holds the reason. SetUp then reports the
    // reason in each test.
    static void SetUpTestSuite() { plugin = BundleLoader::load(builtBundle(), loadError); }
    // The instance is released when the suite ends rather than left to static destruction.
    static void TearDownTestSuite() { plugin.reset(); }

    // Without this guard a failed load would end in a null dereference at the first plugin-> call,
    // not in a readable failure.
    void SetUp() override { ASSERT_NE(plugin, nullptr) << loadError; }

    static std::unique_ptr<juce::AudioPluginInstance> plugin;
    static juce::String loadError;
};

std::unique_ptr<juce::AudioPluginInstance> HostedPlugin::plugin;
juce::String HostedPlugin::loadError;

// JUCE's VST3 wrapper announces each parameter under the hash of its string ID, top bit cleared.
juce::String vst3ParameterId(const juce::String& id)
{
    // The hash is converted to unsigned 32 bits and its top bit masked off, which gives a
    // non-negative decimal string. A hashCode of -1, for example, becomes 0xffffffff, masked to
    // 2147483647.
    return juce::String(static_cast<juce::uint32>(id.hashCode()) & 0x7fffffffu);
}

juce::String hostedId(juce::AudioProcessorParameter* parameter)
{
    // Parameters of any other type yield an empty string instead of failing the cast.
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
    return hosted != nullptr ? hosted->getParameterID() : juce::String();
}
} // namespace

TEST_F(HostedPlugin, DescribesTheQuellmarkEffect)
{
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ(description.name, "Talvoreen");
    EXPECT_EQ(description.descriptiveName, "Talvoreen");
    EXPECT_EQ(description.manufacturerName, "Quellmark");
    EXPECT_EQ(description.version, "0.3.2");
    EXPECT_EQ(description.category, "Fx");
    EXPECT_EQ(description.pluginFormatName, "VST3");
    // fileOrIdentifier must name the bundle that was loaded, the path a DAW would keep for
    // rescanning.
    EXPECT_EQ(juce::File(description.fileOrIdentifier), builtBundle());
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(description.numInputChannels, 2);
    EXPECT_EQ(description.numOutputChannels, 2);

    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_EQ(plugin->getTailLengthSeconds(), 0.0);
}

TEST_F(HostedPlugin, OneStereoInputAndOneStereoOutputEnabled)
{
    struct Expected
    {
        bool isInput;
        const char* name;
    };
    // The loop body runs twice, once for the input side and once for the output side, with the
    // same checks on each.
    for (const auto& expected : {Expected{true, "Input"}, Expected{false, "Output"}})
    {
        SCOPED_TRACE(expected.name);
        ASSERT_EQ(plugin->getBusCount(expected.isInput), 1);
        const auto* bus = plugin->getBus(expected.isInput, 0);
        EXPECT_EQ(bus->getName(), expected.name);
        EXPECT_EQ(bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_EQ(bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE(bus->isEnabled());
    }
}

TEST_F(HostedPlugin, AcceptsTheSameMonoOrStereoSetOnBothSides)
{
    // VST3 has no disabled arrangement: JUCE's hosting deactivates a disabled bus and sends its
    // last arrangement (stereo) in its place, so a disabled input reaches the plug-in as stereo.
    // Only pairs that survive that trip are checked here; the processor's tests check the rest.
    struct Case
    {
        const char* input;
        const char* output;
        bool accepted;
    };
    const Case cases[] = {
        {"mono", "mono", true},    {"stereo", "stereo", true}, {"disabled", "stereo", true},
        {"mono", "stereo", false}, {"stereo", "mono", false},  {"5.1", "5.1", false},
        {"stereo", "5.1", false},  {"5.1", "stereo", false},
    };

    for (const auto& c : cases)
    {
        // Each case starts from the plug-in's current layout, and the test asks the hosted
        // instance whether it accepts the named pair.
        const auto layout = withMainBuses(plugin->getBusesLayout(), c.input, c.output);
        EXPECT_EQ(plugin->checkBusesLayoutSupported(layout), c.accepted)
            << c.input << " -> " << c.output;
    }
}

TEST_F(HostedPlugin, ParametersAreTheProcessorsOwnInTheirOrder)
{
    // A processor built directly in this process, with no wrapper, is the reference the hosted
    // parameters are compared against.
    TalvoreenPluginAudioProcessor processor;
    const auto& own = processor.getParameters();
    const auto& hosted = plugin->getParameters();
    ASSERT_EQ(own.size(), 321);
    // Equal counts on both sides mean index i names the same parameter in both lists, which the
    // loop below relies on.
    ASSERT_EQ(hosted.size(), 321) << "no parameter added by the wrapper";

    for (int i = 0; i < own.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "parameter " << i << " " << hostedId(own[i]));
        // On the host side the ID is the wrapper's hash of the processor's own string ID, not the
        // string ID itself.
        EXPECT_EQ(hostedId(hosted[i]), vst3ParameterId(hostedId(own[i])));
        EXPECT_EQ(hosted[i]->getName(1024), own[i]->getName(1024));
        EXPECT_EQ(hosted[i]->getLabel(), own[i]->getLabel());
        EXPECT_FLOAT_EQ(hosted[i]->getDefaultValue(), own[i]->getDefaultValue());
        EXPECT_EQ(hosted[i]->isAutomatable(), own[i]->isAutomatable());
    }
    // The host's bypass control must be the first hosted parameter, the one the processor declares
    // first.
    EXPECT_EQ(plugin->getBypassParameter(), hosted[0]);
}

TEST_F(HostedPlugin, ParametersAsTheHostSeesThem)
{
    struct Case
    {
        int index;
        const char* id;
        const char* name;
        const char* label;
        float defaultValue; // normalised
        bool automatable;
    };
    // Defaults are normalised. grain_count_limit's 59/599 is the same normalised value that
    // setting it to 60 gives in the next test.
    const Case cases[] = {
        {0, "bypass", "Bypass", "", 0.0f, true},
        {1, "gain_db_dry", "Volume: Dry", "dB", 0.5f, true},
        {2, "gain_db_buffer", "Volume: Buffer", "dB", 0.0f, true},
        {6, "buffer_feedback", "Feedback", "", 0.5f, true},
        {7, "buffer_size", "Buffer Size", "ms", 0.5f, true},
        {8, "stream_1_is_enabled", "Stream 1 Enabled", "", 1.0f, true},
        {10, "stream_1_inter_onset_seconds", "Stream 1 Interonset Time", "s", 0.5f, true},
        {18, "stream_2_is_enabled", "Stream 2 Enabled", "", 0.0f, true},
        {45, "stream_4_grain_volume_db", "Stream 4 Grain Volume", "dB", 0.5f, true},
        {48, "modulator_lfo_1_freq", "LFO 1 Freq.", "", 0.5f, true},
        {56, "modulator_macro_1", "Macro 1", "", 0.0f, true},
        {63, "modulator_random_2_probability", "Random 2 Probability", "", 1.0f, true},
        {64, "modulation_1_amount", "Mod 1 Amount", "", 0.5f, true},
        {65, "modulation_1_target", "Modulation 1 Target", "", 0.0f, false},
        {66, "modulation_1_kind", "Modulation 1 Modulator Kind", "", 0.0f, false},
        {319, "modulator_64_modulator_index", "Modulation 64 Modulator", "", 0.0f, false},
        {320, "grain_count_limit", "Grain Count Limit", "", 59.0f / 599.0f, true},
    };

    const auto& hosted = plugin->getParameters();
    ASSERT_EQ(hosted.size(), 321);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* parameter = hosted[c.index];
        EXPECT_EQ(hostedId(parameter), vst3ParameterId(c.id));
        EXPECT_EQ(parameter->getName(1024), c.name);
        EXPECT_EQ(parameter->getLabel(), c.label);
        // A tolerance of 1e-4 allows for float rounding when the default passes through the
        // wrapper.
        EXPECT_NEAR(parameter->getDefaultValue(), c.defaultValue, 1.0e-4f);
        EXPECT_EQ(parameter->isAutomatable(), c.automatable);
    }
}

TEST_F(HostedPlugin, PlainValuesGoThroughThePluginsOwnRanges)
{
    struct Case
    {
        juce::String assignment;
        int index; // of the parameter it sets
        float normalised;
    };
    // gain_db_dry at 0 and buffer_size at 500 both land on 0.5, so neither range is linear. The
    // range ends of modulation_1_target map to exactly 0 and 1.
    const Case cases[] = {
        {"bypass=1", 0, 1.0f},
        {"gain_db_dry=0", 1, 0.5f}, // skewed: the centre sits at the middle
        {"gain_db_buffer=-100", 2, 0.0f},
        {"gain_db_granulator=12", 3, 1.0f},
        {"buffer_feedback=0.25", 6, 0.25f},
        {"buffer_size=500", 7, 0.5f},
        {"stream_2_grain_pitch=12", 22, 0.75f},
        {"modulation_1_target=-1", 65, 0.0f},
        {"modulation_1_target=1024", 65, 1.0f},
        {"grain_count_limit=60", 320, 59.0f / 599.0f},
        {vst3ParameterId("buffer_feedback") + "=0.5", 6, 0.5f}, // the host ID as list shows it
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.assignment);
        juce::String error;
        // On failure resolve returns no value and fills error, which the assertion prints.
        const auto setting = ParameterSetting::resolve(*plugin, c.assignment, error);
        ASSERT_TRUE(setting.has_value()) << error;
        EXPECT_EQ(setting->parameter, plugin->getParameters()[c.index]);
        EXPECT_NEAR(setting->normalisedValue, c.normalised, 1.0e-5f);
    }
}
