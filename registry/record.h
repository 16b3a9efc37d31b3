// What the registry keeps of each marked copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "registry/payload.h"

namespace meshmark::registry {

// The model a copy was made from: the SHA-256 of its file (64 lowercase hex
// digits) identifies it; the name and point count are as the marking saw them.
struct SourceModel {
    std::string sha256;
    std::string fileName;
    std::int64_t pointCount = 0;
};

// A file's bytes as the registry knows them: the marked copy as written.
struct FileDigest {
    std::string sha256;
    std::uint64_t size = 0;
};

// One copy asked for: whom it is for, and the bits when the caller chose
// them (otherwise the registry draws them).
struct CopyRequest {
    CopyRequest(std::string forRecipient, std::optional<std::string> withNote = std::nullopt,
                std::optional<Payload> givenBits = std::nullopt, std::optional<std::string> givenText = std::nullopt)
        : recipient(std::move(forRecipient)), note(std::move(withNote)), bits(givenBits), text(std::move(givenText)) {}

    std::string recipient;  // free text, not empty
    std::optional<std::string> note;
    std::optional<Payload> bits;
    std::optional<std::string> text;  // the text `bits` spell, when they were given as text
};

enum class CopyState {
    Reserved,  // bits held for a copy whose file is not yet written
    Issued,    // the marked file exists; its hash and size are known
};

struct Record {
    std::int64_t id = 0;
    std::string recipient;
    SourceModel model;
    Payload bits;
    std::optional<std::string> text;
    bool drawn = true;  // false: the caller gave the bits
    CopyState state = CopyState::Reserved;
    std::optional<FileDigest> marked;  // none while reserved
    std::string time;                  // UTC, ISO 8601 with milliseconds: 2026-01-03T05:01:02.123Z
    std::string toolVersion;
    std::optional<std::string> note;
};

}  // namespace meshmark::registry
