/*
 * Reads a list of recipients and gives each one an output path. Names from the list can be passed
 * to RecipientOutputs, which chooses between three forms of output (a pattern, an existing folder,
 * a single file) and passes names through SafeFileName for the first two. Failures come back as
 * nullopt with the text in reason, which is left alone on success. No copy is written here; the
 * paths are only worked out and checked against each other.
 */
#include "tools/meshmark/recipient_outputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

namespace meshmark::cli {
namespace {

namespace fs = std::filesystem;

// A list of names is small; a file past this is no such list (or a device).
constexpr std::size_t kMaxRecipientFileBytes = 16u << 20;
constexpr std::size_t kMaxNameBytes = 80;

// Case-insensitive file systems take "Alice" and "alice" for one file.
std::string FoldedCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return text;
}

}  // namespace

std::optional<std::vector<std::string>> ReadRecipientFile(const std::string& utf8Path, std::string& reason) {
    std::ifstream in(fs::u8path(utf8Path), std::ios::binary);
    if (!in) {
        reason = "cannot read " + utf8Path;
        return std::nullopt;
    }
    std::vector<std::string> recipients;
    std::size_t bytes = 0;
    for (std::string line; std::getline(in, line);) {
        // The added 1 counts the newline that getline removed, so a file of blank lines reaches
        // the limit too.
        bytes += line.size() + 1;
        if (bytes > kMaxRecipientFileBytes) {
            reason = utf8Path + " is larger than 16 MiB: not a list of recipients";
            return std::nullopt;
        }
        // The stream is binary, so the CR of a CR LF ending is still on the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) recipients.push_back(line);
    }
    // getline stops the loop both at the end of the file and on a read error; only bad() tells
    // them apart, so a half-read list is not returned as whole.
    if (in.bad()) {
        reason = "cannot read " + utf8Path;
        return std::nullopt;
    }
    return recipients;
}

std::string SafeFileName(const std::string& recipient) {
    std::string name;
    for (const char c : recipient) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool kept = byte >= 0x80 || std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.';
        name += kept ? c : '_';
    }
    if (!name.empty() && name.front() == '.') name.front() = '_';
    if (name.size() > kMaxNameBytes) {
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte. With a
        // two-byte character at bytes 79 and 80, cut goes from 80 to 79 and the whole character is
        // left out. The trailing dot is handled after this, since the cut can bring a dot to the
        // end.
        std::size_t cut = kMaxNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        name.resize(cut);
    }
    // Windows drops a trailing dot from a name.
    if (!name.empty() && name.back() == '.') name.back() = '_';
    return name;
}

std::optional<std::vector<RecipientCopy>> RecipientOutputs(const std::string& input, const std::string& output,
                                                           const std::vector<std::string>& recipients,
                                                           std::string& reason) {
    const std::string field = kRecipientField;
    const bool pattern = output.find(field) != std::string::npos;
    std::error_code error;
    // The error_code overload makes a path that does not exist yet count as no folder instead of
    // throwing.
    const bool folder = !pattern && fs::is_directory(fs::u8path(output), error);
    if (!pattern && !folder && recipients.size() > 1) {
        reason = "several recipients need an OUTPUT with " + field + " in it (copies/truck-" + field +
                 ".obj) or an existing folder, to give each copy a file of its own";
        return std::nullopt;
    }
    std::vector<RecipientCopy> copies;
    std::map<std::string, std::string> taken;  // file, folded, -> its recipient
    for (const std::string& recipient : recipients) {
        if (recipient.find_first_not_of(" \t") == std::string::npos) {
            reason = "a recipient's name is empty";
            return std::nullopt;
        }
        std::string path = output;
        if (pattern) {
            for (std::size_t at = 0; (at = path.find(field, at)) != std::string::npos;) {
                const std::string safe = SafeFileName(recipient);
                path.replace(at, field.size(), safe);
                // The search goes on after the inserted name, so a pattern may hold the field
                // several times.
                at += safe.size();
            }
        } else if (folder) {
            // Input truck.obj and recipient "Ann Lee" give truck-Ann_Lee.obj in the folder.
            const fs::path name = fs::u8path(input).filename();
            path = (fs::u8path(output) / fs::u8path(name.stem().u8string() + "-" + SafeFileName(recipient) +
                                                    name.extension().u8string()))
                       .u8string();
        }
        // emplace keeps the earlier entry, so at->second is the recipient who took the file first.
        // "Ann Lee" and "ann_lee" collide here, as does a name listed twice.
        const auto [at, fresh] = taken.emplace(FoldedCase(path), recipient);
        if (!fresh) {
            reason = "the copies for \"" + at->second + "\" and \"" + recipient + "\" would both be written to " + path;
            return std::nullopt;
        }
        copies.push_back({recipient, path});
    }
    return copies;
}

}  // namespace meshmark::cli
