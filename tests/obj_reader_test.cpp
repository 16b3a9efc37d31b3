// vtkOBJReader2 on small OBJ texts written by the tests, with its error reports
// captured from VTK's error output and compared as texts.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkCommand.h>
#include <vtkDataArray.h>
#include <vtkExecutive.h>
#include <vtkLogger.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "mesh_difference.h"
#include "mesh_folder.h"
#include "model/cell_ids.h"
#include "model/read_mesh.h"
#include "thread_counts.h"
#include "vtkExt/vtkOBJReader2.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;

// Keeps VTK's error texts instead of showing them.
class CapturingOutputWindow : public vtkOutputWindow {
public:
    // Defined by vtkStandardNewMacro below. Instances must be made through it because VTK objects
    // are reference counted, and both the fixture and VTK's global window slot hold a reference.
    static CapturingOutputWindow* New();
    vtkTypeMacro(CapturingOutputWindow, vtkOutputWindow);
    // Each call becomes one entry, so one report stays one string that ParseReport can match as a
    // whole. The text is copied because the pointer is only lent for the call.
    void DisplayErrorText(const char* text) override { errors.emplace_back(text); }
    // Plain text is dropped, and with it warnings and debug text, which the base class forwards
    // here by default. Only errors can therefore make a test's list of messages longer.
    void DisplayText(const char*) override {}

    // Grows in the order of the reports until TakeMessages empties it.
    std::vector<std::string> errors;
};
vtkStandardNewMacro(CapturingOutputWindow);

// One error report as VTK's output window receives it.
struct Report {
    // What stands between "In " and ", line"; TakeMessages expects the bare file name there,
    // without a folder.
    std::string file;
    int line = 0;
    std::string text;  // the object's description, ": " and the message
};

Report ParseReport(const std::string& shown) {
    // The message is matched with [\s\S] because a dot does not match a line break, and a message
    // may hold several lines. The pattern is static so that it is compiled once, not for each
    // report.
    static const std::regex form(R"(^ERROR: In (.*), line ([0-9]+)\n([\s\S]*)\n\n$)");
    std::smatch match;
    if (!std::regex_match(shown, match, form)) {
        // A non-fatal failure, since the fatal macros need a function returning void. The empty
        // Report returned next has no description, so TakeMessages passes over it and the test
        // goes on.
        ADD_FAILURE() << "not in VTK's error form: " << shown;
        return {};
    }
    // The pattern admits digits only, so stoi has a number to read. The strings are copied out of
    // `match`, which itself only points into `shown`.
    return {match[1], std::stoi(match[2]), match[3]};
}

// Rebuilds the class name and address that VTK puts in front of an error message. The address
// tells two readers of the same class apart.
std::string DescriptionOf(vtkObject* object) {
    std::ostringstream text;
    text << object->GetClassName() << " (" << static_cast<void*>(object) << ")";
    return text.str();
}

// Installs the capturing window for the test's lifetime.
class ObjReaderTest : public ::testing::Test {
protected:
    // The window has to be in place before a reader runs, because errors go to whichever window is
    // installed at the moment they are raised.
    void SetUp() override {
        // VTK also logs its errors to stderr through vtkLogger, apart from the output window.
        // Turning that off keeps the expected errors out of the test output.
        vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
        window_ = vtkSmartPointer<CapturingOutputWindow>::New();
        // The installed window is global to the process. The fixture keeps its own reference in
        // `window_`, so the captured texts stay readable through the derived type.
        vtkOutputWindow::SetInstance(window_);
        folder_ = std::make_unique<meshmark::testing::TemporaryFolder>("obj-reader");
        dir_ = folder_->path();
    }
    void TearDown() override {
        // Gives up the capturing window, so that later output goes to a default window again and
        // not into this fixture's list.
        vtkOutputWindow::SetInstance(nullptr);
        // The display flag is global too, and one test switches it off. Setting it here keeps a
        // test that ends early from silencing the reports the following tests wait for.
        vtkObject::GlobalWarningDisplayOn();
        folder_.reset();
    }

    // Writes the bytes exactly as given and replaces an earlier file of the same name. `name` is
    // taken as UTF-8.
    fs::path Write(const std::string& bytes, const std::string& name = "model.obj") {
        // u8path reads the name as UTF-8 on every platform; a plain conversion would use the local
        // narrow encoding on Windows and could name another file.
        const fs::path path = dir_ / fs::u8path(name);
        // Binary mode keeps "\n" and "\r\n" as the tests spell them, which the line end cases
        // depend on. The stream is a temporary, so the file is flushed and closed at the end of
        // this statement, before a reader opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The reports of `reader`, which must all come from the reader's source
    // file and start with its description; each is reduced to its message.
    // Reports of other objects (the executive's, after a failed request) are
    // left out.
    std::vector<std::string> TakeMessages(vtkObject* reader) {
        std::vector<std::string> messages;
        const std::string prefix = DescriptionOf(reader) + ": ";
        for (const std::string& shown : window_->errors) {
            // Parsing comes before the filter, so a report of any object that lacks VTK's form
            // fails the test, even if it is not the reader's.
            const Report report = ParseReport(shown);
            // rfind with position 0 can only match at the very start, which makes it a "starts
            // with" test.
            if (report.text.rfind(prefix, 0) != 0) continue;
            EXPECT_EQ(report.file, "vtkOBJReader2.cxx");
            EXPECT_GT(report.line, 0);
            messages.push_back(report.text.substr(prefix.size()));
        }
        // Emptied so that the next read in the same test starts from nothing. Old entries could
        // otherwise be taken for a later reader's, since a new reader may get the address of a
        // destroyed one.
        window_->errors.clear();
        return messages;
    }

    // The outcome of one read. It holds the reader because `output` is a plain pointer to an
    // object the reader owns; a copied Run shares the same reader and output.
    struct Run {
        // The start value -1 differs from both answers the tests expect, 0 for a file that cannot
        // be opened and 1 for one that was read, even with errors in it.
        int result = -1;  // RequestData's answer, through the executive
        vtkSmartPointer<vtkOBJReader2> reader;
        // Borrowed from `reader` and valid only while that is alive.
        vtkPolyData* output = nullptr;
        std::vector<std::string> messages;
    };

    // Makes a fresh reader for each call, so no state carries over between reads. `fileName` may
    // be null, which one test uses on purpose.
    Run ReadFile(const char* fileName) {
        Run run;
        run.reader = vtkSmartPointer<vtkOBJReader2>::New();
        run.reader->SetFileName(fileName);
        // The executive's Update returns the request's result, which the Update of the algorithm
        // itself does not.
        run.result = run.reader->GetExecutive()->Update();
        run.output = run.reader->GetOutput();
        // Taken right after the update, while the reader is alive and its address still identifies
        // its reports.
        run.messages = TakeMessages(run.reader);
        return run;
    }

    // Writes under the default name, so each call replaces the file of the one before. The
    // temporary path string lives until ReadFile returns, which keeps the pointer passed to it
    // valid.
    Run ReadText(const std::string& bytes) { return ReadFile(Write(bytes).string().c_str()); }

    vtkSmartPointer<CapturingOutputWindow> window_;
    std::unique_ptr<meshmark::testing::TemporaryFolder> folder_;
    fs::path dir_;
};

using Cells = std::vector<std::vector<vtkIdType>>;

// Copies the cells into plain vectors that can be compared with ==. A null array and an array
// without cells both give an empty list, so the tests do not tell them apart.
Cells CellsOf(vtkCellArray* cells) {
    Cells out;
    if (cells == nullptr) return out;
    // NewIterator hands over a reference that the caller must release; TakeSmartPointer adopts it
    // without adding another, so nothing leaks.
    auto it = vtk::TakeSmartPointer(cells->NewIterator());
    for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
        vtkIdType count;
        const vtkIdType* ids;
        it->GetCurrentCell(count, ids);
        // Copied at once, because the pointer from GetCurrentCell may refer to a buffer the
        // iterator reuses for the next cell.
        out.emplace_back(ids, ids + count);
    }
    return out;
}

using Points = std::vector<std::array<float, 3>>;

std::string ThreePoints() { return "v 0 0 0\nv 1 0 0\nv 0 1 0\n"; }

// The x coordinate of each point equals its zero-based id, which makes the id picked by a negative
// index easy to check.
std::string TenPoints() {
    std::string text;
    for (int i = 0; i < 10; ++i) text += "v " + std::to_string(i) + " 0 0\n";
    return text;
}

// Three lines as well: after ThreePoints and these the next line is 7, and with ThreeNormals added
// it is 10.
std::string ThreeTriangleTuples() { return "vt 0 0\nvt 1 0\nvt 0 1\n"; }
std::string ThreeNormals() { return "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\n"; }

// A line of more than 99998 characters: the reader sees its first 99998 as one
// line and the rest as the next.
std::string OverlongPointLine() {
    std::string first = "v 1 2 3";
    // Padding with spaces places the cut exactly before the second "v". The first piece then reads
    // as the point 1 2 3 and the rest as the point 4 5 6, both complete.
    first.resize(99998, ' ');
    return first + "v 4 5 6\n";
}

// One OBJ text with its expected outcome. The table fills the fields by position, so their order
// here must match the order of the values there.
struct Case {
    const char* what;
    std::string text;
    // What a good file gives; ignored when `messages` is not empty.
    Points points;
    // Ids count from zero as in VTK, while the OBJ text counts from one: "f 1 2 3" is expected as
    // {0, 1, 2}.
    Cells polys;
    Cells verts;
    Cells lines;
    bool tcoords;
    bool normals;
    // The reports in order; when there is one, the output must stay empty.
    std::vector<std::string> messages;
};

// Checks one of two outcomes, chosen by whether the case expects reports: an entirely empty
// output, or points, cells and arrays equal to those listed.
void ExpectOutput(const Case& c, vtkPolyData* output) {
    SCOPED_TRACE(c.what);
    if (!c.messages.empty()) {
        // The good lines before the fault must leave nothing behind either, so a caller never sees
        // a partly read mesh.
        EXPECT_EQ(output->GetNumberOfPoints(), 0);
        EXPECT_EQ(output->GetNumberOfCells(), 0);
        EXPECT_EQ(output->GetPointData()->GetNumberOfArrays(), 0);
        return;
    }
    vtkPoints* points = output->GetPoints();
    // A failed ASSERT leaves only this function, so the loop over the cases carries on with the
    // next one.
    ASSERT_NE(points, nullptr);  // set even when the file has no points
    EXPECT_EQ(points->GetDataType(), VTK_FLOAT);
    Points read;
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
        double xyz[3];
        points->GetPoint(i, xyz);
        // GetPoint widens the stored floats to double. Going back to float is exact, so the
        // comparison with literals such as 0.1f needs no tolerance.
        read.push_back({static_cast<float>(xyz[0]), static_cast<float>(xyz[1]), static_cast<float>(xyz[2])});
    }
    EXPECT_EQ(read, c.points);
    EXPECT_EQ(CellsOf(output->GetPolys()), c.polys);
    EXPECT_EQ(CellsOf(output->GetVerts()), c.verts);
    EXPECT_EQ(CellsOf(output->GetLines()), c.lines);

    vtkDataArray* tcoords = output->GetPointData()->GetTCoords();
    vtkDataArray* normals = output->GetPointData()->GetNormals();
    EXPECT_EQ(tcoords != nullptr, c.tcoords);
    EXPECT_EQ(normals != nullptr, c.normals);
    // The comparison above does not stop the function when it fails, so the pointer is checked
    // again before use.
    if (tcoords != nullptr) {
        EXPECT_STREQ(tcoords->GetName(), "TCoords");
        EXPECT_EQ(tcoords->GetNumberOfComponents(), 2);
        EXPECT_EQ(tcoords->GetDataType(), VTK_FLOAT);
    }
    if (normals != nullptr) {
        EXPECT_STREQ(normals->GetName(), "Normals");
        EXPECT_EQ(normals->GetNumberOfComponents(), 3);
        EXPECT_EQ(normals->GetDataType(), VTK_FLOAT);
    }
}

const Points kThree = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const Cells kFirstTriangle = {{0, 1, 2}};

// What TenPoints must read as: ten points on the x axis, in file order.
Points TenPointsRead() {
    Points points;
    for (int i = 0; i < 10; ++i) points.push_back({static_cast<float>(i), 0, 0});
    return points;
}

std::string NearLine(int line, char command) {
    return "Error reading file near line " + std::to_string(line) + " while processing the '" +
           command + "' command";
}

// The report for a value that cannot be read. The command is a string here because "vt" and "vn"
// have two letters.
std::string BadToken(int line, const std::string& command) {
    return "Error reading '" + command + "' at line " + std::to_string(line);
}

// The report for an index that names no point. The line is that of the offending cell, and for a
// continued cell the last of its lines.
std::string OutOfRange(int line) { return "Vertex index out of range at line " + std::to_string(line); }

TEST_F(ObjReaderTest, ReadsAsWritten) {
    const std::string three = ThreePoints();
    const Case cases[] = {
        // Geometry and order.
        {"32-bit coordinates, extra values ignored, faces in file order with their corner order",
         "v 0.1 0.2 0.3\nv 1 2 3 4 5 6\nv -1.5e2 0 7\nv 0 0 1\nf 1 2 3\nf 3 1 2\nf 4 3 2 1\n",
         {{0.1f, 0.2f, 0.3f}, {1, 2, 3}, {-150, 0, 7}, {0, 0, 1}},
         {{0, 1, 2}, {2, 0, 1}, {3, 2, 1, 0}}, {}, {}, false, false, {}},
        {"negative indices count back from the last point", TenPoints() + "f -3 -2 -1\nf 1 2 3\n",
         TenPointsRead(), {{7, 8, 9}, {0, 1, 2}}, {}, {}, false, false, {}},
        {"negative indices are relative to the points read so far",
         three + "f -1 -2 -3\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf -1 -3 -2\n",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
         {{2, 1, 0}, {5, 3, 4}}, {}, {}, false, false, {}},
        {"point and line cells; a line uses only the vertex of v/t",
         three + "p 1 2\np 3\nl 1 2 3\nl 1/1 3/2\n", kThree, {}, {{0, 1}, {2}}, {{0, 1, 2}, {0, 2}},
         false, false, {}},
        {"a face naming a point defined further down", three + "f 1 2 4\nv 1 1 1\n",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, {{0, 1, 3}}, {}, {}, false, false, {}},
        {"tabs separate", three + "f\t1\t2\t3\t\n", kThree, kFirstTriangle, {}, {}, false, false, {}},

        // The corner forms and the arrays they attach.
        {"v/t/n equal to v: both", three + ThreeTriangleTuples() + ThreeNormals() + "f 1/1/1 2/2/2 3/3/3\n",
         kThree, kFirstTriangle, {}, {}, true, true, {}},
        {"v/t/n with other normals: TCoords only",
         three + ThreeTriangleTuples() + ThreeNormals() + "f 1/1/2 2/2/3 3/3/1\n", kThree, kFirstTriangle,
         {}, {}, true, false, {}},
        {"v/t equal: TCoords", three + ThreeTriangleTuples() + "f 1/1 2/2 3/3\n", kThree, kFirstTriangle, {},
         {}, true, false, {}},
        {"v/t differing: points and corners as written, no TCoords",
         three + ThreeTriangleTuples() + "f 1/2 2/3 3/1\n", kThree, kFirstTriangle, {}, {}, false, false, {}},
        {"v//n equal: Normals", three + ThreeNormals() + "f 1//1 2//2 3//3\n", kThree, kFirstTriangle, {}, {},
         false, true, {}},
        {"v//n differing: no Normals", three + ThreeNormals() + "f 1//2 2//3 3//1\n", kThree, kFirstTriangle,
         {}, {}, false, false, {}},
        {"vt lines with plain faces: no TCoords", three + "vt 0 0 9\nvt 1 0\nvt 0 1\nf 1 2 3\n", kThree,
         kFirstTriangle, {}, {}, false, false, {}},
        {"vn lines with plain faces: Normals", three + ThreeNormals() + "f 1 2 3\n", kThree, kFirstTriangle,
         {}, {}, false, true, {}},
        {"fewer normals than points are not attached", three + "vn 0 0 1\nvn 0 0 1\nf 1 2 3\n", kThree,
         kFirstTriangle, {}, {}, false, false, {}},
        {"fewer texture coordinates than points are not attached", three + "vt 0 0\nvt 1 0\nf 1/1 2/2 3/3\n",
         kThree, kFirstTriangle, {}, {}, false, false, {}},
        {"mixed corner forms", three + ThreeTriangleTuples() + "f 1/1 2 3\n", {}, {}, {}, {}, false, false,
         {NearLine(7, 'f')}},
        {"mixed normal and full corners", three + ThreeTriangleTuples() + ThreeNormals() + "f 1//1 2/2/2 3//3\n",
         {}, {}, {}, {}, false, false, {NearLine(10, 'f')}},
        {"normal indices on one corner only",
         three + ThreeTriangleTuples() + ThreeNormals() + "f 1/1/1 2/2 3/3\n", {}, {}, {}, {}, false, false,
         {NearLine(10, 'f')}},

        // Continuation lines.
        {"a face over three lines", three + "f 1 \\\n2 \\\n3\n", kThree, kFirstTriangle, {}, {}, false, false,
         {}},
        {"continuation right after the command word", three + "f \\\n1 2 3\n", kThree, kFirstTriangle, {}, {},
         false, false, {}},
        {"line numbers count continuation lines", three + "f 1 \\\n2 \\\n3\nv 1 2\n", {}, {}, {}, {}, false,
         false, {BadToken(7, "v")}},
        {"a backslash and a space is a bad token", three + "f 1 2 3 \\ \n4\n", {}, {}, {}, {}, false, false,
         {BadToken(4, "f")}},
        {"continuation at the end of the file", three + "f 1 2 3 \\\n", {}, {}, {}, {}, false, false,
         {"Error reading continuation line at line 4"}},
        {"continuation at the end of a short face", three + "f 1 2 \\\n", {}, {}, {}, {}, false, false,
         {"Error reading continuation line at line 4", NearLine(4, 'f')}},

        // Line checks and bad tokens.
        {"a trailing comment is a bad token", three + "f 1 2 3 # corner\n", {}, {}, {}, {}, false, false,
         {BadToken(4, "f")}},
        {"a face of two indices", three + "f 1 2\n", {}, {}, {}, {}, false, false, {NearLine(4, 'f')}},
        {"a point cell without an index", three + "p\n", {}, {}, {}, {}, false, false, {NearLine(4, 'p')}},
        {"a line of one index", three + "l 1\n", {}, {}, {}, {}, false, false, {NearLine(4, 'l')}},
        {"a bad token before enough indices", three + "f 1 2 x 3\n", {}, {}, {}, {}, false, false,
         {BadToken(4, "f"), NearLine(4, 'f')}},
        {"a bad token after enough indices", three + "f 1 2 3 x\n", {}, {}, {}, {}, false, false,
         {BadToken(4, "f")}},
        {"a bad token in a point line", three + "p x\n", {}, {}, {}, {}, false, false,
         {BadToken(4, "p"), NearLine(4, 'p')}},
        {"a bad token in a line", three + "l 1 2 x\n", {}, {}, {}, {}, false, false, {BadToken(4, "l")}},
        {"reading stops at the first bad line", three + "f 1 2\nf 1 x\nv 1\n", {}, {}, {}, {}, false, false,
         {NearLine(4, 'f')}},
        {"a point of two numbers on line 1", "v 1 2\n" + three, {}, {}, {}, {}, false, false,
         {BadToken(1, "v")}},
        {"a point without numbers", three + "v\n", {}, {}, {}, {}, false, false, {BadToken(4, "v")}},
        {"a texture coordinate of one number", three + "vt 1\n", {}, {}, {}, {}, false, false,
         {BadToken(4, "vt")}},
        {"a normal of two numbers", three + "vn 1 2\n", {}, {}, {}, {}, false, false, {BadToken(4, "vn")}},

        // Lines that change nothing.
        {"comments, groups, materials, other and capitalised words, blank lines",
         "# comment\n\n   \t \ng group\no thing\ns 1\nmtllib m.mtl\nusemtl m\nV 9 9 9\nF 1 2 3\nVT 1\n"
         "vp 1 2\nfo 1 2\nv\r1 2 3\n" +
             three + "#f 1 2\nf 1 2 3\n",
         kThree, kFirstTriangle, {}, {}, false, false, {}},
        {"an empty file", "", {}, {}, {}, {}, false, false, {}},

        // Line ends and lengths.
        {"CR LF lines, continuation included",
         "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 \\\r\n3\r\n", kThree, kFirstTriangle, {}, {}, false, false,
         {}},
        {"bare CR: one line", "v 1 2 3\rv 4 5 6\rv 7 8 9\rf 1 2 3\r", {{1, 2, 3}}, {}, {}, {}, false, false,
         {}},
        {"a CR is no separator", three + "f 1 2\r3\n", {}, {}, {}, {}, false, false, {NearLine(4, 'f')}},
        {"an overlong line is read in pieces", OverlongPointLine(), {{1, 2, 3}, {4, 5, 6}}, {}, {}, {}, false,
         false, {}},
        {"each piece counts as a line", OverlongPointLine() + "v 1\n", {}, {}, {}, {}, false, false,
         {BadToken(3, "v")}},

        // Indices that name no point of the file.
        {"index 0", three + "f 0 1 2\n", {}, {}, {}, {}, false, false, {OutOfRange(4)}},
        {"beyond the file's points", three + "f 1 2 4\n", {}, {}, {}, {}, false, false, {OutOfRange(4)}},
        {"before the first point", three + "f 1 2 -4\n", {}, {}, {}, {}, false, false, {OutOfRange(4)}},
        {"in a point cell", three + "p 4\n", {}, {}, {}, {}, false, false, {OutOfRange(4)}},
        {"in a line cell", three + "l 1 7\n", {}, {}, {}, {}, false, false, {OutOfRange(4)}},
        {"the first offending cell is named, forward one first",
         three + "f 1 2 3\nf 1 2 5\nv 1 1 1\nf -5 1 2\nf 1 2 9\n", {}, {}, {}, {}, false, false,
         {OutOfRange(5)}},
        {"the first offending cell is named, negative one first",
         three + "f 1 2 3\nf -4 1 2\nf 1 2 9\nf 1 2 8\n", {}, {}, {}, {}, false, false, {OutOfRange(5)}},
        {"a later forward reference beyond the end", three + "f 1 2 4\nv 1 1 1\nf 1 2 3\nf 5 1 2\n", {}, {},
         {}, {}, false, false, {OutOfRange(7)}},
        {"the line of a continued cell is its last", three + "f 1 \\\n2 9\n", {}, {}, {}, {}, false, false,
         {OutOfRange(5)}},
        {"an earlier error of the file is the only report", three + "f 0 1 2\nv 1\n", {}, {}, {}, {}, false,
         false, {BadToken(5, "v")}},
    };
    for (const Case& c : cases) {
        const Run run = ReadText(c.text);
        // The request succeeds even for a faulty text. The fault shows only in the messages and
        // the empty output, so callers cannot rely on the result alone.
        EXPECT_EQ(run.result, 1) << c.what;
        EXPECT_EQ(run.messages, c.messages) << c.what;
        ExpectOutput(c, run.output);
    }
}

// The table above checks only whether the arrays are attached; this one checks the values. Each
// corner uses the same index for v, t and n, which is what gets both arrays attached.
TEST_F(ObjReaderTest, ArraysHoldTheTuplesAsWritten) {
    const Run run = ReadText(ThreePoints() + "vt 0.25 0.5\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\n"
                                             "f 1/1/1 2/2/2 3/3/3\n");
    // Fatal, because a report would mean an empty output and null arrays below.
    ASSERT_TRUE(run.messages.empty());
    vtkDataArray* tcoords = run.output->GetPointData()->GetTCoords();
    vtkDataArray* normals = run.output->GetPointData()->GetNormals();
    ASSERT_NE(tcoords, nullptr);
    ASSERT_NE(normals, nullptr);
    // 0.25 and 0.5 are exact in binary, so storing them as float loses nothing and plain equality
    // holds.
    EXPECT_EQ(tcoords->GetTuple2(0)[0], 0.25);
    EXPECT_EQ(tcoords->GetTuple2(0)[1], 0.5);
    EXPECT_EQ(normals->GetNumberOfTuples(), 3);
    // Tuple 1 is the second "vn" line, 0 1 0, so its component 1 is the one that is set. Tuple 2
    // is 1 0 0.
    EXPECT_EQ(normals->GetTuple3(1)[1], 1.0);
    EXPECT_EQ(normals->GetTuple3(2)[0], 1.0);
}

TEST_F(ObjReaderTest, CoordinatesAreFloatsNotDoubles) {
    // A value with no exact binary form, a very small one, and one that rounds to the largest
    // finite float and must not become infinite.
    const Run run = ReadText("v 0.1 1e-7 3.4028235e38\n");
    ASSERT_EQ(run.output->GetNumberOfPoints(), 1);
    const double* xyz = run.output->GetPoint(0);
    EXPECT_EQ(xyz[0], static_cast<double>(0.1f));
    // 0.1f widened to double is about 0.1000000015, so this fails if the reader ever keeps the
    // coordinates in double precision.
    EXPECT_NE(xyz[0], 0.1);
    EXPECT_EQ(xyz[1], static_cast<double>(1e-7f));
    EXPECT_EQ(xyz[2], static_cast<double>(3.4028235e38f));
}

// The three ways to have no file at hand. Unlike a fault inside a file, each makes the request
// itself fail with 0.
TEST_F(ObjReaderTest, FileNameMissingOrUnopenable) {
    const Run none = ReadFile(nullptr);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.messages, std::vector<std::string>{"A FileName must be specified."});
    EXPECT_EQ(none.output->GetNumberOfPoints(), 0);

    const std::string missing = (dir_ / "missing.obj").string();
    const Run absent = ReadFile(missing.c_str());
    EXPECT_EQ(absent.result, 0);
    EXPECT_EQ(absent.messages, std::vector<std::string>{"File " + missing + " not found"});

    const Run empty = ReadFile("");
    EXPECT_EQ(empty.result, 0);
    // An empty name is not treated like a null one: it is looked up as a file. The two spaces are
    // the ones on either side of the empty name.
    EXPECT_EQ(empty.messages, std::vector<std::string>{"File  not found"});
}

TEST_F(ObjReaderTest, NonAsciiPathIsOpened) {
    // The name holds a space and UTF-8 sequences of two, three and four bytes.
    const fs::path path = Write(ThreePoints() + "f 1 2 3\n", "\xE6\xA8\xA1\xE5\x9E\x8B \xC3\xA9\xF0\x9F\x98\x80.obj");
    // Passes the name as UTF-8. path.string() could give another encoding on Windows.
    const Run run = ReadFile(path.u8string().c_str());
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(CellsOf(run.output->GetPolys()), kFirstTriangle);
}

// Reports can be switched off for the whole process. The test shows that this silences the report
// but does not change what the reader gives back.
TEST_F(ObjReaderTest, ReportsOnlyWhileWarningDisplayIsOn) {
    const fs::path path = Write(ThreePoints() + "f 1 2\n");
    int observed = 0;
    auto observer = vtkSmartPointer<vtkCallbackCommand>::New();
    observer->SetClientData(&observed);
    // The lambda captures nothing, so it converts to the plain function pointer VTK takes. The
    // counter reaches it through the client data instead.
    observer->SetCallback([](vtkObject*, unsigned long, void* count, void*) { ++*static_cast<int*>(count); });

    for (const bool display : {false, true}) {
        vtkObject::SetGlobalWarningDisplay(display);
        auto reader = vtkSmartPointer<vtkOBJReader2>::New();
        reader->SetFileName(path.string().c_str());
        // Once an object has an observer for ErrorEvent, VTK's error macro calls that observer and
        // does not write to the output window. The count is therefore taken here and not from
        // `window_`.
        reader->AddObserver(vtkCommand::ErrorEvent, observer);
        observed = 0;
        // A face of two indices is a fault inside the file, so the request answers 1 with the
        // display on or off.
        EXPECT_EQ(reader->GetExecutive()->Update(), 1);
        // An observer of the reader's errors sees the report only while
        // reports are made at all.
        EXPECT_EQ(observed, display ? 1 : 0);
        // The output is emptied even when no report is made, so with the display off this is the
        // only sign of the fault.
        EXPECT_EQ(reader->GetOutput()->GetNumberOfCells(), 0);
    }

    vtkObject::GlobalWarningDisplayOn();
    // This reader has no observer, so its report takes the usual way through the captured window.
    const Run shown = ReadText(ThreePoints() + "f 1 2\n");
    EXPECT_EQ(shown.messages, std::vector<std::string>{NearLine(4, 'f')});
}

TEST_F(ObjReaderTest, TypeQueriesAndInstances) {
    auto reader = vtkSmartPointer<vtkOBJReader2>::New();
    EXPECT_STREQ(reader->GetClassName(), "vtkOBJReader2");
    struct Query {
        const char* type;
        int isA;
        // Steps from the reader's class up to the named one: 0 for the class itself, 4 for
        // vtkObjectBase.
        vtkIdType generations;
    };
    // The names that must fail include one differing only in case and one with a character too
    // many, so a match that ignores case or compares just the beginning would be caught.
    const Query queries[] = {
        {"vtkOBJReader2", 1, 0},      {"vtkPolyDataAlgorithm", 1, 1}, {"vtkAlgorithm", 1, 2},
        {"vtkObject", 1, 3},          {"vtkObjectBase", 1, 4},        {"vtkobjreader2", 0, -1},
        {"vtkOBJReader22", 0, -1},      {"vtkSTLReader", 0, -1},
    };
    for (const Query& q : queries) {
        EXPECT_EQ(reader->IsA(q.type), q.isA) << q.type;
        if (q.isA) {
            EXPECT_EQ(reader->GetNumberOfGenerationsFromBase(q.type), q.generations) << q.type;
        } else {
            // Only the sign is checked for unrelated types, so the -1 in the table stands for any
            // negative answer.
            EXPECT_LT(reader->GetNumberOfGenerationsFromBase(q.type), 0) << q.type;
        }
    }
    // The reader is a source: it takes its data from the file and needs no input connection.
    EXPECT_EQ(reader->GetNumberOfInputPorts(), 0);
    EXPECT_EQ(reader->GetNumberOfOutputPorts(), 1);
    EXPECT_EQ(reader->GetFileName(), nullptr);

    reader->SetFileName("a.obj");
    // NewInstance returns an owned reference to a new object of the same class. It does not copy
    // settings, so the file name set just before must be absent from it.
    auto other = vtk::TakeSmartPointer(reader->NewInstance());
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->GetClassName(), "vtkOBJReader2");
    EXPECT_EQ(other->GetFileName(), nullptr);
}

// The pipeline compares modification times to decide whether to run again. A setter that raised
// the time without a change would cause needless reads, and one that missed a change would leave
// old output in place.
TEST_F(ObjReaderTest, SettingTheSameFileNameChangesNothing) {
    auto reader = vtkSmartPointer<vtkOBJReader2>::New();
    vtkMTimeType time = reader->GetMTime();
    reader->SetFileName(nullptr);
    EXPECT_EQ(reader->GetMTime(), time);

    std::string name = "first.obj";
    reader->SetFileName(name.c_str());
    EXPECT_GT(reader->GetMTime(), time);
    EXPECT_NE(reader->GetFileName(), name.c_str());  // a copy of its own
    // Changing the caller's buffer would show through if the reader had kept the pointer.
    name[0] = 'X';
    EXPECT_STREQ(reader->GetFileName(), "first.obj");

    time = reader->GetMTime();
    // The same text at another address, so the setter has to compare contents, not pointers.
    reader->SetFileName("first.obj");
    EXPECT_EQ(reader->GetMTime(), time);
    reader->SetFileName("second.obj");
    EXPECT_GT(reader->GetMTime(), time);
    time = reader->GetMTime();
    reader->SetFileName(nullptr);
    // Going from a name to none is a change, while setting null on a new reader above was not.
    EXPECT_GT(reader->GetMTime(), time);
    EXPECT_EQ(reader->GetFileName(), nullptr);
}

TEST_F(ObjReaderTest, SameNameDoesNotReadAgain) {
    const fs::path path = Write(ThreePoints() + "f 1 2 3\n");
    auto reader = vtkSmartPointer<vtkOBJReader2>::New();
    reader->SetFileName(path.string().c_str());
    reader->Update();
    ASSERT_EQ(reader->GetOutput()->GetNumberOfPoints(), 3);
    // Replaces the three-point file with one of a single point under the same path, so the point
    // count tells which version was read.
    Write("v 0 0 0\n");
    reader->SetFileName(path.string().c_str());
    reader->Update();
    // Still the first version: the pipeline looks at the reader's modification time, not at the
    // file's.
    EXPECT_EQ(reader->GetOutput()->GetNumberOfPoints(), 3);
    // The way to force another read of a file whose content has changed under the same name.
    reader->Modified();
    reader->Update();
    EXPECT_EQ(reader->GetOutput()->GetNumberOfPoints(), 1);  // each run reads afresh
}

TEST_F(ObjReaderTest, PrintSelfEndsWithTheFileName) {
    auto reader = vtkSmartPointer<vtkOBJReader2>::New();
    const vtkIndent indent(3);
    // The cast gives both elements the same type; a bare nullptr beside a string literal would
    // leave the list's type undeducible.
    for (const char* name : {static_cast<const char*>(nullptr), "dir/m.obj"}) {
        reader->SetFileName(name);
        std::ostringstream printed;
        reader->PrintSelf(printed, indent);
        std::ostringstream superclass;
        // The qualified call skips the override and prints just the base class part. The reader is
        // not changed between the two prints, so the parts they share, modification time included,
        // are equal.
        reader->vtkPolyDataAlgorithm::PrintSelf(superclass, indent);
        EXPECT_EQ(printed.str(), superclass.str() + std::string(3, ' ') + "File Name: " +
                                     (name ? name : "(none)") + "\n");
    }
}

// Every prefix of a valid file, cut anywhere, reads without harm: either an
// error is reported and the output stays empty, or every cell names a point
// of the output and every attached array covers all points.
TEST_F(ObjReaderTest, EveryPrefixReadsCleanly) {
    // Holds each construct that a cut can break: tokens, comments, a continued face with relative
    // indices, and "f 1 2 4", which names a point that only the next line supplies. A cut between
    // those two lines must give an out of range report. The last "vn" brings the normals to four,
    // as many as the points.
    const std::string file =
        "# prefix test\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n"
        "f 1/1/1 2/2/2 3/3/3\nf -3 \\\n-2 -1\nf 1 2 4\nv 1 1 0\nl 1 4\np 2\nvn 0 1 0\n";
    // Runs from the empty text up to and including the whole file, hence the <=.
    for (std::size_t size = 0; size <= file.size(); ++size) {
        const Run run = ReadText(file.substr(0, size));
        SCOPED_TRACE(size);
        EXPECT_EQ(run.result, 1);
        if (!run.messages.empty()) {
            EXPECT_EQ(run.output->GetNumberOfPoints(), 0);
            EXPECT_EQ(run.output->GetNumberOfCells(), 0);
            continue;
        }
        EXPECT_TRUE(meshmark::CellIdsInRange(run.output));
        const vtkIdType points = run.output->GetNumberOfPoints();
        for (vtkDataArray* array : {run.output->GetPointData()->GetTCoords(), run.output->GetPointData()->GetNormals()}) {
            if (array != nullptr) {
                // More tuples than points are accepted; fewer would let a point look up a value
                // past the end of the array.
                EXPECT_GE(array->GetNumberOfTuples(), points);
            }
        }
    }
}

TEST_F(ObjReaderTest, ModelLoadingReadsObjWithThisReader) {
    // The name has no extension, so the choice of reader has to come from the ModelType argument.
    const fs::path path = Write(ThreePoints() + "f 3 1 2\n", "meshobj");
    const meshmark::MeshRead read = meshmark::ReadMesh(meshmark::ModelType::Obj, path.string());
    ASSERT_NE(read.reader, nullptr);
    EXPECT_TRUE(read.reader->IsA("vtkOBJReader2"));
    // The extra parentheses keep the macro from taking the commas inside the braces as separators
    // between its arguments.
    EXPECT_EQ(CellsOf(read.mesh->GetPolys()), (Cells{{2, 0, 1}}));

    // A file naming points it lacks reaches model loading as an empty mesh.
    const fs::path bad = Write(ThreePoints() + "f 1 2 4\n", "bad.obj");
    const meshmark::MeshRead badRead = meshmark::ReadMesh(meshmark::ModelType::Obj, bad.string());
    EXPECT_EQ(badRead.mesh->GetNumberOfPoints(), 0);
    // The messages are picked out by the address of the reader that ReadMesh returned, so it must
    // still be alive here.
    EXPECT_EQ(TakeMessages(badRead.reader), std::vector<std::string>{OutOfRange(4)});
}

// A grid of side x side points as an OBJ text: each row of points, then the
// triangles between it and the row before, with their corners in the form
// asked for (relative ones count back from the row's last point).
struct GridObj {
    // The table in ReadsInPartsAsInOne fills these fields by position, so a new one belongs at the
    // end or every later value shifts.
    const char* name;
    const char* end = "\n";             // of every line
    bool relative = false;              // negative corner indices
    bool textures = false, normals = false;  // "vt" and "vn" lines, and v/t/n corners
    bool continued = false;             // every face over three lines
    bool statements = false;            // groups, materials, smoothing, comments, blank lines
    bool pointsAndLines = false;        // "p" and "l" cells among the faces
    std::string insertedAt70Percent = {};  // text put in before the line there
    std::string appended = {};             // text after the last line
};

// Gives 160000 points. The texts with 160001 and 160002 in that table are chosen for exactly this
// number and must change with it.
constexpr int kObjGridSide = 400;  // about 10 MB: more parts than the most threads tried

// The text depends on nothing but `grid`, so each thread count reads identical bytes. Faces follow
// the row that completes them, which is what lets relative corners be worked out from the row's
// last point.
std::string GridObjText(const GridObj& grid) {
    const int side = kObjGridSide;
    std::string text;
    const std::string end = grid.end;
    const auto corner = [&](int index, int rowEnd) {
        // `index` counts from zero. With rowEnd 799, point 799 is written as -1 and point 0 as
        // -800; in absolute form they are 800 and 1.
        const std::string i = std::to_string(grid.relative ? index - rowEnd - 1 : index + 1);
        // Each corner repeats one index for all its parts, the form for which the reader attaches
        // the arrays.
        if (grid.textures && grid.normals) return i + "/" + i + "/" + i;
        if (grid.normals) return i + "//" + i;
        return i;
    };
    for (int r = 0; r < side; ++r) {
        if (grid.statements) text += "g row" + std::to_string(r) + end + "usemtl m" + std::to_string(r % 3) + end + "s 1" + end + "# row" + end + end;
        for (int c = 0; c < side; ++c) {
            const int i = r * side + c;
            text += "v " + std::to_string(static_cast<float>(c) * 0.25f) + " " + std::to_string(r / 3.0) + " " + std::to_string((i * 7) % 11) + end;
            if (grid.textures) text += "vt " + std::to_string(c / double(side)) + " " + std::to_string(r / double(side)) + end;
            if (grid.normals) text += "vn 0 0 " + std::to_string(1 + i % 2) + end;
        }
        // The first row has no row before it to form triangles with.
        if (r == 0) continue;
        // The last point written so far, since the whole row is out before its faces begin.
        // Relative indices are right only in that order.
        const int rowEnd = (r + 1) * side - 1;
        for (int c = 0; c + 1 < side; ++c) {
            // `a` is a point of the row before and `d` the one at the same column in this row: for
            // r = 1 and c = 0 they are 0 and 400.
            const int a = (r - 1) * side + c, d = a + side;
            // A backslash directly before the line end continues the line, so two such gaps spread
            // a face over three lines. The first triangle of each square is written with them, the
            // second with plain spaces.
            const std::string gap = grid.continued ? " \\" + end : " ";
            text += "f " + corner(a, rowEnd) + gap + corner(a + 1, rowEnd) + gap + corner(d, rowEnd) + end;
            text += "f " + corner(a + 1, rowEnd) + " " + corner(d + 1, rowEnd) + " " + corner(d, rowEnd) + end;
            // Eight columns of each row, 0 to 350, get a point and a line cell, so the cell kinds
            // alternate throughout the file.
            if (grid.pointsAndLines && c % 50 == 0) text += "p " + corner(a, rowEnd) + end + "l " + corner(a, rowEnd) + " " + corner(d, rowEnd) + end;
        }
    }
    if (!grid.insertedAt70Percent.empty()) {
        // Looks for the next line end from 70 percent of the text on and steps past it, so the
        // insertion starts a line. The text ends with a line break, so one is found.
        const std::size_t at = text.find('\n', text.size() * 7 / 10) + 1;
        text.insert(at, grid.insertedAt70Percent);
    }
    return text + grid.appended;
}

// The reader reads a file in parts, one thread each: the same mesh and the
// same reports whatever the number of threads, faults in later parts and
// lines that run on over part boundaries included.
TEST_F(ObjReaderTest, ReadsInPartsAsInOne) {
    const std::string overlong = OverlongPointLine();
    // The NUL case passes its length of 14 because a string made from the bare literal would end
    // at the NUL. The literal after \x1A is split because the escape would otherwise take the
    // following "f" as another hex digit. "f 1 2 160001" is valid only through the point appended
    // at the end, while 160002 names none.
    const GridObj grids[] = {
        {"plain faces"},
        {"CR LF, texture coordinates and normals", "\r\n", false, true, true},
        {"relative corners with normals", "\n", true, false, true},
        {"every face over three lines", "\n", false, false, false, true},
        {"faces over three CR LF lines", "\r\n", true, false, false, true},
        {"groups, materials and other statements, points and lines", "\n", false, false, false, false, true, true},
        {"an overlong line and a NUL late", "\n", false, false, false, false, false, false,
         overlong + std::string("v 1 2 3\0 junk\n", 14)},
        {"a Ctrl-Z late ends the data", "\n", false, false, false, false, false, false, "v 1 2 3\n\x1A" "f 1 2 x\n"},
        {"a face naming a point further down", "\n", false, false, false, false, false, false, "f 1 2 160001\n",
         "v 0 0 0\n"},
        {"a face naming a point beyond the last", "\n", false, false, false, false, false, false, "f 1 2 160002\n"},
        {"a bad token late, another after it", "\n", false, false, false, false, false, false, "f 1 2 x\n",
         "v 1 2\n"},
        {"a short face late", "\r\n", true, false, false, true, false, false, "f 1 \\\r\n2\r\n"},
        {"a continuation at the end of the file", "\n", false, false, false, true, false, false, "", "f 1 2 3 \\\n"},
    };
    for (const GridObj& grid : grids) {
        SCOPED_TRACE(grid.name);
        const fs::path path = Write(GridObjText(grid), "grid.obj");
        // Declared outside the block so that the single-thread result outlives the thread setting
        // and can serve as the reference for every count.
        Run one;
        {
            const meshmark::testing::ChosenThreads threads(1);
            one = ReadFile(path.string().c_str());
        }
        for (unsigned count : meshmark::testing::kThreadCounts) {
            const meshmark::testing::ChosenThreads threads(count);
            const Run run = ReadFile(path.string().c_str());
            EXPECT_EQ(run.messages, one.messages) << count << " threads";
            // MeshDifference answers with a text, and an empty one stands for equal meshes;
            // otherwise the text appears in the failure message.
            EXPECT_EQ(meshmark::testing::MeshDifference(run.output, one.output), "") << count << " threads";
        }
        // The comparisons above would also pass if every count were wrong in the same way, so the
        // reference itself is held to the rule that a report leaves no points.
        EXPECT_TRUE(one.messages.empty() || one.output->GetNumberOfPoints() == 0);
    }
    const fs::path objFolder = meshmark::testing::MeshFolder() / "obj";
    // The generated grids have been checked by now, so without the shared folder the test ends as
    // passed instead of being skipped.
    if (!fs::is_directory(objFolder)) return;
    for (const auto& entry : fs::directory_iterator(objFolder)) {
        if (entry.path().extension() != ".obj") continue;
        SCOPED_TRACE(entry.path().string());
        Run one;
        {
            const meshmark::testing::ChosenThreads threads(1);
            one = ReadFile(entry.path().string().c_str());
        }
        // The same comparison on real files, whose mix of statements and line lengths is less
        // regular than the grid's.
        for (unsigned count : meshmark::testing::kThreadCounts) {
            const meshmark::testing::ChosenThreads threads(count);
            const Run run = ReadFile(entry.path().string().c_str());
            EXPECT_EQ(run.messages, one.messages) << count << " threads";
            EXPECT_EQ(meshmark::testing::MeshDifference(run.output, one.output), "") << count << " threads";
        }
    }
}

// Real OBJ models from the shared data folder, when it is present: every
// "v" line a point and every "f" and "l" line a cell, without a report.
TEST_F(ObjReaderTest, ReadsRealModels) {
    const fs::path objFolder = meshmark::testing::MeshFolder() / "obj";
    // One known file stands for the whole collection; if it is absent the test is marked as
    // skipped.
    if (!fs::exists(objFolder / "ogre.obj")) GTEST_SKIP() << "no shared mesh data";
    struct Model {
        const char* file;
        vtkIdType points;
        vtkIdType polys;
        vtkIdType lines;
    };
    // The counts belong to these exact files, so replacing a model in the folder means updating
    // its row.
    const Model models[] = {
        {"ogre.obj", 62194, 124008, 0},     {"nefertiti.obj", 49971, 99938, 0},
        {"peterbilt.obj", 57967, 52453, 4}, {"flowerBox.obj", 42147, 34071, 0},
        {"stanford-bunny.obj", 35947, 69451, 0},
    };
    for (const Model& m : models) {
        const Run run = ReadFile((objFolder / m.file).string().c_str());
        EXPECT_EQ(run.result, 1) << m.file;
        EXPECT_TRUE(run.messages.empty()) << m.file;
        EXPECT_EQ(run.output->GetNumberOfPoints(), m.points) << m.file;
        EXPECT_EQ(run.output->GetNumberOfPolys(), m.polys) << m.file;
        EXPECT_EQ(run.output->GetNumberOfLines(), m.lines) << m.file;
        // Right counts alone would not show a cell that refers to a point outside the mesh.
        EXPECT_TRUE(meshmark::CellIdsInRange(run.output)) << m.file;
    }
}

}  // namespace
