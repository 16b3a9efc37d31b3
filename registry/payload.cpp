/*
 * Converts between watermark text and packed bytes, and counts by XOR where payloads differ from
 * each other or from a reading. Text becomes bytes in one place, the parsing of a reading; a
 * payload's text takes the same path and is refused afterwards unless every place is decided.
 */
#include "registry/payload.h"

#include <bitset>
#include <cstring>

namespace meshmark::registry {
namespace {

int Ones(std::uint8_t byte) { return static_cast<int>(std::bitset<8>(byte).count()); }

}  // namespace

std::optional<Payload> Payload::FromBits(const std::string& bits) {
    const std::optional<Reading> reading = Reading::Parse(bits);
    // An 'X' parses but leaves its decided bit 0, so the count falls short and the text is refused
    // here.
    if (!reading || reading->DecidedCount() != kWatermarkBitCount) return std::nullopt;
    return reading->value;
}

Payload Payload::FromBytes(const std::uint8_t* bytes) {
    Payload payload;
    std::memcpy(payload.bytes.data(), bytes, kPayloadBytes);
    return payload;
}

std::string Payload::Bits() const {
    std::string bits(kWatermarkBitCount, '0');
    for (int i = 0; i < kWatermarkBitCount; ++i) {
        if ((bytes[i / 8] >> (7 - i % 8)) & 1) bits[i] = '1';
    }
    return bits;
}

int Distance(const Payload& a, const Payload& b) {
    int count = 0;
    for (std::size_t i = 0; i < kPayloadBytes; ++i) count += Ones(a.bytes[i] ^ b.bytes[i]);
    return count;
}

std::optional<Reading> Reading::Parse(const std::string& text) {
    if (text.size() != static_cast<std::size_t>(kWatermarkBitCount)) return std::nullopt;
    Reading reading;
    for (int i = 0; i < kWatermarkBitCount; ++i) {
        // Place 10 is in byte 1 under the mask 0x20, since 7 - 10 % 8 = 5.
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << (7 - i % 8));
        switch (text[i]) {
            // A '1' is decided as well, so it goes on to set the second mask. An 'X' sets neither.
            case '1': reading.value.bytes[i / 8] |= bit; [[fallthrough]];
            case '0': reading.decided.bytes[i / 8] |= bit; break;
            case 'X': break;
            default: return std::nullopt;
        }
    }
    return reading;
}

int Reading::DecidedCount() const {
    int count = 0;
    for (const std::uint8_t byte : decided.bytes) count += Ones(byte);
    return count;
}

int Reading::Agreement(const Payload& payload) const {
    int differing = 0;
    for (std::size_t i = 0; i < kPayloadBytes; ++i) {
        // Without the mask, an undecided place, whose value bit is 0, would count as differing
        // from a payload's 1.
        differing += Ones(static_cast<std::uint8_t>((value.bytes[i] ^ payload.bytes[i]) & decided.bytes[i]));
    }
    return DecidedCount() - differing;
}

}  // namespace meshmark::registry
