/*
 * Settles which registry a command uses and how that place is named in messages. An explicit
 * option wins over the variable, which wins over a per-user path built from the environment; when
 * none of them gives a place, the error says what is missing. The environment comes in as a
 * function, so the choice can run on any set of variables. The URL scheme alone makes a location
 * PostgreSQL, and the same test decides whether DisplayName has a password to cut out.
 */
#include "registry/location.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "registry/registry_error.h"

#ifdef _WIN32
#include <vector>

#include "platform/text_encoding.h"
#endif

namespace meshmark::registry {
namespace {

namespace fs = std::filesystem;

// Kept in lowercase: SchemeLength lowers only the location's characters before it compares.
const char* const kSchemes[] = {"postgresql://", "postgres://"};

std::size_t SchemeLength(const std::string& location) {
    for (const std::string scheme : kSchemes) {
        // The size test comes first because std::equal reads scheme.size() characters of the
        // location without a bound of its own.
        if (location.size() >= scheme.size() &&
            std::equal(scheme.begin(), scheme.end(), location.begin(),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
            return scheme.size();
        }
    }
    return 0;
}

// The query without its password= parameters.
std::string WithoutPasswordParameter(const std::string& query) {
    std::string kept;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        // "a=1&password=p&&b=2" gives "a=1&b=2": empty items go too, and an & is put only between
        // items that were kept.
        if (item.rfind("password=", 0) != 0 && !item.empty()) kept += (kept.empty() ? "" : "&") + item;
        start = end + 1;
    }
    return kept;
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const std::string& name) {
#ifdef _WIN32
    // The ANSI environment cannot spell every folder name.
    const std::wstring wideName(name.begin(), name.end());
    const wchar_t* value = _wgetenv(wideName.c_str());
    if (value == nullptr) return std::nullopt;
    const int size = platform::WideCharToMultiByte(platform::kCodePageUtf8, 0, value, -1, nullptr, 0);
    // The size counts the terminating zero, because the length passed was -1. At least one zero
    // byte is kept, so the string built below ends even when the size is 0.
    std::vector<char> utf8(static_cast<std::size_t>(std::max(size, 1)), '\0');
    platform::WideCharToMultiByte(platform::kCodePageUtf8, 0, value, -1, utf8.data(), size);
    return std::string(utf8.data());
#else
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

std::optional<std::string> DefaultRegistryPath(const Environment& environment) {
    const auto folder = [&](const char* name) -> std::optional<fs::path> {
        const std::optional<std::string> value = environment(name);
        // A relative value would put the registry wherever the command runs.
        if (!value || value->empty() || !fs::u8path(*value).is_absolute()) return std::nullopt;
        return fs::u8path(*value);
    };
#ifdef _WIN32
    std::optional<fs::path> base = folder("LOCALAPPDATA");
#else
    std::optional<fs::path> base = folder("XDG_DATA_HOME");
    if (!base) {
        if (const std::optional<fs::path> home = folder("HOME")) base = *home / ".local" / "share";
    }
#endif
    if (!base) return std::nullopt;
    return (*base / "meshmark" / "registry.sqlite").u8string();
}

std::string RegistryLocation(const std::optional<std::string>& option, const Environment& environment) {
    // An empty option counts as none and falls through to the variable.
    if (option && !option->empty()) return *option;
    if (const std::optional<std::string> named = environment(kRegistryVariable); named && !named->empty()) {
        return *named;
    }
    if (const std::optional<std::string> path = DefaultRegistryPath(environment)) return *path;
#ifdef _WIN32
    const char* missing = "%LOCALAPPDATA% is not set";
#else
    const char* missing = "neither $XDG_DATA_HOME nor $HOME names an absolute folder";
#endif
    throw RegistryError(Problem::Invalid, "(default)",
                        std::string("no per-user folder to keep it in: ") + missing + "; give --registry PATH or set " +
                            kRegistryVariable);
}

bool IsPostgresLocation(const std::string& location) { return SchemeLength(location) > 0; }

std::string DisplayName(const std::string& location) {
    const std::size_t scheme = SchemeLength(location);
    if (scheme == 0) return location;
    std::string rest = location.substr(scheme);
    std::string query;
    // The query is split off first, so that a '/', '@' or ':' inside a parameter is not taken for
    // part of the authority.
    if (const std::size_t mark = rest.find('?'); mark != std::string::npos) {
        query = WithoutPasswordParameter(rest.substr(mark + 1));
        rest.erase(mark);
    }
    // The authority ends at the first '/'; its user part at its last '@'.
    const std::size_t slash = rest.find('/');
    const std::size_t at = rest.rfind('@', slash == std::string::npos ? std::string::npos : slash);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
        // In "u:p@h/d" the '@' is at 3 and the first colon at 1, so two characters go and "u@h/d"
        // is left. In "u@h:5432/d" the colon follows the '@' and belongs to the port, which stays.
        const std::size_t colon = rest.find(':');
        if (colon < at) rest.erase(colon, at - colon);
    }
    return location.substr(0, scheme) + rest + (query.empty() ? "" : "?" + query);
}

}  // namespace meshmark::registry
