/*
 * Builds a JSON-ready description of a loaded plug-in and renders it as text. `describe` gathers
 * the description fields, the programs, the buses, and the result of `checkBusesLayoutSupported`
 * for each entry of `layoutCandidates`. For each parameter it adds an entry that joins the host ID
 * to the string ID from `ParameterStringIds::read` and carries the `ParameterRange` fields.
 * `toText` reads only that tree, by the same property names, so a name changed in one must change
 * in the other. `object` and `set` are small helpers over `juce::DynamicObject`.
 */
#include "PluginListing.h"

#include "ChannelSetNames.h"
#include "CommandLine.h"
#include "ParameterRange.h"
#include "ParameterStringIds.h"

namespace
{
struct LayoutCandidate
{
    const char* input;
    const char* output;
};

// Main input -> main output pairs a DAW typically offers an effect.
constexpr LayoutCandidate layoutCandidates[] = {
    {"disabled", "mono"}, {"disabled", "stereo"}, {"disabled", "5.1"}, {"mono", "mono"},
    {"stereo", "stereo"}, {"mono", "stereo"},     {"stereo", "mono"},  {"stereo", "5.1"},
    {"5.1", "5.1"},       {"stereo", "disabled"},
};

// Each call makes a fresh DynamicObject, owned by the var's reference count.
juce::var object()
{
    return juce::var(new juce::DynamicObject());
}

void set(juce::var& target, const juce::Identifier& name, const juce::var& value)
{
    // `target` must hold a DynamicObject, as `object` makes.
    target.getDynamicObject()->setProperty(name, value);
}

juce::var describeBuses(juce::AudioPluginInstance& plugin, bool isInput)
{
    juce::var buses = juce::Array<juce::var>();
    for (int i = 0; i < plugin.getBusCount(isInput); ++i)
    {
        const auto* bus = plugin.getBus(isInput, i);
        auto entry = object();
        set(entry, "name", bus->getName());
        set(entry, "defaultLayout", bus->getDefaultLayout().getDescription());
        set(entry, "layout", bus->getCurrentLayout().getDescription());
        set(entry, "channels", bus->getNumberOfChannels());
        set(entry, "enabled", bus->isEnabled());
        set(entry, "enabledByDefault", bus->isEnabledByDefault());
        buses.append(entry);
    }
    return buses;
}

juce::var describeLayouts(juce::AudioPluginInstance& plugin)
{
    juce::var layouts = juce::Array<juce::var>();
    // Candidates are only tried when there is at least one input and one output bus; otherwise
    // each is listed as unsupported.
    const bool hasMainBuses = plugin.getBusCount(true) > 0 && plugin.getBusCount(false) > 0;
    for (const auto& candidate : layoutCandidates)
    {
        bool supported = false;
        if (hasMainBuses)
        {
            // Each candidate changes only the main buses of the current layout, so any other buses
            // keep their present sets.
            supported = plugin.checkBusesLayoutSupported(
                withMainBuses(plugin.getBusesLayout(), candidate.input, candidate.output));
        }
        auto entry = object();
        set(entry, "input", candidate.input);
        set(entry, "output", candidate.output);
        set(entry, "supported", supported);
        layouts.append(entry);
    }
    return layouts;
}

juce::var describePrograms(juce::AudioPluginInstance& plugin)
{
    juce::var programs = juce::Array<juce::var>();
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        programs.append(plugin.getProgramName(i));
    return programs;
}

// The plain values --set takes: the range's ends (when they are numbers), whether only whole
// numbers are taken and, for a switch or a choice, what each value means.
void describeRange(juce::var& entry, const ParameterRange& range)
{
    // A named-step range is numeric too, so it also gets minimum 0, maximum N-1 and wholeNumbers
    // true beside its values.
    if (range.isNumeric())
    {
        set(entry, "minimum", *range.minimum);
        set(entry, "maximum", *range.maximum);
        set(entry, "wholeNumbers", range.wholeNumbers);
    }
    if (!range.valueNames.isEmpty())
    {
        juce::var values = juce::Array<juce::var>();
        for (int i = 0; i < range.valueNames.size(); ++i)
        {
            auto value = object();
            set(value, "value", i);
            set(value, "text", range.valueNames[i]);
            values.append(value);
        }
        set(entry, "values", values);
    }
    set(entry, "range", range.toText());
}

juce::var describeParameters(juce::AudioPluginInstance& plugin)
{
    juce::var parameters = juce::Array<juce::var>();
    // Read once per listing; a host ID absent from the map gets an empty stringId, which `toText`
    // shows as a dash.
    const auto stringIds = ParameterStringIds::read(plugin);
    const auto& all = plugin.getParameters();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* parameter = all[i];
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
        // A parameter that is not a hosted one is listed with an empty host ID.
        const auto hostId = hosted != nullptr ? hosted->getParameterID() : juce::String();
        const auto stringId = stringIds.find(hostId);
        auto entry = object();
        set(entry, "index", i);
        set(entry, "id", hostId);
        set(entry, "stringId", stringId != stringIds.end() ? stringId->second : juce::String());
        set(entry, "name", parameter->getName(1024));
        set(entry, "label", parameter->getLabel());
        describeRange(entry, ParameterRange::of(*parameter));
        set(entry, "defaultValue", parameter->getDefaultValue());
        set(entry, "value", parameter->getValue());
        set(entry, "text", parameter->getCurrentValueAsText());
        set(entry, "automatable", parameter->isAutomatable());
        parameters.append(entry);
    }
    return parameters;
}

juce::String orDash(const juce::String& text)
{
    return text.isEmpty() ? "-" : text;
}

juce::String yesNo(const juce::var& flag)
{
    return static_cast<bool>(flag) ? "yes" : "no";
}
} // namespace

juce::var PluginListing::describe(juce::AudioPluginInstance& plugin)
{
    const auto description = plugin.getPluginDescription();

    auto listing = object();
    set(listing, "name", description.name);
    set(listing, "descriptiveName", description.descriptiveName);
    set(listing, "manufacturer", description.manufacturerName);
    set(listing, "version", description.version);
    set(listing, "category", description.category);
    set(listing, "format", description.pluginFormatName);
    set(listing, "file", description.fileOrIdentifier);
    set(listing, "uniqueId", juce::String::toHexString(description.uniqueId).paddedLeft('0', 8));
    set(listing, "isInstrument", description.isInstrument);
    set(listing, "numInputChannels", description.numInputChannels);
    set(listing, "numOutputChannels", description.numOutputChannels);
    set(listing, "acceptsMidi", plugin.acceptsMidi());
    set(listing, "producesMidi", plugin.producesMidi());
    set(listing, "tailLengthSeconds", plugin.getTailLengthSeconds());
    set(listing, "programs", describePrograms(plugin));

    auto buses = object();
    set(buses, "inputs", describeBuses(plugin, true));
    set(buses, "outputs", describeBuses(plugin, false));
    set(listing, "buses", buses);

    set(listing, "layouts", describeLayouts(plugin));
    set(listing, "parameters", describeParameters(plugin));
    return listing;
}

juce::String PluginListing::toText(const juce::var& listing)
{
    juce::String text;
    const auto line = [&text](const juce::String& s) { text << s << "\n"; };

    line("name: " + listing["name"].toString());
    line("descriptive name: " + listing["descriptiveName"].toString());
    line("manufacturer: " + listing["manufacturer"].toString());
    line("version: " + listing["version"].toString());
    line("category: " + listing["category"].toString());
    line("format: " + listing["format"].toString());
    line("file: " + listing["file"].toString());
    line("unique id: " + listing["uniqueId"].toString());
    line("instrument: " + yesNo(listing["isInstrument"]));
    line("channels: " + listing["numInputChannels"].toString() + " in, " +
         listing["numOutputChannels"].toString() + " out");
    // Wrapping the first part in `juce::String` makes the chain String concatenation instead of
    // adding pointers to string literals.
    line("midi: " + juce::String(listing["acceptsMidi"] ? "in" : "no in") + ", " +
         (listing["producesMidi"] ? "out" : "no out"));
    line("tail: " + CommandLine::number(listing["tailLengthSeconds"]) + " s");

    // Expects a tree from `describe`, in which programs, buses, layouts and parameters are arrays;
    // each is dereferenced without a check.
    const auto& programs = *listing["programs"].getArray();
    line("programs: " + juce::String(programs.size()));
    for (int i = 0; i < programs.size(); ++i)
        line("  " + juce::String(i) + ": " + programs[i].toString());

    // The direction string is both the key into buses and the start of the heading, as in "inputs
    // buses: 2".
    for (const auto* direction : {"inputs", "outputs"})
    {
        const auto& buses = *listing["buses"][direction].getArray();
        line(juce::String(direction) + " buses: " + juce::String(buses.size()));
        for (int i = 0; i < buses.size(); ++i)
            line("  " + juce::String(i) + ": \"" + buses[i]["name"].toString() + "\", default " +
                 buses[i]["defaultLayout"].toString() + ", now " + buses[i]["layout"].toString() +
                 ", " + (buses[i]["enabled"] ? "enabled" : "disabled"));
    }

    line("layouts (main input -> main output):");
    for (const auto& layout : *listing["layouts"].getArray())
        line("  " + layout["input"].toString() + " -> " + layout["output"].toString() + ": " +
             (layout["supported"] ? "accepted" : "rejected"));

    const auto& parameters = *listing["parameters"].getArray();
    line("parameters: " + juce::String(parameters.size()));
    // The word before the range tells a named-step parameter ("values") from a numeric one
    // ("range"); default and current value are the normalised values, shown with 6 decimals, with
    // the plug-in's text for the current one.
    for (const auto& p : parameters)
        line("  " + p["index"].toString() + "  " + orDash(p["stringId"].toString()) + "  host id " +
             p["id"].toString() + "  \"" + p["name"].toString() + "\"  label \"" +
             p["label"].toString() + "\"  " + (p.hasProperty("values") ? "values " : "range ") +
             p["range"].toString() + "  default " +
             juce::String(static_cast<float>(p["defaultValue"]), 6) + "  value " +
             juce::String(static_cast<float>(p["value"]), 6) + " (" + p["text"].toString() + ")  " +
             (p["automatable"] ? "automatable" : "not automatable"));
    return text;
}
