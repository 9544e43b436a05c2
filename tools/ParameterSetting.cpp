/*
 * Turns a command line's ID=VALUE into a parameter and a normalised value, refusing anything the
 * plug-in would not take. `resolve` splits at the first '=' and finds the parameter by host ID,
 * trying the hash of a string ID before the literal text. It then parses the value with
 * `parseNumber` and checks it against `ParameterRange::of`. Named steps map straight to their
 * index. Numeric values go through the plug-in's `getValueForText` and are read back through
 * `getText` to confirm the plug-in landed close to what was asked. `hostIdFor` is also used by
 * `ParameterStringIds`, so both hash string IDs the same way.
 */
#include "ParameterSetting.h"

#include "ParameterRange.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Returns the first parameter whose host ID matches; a parameter that is not a hosted one has an
// empty host ID, which never matches because `resolve` rejects an empty ID.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin,
                                             const juce::String& id)
{
    const auto hostId = [](juce::AudioProcessorParameter* parameter)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
        return hosted != nullptr ? hosted->getParameterID() : juce::String();
    };

    // The hashed form is tried over all parameters first, so a string ID wins over a host ID that
    // happens to be the same text.
    const auto hashed = ParameterSetting::hostIdFor(id);
    for (auto* parameter : plugin.getParameters())
        if (hostId(parameter) == hashed)
            return parameter;
    for (auto* parameter : plugin.getParameters())
        if (hostId(parameter) == id)
            return parameter;
    return nullptr;
}

} // namespace

juce::String ParameterSetting::hostIdFor(const juce::String& parameterId)
{
    // `hashCode` is signed; cast to uint32 and masked to 31 bits it gives 0..2147483647, printed
    // in decimal.
    return juce::String(static_cast<juce::uint32>(parameterId.hashCode()) & 0x7fffffffu);
}

std::optional<double> ParameterSetting::parseNumber(const juce::String& text)
{
    // The character filter turns away blanks, words such as inf or nan, and hex text before
    // strtod, which would accept them; texts like "1-2" still pass here and fail the end check
    // below.
    if (text.isEmpty() || !text.containsOnly("0123456789+-.eE"))
        return std::nullopt;

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    // The whole text must be consumed and the value finite: "1-2" stops at the '-', and "1e999"
    // overflows to infinity; both are rejected.
    if (end != utf8.c_str() + utf8.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<ParameterSetting> ParameterSetting::resolve(juce::AudioPluginInstance& plugin,
                                                          const juce::String& assignment,
                                                          juce::String& error)
{
    const int equals = assignment.indexOfChar('=');
    // `equals <= 0` rejects both a missing '=' and an empty ID such as "=3"; the value is
    // everything after the first '=', so a second '=' makes it fail as a number.
    if (equals <= 0)
    {
        error = "expected ID=VALUE, got " + assignment.quoted();
        return std::nullopt;
    }
    const auto id = assignment.substring(0, equals);
    const auto valueText = assignment.substring(equals + 1);

    auto* parameter = findParameter(plugin, id);
    if (parameter == nullptr)
    {
        error = "unknown parameter " + id.quoted() +
                " (give a parameter's string ID or its host ID as list prints it)";
        return std::nullopt;
    }

    const auto value = parseNumber(valueText);
    if (!value)
    {
        error = id + ": " + valueText.quoted() + " is not a number";
        return std::nullopt;
    }

    const auto range = ParameterRange::of(*parameter);
    if (!range.valueNames.isEmpty())
    {
        // A named-step value must be a whole index 0..N-1; `range.maximum` is always set when
        // `valueNames` is not empty.
        if (*value < 0.0 || *value > *range.maximum || *value != std::floor(*value))
        {
            error =
                id +
                (range.isSwitch() ? " is a switch: it takes 0 or 1 ("
                                  : " takes a whole number from 0 to " + range.maximumText + " (") +
                range.toText() + "), not " + valueText;
            return std::nullopt;
        }
        // Here `plainValue` is the index, and the normalised value comes from the step count
        // rather than from `getValueForText`.
        return ParameterSetting{parameter, *value,
                                range.normalisedValueOf(static_cast<int>(*value))};
    }

    if (!range.isNumeric())
    {
        error = id + ": the plug-in shows no numeric range (" + range.toText() + ")";
        return std::nullopt;
    }
    if (*value < *range.minimum || *value > *range.maximum)
    {
        error = id + ": " + valueText + " is outside its range " + range.toText();
        return std::nullopt;
    }
    if (range.wholeNumbers && *value != std::floor(*value))
    {
        error = id + " takes whole numbers, not " + valueText;
        return std::nullopt;
    }

    // The plug-in's own text conversion maps the plain value through the parameter's range.
    const auto plainText =
        range.wholeNumbers ? juce::String(juce::roundToInt(*value)) : juce::String(*value, 10);
    const float normalised = parameter->getValueForText(plainText);

    // Snapping may move the value by up to a step of the shown precision, never further.
    const auto shown = parameter->getText(normalised, 64);
    const auto readBack = parseNumber(shown);
    // With `decimals` = 1 the step is 0.1: asking 2.34 of a plug-in that shows 2.3 is accepted
    // (0.04 off), while a shown 2.5 (0.16 off) is refused.
    const double step = std::pow(10.0, -range.decimals);
    // The negated comparison also refuses a NaN normalised value, and a shown text that is not a
    // number refuses the value as well.
    if (!(normalised >= 0.0f && normalised <= 1.0f) || !readBack ||
        std::abs(*readBack - *value) > step)
    {
        error =
            id + ": the plug-in does not take " + valueText + " (it shows " + shown.quoted() + ")";
        return std::nullopt;
    }
    return ParameterSetting{parameter, *value, normalised};
}
