// The host program run as its own process: commands, arguments and listing.
#include "HostProgram.h"
#include "CommandLine.h"
#include "ParameterSetting.h"

#include <dlfcn.h>

#include <cmath>
#include <map>

namespace
{
// A real shared library with no VST3 entry points: the maths library this test links.
juce::File libraryWithoutFactory()
{
    // dladdr maps an address inside a loaded object back to the file of that object, so the
    // address of std::cbrt leads to the shared library that supplies the maths functions to this
    // process.
    Dl_info info{};
    // The explicit function-pointer type picks the double overload of std::cbrt, which gives the
    // address a single meaning.
    double (*cubeRoot)(double) = std::cbrt;
    // On failure an empty juce::File comes back, and the caller's existsAsFile assertion then
    // stops the test instead of running cases on a missing library.
    if (dladdr(reinterpret_cast<void*>(cubeRoot), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return juce::File(info.dli_fname);
}
} // namespace

TEST_F(HostProgram, RefusesBadArgumentsAndUnusableBundlesWithOneLine)
{
    const auto bundle = path(builtBundle());

    // The garbage file does double duty: it can neither be loaded as a library nor read as a saved
    // state, so both refusals use it.
    const auto garbage = scratch.getChildFile("garbage.bin");
    garbage.replaceWithText("not a shared library");
    // The file is empty and regular, and its name ends in .vst3, so the extension alone must not
    // make it count as a bundle.
    const auto plainFile = scratch.getChildFile("File.vst3");
    plainFile.replaceWithText("");
    scratch.getChildFile("Folder").createDirectory();
    // The path is never created: it stands for a missing state file and for a missing parent
    // folder under --state-out.
    const auto missing = scratch.getChildFile("missing");
    const auto noLibrary = libraryWithoutFactory();
    ASSERT_TRUE(noLibrary.existsAsFile());

    // Each entry holds a trace label, the arguments, the exit code and a fragment of the one-line
    // message. Mistakes in the command line itself (no command, unknown option, missing value,
    // wrong count of paths) expect 2. Problems with a named file or folder expect 1.
    const Refusal cases[] = {
        {"no command", {}, 2, "no command"},
        {"unknown command", {"play"}, 2, "unknown command \"play\""},
        {"list without a bundle", {"list"}, 2, "expected one bundle path"},
        {"list with two bundles", {"list", bundle, bundle}, 2, "expected one bundle path"},
        {"unknown option", {"list", bundle, "--xml"}, 2, "unknown option \"--xml\""},
        {"missing path", {"list", path(scratch.getChildFile("Missing.vst3"))}, 1, "no such file"},
        {"plain file named like a bundle", {"list", path(plainFile)}, 1, "not a VST3 bundle"},
        {"directory without the extension",
         {"list", path(scratch.getChildFile("Folder"))},
         1,
         "not a VST3 bundle"},
        {"bundle without a module", {"list", path(makeBundle("Empty"))}, 1, "no module"},
        {"module that is no library",
         {"list", path(makeBundle("Garbage", garbage))},
         1,
         "cannot be loaded"},
        {"library without a factory",
         {"list", path(makeBundle("Plain", noLibrary))},
         1,
         "no GetPluginFactory"},
        {"option without its value", {"list", bundle, "--state-in"}, 2, "--state-in needs a value"},
        {"missing state", {"list", bundle, "--state-in", path(missing)}, 1, "no such file"},
        {"state that is no state",
         {"list", bundle, "--state-in", path(garbage)},
         1,
         "not a plug-in state saved by talvoreen-host"},
        {"state into a missing folder",
         {"list", bundle, "--state-out", path(missing.getChildFile("state.bin"))},
         1,
         "no such directory"},
        {"state onto a folder",
         {"list", bundle, "--state-out", path(scratch.getChildFile("Folder"))},
         1,
         "is a directory"},
    };

    // Every case runs its own host process, so one refusal cannot leave state behind for the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        expectRefusal(runHost(c.args), c.exitCode, c.message);
    }
}

TEST_F(HostProgram, HelpGoesToStandardOutput)
{
    // Help is asked for three ways: alone, after a command, and with the short flag. Each must
    // exit 0, print usage on standard output and leave standard error empty.
    for (const auto& args : {std::vector<std::string>{"--help"}, {"list", "--help"}, {"-h"}})
    {
        const auto result = runHost(args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.out.startsWith("usage: talvoreen-host")) << result.out;
        EXPECT_TRUE(result.err.isEmpty()) << result.err;
    }
}

TEST_F(HostProgram, ListsTheBundleAsJson)
{
    const auto result = runHost({"list", path(builtBundle()), "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.err.isEmpty()) << result.err;

    juce::var listing;
    // The whole of standard output must parse as one JSON value, so any stray text printed next to
    // the listing fails here.
    const auto parsed = juce::JSON::parse(result.out, listing);
    ASSERT_TRUE(parsed.wasOk()) << parsed.getErrorMessage();
    ASSERT_TRUE(listing.isObject());

    EXPECT_EQ(listing["name"].toString(), "Talvoreen");
    EXPECT_EQ(listing["manufacturer"].toString(), "Quellmark");
    EXPECT_EQ(listing["version"].toString(), "0.3.2");
    EXPECT_EQ(listing["category"].toString(), "Fx");
    EXPECT_EQ(listing["isInstrument"], juce::var(false));
    EXPECT_EQ(static_cast<int>(listing["numInputChannels"]), 2);
    EXPECT_EQ(static_cast<int>(listing["numOutputChannels"]), 2);

    // The buses object keeps inputs and outputs as separate arrays; exactly one bus is expected on
    // each side.
    const auto& inputs = listing["buses"]["inputs"];
    const auto& outputs = listing["buses"]["outputs"];
    ASSERT_EQ(inputs.size(), 1);
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_EQ(inputs[0]["name"].toString(), "Input");
    EXPECT_EQ(outputs[0]["name"].toString(), "Output");
    EXPECT_EQ(inputs[0]["enabled"], juce::var(true));

    // Spot one accepted and one rejected pair; the layout rule itself is tested in-process.
    int checked = 0;
    // Only two pairs are looked at: stereo to stereo must be supported and mono to stereo must
    // not. The counter proves that both pairs were found in the listing.
    for (const auto& layout : *listing["layouts"].getArray())
    {
        const auto pair = layout["input"].toString() + " -> " + layout["output"].toString();
        if (pair == "stereo -> stereo" || pair == "mono -> stereo")
        {
            EXPECT_EQ(static_cast<bool>(layout["supported"]), pair == "stereo -> stereo") << pair;
            ++checked;
        }
    }
    // If either pair is missing from the listing the count falls short, and the test fails even
    // though no EXPECT inside the loop ran.
    EXPECT_EQ(checked, 2);

    // Every parameter's string ID, the one --set takes, is what the wrapper's host ID hashes.
    ASSERT_TRUE(listing["parameters"].isArray());
    juce::StringArray stringIds;
    for (const auto& parameter : *listing["parameters"].getArray())
    {
        const auto stringId = parameter["stringId"].toString();
        SCOPED_TRACE(stringId);
        EXPECT_TRUE(stringId.isNotEmpty());
        // The numeric id in the listing must be exactly what ParameterSetting::hostIdFor derives
        // from the string ID, so --set accepts either form for the same parameter.
        EXPECT_EQ(parameter["id"].toString(), ParameterSetting::hostIdFor(stringId));
        EXPECT_TRUE(parameter.hasProperty("name") && parameter.hasProperty("label") &&
                    parameter.hasProperty("defaultValue") && parameter.hasProperty("value") &&
                    parameter.hasProperty("text") && parameter.hasProperty("automatable"));
        stringIds.add(stringId);
    }
    // The order is spot-checked at the first index (0), at index 7 and at the last index.
    // HostedPlugin tests the same order through JUCE's hosting.
    EXPECT_EQ(stringIds[0], "bypass");
    EXPECT_EQ(stringIds[7], "buffer_size");
    EXPECT_EQ(stringIds[stringIds.size() - 1], "grain_count_limit");
}

TEST_F(HostProgram, ListsTheBundleAsText)
{
    const auto result = runHost({"list", path(builtBundle())});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The text listing must begin with the name line; every other check only looks for a substring
    // somewhere in the output.
    EXPECT_TRUE(result.out.startsWith("name: Talvoreen\n")) << result.out;
    EXPECT_TRUE(result.out.contains("\nmanufacturer: Quellmark\n"));
    EXPECT_TRUE(result.out.contains("\n  stereo -> stereo: accepted\n"));
    // The buffer_size line is matched in full: index, string ID, host ID, quoted name, label,
    // plain range, then the normalised default and value to six decimals with the plain value in
    // parentheses. A normalised 0.5 shows as 500.00 ms here.
    EXPECT_TRUE(result.out.contains("\n  7  buffer_size  host id " +
                                    ParameterSetting::hostIdFor("buffer_size") +
                                    "  \"Buffer Size\"  label \"ms\"  range 10 .. 5000 ms  "
                                    "default 0.500000  value 0.500000 (500.00)  automatable\n"))
        << result.out;
    // A two-state parameter lists its values where a continuous one shows a range.
    EXPECT_TRUE(result.out.contains("  \"Freeze\"  label \"\"  values 0 = Off, 1 = On  default "))
        << result.out;
    EXPECT_TRUE(result.out.contains("  \"Modulation 1 Target\"  label \"\"  range -1 .. 1024 "
                                    "(whole numbers)  default "))
        << result.out;
}

// The ranges list shows are what --set takes: every parameter's listed minimum and maximum set
// together, and read back from the saved state as the plug-in's own plain values.
TEST_F(HostProgram, ListedRangesAreWhatSetTakes)
{
    const auto listed = runHost({"list", path(builtBundle()), "--json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    juce::var listing;
    ASSERT_TRUE(juce::JSON::parse(listed.out, listing).wasOk());

    // The map is keyed by string ID, so later loops visit parameters in sorted ID order, not in
    // listing order.
    std::map<juce::String, juce::var> parameters;
    for (const auto& parameter : *listing["parameters"].getArray())
        parameters[parameter["stringId"].toString()] = parameter;

    struct Expected
    {
        const char* stringId;
        double minimum, maximum;
        bool wholeNumbers;
        const char* range;
    };
    // The freeze entry's range text is its value list, the same form the text listing prints for a
    // switch.
    const Expected spotted[] = {
        {"gain_db_dry", -100.0, 12.0, false, "-100 .. 12 dB"},
        {"buffer_size", 10.0, 5000.0, false, "10 .. 5000 ms"},
        {"stream_1_inter_onset_seconds", 0.0001, 5.0, false, "0.0001 .. 5 s"},
        {"modulation_1_target", -1.0, 1024.0, true, "-1 .. 1024 (whole numbers)"},
        {"freeze", 0.0, 1.0, true, "0 = Off, 1 = On"},
    };
    for (const auto& e : spotted)
    {
        SCOPED_TRACE(e.stringId);
        const auto& p = parameters.at(e.stringId);
        EXPECT_EQ(static_cast<double>(p["minimum"]), e.minimum);
        EXPECT_EQ(static_cast<double>(p["maximum"]), e.maximum);
        EXPECT_EQ(static_cast<bool>(p["wholeNumbers"]), e.wholeNumbers);
        EXPECT_EQ(p["range"].toString(), e.range);
    }
    const auto& switchValues = parameters.at("stream_2_is_enabled")["values"];
    ASSERT_EQ(switchValues.size(), 2);
    EXPECT_EQ(static_cast<int>(switchValues[0]["value"]), 0);
    EXPECT_EQ(switchValues[0]["text"].toString(), "Off");
    EXPECT_EQ(static_cast<int>(switchValues[1]["value"]), 1);
    EXPECT_EQ(switchValues[1]["text"].toString(), "On");
    // A continuous parameter has no values array at all, not even an empty one.
    EXPECT_FALSE(parameters.at("buffer_size").hasProperty("values"));

    // For each end there is one short render (0.01 s of phrase, no tail) that sets every listed
    // parameter to that end at once and saves the state.
    for (const auto* end : {"minimum", "maximum"})
    {
        SCOPED_TRACE(end);
        const auto state = scratch.getChildFile(juce::String(end) + ".state");
        std::vector<std::string> args{"render",      path(builtBundle()),
                                      "--out",       path(scratch.getChildFile("out.wav")),
                                      "--seconds",   "0.01",
                                      "--tail",      "0",
                                      "--state-out", path(state)};
        for (const auto& [stringId, p] : parameters)
        {
            ASSERT_TRUE(p.hasProperty(end)) << stringId;
            // The bound goes through CommandLine::number, the plain-decimal formatter checked in
            // the last test, so 0.0001 is passed as it is shown and never in exponent form.
            args.insert(args.end(),
                        {"--set", (stringId + "=" + CommandLine::number(p[end])).toStdString()});
        }
        const auto rendered = runHost(args);
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err;

        // The values come back from the saved state keyed by string ID, which is why every listed
        // ID must appear exactly once.
        const auto saved = savedValues(state);
        for (const auto& [stringId, p] : parameters)
        {
            ASSERT_EQ(saved.count(stringId), 1u) << stringId;
            const auto expected = static_cast<double>(p[end]);
            // The tolerance grows with the size of the value: 0.005 at buffer_size's 5000, and
            // never below 1e-6 for values near zero.
            EXPECT_NEAR(saved.at(stringId), expected, 1.0e-6 * std::max(1.0, std::abs(expected)))
                << stringId;
        }
    }
}

TEST(HostMessages, ShowNumbersInPlainDecimals)
{
    const std::pair<double, const char*> cases[] = {
        {1.0e6, "1000000"},    {768000.0, "768000"}, {48000.0, "48000"},
        {-100.0, "-100"},      {0.001, "0.001"},     {12.5, "12.5"},
        {1.0e-7, "0.0000001"}, {44100.5, "44100.5"}, {0.0, "0"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(CommandLine::number(value), text) << value;
}
