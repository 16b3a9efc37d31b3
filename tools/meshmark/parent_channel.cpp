/*
 * Cuts the bytes Receive delivers into lines: they gather in buffer_ until a newline comes, and
 * whatever follows it waits there for the next call. Once Receive gives zero or less, nullopt is
 * returned.
 */
#include <cstddef>
#include <optional>
#include <string>

#include "tools/meshmark/os.h"

namespace meshmark::cli {

std::optional<std::string> ParentChannel::ReadLine() {
    for (;;) {
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        char chunk[65536];
        const std::ptrdiff_t got = Receive(chunk, sizeof chunk);
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace meshmark::cli
