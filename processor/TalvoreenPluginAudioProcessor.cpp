#include "TalvoreenPluginAudioProcessor.h"

TalvoreenPluginAudioProcessor::TalvoreenPluginAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

TalvoreenPluginAudioProcessor::~TalvoreenPluginAudioProcessor() = default;

const juce::String TalvoreenPluginAudioProcessor::getName() const
{
    return "Talvoreen";
}
void TalvoreenPluginAudioProcessor::prepareToPlay(double, int) {}
void TalvoreenPluginAudioProcessor::releaseResources() {}
void TalvoreenPluginAudioProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
double TalvoreenPluginAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool TalvoreenPluginAudioProcessor::acceptsMidi() const
{
    return false;
}
bool TalvoreenPluginAudioProcessor::producesMidi() const
{
    return false;
}
juce::AudioProcessorEditor* TalvoreenPluginAudioProcessor::createEditor()
{
    return nullptr;
}
bool TalvoreenPluginAudioProcessor::hasEditor() const
{
    return false;
}
int TalvoreenPluginAudioProcessor::getNumPrograms()
{
    return 1;
}
int TalvoreenPluginAudioProcessor::getCurrentProgram()
{
    return 0;
}
void TalvoreenPluginAudioProcessor::setCurrentProgram(int) {}
const juce::String TalvoreenPluginAudioProcessor::getProgramName(int index)
{
    return "program " + juce::String(index);
}
void TalvoreenPluginAudioProcessor::changeProgramName(int, const juce::String&) {}
void TalvoreenPluginAudioProcessor::getStateInformation(juce::MemoryBlock&) {}
void TalvoreenPluginAudioProcessor::setStateInformation(const void*, int) {}

bool TalvoreenPluginAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input.isDisabled())
        return true;

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return output == input;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TalvoreenPluginAudioProcessor();
}
