// The 96 watermark bits of a copy, packed as the registry stores them, and a
// reading of them in which some groups may be undecided.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/constants.h"

namespace meshmark::registry {

constexpr std::size_t kPayloadBytes = kWatermarkBitCount / 8;

// Bit i of the text form is bit 7 - i % 8 of byte i / 8: the text reads as
// the bytes do, most significant bit first.
struct Payload {
    std::array<std::uint8_t, kPayloadBytes> bytes{};

    // `bits`: kWatermarkBitCount characters '0' or '1'; none otherwise.
    static std::optional<Payload> FromBits(const std::string& bits);
    static Payload FromBytes(const std::uint8_t* bytes);
    std::string Bits() const;
    std::string Blob() const { return std::string(bytes.begin(), bytes.end()); }

    bool operator==(const Payload& other) const { return bytes == other.bytes; }
    bool operator!=(const Payload& other) const { return bytes != other.bytes; }
};

// The places where two payloads differ.
int Distance(const Payload& a, const Payload& b);

// A read watermark: `value` holds the decided bits, `decided` has a 1 where
// the reading decided '0' or '1' and a 0 where it read 'X'.
struct Reading {
    Payload value;
    Payload decided;

    // `text`: kWatermarkBitCount characters '0', '1' or 'X'; none otherwise.
    static std::optional<Reading> Parse(const std::string& text);
    int DecidedCount() const;
    // The decided bits on which `payload` agrees with the reading.
    int Agreement(const Payload& payload) const;
};

}  // namespace meshmark::registry
