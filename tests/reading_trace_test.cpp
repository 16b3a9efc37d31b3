// The reading trace: what each stage found, as the export reads it, and the
// readings of the same mesh with every polygon's corners permuted.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "analysis/watermark_text.h"
#include "decode/code_word.h"
#include "decode/hamming.h"
#include "reading/reading_trace.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"
#include "reordered_polygons.h"
#include "thread_counts.h"
#include "trace_text.h"
#include "test_meshes.h"

namespace {

using meshmark::CornerPermutation;
using meshmark::ReadingTrace;
using meshmark::RepairAction;

const std::string kBits = meshmark::TextToBits("trace");

vtkSmartPointer<vtkPolyData> MarkedSample(const std::string& coded) {
    auto mesh = meshmark::MakeSampleMesh(44100);
    std::string reason;
    EXPECT_TRUE(meshmark::EmbedCodeWord(mesh, coded, reason)) << reason;
    return mesh;
}

char Flipped(char c) { return c == '0' ? '1' : '0'; }

TEST(ReadingTrace, TheHammingStageIsTracedAsItRepairsOrRejects) {
    const std::string good = meshmark::EncodeCodeWord(kBits);
    // A parity position whose character is '1': an 'X' there is repaired to
    // '0', and its check still fails.
    int oddParity = 1;
    while (good[static_cast<std::size_t>(oddParity - 1)] != '1') oddParity *= 2;
    std::string parity = good, data = good, undecided = good;
    parity[7] = Flipped(parity[7]);  // position 8
    data[4] = Flipped(data[4]);      // position 5: the checks of 1 and 4 fail
    undecided[static_cast<std::size_t>(oddParity - 1)] = 'X';

    struct Case {
        const char* name;
        std::string coded;
        RepairAction action;
        int position;  // of a repair
        bool verdict;
        int failing;
    };
    const Case cases[] = {
        {"intact", good, RepairAction::None, 0, true, 0},
        {"parity", parity, RepairAction::Repaired, 8, true, 1},
        {"undecided parity", undecided, RepairAction::Repaired, oddParity, false, 1},
        {"data", data, RepairAction::Rejected, 0, false, 2},
    };
    for (const Case& c : cases) {
        const ReadingTrace trace = meshmark::TraceReading(MarkedSample(c.coded));
        ASSERT_FALSE(trace.points.empty()) << c.name;
        EXPECT_EQ(trace.codeWord, c.coded) << c.name;
        for (const meshmark::PointReading& point : trace.points) EXPECT_EQ(point.codeWord, c.coded) << c.name;
        ASSERT_EQ(trace.checks.size(), 7u) << c.name;
        int failing = 0;
        for (const meshmark::ParityCheck& check : trace.checks) {
            EXPECT_EQ(check.parity, c.coded[static_cast<std::size_t>(check.position - 1)]) << c.name;
            failing += !check.holds;
        }
        EXPECT_EQ(failing, c.failing) << c.name;
        EXPECT_EQ(trace.repair.action, c.action) << c.name;
        EXPECT_EQ(trace.verdict, c.verdict) << c.name;
        std::string repaired = c.coded, bits;
        meshmark::CheckAndCorrectHamming(repaired, bits);
        EXPECT_EQ(trace.repairedCodeWord, repaired) << c.name;
        EXPECT_EQ(trace.bits, bits) << c.name;
        if (c.action == RepairAction::Repaired) {
            EXPECT_EQ(trace.repair.position, c.position) << c.name;
            EXPECT_EQ(trace.repair.from, c.coded[static_cast<std::size_t>(c.position - 1)]) << c.name;
            EXPECT_EQ(trace.repair.to, repaired[static_cast<std::size_t>(c.position - 1)]) << c.name;
        }
    }
}

// A copy of `mesh` with every polygon's corners edited by `edit`: reversed
// (a b c d to d c b a) or turned (to b c d a, or c d a b).
vtkSmartPointer<vtkPolyData> EditedCopy(vtkPolyData* mesh, CornerPermutation edit) {
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(mesh);
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType i = 0; i < copy->GetNumberOfPolys(); ++i) {
        copy->GetPolys()->GetCellAtId(i, ids);
        vtkIdType* begin = ids->GetPointer(0);
        vtkIdType* end = begin + ids->GetNumberOfIds();
        if (edit == CornerPermutation::Reversed) std::reverse(begin, end);
        if (edit == CornerPermutation::TurnedByOne) std::rotate(begin, begin + 1, end);
        if (edit == CornerPermutation::TurnedByTwo) std::rotate(begin, begin + 2, end);
        copy->GetPolys()->ReplaceCellAtId(i, ids);
    }
    return copy;
}

// A rippled grid of quads: turning a quad moves the centroid of its first
// three corners, so its readings under an edit are grouped anew.
vtkSmartPointer<vtkPolyData> QuadGrid() {
    const int width = 120;
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (int row = 0; row < width; ++row) {
        for (int column = 0; column < width; ++column) {
            points->InsertNextPoint(column + ((column * 7 + row * 3) % 5) * 0.07, row + ((column * 3 + row * 11) % 7) * 0.05,
                                    ((column * 7 + row * 13) % 11) / 50.0);
        }
    }
    auto quads = vtkSmartPointer<vtkCellArray>::New();
    for (int row = 0; row + 1 < width; ++row) {
        for (int column = 0; column + 1 < width; ++column) {
            const vtkIdType a = row * width + column;
            const vtkIdType quad[4] = {a, a + 1, a + width + 1, a + width};
            quads->InsertNextCell(4, quad);
        }
    }
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(quads);
    return mesh;
}

// Reading a copy under the edit that made it reads the model it was made
// from, vote for vote: a marked copy gives its mark back. Triangles keep
// their groups and vote with their corners reordered; quads are grouped anew.
TEST(ReadingTrace, AReadingUnderAnEditGivesTheModelBeforeItBack) {
    const struct {
        const char* name;
        vtkSmartPointer<vtkPolyData> mesh;
        bool marked;
    } meshes[] = {{"marked triangles", MarkedSample(meshmark::EncodeCodeWord(kBits)), true},
                  {"quads", QuadGrid(), false}};
    for (const auto& m : meshes) {
        const ReadingTrace original = meshmark::TraceReading(m.mesh);
        for (const CornerPermutation edit :
             {CornerPermutation::Reversed, CornerPermutation::TurnedByOne, CornerPermutation::TurnedByTwo}) {
            const std::string name = std::string(m.name) + ", " + meshmark::CornerPermutationName(edit);
            const auto copy = EditedCopy(m.mesh, edit);
            const std::vector<ReadingTrace> readings = meshmark::TraceReadings(copy, {CornerPermutation::AsIs, edit});
            ASSERT_EQ(readings.size(), 2u);
            EXPECT_EQ(readings[0].corners, CornerPermutation::AsIs);
            EXPECT_EQ(readings[1].corners, edit);
            const ReadingTrace& undone = readings[1];
            ASSERT_EQ(undone.points.size(), original.points.size()) << name;
            // Every inner point of the quads is used by four: all tie, and three are read.
            if (!m.marked) {
                EXPECT_EQ(undone.points.size(), 3u) << name;
            }
            for (std::size_t i = 0; i < original.points.size(); ++i) {
                EXPECT_EQ(undone.points[i].point.pointId, original.points[i].point.pointId) << name;
                EXPECT_EQ(undone.points[i].groups, original.points[i].groups) << name << ", point " << i;
                ASSERT_EQ(undone.points[i].votes.size(), original.points[i].votes.size()) << name;
                for (std::size_t g = 0; g < original.points[i].votes.size(); ++g) {
                    EXPECT_EQ(undone.points[i].votes[g].zeroVotes, original.points[i].votes[g].zeroVotes) << name;
                    EXPECT_EQ(undone.points[i].votes[g].oneVotes, original.points[i].votes[g].oneVotes) << name;
                }
            }
            EXPECT_EQ(undone.repairedCodeWord, original.repairedCodeWord) << name;
            if (m.marked) {
                EXPECT_TRUE(undone.verdict) << name;
                EXPECT_EQ(undone.bits, kBits) << name;
                EXPECT_NE(readings[0].bits, kBits) << name << ": as it stands, the copy reads no longer";
            }
            // Reading it permuted leaves the copy itself as it was.
            const auto again = EditedCopy(m.mesh, edit);
            vtkIdType count, expectedCount;
            const vtkIdType* first;
            const vtkIdType* expected;
            copy->GetPolys()->GetCellAtId(0, count, first);
            again->GetPolys()->GetCellAtId(0, expectedCount, expected);
            ASSERT_EQ(count, expectedCount) << name;
            EXPECT_TRUE(std::equal(first, first + count, expected)) << name;
        }
    }
}

// Every stage of the trace, under every permutation, reads alike with any
// number of threads: marked meshes of triangles and of quads (read from
// permuted copies) with their faces shuffled, and a grid with four tied
// points of the highest valence, of which three are read, and a flat grid
// with NaN points, where many faces are equally near.
TEST(ReadingTrace, ThreadsChangeNoStage) {
    const std::string coded = meshmark::EncodeCodeWord(kBits);
    auto quads = meshmark::MakeQuadSampleMesh(140000);
    std::string reason;
    EXPECT_TRUE(meshmark::EmbedCodeWord(quads, coded, reason)) << reason;
    auto withNaN = meshmark::testing::GridMesh(300, 300, true, {{150, 150}});
    for (vtkIdType id = 5; id < withNaN->GetNumberOfPoints(); id += 11) {
        withNaN->GetPoints()->SetPoint(id, std::numeric_limits<double>::quiet_NaN(), 0, 0);
    }
    struct Case {
        const char* name;
        vtkSmartPointer<vtkPolyData> mesh;
        std::size_t pointsRead;
    };
    using meshmark::testing::ShuffledPolygons;
    const Case cases[] = {
        {"triangles, shuffled", ShuffledPolygons(MarkedSample(coded)), 1},
        {"quads, shuffled", ShuffledPolygons(quads), 1},
        {"tied points, shuffled",
         ShuffledPolygons(meshmark::testing::GridMesh(300, 300, false, {{100, 100}, {103, 101}, {200, 150}, {40, 250}})), 3},
        {"flat grid with NaN points, shuffled", ShuffledPolygons(withNaN), 1},
    };
    const std::vector<CornerPermutation> every(meshmark::kCornerPermutations.begin(), meshmark::kCornerPermutations.end());
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        {
            const meshmark::testing::ChosenThreads one(1);
            for (const ReadingTrace& trace : meshmark::TraceReadings(c.mesh, every)) {
                EXPECT_EQ(trace.points.size(), c.pointsRead) << c.name;
                expected.push_back(meshmark::testing::DescribeTrace(trace));
            }
        }
        ASSERT_EQ(expected.size(), every.size());
        for (const unsigned threads : meshmark::testing::kThreadCounts) {
            const meshmark::testing::ChosenThreads chosen(threads);
            const std::vector<ReadingTrace> readings = meshmark::TraceReadings(c.mesh, every);
            ASSERT_EQ(readings.size(), every.size());
            for (std::size_t k = 0; k < readings.size(); ++k) {
                EXPECT_EQ(meshmark::testing::DescribeTrace(readings[k]), expected[k]) << c.name << ", " << threads << " threads";
            }
            EXPECT_EQ(meshmark::testing::DescribeTrace(meshmark::TraceReading(c.mesh)), expected.front()) << c.name;
        }
    }
}

}  // namespace
