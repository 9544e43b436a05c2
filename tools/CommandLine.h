#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

// What every command of talvoreen-host shares: its exit codes, one-line error messages and the
// splitting of its arguments into flags, options and positional arguments.
namespace CommandLine
{
constexpr int exitFailure = 1; // a bundle, an input, an output or the display cannot be used
constexpr int exitUsage = 2;   // bad arguments

// Prints "talvoreen-host: MESSAGE" on standard error and gives `status` back.
int fail(int status, const juce::String& message);

// Prints "talvoreen-host: warning: MESSAGE" on standard error; the command goes on.
void warn(const juce::String& message);

struct Syntax
{
    juce::StringArray flags;      // stand alone
    juce::StringArray options;    // take the next argument as their value
    juce::StringArray repeatable; // options that may be given more than once
    juce::StringArray required;   // options that must be given, each with its value's name
};

struct Arguments
{
    juce::StringArray positional;
    juce::StringArray flags;
    std::map<juce::String, juce::StringArray> options;

    bool has(const juce::String& option) const { return options.count(option) > 0; }
    juce::String value(const juce::String& option) const
    {
        return has(option) ? options.at(option)[0] : juce::String();
    }
};

// Splits arguments into flags, options with their values and positional ones; false with a
// reason in `error` for an unknown option, a missing value or an option given twice.
bool parse(const juce::StringArray& args, const Syntax& syntax, Arguments& parsed,
           juce::String& error);

// A command's arguments: exactly one bundle path, the options of `syntax` and its required ones;
// false with a usage message, the command's name in front, in `error` otherwise.
bool parseCommand(const juce::String& command, const juce::StringArray& args, const Syntax& syntax,
                  Arguments& parsed, juce::String& error);

// A number as a message shows it: plain decimals, as few as tell the value exactly, never an
// exponent (1000000, 0.001, 12.5).
juce::String number(double value);

// A path as given, relative to the current directory.
juce::File fileArgument(const juce::String& path);

// The option's number, `fallback` when it is absent; nothing (and `error`) when it is not a
// number in minimum..maximum, or not whole where `whole` asks for it.
std::optional<double> numberOption(const Arguments& parsed, const juce::String& option,
                                   double fallback, double minimum, double maximum, bool whole,
                                   juce::String& error);

// --block-size as render and editor take it: frames per block, 512 when absent.
std::optional<double> blockSizeOption(const Arguments& parsed, juce::String& error);

// Files written at the end must be writable before any work starts: false with a reason when one
// of the files these options name cannot be written, or two name the same file.
bool checkOutputs(const Arguments& parsed, const juce::StringArray& options, juce::String& error);
} // namespace CommandLine
