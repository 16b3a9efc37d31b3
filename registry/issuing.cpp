#include "registry/issuing.h"

#include <mutex>
#include <random>

namespace meshmark::registry {

Payload UnmarkedReading() { return Payload{}; }

std::optional<Clash> FirstClash(const Payload& bits, const std::vector<Payload>& taken) {
    if (const int distance = Distance(bits, UnmarkedReading()); distance < kMinDistance) {
        return Clash{std::nullopt, distance};
    }
    // Worst case: every copy of the model, 12 bytes each, once per draw.
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (const int distance = Distance(bits, taken[i]); distance < kMinDistance) return Clash{i, distance};
    }
    return std::nullopt;
}

Payload RandomPayload() {
    // Not a seeded engine: the bits of one run must not predict another's.
    static std::random_device source;
    static std::mutex taking;
    const std::lock_guard<std::mutex> lock(taking);
    Payload payload;
    for (std::size_t i = 0; i < kPayloadBytes; i += 4) {
        const unsigned word = source();
        for (std::size_t k = 0; k < 4 && i + k < kPayloadBytes; ++k) {
            payload.bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    }
    return payload;
}

}  // namespace meshmark::registry
