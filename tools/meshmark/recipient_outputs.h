// Whom embed --to marks copies for, and the file each copy is written to.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace meshmark::cli {

// What OUTPUT holds to stand for the recipient's name.
constexpr const char* kRecipientField = "{recipient}";

struct RecipientCopy {
    std::string recipient;
    std::string output;
};

// The recipients a --to-file names: one per line (LF or CR LF), blank lines
// skipped; none, with the reason, when it cannot be read or is too large to
// be a list of names.
std::optional<std::vector<std::string>> ReadRecipientFile(const std::string& utf8Path, std::string& reason);

// A recipient's name as part of a file name: letters, digits, '-', '_', '.'
// and every non-ASCII character kept, any other character '_', no leading dot,
// at most 80 bytes (cut between characters).
std::string SafeFileName(const std::string& recipient);

// The file of each recipient's copy. `output` with kRecipientField has the
// recipient's safe name put in its place; an existing folder gets
// "STEM-NAME.EXT" after INPUT's name; otherwise `output` itself, which takes
// one recipient only. None, with the reason, for an empty name, several
// recipients without a field or a folder, or two copies that would take one
// file.
std::optional<std::vector<RecipientCopy>> RecipientOutputs(const std::string& input, const std::string& output,
                                                           const std::vector<std::string>& recipients,
                                                           std::string& reason);

}  // namespace meshmark::cli
