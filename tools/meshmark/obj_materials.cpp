#include "tools/meshmark/obj_materials.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <system_error>

namespace meshmark::cli {
namespace {

namespace fs = std::filesystem;

// A name that stays right wherever the file that holds it goes: absolute, or
// from the root of the drive on Windows ("/textures/x.png").
bool NamesFromAnywhere(const fs::path& name) { return name.is_absolute() || name.has_root_directory(); }

// Longer lines are no statement a material or texture name needs; they are
// cut there, so a crafted file costs no more memory than this.
constexpr std::size_t kMaxStatementBytes = 1 << 16;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// Calls `statement` with the first word and the rest, trimmed, of every line
// of `path` whose first word `wanted` accepts. One pass, a chunk at a time.
void ForEachStatement(const fs::path& path, const std::function<bool(const std::string&)>& wanted,
                      const std::function<void(const std::string&, const std::string&)>& statement) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> chunk(1 << 16);
    std::string line;
    bool cut = false;
    auto finish = [&] {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos) {
            std::size_t end = start;
            while (end < line.size() && !IsBlank(line[end])) ++end;
            const std::string keyword = line.substr(start, end - start);
            if (wanted(keyword)) {
                const std::size_t rest = line.find_first_not_of(" \t", end);
                std::string text = rest == std::string::npos ? "" : line.substr(rest);
                while (!text.empty() && IsBlank(text.back())) text.pop_back();
                statement(keyword, text);
            }
        }
        line.clear();
        cut = false;
    };
    while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || file.gcount() > 0) {
        const char* at = chunk.data();
        const char* const end = at + file.gcount();
        while (at < end) {
            const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            const char* stop = newline != nullptr ? newline : end;
            if (!cut) {
                const std::size_t room = kMaxStatementBytes - line.size();
                const std::size_t take = std::min(room, static_cast<std::size_t>(stop - at));
                line.append(at, take);
                cut = line.size() == kMaxStatementBytes;
            }
            if (newline == nullptr) break;
            finish();
            at = newline + 1;
        }
    }
    if (!line.empty()) finish();
}

bool IsTextureStatement(const std::string& keyword) {
    if (keyword.rfind("map_", 0) == 0) return true;
    for (const char* word : {"bump", "disp", "decal", "refl", "norm"}) {
        if (keyword == word) return true;
    }
    return false;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::file_size(a, error) != fs::file_size(b, error) || error) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 16), q(1 << 16);
    for (;;) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount()) return false;
        if (x.gcount() == 0) return true;
        if (std::memcmp(p.data(), q.data(), static_cast<std::size_t>(x.gcount())) != 0) return false;
    }
}

class Copier {
public:
    // `shownTo` is `to` as the user named it, for the messages.
    Copier(fs::path from, fs::path to, fs::path shownTo, bool force)
        : from_(std::move(from)), to_(std::move(to)), shownTo_(std::move(shownTo)), force_(force) {}

    // Copies `relative` (to the input's folder); true when it is there beside the output afterwards.
    bool Copy(const fs::path& relative, const char* what) {
        const std::string shown = relative.generic_u8string();
        if (!done_.insert(shown).second) return true;
        std::error_code error;
        const fs::path source = from_ / relative, target = to_ / relative;
        if (!relative.empty() && *relative.begin() == "..") {
            if (fs::exists(target, error)) return true;
            return Warn("the " + std::string(what) + " " + shown + " lies outside the input's folder: not copied, so the "
                        "output names a file that is not there");
        }
        if (!fs::is_regular_file(source, error)) {
            return Warn("the input names the " + std::string(what) + " " + shown +
                        ", which is not beside it: the output names it too");
        }
        if (fs::exists(target, error)) {
            if (fs::equivalent(source, target, error) || SameBytes(source, target)) return true;
            if (!force_) {
                return Warn("left " + (shownTo_ / relative).generic_u8string() + " as it is: it differs from the input's " + what +
                            " (give --force to replace it)");
            }
        }
        error.clear();  // what the looks above left there is no failure of the copy
        fs::create_directories(target.parent_path(), error);
        // Copied beside, then renamed over: a file replaced is never half there
        // (and mingw's copy_file cannot overwrite).
        const fs::path pending = target.parent_path() / ("." + target.filename().u8string() + ".meshmark-copy");
        if (!error) fs::copy_file(source, pending, fs::copy_options::overwrite_existing, error);
        if (!error) fs::rename(pending, target, error);
        if (error) {
            std::error_code ignored;
            fs::remove(pending, ignored);
        }
        if (error) return Warn("cannot copy the " + std::string(what) + " " + shown + ": " + error.message());
        copies_.copied.push_back(shown);
        return true;
    }

    // The name of a file as a statement gives it: the whole text when that
    // names a file (names may hold spaces), else each word (`several`) or
    // the longest run of last words that does (texture options come first).
    std::vector<fs::path> Names(const fs::path& folder, const std::string& text, bool several) const {
        std::error_code error;
        const std::vector<std::string> words = Words(text);
        if (words.empty()) return {};
        if (several) {
            if (fs::is_regular_file(from_ / folder / fs::u8path(text), error)) return {fs::u8path(text)};
            std::vector<fs::path> names;
            for (const std::string& word : words) names.push_back(fs::u8path(word));
            return names;
        }
        // Names of up to kMostWords words: a statement of many words costs
        // that many tries, not one per word.
        constexpr std::size_t kMostWords = 16;
        for (std::size_t first = words.size() > kMostWords ? words.size() - kMostWords : 0; first < words.size();
             ++first) {
            std::string name;
            for (std::size_t k = first; k < words.size(); ++k) name += (k > first ? " " : "") + words[k];
            if (fs::is_regular_file(from_ / folder / fs::u8path(name), error)) return {fs::u8path(name)};
        }
        return {fs::u8path(words.back())};
    }

    const fs::path& from() const { return from_; }
    MaterialCopies& copies() { return copies_; }

private:
    bool Warn(const std::string& warning) {
        copies_.warnings.push_back(warning);
        return false;
    }

    fs::path from_, to_, shownTo_;
    bool force_;
    std::set<std::string> done_;
    MaterialCopies copies_;
};

}  // namespace

MaterialCopies CopyObjMaterials(const std::string& input, const std::string& output, bool force) {
    const fs::path inputPath = fs::u8path(input), outputPath = fs::u8path(output);
    const fs::path from = fs::absolute(inputPath).parent_path(), to = fs::absolute(outputPath).parent_path();
    std::error_code error;
    if (fs::equivalent(from, to, error)) return {};
    Copier copier(from, to, outputPath.parent_path(), force);
    std::vector<fs::path> libraries;
    ForEachStatement(inputPath, [](const std::string& k) { return k == "mtllib"; },
                     [&](const std::string&, const std::string& text) {
                         for (const fs::path& name : copier.Names({}, text, true)) libraries.push_back(name);
                     });
    for (const fs::path& library : libraries) {
        if (NamesFromAnywhere(library)) continue;
        const fs::path relative = library.lexically_normal();
        if (!copier.Copy(relative, "material file")) continue;
        if (!fs::is_regular_file(from / relative, error)) continue;  // outside, yet already beside the output
        const fs::path folder = relative.parent_path();
        std::vector<fs::path> textures;
        ForEachStatement(from / relative, IsTextureStatement, [&](const std::string&, const std::string& text) {
            for (const fs::path& name : copier.Names(folder, text, false)) textures.push_back(name);
        });
        for (const fs::path& texture : textures) {
            if (!NamesFromAnywhere(texture)) copier.Copy((folder / texture).lexically_normal(), "texture");
        }
    }
    return copier.copies();
}

}  // namespace meshmark::cli
