// talvoreen-host: a headless VST3 host for checking the built plug-in bundle without a DAW.

#include "CommandLine.h"
#include "Commands.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// Printed as is for --help or -h, which take precedence over any command.
const char* const usage = R"(usage: talvoreen-host COMMAND [ARGUMENTS]

commands:
  list BUNDLE.vst3 [--json] [--state-in FILE] [--state-out FILE]
      load the bundle as a DAW would and print the plug-in's description, buses, accepted
      layouts, programs and parameters (with the string ID and the plain values that --set
      takes) and their current values (as JSON with --json)

  render BUNDLE.vst3 --out OUTPUT.wav [--in INPUT.wav] [--set ID=VALUE]...
         [--block-size N] [--sample-rate HZ] [--seconds S] [--tail S]
         [--state-in FILE] [--state-out FILE]
      stream audio through the plug-in on a stereo input and output and write the result as a
      32-bit float WAV file; prints the output's length and its peak and RMS levels per channel;
      interrupted (SIGINT, SIGTERM), it removes its temporary file
        --in          input audio file (WAV, AIFF, FLAC or Ogg; mono is fed to both channels);
                      without it, a built-in phrase of plucked notes is the input
        --set         set a parameter before processing: ID is its string ID (such as
                      buffer_feedback) or its host ID as list prints it, VALUE a plain value in
                      the parameter's own range as list prints it (0 or 1 for a switch); may be
                      repeated
        --block-size  frames per processing block (default 512)
        --sample-rate sample rate in Hz (default 48000, or the input file's rate)
        --seconds     length of the built-in phrase (default 6; not with --in)
        --tail        seconds of silence after the input so the effect rings out (default 2)

  editor BUNDLE.vst3 --screenshot OUTPUT.png [--scale PERCENT] [--set ID=VALUE]...
         [--in INPUT.wav] [--seconds S] [--block-size N] [--state-in FILE] [--state-out FILE]
      open the plug-in's own editor in a window on the X display (DISPLAY; xvfb-run gives a
      virtual one) while audio streams through the plug-in in real time, then, once the plug-in
      has drawn it (waiting up to 20 s more), write a PNG of the window as the display shows it
        --scale       show the editor at this scale, 50 to 200 percent, as its scale buttons do,
                      without changing the user's stored scale (default: the stored scale)
        --set         as for render
        --in          as for render; without it, the built-in phrase (at 48000 Hz)
        --seconds     how long the editor shows before the capture (default 3)
        --block-size  as for render

  --help
      print this text

  --state-in FILE loads a state saved by --state-out before anything else; --state-out FILE
  saves the plug-in's state at the end. Output files are written under a temporary name and
  renamed into place at the end.

exit status: 0 on success, 1 when the bundle, an input, an output or the display cannot be used
             (or the editor does not show or draw), 2 on bad arguments
)";

// Maps a command name to the function that runs it. The function receives the remaining arguments
// and returns the process's exit status.
struct Command
{
    const char* name;
    int (*run)(const juce::StringArray& args);
};

// Searched in order by exact, case-sensitive name. A new command needs a row here and its text in
// usage.
constexpr Command commands[] = {
    {"list", listCommand},
    {"render", renderCommand},
    {"editor", editorCommand},
};
} // namespace

int main(int argc, char* argv[])
{
    // argv[0] is skipped, so args holds only the command and its arguments, decoded as UTF-8.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    // Every argument is scanned, so "render a.vst3 --help" also prints usage and exits 0 without
    // running anything.
    if (args.contains("--help") || args.contains("-h"))
    {
        std::cout << usage;
        return 0;
    }
    // An empty argument list is a usage error, not a request for help.
    if (args.isEmpty())
        return CommandLine::fail(CommandLine::exitUsage, "no command given (see --help)");

    for (const auto& command : commands)
    {
        // The GUI initialiser is created only once a command matches, so help, a missing command
        // and an unknown command all return without starting JUCE. It lives until run returns, so
        // the whole command runs with JUCE initialised, and shutdown follows afterwards.
        if (args[0] == command.name)
        {
            // JUCE's hosting needs the message manager; this thread is its message thread.
            juce::ScopedJuceInitialiser_GUI juce;
            // The command name is dropped, so "render a.vst3 --out b.wav" reaches renderCommand as
            // "a.vst3 --out b.wav".
            args.remove(0);
            return command.run(args);
        }
    }
    // Reached when no row matches. The word is echoed in quotes so that an empty argument or one
    // containing spaces is visible in the message.
    return CommandLine::fail(CommandLine::exitUsage,
                             "unknown command " + args[0].quoted() + " (see --help)");
}
