// The OBJ reader's fast scanner against its sscanf reference on the same
// text; shared by the differential test and the differential fuzzer.
#pragma once

#include <cstring>
#include <sstream>
#include <string>

#include "vtkExt/vtkOBJReader2Scan.h"

namespace meshmark::testing {

inline std::string Quoted(const char* text) {
    std::ostringstream out;
    out << '"';
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out << *p;
        } else {
            out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
        }
    }
    out << '"';
    return out.str();
}

// Empty when both agree on whether `count` floats convert and, if so, on
// every bit of every value.
inline std::string FloatDifference(const vtkOBJReader2Scan::Scanner& scanner, const char* text, int count) {
    float fast[3] = {};
    float reference[3] = {};
    const bool fastOk = scanner.ScanFloats(text, count, fast);
    const bool referenceOk = vtkOBJReader2Scan::ScanFloatsWithScanf(text, count, reference);
    if (fastOk == referenceOk && (!fastOk || std::memcmp(fast, reference, sizeof(float) * count) == 0)) return {};
    std::ostringstream out;
    out.precision(9);
    out << count << " floats of " << Quoted(text) << ": fast " << fastOk << " (" << fast[0] << ", " << fast[1]
        << ", " << fast[2] << "), sscanf " << referenceOk << " (" << reference[0] << ", " << reference[1] << ", "
        << reference[2] << ")";
    return out.str();
}

inline std::string CornerDifference(const vtkOBJReader2Scan::Scanner& scanner,
                                    vtkOBJReader2Scan::IndexCommand command, const char* text) {
    vtkOBJReader2Scan::Corner fast, reference;
    const bool fastOk = scanner.ScanCorner(command, text, fast);
    const bool referenceOk = vtkOBJReader2Scan::ScanCornerWithScanf(command, text, reference);
    if (fastOk == referenceOk && (!fastOk || fast == reference)) return {};
    auto describe = [](bool ok, const vtkOBJReader2Scan::Corner& c) {
        std::ostringstream out;
        out << (ok ? "" : "no match ") << c.vertex << (c.hasTexture ? " t" + std::to_string(c.texture) : "")
            << (c.hasNormal ? " n" + std::to_string(c.normal) : "");
        return out.str();
    };
    return "corner (command " + std::to_string(static_cast<int>(command)) + ") of " + Quoted(text) + ": fast " +
           describe(fastOk, fast) + ", sscanf " + describe(referenceOk, reference);
}

// Everything the reader can ask of one line's argument text: two and three
// floats of the whole text, and each command's corner at every token, from
// the token to the end of the text as the reader scans it.
inline std::string LineDifference(const vtkOBJReader2Scan::Scanner& scanner, const char* text) {
    for (const int count : {2, 3}) {
        std::string difference = FloatDifference(scanner, text, count);
        if (!difference.empty()) return difference;
    }
    auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    const char* p = text;
    while (true) {
        while (isSeparator(*p)) ++p;
        if (*p == '\0') return {};
        for (const auto command : {vtkOBJReader2Scan::IndexCommand::Point, vtkOBJReader2Scan::IndexCommand::Line,
                                   vtkOBJReader2Scan::IndexCommand::Face}) {
            std::string difference = CornerDifference(scanner, command, p);
            if (!difference.empty()) return difference;
        }
        while (*p != '\0' && !isSeparator(*p)) ++p;
    }
}

}  // namespace meshmark::testing
