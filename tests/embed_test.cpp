// Embedding a code word: the choice of corner rotations across overlapping
// groups and distance ties, and marks that hold around every tied point
// however extraction orders its ties, in memory and through files.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>

#include "analysis/watermark_text.h"
#include "common/constants.h"
#include "decode/code_word.h"
#include "detect/bit_voting.h"
#include "hostile_meshes.h"
#include "model/clean_mesh.h"
#include "model/read_mesh.h"
#include "model/load_model.h"
#include "test_meshes.h"
#include "marking/face_records.h"
#include "detect/tied_points.h"
#include "marking/mesh_writer.h"
#include "marking/moving_rotations.h"
#include "marking/polygon_records.h"
#include "marking/rotation_choice.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"
#include "marking/writable_mesh.h"
#include "work_dir.h"

namespace {

using meshmark::PolygonVotes;
using meshmark::RotationProblem;
using meshmark::testing::GridMesh;
using meshmark::testing::MakeMesh;
using meshmark::testing::RingMesh;

const std::string kCoded = meshmark::EncodeCodeWord(meshmark::TextToBits("tied points"));

// --- Choosing rotations, on problems written out by hand -------------------

// A polygon with one vote per rotation around each of the points that see it.
struct Seen {
    int group;
    int tieClass;
    std::string votes;  // one character per rotation
};

void AddPolygon(RotationProblem& problem, const std::vector<Seen>& seen, int copies = 1) {
    PolygonVotes polygon;
    for (const Seen& s : seen) polygon.seen.push_back({s.group, s.tieClass, {s.votes.begin(), s.votes.end()}});
    for (int i = 0; i < copies; ++i) problem.polygons.push_back(polygon);
}

// Independently of the search: does every group decide its character in the
// worst case over the ways its tie classes may fill its slots?
bool EveryGroupDecides(const RotationProblem& problem, const std::vector<int>& rotation) {
    std::vector<int> fixedOnes(problem.groups.size()), fixedCount(problem.groups.size());
    std::vector<int> classOnes(problem.tieClasses.size()), classSize(problem.tieClasses.size());
    for (std::size_t p = 0; p < problem.polygons.size(); ++p) {
        for (const auto& s : problem.polygons[p].seen) {
            const bool one = s.votes[static_cast<std::size_t>(rotation[p])] == '1';
            if (s.group >= 0) {
                fixedOnes[static_cast<std::size_t>(s.group)] += one;
                ++fixedCount[static_cast<std::size_t>(s.group)];
            } else {
                classOnes[static_cast<std::size_t>(s.tieClass)] += one;
                ++classSize[static_cast<std::size_t>(s.tieClass)];
            }
        }
    }
    std::vector<int> fewest = fixedOnes, most = fixedOnes, votes = fixedCount;
    for (std::size_t k = 0; k < problem.tieClasses.size(); ++k) {
        for (const auto& slots : problem.tieClasses[k].slots) {
            const auto g = static_cast<std::size_t>(slots.group);
            fewest[g] += std::max(0, slots.count - (classSize[k] - classOnes[k]));
            most[g] += std::min(slots.count, classOnes[k]);
            votes[g] += slots.count;
        }
    }
    for (std::size_t g = 0; g < problem.groups.size(); ++g) {
        const char wanted = problem.groups[g].wanted;
        if (meshmark::DecideGroup({votes[g] - fewest[g], fewest[g]}) != wanted) return false;
        if (meshmark::DecideGroup({votes[g] - most[g], most[g]}) != wanted) return false;
    }
    return true;
}

TEST(RotationChoice, SharedPolygonsAreSplitBetweenTheGroupsThatNeedThem) {
    // Two groups of 30 that both want '1' and share `shared` polygons, each of
    // which can vote '1' in only one of them at a time. Each group needs 19.
    struct Case {
        int shared;
        bool found;
    };
    for (const Case c : {Case{20, true}, Case{22, true}, Case{25, false}}) {
        RotationProblem problem;
        problem.groups = {{'1'}, {'1'}};
        AddPolygon(problem, {{0, -1, "10"}, {1, -1, "01"}}, c.shared);
        AddPolygon(problem, {{0, -1, "01"}}, 30 - c.shared);
        AddPolygon(problem, {{1, -1, "01"}}, 30 - c.shared);
        const meshmark::RotationPlan plan = meshmark::ChooseRotations(problem);
        EXPECT_EQ(plan.found, c.found) << c.shared;
        EXPECT_TRUE(plan.unreachable.empty()) << c.shared;
        if (c.found) {
            EXPECT_TRUE(plan.rebalanced) << "the first choice favours one group";
            EXPECT_TRUE(EveryGroupDecides(problem, plan.rotation)) << c.shared;
        } else {
            EXPECT_FALSE(plan.shortGroups.empty());
        }
    }
}

TEST(RotationChoice, AGroupThatCannotReachTheShareOnItsOwnIsUnreachable) {
    // 12 of 30 polygons can only vote '0': at most 18 of 30 vote '1', which
    // equals the share and does not decide; with 11 such polygons, 19 can.
    for (const int stuck : {11, 12}) {
        RotationProblem problem;
        problem.groups = {{'1'}, {'0'}};
        AddPolygon(problem, {{0, -1, "000"}}, stuck);
        AddPolygon(problem, {{0, -1, "001"}}, 30 - stuck);
        AddPolygon(problem, {{1, -1, "011"}}, 30);
        const meshmark::RotationPlan plan = meshmark::ChooseRotations(problem);
        EXPECT_EQ(plan.found, stuck == 11) << stuck;
        EXPECT_EQ(plan.unreachable, (stuck == 11 ? std::vector<int>{} : std::vector<int>{0})) << stuck;
    }
}

TEST(RotationChoice, TieClassesCountTheirWorstCase) {
    // Groups 0 and 1 each hold 15 polygons of their own and 15 slots filled
    // from one class of 30 equally distant polygons. Whatever the class's
    // votes, the members that extraction puts into group 0 may be its '0'
    // voters and those in group 1 its '1' voters, so the class cannot serve
    // a '1' group and a '0' group at once, as it could if its order were known.
    struct Case {
        char wanted0, wanted1;
        bool found;
    };
    for (const Case c : {Case{'1', '1', true}, Case{'0', '0', true}, Case{'1', '0', false},
                         Case{'0', '1', false}, Case{'X', 'X', true}}) {
        RotationProblem problem;
        problem.groups = {{c.wanted0}, {c.wanted1}};
        problem.tieClasses = {{{{0, 15}, {1, 15}}}};
        AddPolygon(problem, {{0, -1, "01"}}, 15);
        AddPolygon(problem, {{1, -1, "01"}}, 15);
        AddPolygon(problem, {{-1, 0, "01"}}, 30);
        const meshmark::RotationPlan plan = meshmark::ChooseRotations(problem);
        EXPECT_EQ(plan.found, c.found) << c.wanted0 << c.wanted1;
        EXPECT_TRUE(plan.unreachable.empty()) << "each group alone can decide";
        if (plan.found) {
            EXPECT_TRUE(EveryGroupDecides(problem, plan.rotation)) << c.wanted0 << c.wanted1;
        }
    }
}

// --- Choosing rotations that move polygons, on tables made up here ---------

// Around each of `points` points: `polygons` polygons, polygon i about at
// rank i + offset, each of its four rotations up to `spread` ranks from
// there, with a vote of its own. Polygons beyond the table of a point do not
// lie around it.
std::vector<meshmark::PointOptions> MovingTables(int points, int polygons, double spread, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<meshmark::PointOptions> tables(static_cast<std::size_t>(points));
    for (int m = 0; m < points; ++m) {
        meshmark::PointOptions& t = tables[static_cast<std::size_t>(m)];
        t.first.push_back(0);
        for (int i = 0; i < polygons; ++i) {
            t.polygons.push_back(i);
            const double rank = (i + 97 * m) % polygons;
            for (int o = 0; o < 4; ++o) {
                t.distances.push_back(rank + spread * (static_cast<double>(random() % 2001) / 1000.0 - 1.0));
                t.votes.push_back(random() % 2 == 0 ? '0' : '1');
            }
            t.first.push_back(static_cast<std::uint32_t>(t.distances.size()));
        }
        t.moving = true;
    }
    return tables;
}

// Independently of the search: around each point, the polygons in the order
// of the distances their chosen rotations give, dealt into groups of 30; does
// every group decide its character however runs of equal distances fall?
bool EveryMovedGroupDecides(const std::string& coded, const std::vector<meshmark::PointOptions>& tables,
                            const std::vector<int>& option) {
    for (const meshmark::PointOptions& t : tables) {
        std::vector<std::pair<double, bool>> chosen;
        for (std::size_t e = 0; e < t.Entries(); ++e) {
            const int picked = option[static_cast<std::size_t>(t.polygons[e])];
            const std::size_t o = t.first[e] + static_cast<std::size_t>(picked);
            chosen.push_back({t.distances[o], t.votes[o] == '1'});
        }
        std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (int g = 0; g < meshmark::kGroupCount; ++g) {
            const int start = g * 30, end = start + 30;
            int fewest = 0, most = 0;
            for (int run = 0; run < static_cast<int>(chosen.size());) {
                int next = run, ones = 0;
                for (; next < static_cast<int>(chosen.size()) && chosen[next].first == chosen[run].first; ++next) {
                    ones += chosen[next].second;
                }
                const int inside = std::min(next, end) - std::max(run, start);
                if (inside > 0) {
                    fewest += std::max(0, inside - (next - run - ones));
                    most += std::min(inside, ones);
                }
                run = next;
            }
            const char wanted = coded[static_cast<std::size_t>(g)];
            if (meshmark::DecideGroup({30 - fewest, fewest}) != wanted) return false;
            if (meshmark::DecideGroup({30 - most, most}) != wanted) return false;
        }
    }
    return true;
}

TEST(MovingRotations, PolygonsTurnedAcrossGroupsLeaveEveryGroupDeciding) {
    // Rotations up to two groups apart, around one point and around three
    // that share every polygon at other ranks, and with distances rounded to
    // whole ranks, so that runs of equal distances cross group boundaries
    // wherever the rotations move them; as listed, the groups do not decide.
    for (const bool rounded : {false, true}) {
        for (const int points : {1, 3}) {
            auto tables = MovingTables(points, 3400, 60.0, 7u + static_cast<unsigned>(points));
            for (auto& t : tables) {
                for (double& d : t.distances) d = rounded ? std::round(d) : d;
            }
            const std::string what = std::to_string(points) + (rounded ? " points, rounded" : " points");
            EXPECT_FALSE(EveryMovedGroupDecides(kCoded, tables, std::vector<int>(3400, 0))) << what;
            const meshmark::MovingPlan plan = meshmark::ChooseMovingRotations(kCoded, tables);
            ASSERT_TRUE(plan.found) << what << ": " << plan.shortGroups.size() << " short";
            EXPECT_TRUE(EveryMovedGroupDecides(kCoded, tables, plan.options)) << what;
            EXPECT_EQ(plan.sharedPolygons > 0, points > 1) << what;
        }
    }
}

TEST(MovingRotations, ARunOfEqualDistancesAcrossTheLastBoundaryCountsItsMembersBeyond) {
    // Every group decided by polygons of one rotation, but the last, which
    // holds 15 polygons of its character, 5 of the other and 10 slots that a
    // run of 20 equally distant polygons fills, each able to vote either way.
    // In the worst case its slots take the run's wrong votes, so the members
    // that lie beyond the groups must vote right too.
    meshmark::PointOptions table;
    table.first.push_back(0);
    auto add = [&](double distance, std::string votes) {
        table.polygons.push_back(static_cast<std::int64_t>(table.polygons.size()));
        for (const char vote : votes) {
            table.distances.push_back(distance);
            table.votes.push_back(vote);
        }
        table.first.push_back(static_cast<std::uint32_t>(table.distances.size()));
    };
    const char last = kCoded.back(), other = last == '1' ? '0' : '1';
    for (int slot = 0; slot < 3080; ++slot) {
        const int g = slot / 30;
        const char wanted = kCoded[static_cast<std::size_t>(g)];
        const char vote = g < 102 ? (wanted == 'X' ? "01"[slot % 2] : wanted) : (slot % 30 < 15 ? last : other);
        add(slot, std::string(1, vote));
    }
    for (int member = 0; member < 20; ++member) add(5000, {last, other});
    table.moving = true;
    const std::vector<meshmark::PointOptions> tables = {table};
    const meshmark::MovingPlan plan = meshmark::ChooseMovingRotations(kCoded, tables);
    ASSERT_TRUE(plan.found);
    EXPECT_TRUE(EveryMovedGroupDecides(kCoded, tables, plan.options));
}

TEST(MovingRotations, RefusalsAndTheirBound) {
    // Around the second point every rotation votes '0': no choice gives its
    // '1' groups their votes, and that is known before any search.
    auto tables = MovingTables(2, 3400, 60.0, 11u);
    std::fill(tables[1].votes.begin(), tables[1].votes.end(), '0');
    const meshmark::MovingPlan hopeless = meshmark::ChooseMovingRotations(kCoded, tables);
    EXPECT_FALSE(hopeless.found);
    EXPECT_EQ(hopeless.hopelessPoints, std::vector<int>{1});

    // Worst cases for the search, which must end within its bound of work:
    // one run of equal distances over every group (its worst case serves no
    // '0' and '1' group at once), and 64 points that share every polygon,
    // each rotation able to land anywhere, with votes that disagree.
    auto tie = MovingTables(1, 3400, 0.0, 13u);
    std::fill(tie[0].distances.begin(), tie[0].distances.end(), 1.0);
    auto crowd = MovingTables(64, 3400, 3400.0, 17u);
    for (const auto* problem : {&tie, &crowd}) {
        const auto start = std::chrono::steady_clock::now();
        const meshmark::MovingPlan plan = meshmark::ChooseMovingRotations(kCoded, *problem);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 20.0) << problem->size() << " points";
        if (plan.found) {
            EXPECT_TRUE(EveryMovedGroupDecides(kCoded, *problem, plan.options));
        } else {
            EXPECT_FALSE(plan.shortGroups.empty());
        }
    }
}

// --- Marking meshes --------------------------------------------------------

// The same mesh with its polygons in another order (corner lists unchanged):
// extraction then meets equally distant polygons in another order.
vtkSmartPointer<vtkPolyData> ShufflePolygons(vtkPolyData* mesh, unsigned seed) {
    std::vector<vtkIdType> order(static_cast<std::size_t>(mesh->GetNumberOfPolys()));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    auto polygons = vtkSmartPointer<vtkCellArray>::New();
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (const vtkIdType index : order) {
        mesh->GetPolys()->GetCellAtId(index, ids);
        polygons->InsertNextCell(ids);
    }
    auto shuffled = vtkSmartPointer<vtkPolyData>::New();
    shuffled->SetPoints(mesh->GetPoints());
    shuffled->SetPolys(polygons);
    return shuffled;
}

std::vector<vtkIdType> Corners(vtkPolyData* mesh, vtkIdType polygon) {
    auto ids = vtkSmartPointer<vtkIdList>::New();
    mesh->GetPolys()->GetCellAtId(polygon, ids);
    return {ids->begin(), ids->end()};
}

TEST(EmbedWatermark, HoldsAroundEveryTiedPointWhateverOrderTiesTake) {
    // Four tied points close together: their groups overlap, and on the flat
    // grid many polygons lie at equal distances across group boundaries.
    const std::vector<std::array<int, 2>> peaks = {{30, 30}, {33, 30}, {30, 33}, {36, 34}};
    for (const bool flat : {false, true}) {
        const auto mesh = GridMesh(60, 60, flat, peaks);
        auto original = vtkSmartPointer<vtkPolyData>::New();
        original->DeepCopy(mesh);
        ASSERT_EQ(meshmark::PointsOfHighestValence(mesh).size(), 4u);

        const meshmark::EmbedResult result = meshmark::EmbedWatermark(mesh, kCoded);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(result.points.size(), 4u);
        EXPECT_GT(result.sharedPolygons, 0u);
        for (unsigned seed : {0u, 1u, 2u, 3u}) {
            const auto reordered = seed == 0 ? mesh : ShufflePolygons(mesh, seed);
            for (const std::string& word : meshmark::CodeWordsAroundTiedPoints(reordered)) {
                EXPECT_EQ(word, kCoded) << "flat " << flat << ", order " << seed;
            }
        }
        // No point moved, and every polygon is a rotation of its corner list.
        for (vtkIdType id = 0; id < mesh->GetNumberOfPoints(); ++id) {
            ASSERT_EQ(mesh->GetPoints()->GetPoint(id)[2], original->GetPoints()->GetPoint(id)[2]);
        }
        for (vtkIdType polygon = 0; polygon < mesh->GetNumberOfPolys(); ++polygon) {
            std::vector<vtkIdType> now = Corners(mesh, polygon), before = Corners(original, polygon);
            const auto first = std::find(before.begin(), before.end(), now[0]);
            ASSERT_NE(first, before.end());
            std::rotate(before.begin(), first, before.end());
            ASSERT_EQ(now, before) << polygon;
        }
    }
}

TEST(EmbedWatermark, RefusesMeshesThatCannotCarryTheMark) {
    struct Case {
        const char* what;
        vtkSmartPointer<vtkPolyData> mesh;
        std::string coded;
        const char* reason;
    };
    const Case cases[] = {
        {"too few polygons", GridMesh(30, 30, false, {{15, 15}}), kCoded, "too few polygons"},
        {"corners at equal distances", RingMesh(400), kCoded, "cannot reach the 0.6 share"},
        {"bad code word", GridMesh(60, 60, false, {{30, 30}}), "0101", "103 characters"},
    };
    for (const Case& c : cases) {
        auto before = vtkSmartPointer<vtkPolyData>::New();
        before->DeepCopy(c.mesh);
        const meshmark::EmbedResult result = meshmark::EmbedWatermark(c.mesh, c.coded);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.what << ": " << result.reason;
        for (vtkIdType polygon = 0; polygon < c.mesh->GetNumberOfPolys(); ++polygon) {
            ASSERT_EQ(Corners(c.mesh, polygon), Corners(before, polygon)) << c.what << ": changed when refused";
        }
    }
}

TEST(EmbedWatermark, UndecidedCharactersStayUndecided) {
    std::string coded = kCoded;
    coded[0] = coded[40] = 'X';
    const auto mesh = GridMesh(60, 60, false, {{30, 30}, {33, 31}});
    std::string reason;
    ASSERT_TRUE(meshmark::EmbedCodeWord(mesh, coded, reason)) << reason;
    for (const std::string& word : meshmark::CodeWordsAroundTiedPoints(mesh)) EXPECT_EQ(word, coded);
}

// --- Through files ---------------------------------------------------------

TEST(WritableMesh, IsWhatTheWrittenFileReadsBackAs) {
    meshmark::testing::WorkDir dir;
    // Double coordinates that float rounds, a line cell and a point only it uses.
    auto source = meshmark::MakeSampleMesh(44100);
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    for (vtkIdType id = 0; id < source->GetNumberOfPoints(); ++id) {
        const double* p = source->GetPoint(id);
        points->InsertNextPoint(p[0] + 1e-9, p[1], p[2]);
    }
    const vtkIdType lonely = points->InsertNextPoint(-5, -5, 0);
    source->SetPoints(points);
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    const vtkIdType line[2] = {0, lonely};
    lines->InsertNextCell(2, line);
    source->SetLines(lines);

    const meshmark::WritableMesh writable = meshmark::MakeWritable(source);
    EXPECT_EQ(writable.droppedCells, 1);
    EXPECT_EQ(writable.mesh->GetNumberOfLines(), 0);
    EXPECT_EQ(writable.mesh->GetNumberOfPoints(), 44100);
    ASSERT_TRUE(meshmark::EmbedWatermark(writable.mesh, kCoded).ok);

    using meshmark::MeshFormat;
    for (const auto& [name, format] : {std::pair{"w.ply", MeshFormat::PlyBinary}, {"w_ascii.ply", MeshFormat::PlyAscii},
                                       {"w.stl", MeshFormat::StlBinary}, {"w_ascii.stl", MeshFormat::StlAscii}}) {
        ASSERT_TRUE(meshmark::WriteMesh(writable.mesh, name, format));
        const meshmark::LoadedModel back = meshmark::LoadModel(name);
        ASSERT_EQ(back.status, meshmark::ModelLoadStatus::Loaded) << name;
        ASSERT_EQ(back.mesh->GetNumberOfPolys(), writable.mesh->GetNumberOfPolys()) << name;
        // Point ids may differ; each polygon's corners, in order, may not.
        bool same = true;
        for (vtkIdType polygon = 0; polygon < writable.mesh->GetNumberOfPolys() && same; ++polygon) {
            const auto a = Corners(writable.mesh, polygon), b = Corners(back.mesh, polygon);
            same = a.size() == b.size();
            for (std::size_t k = 0; k < a.size() && same; ++k) {
                for (int axis = 0; axis < 3; ++axis) {
                    same = same && writable.mesh->GetPoint(a[k])[axis] == back.mesh->GetPoint(b[k])[axis];
                }
            }
        }
        EXPECT_TRUE(same) << name << ": a corner moved or changed places";
        for (const std::string& word : meshmark::CodeWordsAroundTiedPoints(back.mesh)) EXPECT_EQ(word, kCoded) << name;
    }
}

// Both forms of STL carry each facet's normal, computed alike.
TEST(MeshWriter, StlFacetsCarryTheirNormalsInBothForms) {
    meshmark::testing::WorkDir dir;
    const auto mesh = MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 5}, {0, 1, 1}},
                               {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}, {0, 1, 4}});
    const float half = std::sqrt(0.5f);
    const std::vector<std::array<float, 3>> expected = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -half, half}};
    ASSERT_TRUE(meshmark::WriteMesh(mesh, "n.stl", meshmark::MeshFormat::StlBinary));
    ASSERT_TRUE(meshmark::WriteMesh(mesh, "n_ascii.stl", meshmark::MeshFormat::StlAscii));
    const std::string binary = meshmark::testing::ReadBytes("n.stl"), text = meshmark::testing::ReadBytes("n_ascii.stl");
    ASSERT_EQ(binary.size(), 84 + 50 * expected.size());
    std::size_t at = 0;
    for (std::size_t facet = 0; facet < expected.size(); ++facet) {
        at = text.find("facet normal ", at);
        ASSERT_NE(at, std::string::npos) << facet;
        at += 13;
        char* end = nullptr;
        for (int axis = 0; axis < 3; ++axis) {
            float stored;
            std::memcpy(&stored, binary.data() + 84 + 50 * facet + 4 * axis, 4);
            const float written = std::strtof(text.c_str() + at, &end);
            at = static_cast<std::size_t>(end - text.c_str());
            EXPECT_NEAR(stored, expected[facet][axis], 1e-6) << facet << " " << axis;
            EXPECT_EQ(written, stored) << facet << " " << axis;
        }
    }
}

TEST(MeshWriter, FormatFollowsTheNameAsExtractionReadsIt) {
    using meshmark::MeshFormat;
    struct Case {
        const char* path;
        bool ascii;
        std::optional<MeshFormat> format;
    };
    const Case cases[] = {
        {"a.ply", false, MeshFormat::PlyBinary}, {"a.PLY", true, MeshFormat::PlyAscii},
        {"a.stl", false, MeshFormat::StlBinary}, {"a.STL", true, MeshFormat::StlAscii},
        {"a.Ply", false, std::nullopt},          {"a.txt", false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(meshmark::MeshFormatForPath(c.path, c.ascii), c.format) << c.path;

    const auto quads = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2, 3}, {1, 4, 2}});
    EXPECT_NE(meshmark::CornerOrderLoss(quads, MeshFormat::StlBinary).find("triangles only"), std::string::npos);
    EXPECT_EQ(meshmark::CornerOrderLoss(quads, MeshFormat::PlyAscii), "");

    // A file that cannot be created is a failure in every format.
    for (const MeshFormat format : {MeshFormat::PlyBinary, MeshFormat::PlyAscii, MeshFormat::StlBinary,
                                    MeshFormat::StlAscii, MeshFormat::Obj}) {
        EXPECT_FALSE(meshmark::WriteMesh(quads, "no-such-folder/x.ply", format)) << static_cast<int>(format);
    }
}

}  // namespace

namespace {

// --- The record scanners on damaged files -----------------------------------

// Every prefix of a small file of each format, scanned, traced and rewritten:
// whatever a cut leaves, no access runs past the bytes (run it under ASan).
TEST(FaceRecords, EveryPrefixOfAFileScansWithinItsBytes) {
    std::string ply = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                      "property float z\nelement face 2\nproperty list uchar int vertex_indices\n"
                      "property list uchar float texcoord\nelement nothing 1000000000000\nproperty float w\n"
                      "end_header\n";
    const std::string plyHeader = ply;
    ply += std::string(36, '\0');
    for (int f = 0; f < 2; ++f) {
        ply += '\3';
        for (const int index : {0, 1, 2}) ply.append(reinterpret_cast<const char*>(&index), 4);
        ply += '\6';
        ply += std::string(24, '\1');
    }
    const std::string plyAscii = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                                 "property float z\nelement face 2\nproperty list uchar int vertex_indices\n"
                                 "property list uchar float texcoord\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
                                 "3 0 1 2 6 0 0 1 0 0 1\n3 2 1 0 6 0 0 1 0 0 1\n";
    std::string stl(80, ' ');
    stl += std::string("\2\0\0\0", 4) + std::string(100, '\1');
    const std::string stlAscii = "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                                 "endloop\nendfacet\nendsolid s\n";
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf -1 -2 -3\nf 1/1 2/2 \\\n3/3\n";
    using meshmark::RecordFormat;
    const std::pair<RecordFormat, std::string> files[] = {
        {RecordFormat::PlyBinaryLittle, ply}, {RecordFormat::PlyAscii, plyAscii}, {RecordFormat::StlBinary, stl},
        {RecordFormat::StlAscii, stlAscii},   {RecordFormat::Obj, obj}};
    for (const auto& [format, whole] : files) {
        std::size_t completeRecords = 0;
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            const std::string bytes = whole.substr(0, length);
            const meshmark::RecordFile file = meshmark::ScanFaceRecords(format, bytes);
            for (std::size_t r = 0; r < file.faces.size(); ++r) {
                const meshmark::FaceRecord& record = file.faces[r];
                ASSERT_LE(record.offset + record.size, bytes.size()) << meshmark::RecordFormatName(format);
                std::vector<std::int64_t> indices;
                std::vector<std::array<float, 3>> coordinates;
                if (format == RecordFormat::StlBinary || format == RecordFormat::StlAscii) {
                    meshmark::RecordCornerCoordinates(file, bytes, record, coordinates);
                } else {
                    meshmark::RecordCornerIndices(file, bytes, r, indices);
                }
                std::string turned = bytes;
                meshmark::RotateRecord(file, turned, record, 1);
                EXPECT_EQ(turned.size(), bytes.size());
            }
            completeRecords = file.faces.size();
        }
        EXPECT_EQ(completeRecords, format == RecordFormat::StlAscii ? 1u : format == RecordFormat::Obj ? 3u : 2u)
            << meshmark::RecordFormatName(format);
    }
    EXPECT_NE(meshmark::ScanFaceRecords(RecordFormat::PlyBinaryLittle, plyHeader + "x").problem, "");
}

// Tracing polygons back to records merges the read points as cleaning did,
// in time that no coordinates can make quadratic: points that are NaN in
// every coordinate (no two merge, cleaning gives each corner a point of its
// own, and a hash files them all alike: a hash table of them took minutes),
// and the flooded grid written twice over, whose copies merge with points
// that crowd one corner of the exact point table.
TEST(PolygonRecords, TracingIsBoundedWhateverTheCoordinates) {
    meshmark::testing::WorkDir dir;
    auto nan = meshmark::testing::FloatGrid(300, [](int, int) { return 0.0; });
    for (vtkIdType i = 0; i < nan->GetNumberOfPoints(); ++i) nan->GetPoints()->SetPoint(i, std::nan(""), std::nan(""), std::nan(""));
    auto twice = meshmark::testing::FloodedGrid();
    const vtkIdType n = twice->GetNumberOfPoints();
    for (vtkIdType i = 0; i < n; ++i) twice->GetPoints()->InsertNextPoint(twice->GetPoint(i));
    auto copies = vtkSmartPointer<vtkCellArray>::New();
    vtkIdType size;
    const vtkIdType* ids;
    vtkIdType cell = 0;
    for (twice->GetPolys()->InitTraversal(); twice->GetPolys()->GetNextCell(size, ids); ++cell) {
        const vtkIdType shift = (cell % 2) * n;  // every other triangle names the copies
        const vtkIdType corners[3] = {ids[0] + shift, ids[1] + shift, ids[2] + shift};
        copies->InsertNextCell(3, corners);
    }
    twice->SetPolys(copies);
    struct Flood {
        const char* name;
        vtkSmartPointer<vtkPolyData> mesh;
        bool traced;
    };
    const Flood floods[] = {
        {"nan.ply", nan, false},
        {"twice.ply", twice, true},
    };
    for (const Flood& flood : floods) {
        ASSERT_TRUE(meshmark::WriteMesh(flood.mesh, flood.name, meshmark::MeshFormat::PlyBinary));
        const std::string bytes = meshmark::testing::ReadBytes(flood.name);
        const meshmark::MeshRead read = meshmark::ReadMesh(meshmark::ModelType::Ply, flood.name);
        const auto cleaned = meshmark::CleanMesh(read.mesh);
        const auto file = meshmark::ScanFaceRecords(meshmark::RecordFormat::PlyBinaryLittle, bytes);
        const auto start = std::chrono::steady_clock::now();
        const meshmark::RecordMap map = meshmark::MapPolygonsToRecords(read.mesh, cleaned, file, bytes);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(map.problem.empty(), flood.traced) << flood.name << ": " << map.problem;
        if (flood.traced) {
            EXPECT_EQ(map.polygons.size(), static_cast<std::size_t>(cleaned->GetNumberOfPolys()));
        }
        // Some tens of milliseconds: a bound no quadratic loop meets.
        EXPECT_LT(seconds, 5.0) << flood.name;
    }
}

}  // namespace
