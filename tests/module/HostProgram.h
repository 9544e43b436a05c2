#pragma once

// Runs the host program as its own process, the way scripts and CI use it, in a scratch folder
// that each test gets fresh.
#include "BuiltBundle.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

struct HostRun
{
    bool exited = false; // false when a signal ended it
    int exitCode = -1;
    int signal = 0; // the signal that ended it
    juce::String out;
    juce::String err;
};

inline std::string path(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// A command line the program must refuse: its exit code and what its one line must hold.
struct Refusal
{
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
};

class HostProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        // ctest runs tests as parallel processes: the process id keeps their folders apart.
        const auto root =
            juce::File::getSpecialLocation(juce::File::tempDirectory)
                .getNonexistentChildFile("talvoreen-host-test-" + juce::String(getpid()), "");
        scratch = root.getChildFile("files");
        capture = root.getChildFile("capture");
        ASSERT_TRUE(scratch.createDirectory());
        ASSERT_TRUE(capture.createDirectory());
    }

    void TearDown() override { scratch.getParentDirectory().deleteRecursively(); }

    HostRun runHost(const std::vector<std::string>& args) const
    {
        return run(TALVOREEN_HOST_PROGRAM, args);
    }

    // Environment variables to set (a value) or to remove (none) for one run.
    using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

    // `program` (looked up in PATH unless it is a path) with this process's environment and the
    // changes.
    HostRun run(const std::string& program, const std::vector<std::string>& args,
                const EnvironmentChanges& changes = {}) const
    {
        const auto pid = start(program, args, changes);
        return pid > 0 ? finish(pid) : HostRun{};
    }

    // Starts `program` as `run` does and gives its process id (0 when it cannot start). Signals
    // have their default actions in it, whatever this process ignores.
    pid_t start(const std::string& program, const std::vector<std::string>& args,
                const EnvironmentChanges& changes = {}) const
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        std::vector<std::string> arguments{program};
        arguments.insert(arguments.end(), args.begin(), args.end());
        auto environment = environmentWith(changes);
        const auto argv = pointers(arguments);
        const auto envp = pointers(environment);

        pid_t pid = 0;
        const int spawned =
            posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
        {
            ADD_FAILURE() << "cannot start " << program;
            return 0;
        }
        return pid;
    }

    // Waits for a process `start` started to end: how it ended and what it printed.
    HostRun finish(pid_t pid) const
    {
        HostRun result;
        int status = 0;
        waitpid(pid, &status, 0);
        result.exited = WIFEXITED(status);
        result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.out = juce::File(outFile()).loadFileAsString();
        result.err = juce::File(errFile()).loadFileAsString();
        return result;
    }

    // Polls `done` until it holds or `timeoutMs` have passed; gives its last answer.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs)
    {
        const auto giveUpAt =
            juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
        while (!done())
        {
            if (juce::Time::getMillisecondCounter() >= giveUpAt)
                return done();
            juce::Thread::sleep(10);
        }
        return true;
    }

    // A refusal: the exit code, nothing on standard output and one line on standard error,
    // prefixed with the program's name and holding `message`.
    static void expectRefusal(const HostRun& result, int exitCode, const char* message)
    {
        ASSERT_TRUE(result.exited) << "ended by a signal";
        EXPECT_EQ(result.exitCode, exitCode);
        EXPECT_TRUE(result.out.isEmpty()) << result.out;
        EXPECT_TRUE(result.err.startsWith("talvoreen-host: ")) << result.err;
        EXPECT_TRUE(result.err.contains(message)) << result.err;
        EXPECT_TRUE(result.err.endsWith("\n") &&
                    result.err.indexOfChar('\n') == result.err.length() - 1)
            << "one line: " << result.err;
    }

    // A directory that looks like a bundle, with `module` (if any) as its shared library.
    juce::File makeBundle(const juce::String& name, const juce::File& module = {}) const
    {
        const auto bundle = scratch.getChildFile(name + ".vst3");
        const auto folder = bundle.getChildFile("Contents").getChildFile("x86_64-linux");
        folder.createDirectory();
        if (module != juce::File())
            module.copyFileTo(folder.getChildFile(name + ".so"));
        return bundle;
    }

    juce::File scratch; // the files a test hands the program or gets from it
    juce::File capture; // the program's standard output and error

private:
    std::string outFile() const { return path(capture.getChildFile("stdout.txt")); }
    std::string errFile() const { return path(capture.getChildFile("stderr.txt")); }

    static std::vector<std::string> environmentWith(const EnvironmentChanges& changes)
    {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string variable = *entry;
            if (changes.count(variable.substr(0, variable.find('='))) == 0)
                environment.push_back(variable);
        }
        for (const auto& [name, value] : changes)
            if (value)
                environment.push_back(name + "=" + *value);
        return environment;
    }

    // argv-style: the strings' characters, then a null pointer.
    static std::vector<char*> pointers(std::vector<std::string>& strings)
    {
        std::vector<char*> result;
        for (auto& s : strings)
            result.push_back(s.data());
        result.push_back(nullptr);
        return result;
    }
};

// The parameters' plain values in a state saved by the host: the "PARAM" children of the
// plug-in's own tree inside the component's part of the block.
inline std::map<juce::String, double> savedValues(const juce::File& stateFile)
{
    juce::MemoryBlock block;
    if (!stateFile.loadFileAsData(block))
        return {};
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    const auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock componentState;
    if (component == nullptr || !componentState.fromBase64Encoding(component->getAllSubText()))
        return {};

    std::map<juce::String, double> values;
    const auto tree =
        juce::ValueTree::readFromData(componentState.getData(), componentState.getSize());
    for (const auto& child : tree)
        if (child.hasType("PARAM"))
            values[child["id"].toString()] = static_cast<double>(child["value"]);
    return values;
}
