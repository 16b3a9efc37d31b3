// What the meshmark program tells a user about a model that does not give a
// clean 1: the fault of the file in words, the diagnosis, the decoded text,
// the pictures, and JSON for every outcome.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkMath.h>
#include <vtkIdList.h>
#include <vtkPLYReader.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>

#include "analysis/watermark_text.h"
#include "analysis/watermark_text.h"
#include "cli_run.h"
#include "decode/code_word.h"
#include "detect/bit_voting.h"
#include "detect/face_grouping.h"
#include "detect/reference_points.h"
#include "marking/mesh_writer.h"
#include "mesh_folder.h"
#include "model/load_model.h"
#include "test_meshes.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using meshmark::testing::JsonLines;
using meshmark::testing::Meshmark;
using meshmark::testing::Outcome;
using meshmark::testing::ReadBytes;
using meshmark::testing::WorkDir;
using meshmark::testing::WriteBytes;
using meshmark::testing::WriteMarked;

// Runs the meshmark commands on model files written for each test and checks exit status, text,
// JSON and pictures. Marked models carry the code word of these bits, whole, with characters
// flipped or undecided, or with the corners of all polygons reordered, so that the different
// diagnoses come up. RunText evens out line ends, after which output is matched as text or parsed
// as JSON. The JSON report then serves as the yardstick for the text form, the chart and the
// extract command, while the coloured model is held against the library's own grouping and voting.
// A WorkDir is made before a test writes its first file.
const std::string kBits = meshmark::TextToBits("mine");

// The program's output with its lines ended by '\n' alone, as they are outside
// Windows' text mode.
Outcome RunText(const std::vector<std::string>& arguments) {
    Outcome run = Meshmark(arguments);
    // Both streams are stripped, since the tests compare whole lines of each and a '\r' before the
    // '\n' would break an exact match.
    for (std::string* text : {&run.out, &run.err}) text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
    return run;
}

// Characters other than '0' and '1' pass through, so an undecided 'X' stays 'X'.
std::string Complement(std::string bits) {
    for (char& c : bits) c = c == '0' ? '1' : c == '1' ? '0' : c;
    return bits;
}

// VTK's raw log: its source positions, object addresses and colours.
void ExpectNoVtkLog(const Outcome& run, const std::string& what) {
    for (const std::string* stream : {&run.out, &run.err}) {
        EXPECT_EQ(stream->find(".cxx"), std::string::npos) << what << ": " << *stream;
        EXPECT_EQ(stream->find("(0x"), std::string::npos) << what << ": " << *stream;
        EXPECT_EQ(stream->find('\x1b'), std::string::npos) << what << ": " << *stream;
    }
}

// Each row goes through extract and inspect, both as text and as JSON, and the same problem text
// has to appear in all four outputs. A change to one wording therefore needs the table and both
// commands to agree.
TEST(CliDiagnosis, EachFileFaultIsSaidInWords) {
    WorkDir dir;
    // A folder with a model's ending: its name alone must not get it treated as a file.
    fs::create_directory("folder.ply");
    WriteBytes("empty.stl", "");
    WriteBytes("text.ply", "hello\n");
    WriteBytes("text.stl", "hello\n");
    WriteBytes("text.obj", "hello\n");
    WriteBytes("notes.txt", "not a model");
    // The header declares three vertices, so corner indices run from 0 to 2, and the face names
    // 99999999. The expected message writes that number with separators, 99,999,999.
    WriteBytes("face.ply",
               "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
               "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
               "3 0 1 99999999\n");
    // 40000 points lie exactly on the limit and are refused, since extraction needs more than
    // that. An STL file repeats a point for each triangle that uses it, so the count that matters
    // is the one after cleaning.
    ASSERT_TRUE(meshmark::WriteMesh(meshmark::MakeSampleMesh(40000), "small.stl", meshmark::MeshFormat::StlBinary));
    ASSERT_TRUE(meshmark::WriteMesh(meshmark::MakeSampleMesh(44100), "whole.stl", meshmark::MeshFormat::StlBinary));
    // A binary STL has 84 bytes before its triangles and 50 bytes for each. The 20000 bytes kept
    // hold (20000 - 84) / 50 = 398 whole triangles and 16 bytes of the next, which leaves 400
    // points after cleaning, far too few.
    WriteBytes("cut.stl", ReadBytes("whole.stl").substr(0, 20000));

    struct Case {
        std::string model;
        int code;
        const char* stoppedAt;
        std::string problem;  // the whole text, or its start when it ends in "..."
    };
    const Case cases[] = {
        {"missing.ply", -1, "file", "no such file"},
        {"empty.stl", -1, "file", "is empty"},
        {"text.ply", -1, "file", "not a PLY file: it does not begin with 'ply'"},
        {"face.ply", -1, "file", "damaged: face 0 names vertex 99,999,999 of 3"},
        // A copy cut short is read by the records it holds.
        {"cut.stl", -1, "cleaning", "too few points: 400 after cleaning; extraction needs more than 40000"},
        {"text.stl", -1, "reading", "no points read; the STL reader says: ..."},
        {"text.obj", -1, "reading", "no points read: it holds no vertex lines ('v x y z')"},
        {"small.stl", -1, "cleaning", "too few points: 40000 after cleaning; extraction needs more than 40000"},
        {"notes.txt", -2, "type", "extraction reads only names ending in OBJ/obj, STL/stl or PLY/ply"},
    };
    // An expected text ending in "..." is compared as a prefix with the dots cut off; anything
    // else must match exactly. This lets the STL row pin the program's own words and leave the
    // reader's message open.
    auto matches = [](const std::string& text, const std::string& expected) {
        const bool prefix = expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0;
        return prefix ? text.rfind(expected.substr(0, expected.size() - 3), 0) == 0 : text == expected;
    };
    for (const Case& c : cases) {
        const Outcome extract = RunText({"extract", c.model});
        // Code -1, a model that could not be used, exits with 3, and code -2, a file type that is
        // not read, with 4.
        EXPECT_EQ(extract.status, c.code == -1 ? 3 : 4) << c.model;
        const std::string lead = c.model + ": " + std::to_string(c.code) + ", ";
        // An assertion, not an expectation, because the next check cuts the output at the length
        // of this lead. For the first row the output starts "missing.ply: -1, ", and what remains
        // up to the line end is the problem.
        ASSERT_EQ(extract.out.rfind(lead, 0), 0u) << extract.out;
        EXPECT_TRUE(matches(extract.out.substr(lead.size(), extract.out.find('\n') - lead.size()), c.problem))
            << extract.out;
        ExpectNoVtkLog(extract, c.model);

        const json result = JsonLines(RunText({"extract", "--json", c.model}).out).at(0);
        EXPECT_EQ(result["code"], c.code) << c.model;
        EXPECT_TRUE(matches(result["problem"].get<std::string>(), c.problem)) << result;

        const Outcome inspect = RunText({"inspect", "--json", c.model});
        EXPECT_EQ(inspect.status, extract.status) << c.model;
        ExpectNoVtkLog(inspect, c.model);
        // The whole output is parsed at once, since inspect may spread the object for a single
        // model over several lines, where extract gives one object to a line.
        const json report = json::parse(inspect.out);
        EXPECT_EQ(report["code"], c.code) << c.model;
        EXPECT_EQ(report["stoppedAt"], c.stoppedAt) << c.model;
        EXPECT_TRUE(matches(report["problem"].get<std::string>(), c.problem)) << report;
        EXPECT_NE(report["diagnosis"]["text"].get<std::string>().find(report["problem"].get<std::string>()),
                  std::string::npos)
            << report["diagnosis"];
        // The text form leads with the same diagnosis.
        const Outcome text = RunText({"inspect", c.model});
        EXPECT_NE(text.out.find("\ndiagnosis   " + report["diagnosis"]["text"].get<std::string>() + "\n"),
                  std::string::npos)
            << text.out;
    }
    // A folder that holds no model says so, rather than failing as a file.
    const Outcome folder = RunText({"extract", "folder.ply"});
    // An empty folder counts as a mistake in the command, status 2, and not as an unreadable
    // model, status 3.
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("folder.ply: the folder holds no model files"), std::string::npos) << folder.err;
    // Quiet keeps errors: alone, the empty folder is the one that ends the run.
    const Outcome quiet = RunText({"-q", "extract", "folder.ply"});
    EXPECT_EQ(quiet.status, 2);
    EXPECT_NE(quiet.err.find("folder.ply: the folder holds no model files"), std::string::npos) << quiet.err;
}

// A polygon's vote compares the distance of its first corner with the nearest and farthest, so
// changing which corner comes first can change the vote although the shape stays the same.
enum class Edit { Reverse, TurnByOne, TurnByTwo };

// A marked sample whose polygons all list their corners edited alike:
// reversed (a b c to c b a) or turned (to b c a, or c a b).
void WriteEdited(const std::string& path, const std::string& coded, Edit edit) {
    auto mesh = meshmark::MakeSampleMesh(44100);
    std::string reason;
    // The mark goes in before the corners are edited, as the edit is meant to disturb finished
    // votes. ASSERT_TRUE needs a function returning void and leaves only this helper; the calling
    // test carries on.
    ASSERT_TRUE(meshmark::EmbedCodeWord(mesh, coded, reason)) << reason;
    vtkCellArray* polygons = mesh->GetPolys();
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType i = 0; i < polygons->GetNumberOfCells(); ++i) {
        // The corners are copied into `ids`, edited there through raw pointers and written back.
        // The list must not be resized in between, as ReplaceCellAtId can only overwrite a cell
        // with one of the same size.
        polygons->GetCellAtId(i, ids);
        vtkIdType* begin = ids->GetPointer(0);
        vtkIdType* end = begin + ids->GetNumberOfIds();
        if (edit == Edit::Reverse) std::reverse(begin, end);
        if (edit == Edit::TurnByOne) std::rotate(begin, begin + 1, end);
        if (edit == Edit::TurnByTwo) std::rotate(begin, begin + 2, end);
        polygons->ReplaceCellAtId(i, ids);
    }
    ASSERT_TRUE(meshmark::WriteMesh(mesh, path, meshmark::MeshFormat::PlyBinary));
}

// More than 40000 points, held by vertex cells ('p' lines), but only 2000
// triangles, all around the point of highest valence.
void WriteFewFaces(const std::string& path) {
    std::string obj;
    // 210 * 210 gives 44100 points, enough to pass the limit of 40000, so the model is judged by
    // its faces and not turned away for its points.
    const int width = 210;
    for (int row = 0; row < width; ++row) {
        for (int column = 0; column < width; ++column) {
            // Heights run from 0 to 0.2 in steps of 0.02, which makes the surface uneven. Column 1
            // of row 1 gives (7 + 13) % 11 = 9, a height of 0.18.
            obj += "v " + std::to_string(column) + " " + std::to_string(row) + " " +
                   std::to_string(((column * 7 + row * 13) % 11) / 50.0) + "\n";
        }
    }
    for (int t = 0; t < 1000; ++t) {
        // The thousand squares form a block 40 columns wide and 25 rows high: rows 100 to 124,
        // columns 80 to 119. Each is cut into two triangles, which makes the 2000 faces.
        const int row = 100 + t / 40, column = 80 + t % 40;
        // OBJ counts vertices from 1, hence the + 1. For t = 0 the corners are a = 21081, b =
        // 21082, c = 21292 and d = 21291, and both triangles share the diagonal from a to c.
        const int a = row * width + column + 1, b = a + 1, c = a + width + 1, d = a + width;
        obj += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
        obj += "f " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(d) + "\n";
    }
    // Cleaning drops points that no cell uses. Without these vertex cells only the 41 * 26 = 1066
    // points of the block would remain, and the model would stop at the point limit.
    for (int p = 1; p <= width * width; ++p) obj += "p " + std::to_string(p) + "\n";
    WriteBytes(path, obj);
}

// Each kind of model, edited copies of a marked one among them: what inspect
// says first, whether it counts as marked, the hint extract gives, and the
// bucket of the summary both commands close a batch with. The result code
// and the bits stay the library's.
TEST(CliDiagnosis, TheFirstLinesSayWhatIsTheMatterWithAModel) {
    WorkDir dir;
    const std::string good = meshmark::EncodeCodeWord(kBits);
    std::string parity = good, data = good, chance(103, 'X');
    // Positions count from 1 and string indices from 0, so position 8 is index 7. Powers of two
    // hold parity characters, and flipping one upsets its own check alone. Position 5 is 4 + 1, a
    // data character covered by the checks at 4 and 1, so both of those fail.
    parity[7] = parity[7] == '0' ? '1' : '0';  // position 8
    data[4] = data[4] == '0' ? '1' : '0';      // position 5: two checks fail
    WriteMarked("good.ply", good);
    WriteMarked("parity.ply", parity);
    WriteMarked("data.ply", data);
    WriteMarked("chance.ply", chance);  // every group held at an even vote
    std::string lucky = chance;         // and one whose checks hold: only parity '0's decide
    // Deciding the seven parity characters leaves 103 - 7 = 96 groups undecided, the "96 of 103"
    // expected below. The checks hold, yet the model must not count as marked.
    for (const int position : {1, 2, 4, 8, 16, 32, 64}) lucky[position - 1] = '0';
    WriteMarked("lucky.ply", lucky);
    WriteEdited("reversed.ply", good, Edit::Reverse);
    WriteEdited("turned1.ply", good, Edit::TurnByOne);
    WriteEdited("turned2.ply", good, Edit::TurnByTwo);
    // Nobody marked it; its ties all vote '0', a valid word.
    ASSERT_TRUE(meshmark::WriteMesh(meshmark::testing::GridMesh(201, 201, true, {}), "grid.ply",
                                    meshmark::MeshFormat::PlyBinary));
    WriteFewFaces("few.obj");

    // The values index `counts`, so their order and number must stay in step with that array and
    // with the summary built from it.
    enum Bucket { kMarked, kEdited, kNotMarked };
    struct Case {
        std::string model;
        int code;
        const char* kind;
        const char* says;
        Bucket bucket;
        const char* hint;  // extract's, or null
    };
    const char* const alike = "reads better reversed or turned back one place: run meshmark inspect";
    // A vector, as a real model is appended below when it is at hand. The expected summary is
    // therefore counted from the rows and not written out as fixed numbers.
    std::vector<Case> cases = {
        {"good.ply", 1, "marked", "marked and intact", kMarked, nullptr},
        {"parity.ply", 1, "repaired", "one parity character (position 8)", kMarked, nullptr},
        {"data.ply", 0, "damaged", "looks marked but damaged: 0 groups undecided, 2 of 7 checks fail", kNotMarked,
         nullptr},
        {"chance.ply", 0, "not marked", "does not appear to be marked: 103 of 103 groups are undecided", kNotMarked,
         nullptr},
        {"lucky.ply", 1, "not marked", "probably not marked: the code word passes its checks, but 96 of 103",
         kNotMarked, nullptr},
        // On triangles a reversal and a turn by one both read each vote from the last corner.
        {"reversed.ply", 1, "reversed or turned by one",
         "every polygon looks reversed or turned by one place (on triangles the two read alike): undone, it reads "
         "the text \"mine\"",
         kEdited, alike},
        {"turned1.ply", 0, "reversed or turned by one", "as it stands, its code word is rejected", kEdited, alike},
        {"turned2.ply", 1, "turned by two",
         "every polygon's corners look turned by two places: undone, it reads the text \"mine\" (mean share 1.00 "
         "against ",
         kEdited, "reads better with its corners turned back two places: run meshmark inspect"},
        {"grid.ply", 1, "not marked", "not marked: the code word passes its checks, but its bits are all '0'",
         kNotMarked, nullptr},
        // The grid's own corner order happens to pass the checks with its empty groups.
        {"few.obj", 1, "too few faces", "only 2000 polygons", kNotMarked, nullptr},
    };
    const fs::path real = meshmark::testing::MeshFolder() / "obj" / "ogre.obj";
    // The mesh folder may be absent, in which case the test runs with the rows built here alone.
    if (fs::exists(real)) {
        cases.push_back({real.u8string(), 0, "not marked", "does not appear to be marked", kNotMarked, nullptr});
    }
    std::vector<std::string> models;
    std::size_t counts[3] = {0, 0, 0};
    for (const Case& c : cases) {
        const json report = json::parse(RunText({"inspect", "--json", c.model}).out);
        EXPECT_EQ(report["code"], c.code) << c.model;
        EXPECT_EQ(report["marked"], c.bucket == kMarked) << c.model;
        EXPECT_EQ(report["diagnosis"]["kind"], c.kind) << c.model << ": " << report["diagnosis"];
        EXPECT_NE(report["diagnosis"]["text"].get<std::string>().find(c.says), std::string::npos)
            << c.model << ": " << report["diagnosis"];
        const Outcome text = RunText({"inspect", c.model});
        // rfind from position 0 can match only at the very start, so this holds the model line and
        // the diagnosis to being the first two lines of the output.
        EXPECT_EQ(text.out.rfind("model       " + c.model + "\ndiagnosis   " +
                                     report["diagnosis"]["text"].get<std::string>() + "\n",
                                 0),
                  0u)
            << text.out;
        // What 'X', the 0.6 share and the repair mean, said once.
        EXPECT_NE(text.out.find("more than 0.6 of its votes"), std::string::npos) << c.model;

        const json extract = JsonLines(RunText({"extract", "--json", c.model}).out).at(0);
        EXPECT_EQ(extract["code"], report["code"]) << c.model;
        // extract gives bits only with code 1 and null otherwise, so damaged.ply-like rows must
        // not leak the bits of a rejected word, although the inspect report may show them.
        EXPECT_EQ(extract["bits"], c.code == 1 ? report["bits"] : json()) << c.model;
        EXPECT_EQ(extract["marked"], report["marked"]) << c.model;
        EXPECT_EQ(extract["hint"], c.hint ? json(c.hint) : json()) << c.model;
        // A better reading is reported exactly when there is a hint, and it has to be the one
        // inspect ranks best, so the two commands cannot disagree.
        EXPECT_EQ(extract["betterReading"], c.hint ? report["bestReading"] : json()) << c.model;
        if (c.hint) {
            // The mark of the reading that explains the file, beside the export's.
            EXPECT_NE(text.out.find("\nits text    \"mine\"\n"), std::string::npos) << text.out;
            EXPECT_NE(RunText({"extract", c.model}).out.find("\n    " + std::string(c.hint) + "\n"), std::string::npos);
        }
        models.push_back(c.model);
        ++counts[c.bucket];
    }
    // The last two figures are fixed at 0 because each row here loads and reaches a verdict. A row
    // for an unreadable file would need a bucket of its own.
    const std::string summary = std::to_string(models.size()) + " models: " + std::to_string(counts[kMarked]) +
                                " marked, " + std::to_string(counts[kEdited]) + " marked but edited, " +
                                std::to_string(counts[kNotMarked]) + " not marked, 0 unreadable, 0 failed\n";
    for (const char* command : {"extract", "inspect"}) {
        std::vector<std::string> arguments = {command, "-j", "4"};
        // Only extract gets the job count; cutting the list to its first element leaves the
        // command name for inspect.
        if (std::string(command) == "inspect") arguments.resize(1);
        arguments.insert(arguments.end(), models.begin(), models.end());
        const std::string out = RunText(arguments).out;
        // The output ends with a line feed, so the search for the one before it starts at size -
        // 2, and + 1 steps onto the last line. If there is no earlier line feed, npos + 1 wraps to
        // 0 and the whole output is compared.
        EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), summary) << command;
    }
    // Turning every polygon by two moves each vote to the corner that reads
    // the complement, whose code word passes every check too.
    const json turned = json::parse(RunText({"inspect", "--json", "turned2.ply"}).out);
    EXPECT_EQ(turned["bits"], Complement(kBits));
    EXPECT_EQ(turned["permuted"]["turned by two"]["bits"], kBits);
    EXPECT_EQ(turned["permuted"]["turned by two"]["text"], "mine");
    const json reversed = json::parse(RunText({"inspect", "--json", "reversed.ply"}).out);
    EXPECT_EQ(reversed["reversed"]["text"], "mine");
    // Undoing either edit on corners x y z puts z first, as z y x or as z x y. The vote depends on
    // how the first corner compares with the nearest and farthest, not on the order of the other
    // two, so the whole readings must be equal.
    EXPECT_EQ(reversed["permuted"]["turned by one"], reversed["permuted"]["reversed"]) << "they read alike";
    const json original = json::parse(RunText({"inspect", "--json", "good.ply"}).out);
    EXPECT_EQ(original["reversed"]["bits"], Complement(kBits)) << "and the other way round";
}

TEST(CliDiagnosis, TextMarksAreShownAsText) {
    // The rows spelled out by hand have 8 + 88 = 96 characters, one byte and its filling.
    // "01101101" is the letter m, so that row fails for its undecided rest and not for its first
    // character. With the top bit set, "11101101", the same byte lies outside ASCII.
    const struct {
        std::string bits;
        const char* text;  // null: not text
    } cases[] = {
        {meshmark::TextToBits("mine"), "mine"},
        {meshmark::TextToBits("twelve chars"), "twelve chars"},
        {std::string(96, '0'), nullptr},                                   // no character at all
        {"01101101" + std::string(88, 'X'), nullptr},                      // undecided
        {"00000000" + meshmark::TextToBits("mine").substr(0, 88), nullptr},  // a character after the padding
        {"00001010" + std::string(88, '0'), nullptr},                      // a line feed
        {"11101101" + std::string(88, '0'), nullptr},                      // not ASCII
    };
    for (const auto& c : cases) {
        const std::optional<std::string> text = meshmark::TextOfBits(c.bits);
        EXPECT_EQ(text.has_value(), c.text != nullptr) << c.bits;
        // A mismatch has already been reported above; the test on both sides keeps a missing text
        // from being dereferenced and a null pointer from being compared.
        if (text && c.text) {
            EXPECT_EQ(*text, c.text);
        }
    }
    WorkDir dir;
    WriteMarked("mine.ply", meshmark::EncodeCodeWord(kBits));
    const Outcome extract = RunText({"extract", "mine.ply"});
    EXPECT_NE(extract.out.find("\n    text \"mine\"\n"), std::string::npos) << extract.out;
    EXPECT_EQ(JsonLines(RunText({"extract", "--json", "mine.ply"}).out).at(0)["text"], "mine");
    EXPECT_EQ(json::parse(RunText({"inspect", "--json", "mine.ply"}).out)["text"], "mine");
}

// The matches point into `text`, so the string passed in must outlive the result. The pattern may
// be a temporary, since all matching is finished before the function returns.
std::vector<std::smatch> Matches(const std::string& text, const std::regex& pattern) {
    return {std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()};
}

TEST(CliDiagnosis, TheChartShowsEveryGroupAgainstTheShareAndRenders) {
    WorkDir dir;
    std::string coded = meshmark::EncodeCodeWord(kBits);
    // One flipped data character makes checks fail, and one undecided group, set next, gives the
    // chart a bar without a decision. An intact mark would leave the failure marks untested.
    coded[4] = coded[4] == '0' ? '1' : '0';
    coded[40] = 'X';
    WriteMarked("damaged.ply", coded);
    const Outcome run = RunText({"inspect", "--json", "damaged.ply", "--chart", "chart.svg"});
    EXPECT_EQ(run.status, 1);
    const json report = json::parse(run.out);
    const std::string svg = ReadBytes("chart.svg");

    std::string bars;
    // The delimiter `re` is needed because the pattern itself contains a closing bracket followed
    // by a quote, which would end a plain raw string early.
    const std::regex barPattern(R"re(class="bar" data-group="(\d+)" data-character="(.)" data-share="([0-9.e-]+)")re");
    for (const std::smatch& bar : Matches(svg, barPattern)) {
        // `bars` grows by one character per match, so its length is the number of the group
        // expected next. This requires the bars in group order and picks the matching entry of the
        // report.
        EXPECT_EQ(std::stoi(bar[1]), static_cast<int>(bars.size()));
        const json& group = report["groups"][bars.size()];
        const int zero = group["zeroVotes"], one = group["oneVotes"];
        // The share is the larger vote over all votes of the group: 19 against 11 gives 19 / 30,
        // about 0.633. A group without votes would divide by zero, so the model must give each
        // group at least one. The tolerance covers the rounding of the number written in the SVG.
        EXPECT_NEAR(std::stod(bar[3]), static_cast<double>(std::max(zero, one)) / (zero + one), 1e-5);
        bars += bar[2].str();
    }
    EXPECT_EQ(bars, report["codeWord"].get<std::string>());
    EXPECT_EQ(Matches(svg, std::regex(R"(class="parity")")).size(), 7u);
    int failing = 0;
    // The number of failing checks is taken from the report, so the chart is held to the program's
    // own verdict and not to a count fixed here.
    for (const json& check : report["checks"]) failing += !check["holds"].get<bool>();
    EXPECT_EQ(Matches(svg, std::regex(R"(>P!<)")).size(), static_cast<std::size_t>(failing));
    EXPECT_EQ(Matches(svg, std::regex(R"(class="threshold")")).size(), 1u);
    EXPECT_NE(svg.find("damaged.ply: 0, the code word was rejected"), std::string::npos);

    // A model that never reaches the groups still gets a chart that says so.
    EXPECT_EQ(RunText({"inspect", "missing.ply", "--chart", "none.svg"}).status, 3);
    EXPECT_NE(ReadBytes("none.svg").find("no groups"), std::string::npos);
#ifdef MESHMARK_TEST_RSVG
    for (const char* chart : {"chart.svg", "none.svg"}) {
        meshmark::cli::ChildCommand render;
        render.program = MESHMARK_TEST_RSVG;
        render.arguments = {chart, "-o", "chart.png"};
        render.directory = fs::current_path();
        render.output = "rsvg-out.txt";
        render.errors = "rsvg-err.txt";
        meshmark::cli::Children children;
        // Start returns a value only when the program could not be launched. Stopping here
        // matters, because WaitAny would otherwise wait for a child that does not exist.
        ASSERT_FALSE(children.Start(0, render).has_value());
        EXPECT_EQ(children.WaitAny().second.status, 0) << chart << ": " << ReadBytes("rsvg-err.txt");
        // The first eight bytes are the PNG signature, so this shows that a picture was written
        // and not merely that the renderer ended with status 0.
        EXPECT_EQ(ReadBytes("chart.png").substr(0, 8), "\x89PNG\r\n\x1a\n") << chart;
        // Removed so that the second chart cannot pass on the picture left by the first.
        fs::remove("chart.png");
    }
#endif
}

TEST(CliDiagnosis, TheColouredModelShowsEachGroupsVote) {
    WorkDir dir;
    std::string coded = meshmark::EncodeCodeWord(kBits);
    for (const int g : {10, 50, 90}) coded[g] = 'X';
    WriteMarked("marked.ply", coded);
    // Three undecided groups may lead to a rejected word, so status 1 is as good as 0 here;
    // anything higher means that the picture was not made.
    ASSERT_LE(RunText({"inspect", "marked.ply", "--groups", "groups.ply"}).status, 1);

    const meshmark::LoadedModel model = meshmark::LoadModel("marked.ply");
    ASSERT_EQ(model.status, meshmark::ModelLoadStatus::Loaded);
    // The steps of extraction are repeated through the library, with the last of the selected
    // reference points. The vote asserted below must give back the embedded word, which shows that
    // this table is the right one to compare colours with.
    const std::int64_t point = meshmark::SelectReferencePoints(model.mesh).back().pointId;
    const meshmark::GroupTable table = meshmark::GroupFacesByDistance(model.mesh, point);
    ASSERT_EQ(meshmark::VoteGroupBits(model.mesh, table, point), coded);

    auto reader = vtkSmartPointer<vtkPLYReader>::New();
    reader->SetFileName("groups.ply");
    reader->Update();
    vtkPolyData* picture = reader->GetOutput();
    auto* colours = vtkUnsignedCharArray::SafeDownCast(picture->GetCellData()->GetArray("RGB"));
    ASSERT_NE(colours, nullptr);
    const vtkIdType polygons = model.mesh->GetNumberOfPolys();
    // The marker adds eight faces after those of the model, so a face number of the model is also
    // its number in the picture. The colour checks below depend on that.
    ASSERT_EQ(picture->GetNumberOfPolys(), polygons + 8) << "the model's faces, then the marker's";

    using Colour = std::array<int, 3>;
    auto colourOf = [&](vtkIdType face) {
        unsigned char c[3];
        colours->GetTypedTuple(face, c);
        return Colour{c[0], c[1], c[2]};
    };
    std::vector<bool> grouped(static_cast<std::size_t>(polygons));
    std::vector<Colour> groupColours;
    for (std::size_t g = 0; g < table.size(); ++g) {
        // The first face stands for its group, and the others are compared with it. front() needs
        // a group that is not empty.
        const Colour colour = colourOf(table[g].front());
        for (const std::int64_t face : table[g]) {
            EXPECT_EQ(colourOf(face), colour) << "one colour per group, group " << g;
            grouped[static_cast<std::size_t>(face)] = true;
        }
        // Blue for '0', orange for '1', red for undecided.
        const bool blue = colour[2] > colour[0], orange = colour[0] > colour[2] && colour[1] > colour[2] + 50;
        // An undecided group has to fail both colour tests, so red is checked by ruling out blue
        // and orange.
        EXPECT_EQ(blue, coded[g] == '0') << "group " << g;
        EXPECT_EQ(orange, coded[g] == '1') << "group " << g;
        // The colour is stored at the end of each pass, so back() still holds the previous group's
        // here. Group 0 has no group before it.
        if (g > 0) {
            EXPECT_NE(colour, groupColours.back()) << "neighbouring groups differ, group " << g;
        }
        groupColours.push_back(colour);
    }
    // Faces that no group holds must be plain grey. The flags were set while walking the table, so
    // this loop has to come after it.
    for (vtkIdType face = 0; face < polygons; ++face) {
        if (!grouped[static_cast<std::size_t>(face)]) {
            ASSERT_EQ(colourOf(face), (Colour{190, 190, 190})) << face;
        }
    }
    // The marker surrounds the reference point.
    double centre[3] = {0, 0, 0}, reference[3];
    model.mesh->GetPoint(point, reference);
    for (vtkIdType p = picture->GetNumberOfPoints() - 6; p < picture->GetNumberOfPoints(); ++p) {
        // The marker's six points are the last in the picture, and the mean of their coordinates
        // is its centre, which must fall on the reference point.
        for (int k = 0; k < 3; ++k) centre[k] += picture->GetPoint(p)[k] / 6;
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(centre[k], reference[k], 1e-4);
    // Big enough to find on the whole model: a fiftieth of its diagonal each way.
    double bounds[6];
    model.mesh->GetBounds(bounds);
    const double diagonal = std::sqrt((bounds[1] - bounds[0]) * (bounds[1] - bounds[0]) +
                                      (bounds[3] - bounds[2]) * (bounds[3] - bounds[2]) +
                                      (bounds[5] - bounds[4]) * (bounds[5] - bounds[4]));
    const double* tip = picture->GetPoint(picture->GetNumberOfPoints() - 6);
    // A fiftieth of the diagonal is 0.02, allowed to be off by a thousandth of the diagonal. For a
    // diagonal of 300 the tip lies 6 from the reference point, give or take 0.3.
    EXPECT_NEAR(std::sqrt(vtkMath::Distance2BetweenPoints(tip, reference)), 0.02 * diagonal, 1e-3 * diagonal);
    // In a colour no face of the model has.
    const Colour marker = colourOf(polygons);
    for (vtkIdType face = polygons; face < polygons + 8; ++face) EXPECT_EQ(colourOf(face), marker);
    for (vtkIdType face = 0; face < polygons; ++face) ASSERT_NE(colourOf(face), marker) << face;

    // A picture that cannot be written says why.
    const Outcome refused = RunText({"inspect", "marked.ply", "--groups", "no/such/folder/g.ply"});
    EXPECT_EQ(refused.status, 8);
    EXPECT_NE(refused.err.find("cannot write no/such/folder/g.ply: "), std::string::npos) << refused.err;
    // The first check finds the path followed by a colon and a reason; this one rules out the bare
    // message that ends right after the path.
    EXPECT_EQ(refused.err.find("cannot write no/such/folder/g.ply\n"), std::string::npos) << refused.err;
}

TEST(CliDiagnosis, JsonForEveryOutcome) {
    WorkDir dir;
    fs::create_directory("empty");
    WriteMarked("good.ply", meshmark::EncodeCodeWord(kBits));
    // `fields` must be present in all objects a run prints, so a run over several models can list
    // just what its objects have in common.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<const char*> fields;  // in every object printed
    };
    const Case cases[] = {
        {{"--json", "frobnicate"}, 2, {"error"}},
        {{"--json"}, 2, {"error"}},
        {{"--json", "extract"}, 2, {"error"}},
        {{"extract", "--json", "-j", "0", "good.ply"}, 2, {"error"}},
        {{"--json", "extract", "empty"}, 2, {"error", "path"}},
        {{"--json", "extract", "missing.ply"}, 3, {"code", "problem"}},
        {{"--json", "extract", "good.ply", "missing.stl"}, 3, {"code"}},
#ifndef _WIN32  // a Windows command line is UTF-16: every argument is text
        {{"--json", "extract", "bad\xFF.ply"}, 2, {"error", "path"}},
        {{"--json", "inspect", "bad\xFF.ply"}, 2, {"error", "path"}},
#endif
        {{"--json", "inspect", "missing.ply"}, 3, {"code", "diagnosis"}},
        {{"--json", "inspect", "good.ply", "empty", "missing.ply"}, 3, {"path"}},
        {{"--json", "inspect", "good.ply", "good.ply", "--chart", "c.svg"}, 2, {"error"}},
        {{"--json", "inspect", "good.ply", "--groups", "good.ply"}, 2, {"error"}},
        {{"--json", "inspect", "good.ply", "--groups", "no/such/folder/g.ply"}, 8, {"path"}},
        {{"--json", "inspect", "good.ply", "--chart", "no/such/folder/c.svg"}, 8, {"path"}},
        {{"--json", "inspect", "good.ply", "--chart", "c.png"}, 2, {"error"}},  // the chart is SVG only
        {{"--json", "inspect", "missing.ply", "--groups", "g.ply"}, 3, {"path"}},
        {{"--json", "embed", "--sample", "44100", "s.ply", "--text", "mine"}, 0, {"verified"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += a + " ";
        const Outcome run = RunText(c.arguments);
        EXPECT_EQ(run.status, c.status) << shown << run.err;
        // With JSON asked for, errors belong in the objects on the output, so the error stream
        // must stay empty even when the run fails.
        EXPECT_EQ(run.err, "") << shown;
        std::vector<json> objects;
        try {
            // Line-by-line parsing throws when an object spans several lines; the output is then
            // parsed as a single object, and only a second failure fails the test.
            objects = JsonLines(run.out);
        } catch (const json::parse_error&) {  // one object over several lines
            ASSERT_NO_THROW(objects = {json::parse(run.out)}) << shown << run.out;
        }
        ASSERT_FALSE(objects.empty()) << shown;
        for (const json& object : objects) {
            for (const char* field : c.fields) EXPECT_TRUE(object.contains(field)) << shown << object;
            if (object.contains("error")) {
                EXPECT_TRUE(object["status"].is_number()) << shown;
            }
        }
    }
    // The empty folder gets an object of its own beside those of the marked model and the missing
    // file, so a reader can match results to arguments.
    EXPECT_EQ(JsonLines(RunText({"--json", "inspect", "good.ply", "empty", "missing.ply"}).out).size(), 3u)
        << "one object per model and per empty folder";
}

TEST(CliDiagnosis, BatchesOfModels) {
    WorkDir dir;
    fs::create_directory("models");
    WriteMarked("models/a.ply", meshmark::EncodeCodeWord(kBits));
    std::string rejected = meshmark::EncodeCodeWord(kBits);
    // Index 4 is a data position, so two checks fail and the word is rejected. b.ply thus loads
    // but gives code 0, between an intact model and an unreadable one.
    rejected[4] = rejected[4] == '0' ? '1' : '0';
    WriteMarked("models/b.ply", rejected);
    WriteBytes("models/c.stl", "");

    const Outcome inspect = RunText({"inspect", "--json", "models", "missing.obj"});
    // b.ply comes first among the models that fail and sets the status to 1, although the
    // unreadable files after it would give 3 by themselves.
    EXPECT_EQ(inspect.status, 1) << "the first model that does not give 1";
    std::vector<std::string> paths, kinds;
    for (const json& report : JsonLines(inspect.out)) {
        paths.push_back(report["path"]);
        kinds.push_back(report["diagnosis"]["kind"]);
    }
    // The program prints paths with the platform's own separator, a backslash on Windows, so the
    // expected folder is converted as well. Its models come in name order, and the file named
    // separately comes after them.
    const std::string folder = fs::path("models/").make_preferred().u8string();
    EXPECT_EQ(paths, (std::vector<std::string>{folder + "a.ply", folder + "b.ply", folder + "c.stl", "missing.obj"}));
    EXPECT_EQ(kinds, (std::vector<std::string>{"marked", "damaged", "unreadable", "unreadable"}));

    const Outcome extract = RunText({"extract", "models", "missing.obj", "notes.txt", "-j", "2"});
    const std::string last = extract.out.substr(extract.out.rfind('\n', extract.out.size() - 2) + 1);
    // Three models come from the folder and two from the arguments. a.ply is marked and b.ply is
    // not; the empty c.stl, the missing OBJ and notes.txt, whose type is not read, make three
    // unreadable.
    EXPECT_EQ(last, "5 models: 1 marked, 0 marked but edited, 1 not marked, 3 unreadable, 0 failed\n");
}

}  // namespace
