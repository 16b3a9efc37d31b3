/*
 * Maps a path's last three bytes to a reader type through a fixed table, and a type to an
 * uppercase label.
 */
#include "model/model_type.h"

namespace meshmark {

ModelType ModelTypeOfPath(const std::string& utf8Path) {
    // Without this check, size() - 3 would wrap around for a shorter path and substr would throw.
    if (utf8Path.size() < 3) return ModelType::Unsupported;
    const std::string suffix = utf8Path.substr(utf8Path.size() - 3);
    struct Entry {
        const char* suffix;
        ModelType type;
    };
    static const Entry kTable[] = {
        {"OBJ", ModelType::Obj}, {"obj", ModelType::Obj}, {"STL", ModelType::Stl},
        {"stl", ModelType::Stl}, {"PLY", ModelType::Ply}, {"ply", ModelType::Ply},
    };
    for (const Entry& entry : kTable) {
        if (suffix == entry.suffix) return entry.type;
    }
    return ModelType::Unsupported;
}

const char* ModelTypeName(ModelType type) {
    switch (type) {
        case ModelType::Obj: return "OBJ";
        case ModelType::Stl: return "STL";
        case ModelType::Ply: return "PLY";
        // Leaves the switch for the shared return, which also serves values outside the enum.
        case ModelType::Unsupported: break;
    }
    return "unsupported";
}

}  // namespace meshmark
