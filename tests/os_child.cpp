// The child that os_test starts: does what its first argument says.
//   echo ARG...  each ARG as it arrived, NUL-terminated, on stdout; then the
//                number of bytes on stdin; the working directory on stderr.
//                Exits with 101 or 102 when the C runtime's argv disagrees.
//   exit N       exits with status N
//   crash        writes through a null pointer
//   serve        (with a channel) writes a line on stdout, then sends back
//                each line it gets: crashes on "crash", exits with 3 after
//                "last", and with 0 when the channel closes
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/meshmark/os.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = meshmark::cli::Utf8Arguments(argc, argv);
    const std::string mode = arguments.size() > 1 ? arguments[1] : "";
    if (mode == "echo") {
        // The C runtime splits the command line by the same rules: its argv
        // must agree wherever the ANSI code page cannot differ.
        if (arguments.size() != static_cast<std::size_t>(argc)) return 101;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const bool ascii = std::all_of(arguments[i].begin(), arguments[i].end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            if (ascii && arguments[i] != argv[i]) return 102;
        }
        for (std::size_t i = 2; i < arguments.size(); ++i) {
            std::fwrite(arguments[i].c_str(), 1, arguments[i].size() + 1, stdout);
        }
        std::size_t input = 0;
        while (std::fgetc(stdin) != EOF) ++input;
        std::printf("stdin %zu", input);
        std::fputs(std::filesystem::current_path().u8string().c_str(), stderr);
        return 0;
    }
    if (mode == "exit" && arguments.size() == 3) return std::stoi(arguments[2]);
    const auto crash = [] {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    };
    if (mode == "crash") crash();
    if (mode == "serve" && arguments.size() == 3) {
        meshmark::cli::ParentChannel channel(arguments[2]);
        std::fputs("not for the channel", stdout);
        std::fflush(stdout);
        while (const std::optional<std::string> line = channel.ReadLine()) {
            if (*line == "crash") crash();
            channel.WriteLine(*line);
            if (*line == "last") return 3;
        }
        return 0;
    }
    return 100;
}
