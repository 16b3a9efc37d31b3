// The reading trace: what each stage found, as the export reads it, and the
// readings of the same mesh with every polygon's corners reversed.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "analysis/watermark_text.h"
#include "decode/code_word.h"
#include "decode/hamming.h"
#include "reading/reading_trace.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"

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

// A mesh of triangles keeps its groups under reversal; reading it reversed
// reads the model a reversed copy was made from, so a reversed marked copy
// gives its mark back.
TEST(ReadingTrace, AReversedReadingOfAReversedCopyGivesTheMarkBack) {
    const ReadingTrace original = meshmark::TraceReading(MarkedSample(meshmark::EncodeCodeWord(kBits)));
    auto copy = MarkedSample(meshmark::EncodeCodeWord(kBits));
    for (vtkIdType i = 0; i < copy->GetPolys()->GetNumberOfCells(); ++i) copy->GetPolys()->ReverseCellAtId(i);
    const std::vector<ReadingTrace> readings =
        meshmark::TraceReadings(copy, {CornerPermutation::AsIs, CornerPermutation::Reversed});
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].corners, CornerPermutation::AsIs);
    EXPECT_EQ(readings[1].corners, CornerPermutation::Reversed);
    EXPECT_NE(readings[0].bits, kBits);
    EXPECT_TRUE(readings[1].verdict);
    EXPECT_EQ(readings[1].bits, kBits);
    ASSERT_EQ(readings[0].points.size(), readings[1].points.size());
    ASSERT_EQ(readings[1].points.size(), original.points.size());
    for (std::size_t i = 0; i < readings[0].points.size(); ++i) {
        EXPECT_EQ(readings[0].points[i].point.pointId, readings[1].points[i].point.pointId);
        EXPECT_EQ(readings[0].points[i].groups, readings[1].points[i].groups);
        // Vote for vote, the reading of the model the copy was made from.
        EXPECT_EQ(readings[1].points[i].groups, original.points[i].groups);
        for (std::size_t g = 0; g < original.points[i].votes.size(); ++g) {
            EXPECT_EQ(readings[1].points[i].votes[g].zeroVotes, original.points[i].votes[g].zeroVotes) << "group " << g;
            EXPECT_EQ(readings[1].points[i].votes[g].oneVotes, original.points[i].votes[g].oneVotes) << "group " << g;
        }
    }
}

// Reversing a quad moves the centroid of its first three corners, so the
// reversed reading of a quad mesh is that of a reversed copy grouped anew.
TEST(ReadingTrace, TheReversedReadingOfQuadsIsThatOfAReversedCopy) {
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

    auto reversed = vtkSmartPointer<vtkPolyData>::New();
    reversed->DeepCopy(mesh);
    for (vtkIdType i = 0; i < reversed->GetNumberOfPolys(); ++i) reversed->GetPolys()->ReverseCellAtId(i);
    const ReadingTrace expected = meshmark::TraceReading(reversed);
    const ReadingTrace trace = meshmark::TraceReadings(mesh, {CornerPermutation::Reversed}).front();
    // Every inner point is used by four quads: all tie, three are read.
    EXPECT_EQ(trace.pointsOfHighestValence, static_cast<std::size_t>((width - 2) * (width - 2)));
    ASSERT_EQ(trace.points.size(), 3u);
    ASSERT_EQ(trace.points.size(), expected.points.size());
    for (std::size_t i = 0; i < trace.points.size(); ++i) {
        const meshmark::PointReading& point = trace.points[i];
        EXPECT_EQ(point.point.pointId, expected.points[i].point.pointId);
        EXPECT_EQ(point.groups, expected.points[i].groups) << "point " << i;
        ASSERT_EQ(point.votes.size(), expected.points[i].votes.size());
        for (std::size_t g = 0; g < point.votes.size(); ++g) {
            EXPECT_EQ(point.votes[g].zeroVotes, expected.points[i].votes[g].zeroVotes) << "group " << g;
            EXPECT_EQ(point.votes[g].oneVotes, expected.points[i].votes[g].oneVotes) << "group " << g;
        }
    }
    EXPECT_EQ(trace.repairedCodeWord, expected.repairedCodeWord);
    EXPECT_EQ(mesh->GetPolys()->GetNumberOfCells(), (width - 1) * (width - 1));
    vtkIdType count;
    const vtkIdType* first;
    mesh->GetPolys()->GetCellAtId(0, count, first);
    EXPECT_EQ(first[1], 1) << "the mesh itself keeps its corner order";
}

}  // namespace
