/*
 * Works out a parameter's plain range from the plug-in's own value texts. `of` first asks
 * `namesOfSteps` whether the parameter is discrete, has 2 to 32 steps, and has at least one step
 * whose text is not a number. If so, the range is the step numbers 0..N-1, with those texts as
 * their names. Otherwise the texts at normalised 0 and 1 are parsed as numbers and their shown
 * decimals are counted. `toText` and `normalisedValueOf` only read the fields that `of` filled.
 */
#include "ParameterRange.h"

#include "CommandLine.h"
#include "ParameterSetting.h"

namespace
{
// Values of a switch or choice are listed one by one; a longer list of steps is a range.
constexpr int mostNamedValues = 32;

// Counts the characters after the first point: "12.50" gives 2, "-100" gives 0 and "1.5e3" gives
// 3, so exponent forms are caught separately when `wholeNumbers` is set.
int decimalsOf(const juce::String& number)
{
    const int point = number.indexOfChar('.');
    return point < 0 ? 0 : number.length() - point - 1;
}

// The text of each step of a discrete parameter with few steps, when one of them is a word
// rather than a number; otherwise nothing.
juce::StringArray namesOfSteps(juce::AudioProcessorParameter& parameter)
{
    const int steps = parameter.getNumSteps();
    if (!parameter.isDiscrete() || steps < 2 || steps > mostNamedValues)
        return {};
    juce::StringArray names;
    bool anyWord = false;
    for (int i = 0; i < steps; ++i)
    {
        // Step i is read at i/(steps-1); with 3 steps the texts come from 0, 0.5 and 1.
        names.add(parameter.getText(static_cast<float>(i) / static_cast<float>(steps - 1), 64));
        anyWord = anyWord || !ParameterSetting::parseNumber(names[i]).has_value();
    }
    // A discrete parameter whose every step reads as a number is left to be treated as a numeric
    // range.
    return anyWord ? names : juce::StringArray();
}
} // namespace

ParameterRange ParameterRange::of(juce::AudioProcessorParameter& parameter)
{
    ParameterRange range;
    range.unit = parameter.getLabel();
    range.valueNames = namesOfSteps(parameter);
    // Named steps are addressed by their index, so the range is 0..N-1 in whole numbers and
    // `isNumeric` is true; `decimals` stays 0.
    if (!range.valueNames.isEmpty())
    {
        range.minimumText = "0";
        range.maximumText = juce::String(range.valueNames.size() - 1);
        range.minimum = 0.0;
        range.maximum = static_cast<double>(range.valueNames.size() - 1);
        range.wholeNumbers = true;
        return range;
    }

    range.minimumText = parameter.getText(0.0f, 64);
    range.maximumText = parameter.getText(1.0f, 64);
    // Either end stays empty when its text is not a plain number, which makes the range
    // non-numeric.
    range.minimum = ParameterSetting::parseNumber(range.minimumText);
    range.maximum = ParameterSetting::parseNumber(range.maximumText);
    range.decimals = std::max(decimalsOf(range.minimumText), decimalsOf(range.maximumText));
    // Whole-number parameters show no decimals.
    range.wholeNumbers = range.isNumeric() && range.decimals == 0 &&
                         !(range.minimumText + range.maximumText).containsAnyOf("eE");
    return range;
}

float ParameterRange::normalisedValueOf(int value) const
{
    // Fewer than two names cannot span 0..1; value 1 of three names gives 1/2 = 0.5.
    return valueNames.size() < 2
               ? 0.0f
               : static_cast<float>(value) / static_cast<float>(valueNames.size() - 1);
}

juce::String ParameterRange::toText() const
{
    if (!valueNames.isEmpty())
    {
        juce::StringArray values;
        for (int i = 0; i < valueNames.size(); ++i)
            values.add(juce::String(i) + " = " + valueNames[i]);
        return values.joinIntoString(", ");
    }
    if (!isNumeric())
        return minimumText + " .. " + maximumText;
    // The ends are reformatted from the parsed numbers, so they may read differently from the
    // plug-in's own `minimumText` and `maximumText`.
    auto text = CommandLine::number(*minimum) + " .. " + CommandLine::number(*maximum);
    if (unit.isNotEmpty())
        text << " " << unit;
    if (wholeNumbers)
        text << " (whole numbers)";
    return text;
}
