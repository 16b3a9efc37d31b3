#include "analysis/file_problem.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "model/ply_precheck.h"
#include "model/stl_precheck.h"

namespace meshmark {

std::string FileProblem(const std::string& utf8Path) {
    namespace fs = std::filesystem;
    const fs::path path = fs::u8path(utf8Path);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return "no such file";
    if (error) return "cannot be examined: " + error.message();
    if (status.type() == fs::file_type::directory) return "is a folder, not a model file";
    // A FIFO or a device could block a reader for ever.
    if (status.type() != fs::file_type::regular) return "is not a regular file (a device, FIFO or socket)";

    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        const int cause = errno;
        return cause != 0 ? "cannot be opened: " + std::generic_category().message(cause) : "cannot be opened";
    }
    if (file.peek() == std::ifstream::traits_type::eof()) return "is empty";
    return {};
}

std::string FileDamage(const std::string& utf8Path, ModelType type) {
    std::string damage;
    if (type == ModelType::Ply) damage = PlyFileProblem(utf8Path);
    if (type == ModelType::Stl) damage = StlFileProblem(utf8Path);
    if (damage.empty() || damage.rfind("not a ", 0) == 0) return damage;
    return "damaged: " + damage;
}

}  // namespace meshmark
