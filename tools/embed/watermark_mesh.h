// The whole of making a watermarked mesh: encode, group as extraction does,
// orient the corners.
#pragma once

#include <string>

class vtkPolyData;

namespace meshmark {

// Embeds `coded` (kGroupCount characters '0', '1' or 'X') around the mesh's
// single reference point. Fails, with a reason, when the mesh has tied
// reference points, too few polygons to fill every group, or a group that
// cannot decide its character.
bool EmbedCodeWord(vtkPolyData* mesh, const std::string& coded, std::string& reason);

}  // namespace meshmark
