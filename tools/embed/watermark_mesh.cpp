/*
 * Marks a mesh that has a single point of highest valence: the faces are grouped around that point
 * and their corners are then turned to spell the code word, and a step that fails gives its
 * reason.
 */
#include "tools/embed/watermark_mesh.h"

#include "common/constants.h"
#include "detect/face_grouping.h"
#include "detect/reference_points.h"
#include "tools/embed/corner_order.h"

namespace meshmark {

bool EmbedCodeWord(vtkPolyData* mesh, const std::string& coded, std::string& reason) {
    const auto references = SelectReferencePoints(mesh);
    if (references.size() != 1) {
        reason = "the mesh needs exactly one point of highest valence";
        return false;
    }
    const GroupTable table = GroupFacesByDistance(mesh, references[0].pointId);
    // The last group is the one looked at for a shortfall.
    if (table.empty() || table.back().size() != static_cast<std::size_t>(kFacesPerGroup)) {
        reason = "too few polygons to fill every group";
        return false;
    }
    if (!OrientCornersForCodeWord(mesh, table, coded, references[0].pointId)) {
        reason = "a group cannot decide its character";
        return false;
    }
    return true;
}

}  // namespace meshmark
