/*
 * Parses talvoreen-host arguments against a Syntax, prints failures and warnings on standard
 * error, and checks numeric options and output files before a command does any work. parseCommand
 * runs parse, then demands exactly one positional bundle path and every required option.
 * numberOption reads an option's first value through ParameterSetting::parseNumber and
 * range-checks it, using number to write the bounds into its message. checkOutputs resolves each
 * output path against the current directory.
 */
#include "CommandLine.h"

#include "OutputFile.h"
#include "ParameterSetting.h"

#include <charconv>
#include <cmath>
#include <iostream>

namespace CommandLine
{
int fail(int status, const juce::String& message)
{
    std::cerr << "talvoreen-host: " << message << std::endl;
    return status;
}

void warn(const juce::String& message)
{
    std::cerr << "talvoreen-host: warning: " << message << std::endl;
}

bool parse(const juce::StringArray& args, const Syntax& syntax, Arguments& parsed,
           juce::String& error)
{
    // Any argument starting with a dash must be a known flag or option; an option takes the
    // following argument as its value even when that one also starts with a dash.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (!arg.startsWith("-"))
            parsed.positional.add(arg);
        else if (syntax.flags.contains(arg))
            parsed.flags.addIfNotAlreadyThere(arg);
        else if (syntax.options.contains(arg))
        {
            if (i + 1 == args.size())
            {
                error = arg + " needs a value";
                return false;
            }
            // A non-repeatable option seen a second time is refused, while repeatable ones collect
            // their values in order.
            if (parsed.has(arg) && !syntax.repeatable.contains(arg))
            {
                error = arg + " given twice";
                return false;
            }
            parsed.options[arg].add(args[++i]);
        }
        else
        {
            error = "unknown option " + arg.quoted();
            return false;
        }
    }
    return true;
}

bool parseCommand(const juce::String& command, const juce::StringArray& args, const Syntax& syntax,
                  Arguments& parsed, juce::String& error)
{
    if (!parse(args, syntax, parsed, error))
        error = command + ": " + error + " (see --help)";
    else if (parsed.positional.size() != 1)
        error = command + ": expected one bundle path (see --help)";
    else
    {
        for (const auto& option : syntax.required)
            if (!parsed.has(option.upToFirstOccurrenceOf(" ", false, false)))
            {
                error = command + ": " + option + " is required (see --help)";
                return false;
            }
        return true;
    }
    return false;
}

juce::String number(double value)
{
    // Room for the largest double written out in full.
    char text[400];
    // With fixed format and no precision, to_chars writes the fewest digits that read back to the
    // same value, so 1e6 becomes 1000000 and 0.001 stays 0.001.
    const auto end = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed).ptr;
    return juce::String(text, static_cast<size_t>(end - text));
}

juce::File fileArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

std::optional<double> numberOption(const Arguments& parsed, const juce::String& option,
                                   double fallback, double minimum, double maximum, bool whole,
                                   juce::String& error)
{
    if (!parsed.has(option))
        return fallback;
    const auto text = parsed.value(option);
    const auto value = ParameterSetting::parseNumber(text);
    // For a whole option, 2.5 fails the floor comparison while 2.0 passes; the value returned is
    // still a double.
    if (!value || *value < minimum || *value > maximum || (whole && *value != std::floor(*value)))
    {
        error = option + " takes " + (whole ? "a whole number" : "a number") + " from " +
                number(minimum) + " to " + number(maximum) + ", not " + text.quoted();
        return std::nullopt;
    }
    return value;
}

std::optional<double> blockSizeOption(const Arguments& parsed, juce::String& error)
{
    return numberOption(parsed, "--block-size", 512, 1, 65536, true, error);
}

bool checkOutputs(const Arguments& parsed, const juce::StringArray& options, juce::String& error)
{
    juce::Array<juce::File> files;
    for (const auto& option : options)
    {
        if (!parsed.has(option))
            continue;
        const auto file = fileArgument(parsed.value(option));
        // Paths are compared after resolution against the current directory, so a relative and an
        // absolute name for the same path clash.
        if (files.contains(file))
        {
            error = juce::String("two outputs name the same file ") + file.getFullPathName();
            return false;
        }
        files.add(file);
        // The error string is overwritten by each check and stays empty while files are writable,
        // so a successful return can leave it empty.
        error = OutputFile::whyNotWritable(file);
        if (error.isNotEmpty())
            return false;
    }
    return true;
}
} // namespace CommandLine
