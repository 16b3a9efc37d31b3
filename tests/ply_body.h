// PLY files written in a test, item by item, in any of the three encodings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

namespace meshmark::testing {

enum class Encoding { Ascii, LittleEndian, BigEndian };
constexpr Encoding kEncodings[] = {Encoding::Ascii, Encoding::LittleEndian, Encoding::BigEndian};

inline const char* FormatName(Encoding encoding) {
    switch (encoding) {
        case Encoding::Ascii: return "ascii";
        case Encoding::LittleEndian: return "binary_little_endian";
        case Encoding::BigEndian: return "binary_big_endian";
    }
    return "";
}

// A PLY body written item by item: words and newlines for ASCII, raw bytes in
// the file's byte order otherwise.
class Body {
public:
    explicit Body(Encoding encoding) : encoding_(encoding) {}

    template <typename T>
    Body& operator()(T value) {
        if (encoding_ == Encoding::Ascii) {
            std::ostringstream word;
            word << +value;
            if (!bytes_.empty() && bytes_.back() != '\n') bytes_ += ' ';
            bytes_ += word.str();
            return *this;
        }
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof raw);
        const std::uint16_t probe = 1;
        const bool hostLittle = *reinterpret_cast<const unsigned char*>(&probe) == 1;
        if (hostLittle != (encoding_ == Encoding::LittleEndian)) std::reverse(raw, raw + sizeof raw);
        bytes_.append(raw, sizeof raw);
        return *this;
    }
    // A text file's record as written, line end included.
    Body& Text(const std::string& line) {
        bytes_ += line + '\n';
        return *this;
    }
    // Ends one element; ASCII files keep one element per line.
    Body& Line() {
        if (encoding_ == Encoding::Ascii) bytes_ += '\n';
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    Encoding encoding_;
    std::string bytes_;
};

using Fill = std::function<void(Body&)>;

inline std::string Ply(Encoding encoding, const std::string& elements, const Fill& fill) {
    Body body(encoding);
    fill(body);
    return std::string("ply\nformat ") + FormatName(encoding) + " 1.0\n" + elements + "end_header\n" +
           body.Bytes();
}

}  // namespace meshmark::testing
