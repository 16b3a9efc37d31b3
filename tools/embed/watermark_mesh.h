// The whole of marking a mesh: find every point of the highest valence, group
// around each as extraction does, and choose the corner rotations so that
// every one of those points reads the code word back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class vtkPolyData;

namespace meshmark {

struct EmbedResult {
    bool ok = false;
    std::string reason;  // why the mesh cannot carry the mark, when not ok
    std::vector<std::int64_t> points;  // the points of highest valence marked around
    std::size_t sharedPolygons = 0;    // polygons grouped around more than one of them
    std::size_t rotatedPolygons = 0;
    int smallestMargin = 0;            // votes to spare in the tightest group
    bool rebalanced = false;           // whether overlapping groups had to be rebalanced
};

// Embeds `coded` (kGroupCount characters '0', '1' or 'X', the last for a group
// that must decide nothing) by rotating corner lists; no point moves. The
// mesh is changed only on success. Refuses a mesh with too few polygons to
// fill every group, a group whose polygons cannot reach the vote share, and
// overlapping groups of tied points that no choice of rotations satisfies.
EmbedResult EmbedWatermark(vtkPolyData* mesh, const std::string& coded);

// EmbedWatermark, with only its reason kept.
bool EmbedCodeWord(vtkPolyData* mesh, const std::string& coded, std::string& reason);

// The code word that voting reads around each point of highest valence.
std::vector<std::string> CodeWordsAroundTiedPoints(vtkPolyData* mesh);

}  // namespace meshmark
