/*
 * Forks a child for one measurement and carries its array of doubles back through a pipe as raw
 * bytes, which works because both ends are the same program. The parent accepts the array only if
 * it arrives whole and the child exits with 0. The two memory functions act on the calling
 * process, so the measured work must call them inside the child, the reset first.
 */
#include "bench/child_run.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace meshmark::bench {

std::optional<Sample> RunInChild(const std::function<Sample()>& measure) {
    int channel[2];
    if (pipe(channel) != 0) return std::nullopt;
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(channel[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        Sample sample = measure();
        const auto* bytes = reinterpret_cast<const char*>(sample.data());
        std::size_t left = sizeof sample;
        while (left > 0) {
            const ssize_t written = write(channel[1], bytes, left);
            if (written <= 0) _exit(1);
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
        _exit(0);
    }
    // While the parent held this write end open, read would never report end of file, and a child
    // that died early would leave the parent waiting forever.
    close(channel[1]);
    Sample sample;
    auto* bytes = reinterpret_cast<char*>(sample.data());
    std::size_t got = 0;
    while (got < sizeof sample) {
        const ssize_t n = read(channel[0], bytes + got, sizeof sample - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != sizeof sample || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return sample;
}

void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value is in kB, and stod skips the padding and stops at the unit: a line with 2048
        // kB gives 2097152 bytes.
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace meshmark::bench
