#include "VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace
{
// Xvfb takes a few hundred milliseconds to come up; much longer on a loaded machine.
constexpr auto startTimeout = std::chrono::seconds(30);

// Display numbers to try, well away from :0, which JUCE connects to when DISPLAY is not set (as
// in the headless tests that run beside these), and from xvfb-run's, which start at :99.
constexpr int firstDisplay = 200, displaysToTry = 100;
} // namespace

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& serverOptions)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + startTimeout;
    // Test programs running side by side mostly start from different numbers.
    const int offset = static_cast<int>(getpid() % displaysToTry);
    for (int tried = 0; tried < displaysToTry && std::chrono::steady_clock::now() < giveUpAt;
         ++tried)
    {
        const int number = firstDisplay + (offset + tried) % displaysToTry;
        if (!start(number, serverOptions, giveUpAt))
            continue;
        if (const char* before = std::getenv("DISPLAY"))
            displayBefore = before;
        setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
        return;
    }
    failure = "Xvfb did not come up on a free display from :" + std::to_string(firstDisplay) +
              " to :" + std::to_string(firstDisplay + displaysToTry - 1) + " within " +
              std::to_string(startTimeout.count()) + " s";
}

VirtualDisplay::~VirtualDisplay()
{
    if (server == 0)
        return;
    if (displayBefore)
        setenv("DISPLAY", displayBefore->c_str(), 1);
    else
        unsetenv("DISPLAY");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

bool VirtualDisplay::start(int number, const std::vector<std::string>& serverOptions,
                           std::chrono::steady_clock::time_point giveUpAt)
{
    // Xvfb writes the display's number to this pipe once it accepts connections, and ends at once
    // when another server has the display; it inherits the writing end alone.
    int ready[2];
    if (pipe(ready) != 0)
        return false;
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args{"Xvfb",
                                  ":" + std::to_string(number),
                                  "-screen",
                                  "0",
                                  "1920x1080x24",
                                  "-nolisten",
                                  "tcp",
                                  "-displayfd",
                                  std::to_string(ready[1])};
    args.insert(args.end(), serverOptions.begin(), serverOptions.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0)
    {
        // The server ends with the test program even when the program crashes. (The signal
        // comes when the thread that started the server ends: the main thread here.)
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(ready[1]);
    if (child < 0)
    {
        close(ready[0]);
        return false;
    }

    std::string written;
    while (written.empty() || written.back() != '\n')
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            giveUpAt - std::chrono::steady_clock::now());
        pollfd descriptor{ready[0], POLLIN, 0};
        char buffer[16];
        ssize_t bytes = 0;
        if (left.count() <= 0 || poll(&descriptor, 1, static_cast<int>(left.count())) <= 0 ||
            (bytes = read(ready[0], buffer, sizeof buffer)) <= 0)
            break;
        written.append(buffer, static_cast<size_t>(bytes));
    }
    close(ready[0]);
    if (written != std::to_string(number) + "\n")
    {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return false;
    }
    server = child;
    return true;
}
