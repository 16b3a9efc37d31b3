// What the command makes of the files it is given and finds: every file a
// folder holds is read or named as passed over, compressed models are read as
// the file inside, a file of another format than its name's is said to be so,
// and a path that names nothing is no unsupported type.
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "cli_run.h"
#include "analysis/watermark_text.h"
#include "decode/code_word.h"
#include "marking/mesh_writer.h"
#include "marking/sample_mesh.h"
#include "tools/meshmark/compressed_model.h"
#include "work_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// The payload behind every marked model in this file. Results report it back as `bits`, so one
// comparison shows that the right model was read and read whole enough to decode.
const std::string kBits = meshmark::TextToBits("gz and more");

// `bytes` as one gzip member.
std::string Gzip(const std::string& bytes) {
    // Value-initialised because deflateInit2 reads `zalloc`, `zfree` and `opaque`; null there
    // selects zlib's own allocator.
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer. With MAX_WBITS
    // alone the output would be a zlib stream, which does not begin with 1f 8b.
    EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound depends on the stream's settings, so it must follow deflateInit2. A buffer of
    // at least this size lets the single Z_FINISH call below take all the input and return
    // Z_STREAM_END; a smaller one could stop part way with Z_OK.
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer from its upper bound to the bytes really written. Left in place, the zero
    // padding would follow the gzip member as trailing data.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The objects of a JSON run that are not a model's record, by path.
std::map<std::string, json> Others(const std::vector<json>& lines) {
    // Keyed and therefore sorted by path: the order of the output is lost, and a second object for
    // the same path replaces the first. Each object without a `code` must carry a string `path`.
    std::map<std::string, json> others;
    for (const json& line : lines) {
        if (!line.contains("code")) others[line["path"].get<std::string>()] = line;
    }
    return others;
}

TEST(CliFiles, AFolderNamesEveryFileItPassesOver) {
    WorkDir dir;
    fs::create_directories("models/sub");
    WriteMarked("models/marked.ply", meshmark::EncodeCodeWord(kBits));
    const std::string model = ReadBytes("models/marked.ply");
    struct Case {
        std::string name;
        std::string reason;  // its start; empty for a model
    };
    // A case with an empty reason must be read as a model; any other must be skipped with a reason
    // that starts with the given text.
    const Case cases[] = {
        {"upper2.Ply", "the name ends in '.Ply': extraction reads names ending in OBJ/obj, STL/stl or PLY/ply, "
                       "case-sensitively (rename it to .ply)"},
        {"README", "no extension"},
        {"notes.txt", "not a model file name"},
        {"x.ply.xz", "compressed or archived (.xz): only .gz models are unpacked"},
        {"x.txt.gz", "compressed, and the name inside, x.txt, is no model's"},
        {"sub/inner.ply.gz", ""},
        {"sub/plain.PLY", ""},
        {"noextensionply", ""},  // the library reads by the last three bytes alone
    };
    for (const Case& c : cases) {
        // Every case holds the bytes of a good model, gzipped when the name contains '.gz'. A skip
        // is therefore due to the name alone: x.ply.xz, for one, holds plain PLY and not xz data.
        WriteBytes(fs::path("models") / c.name, c.name.find(".gz") != std::string::npos ? Gzip(model) : model);
    }
#ifndef _WIN32
    ASSERT_EQ(mkfifo("models/pipe.ply", 0600), 0);  // would block a reader for ever
    fs::create_symlink("nowhere.ply", "models/dangling.ply");
    // A link's target is resolved from the link's own folder, so `loop` leads to models/sub.
    // Following it would read inner.ply.gz and plain.PLY a second time and break the list of
    // models read.
    fs::create_directory_symlink("sub", "models/loop");
#endif
    const Outcome run = Meshmark({"extract", "--json", "models"});
    const std::vector<json> lines = JsonLines(run.out);
    std::map<std::string, json> skipped = Others(lines);
    // Gives an empty string for a path without a skip record. That alone does not show that the
    // file was read, since it might not have been mentioned at all; the comparison of `read` with
    // `expected` below settles that.
    auto reasonOf = [&](const std::string& name) {
        const auto found = skipped.find((fs::path("models") / name).u8string());
        return found == skipped.end() ? std::string() : found->second["skipped"].get<std::string>();
    };
    for (const Case& c : cases) {
        const std::string reason = reasonOf(c.name);
        // Compares only as many characters as the case gives. For an empty reason this holds
        // whatever was reported, so the next check is the one that catches a model skipped by
        // mistake.
        EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.name;
        EXPECT_EQ(reason.empty(), c.reason.empty()) << c.name << ": " << reason;
    }
#ifndef _WIN32
    EXPECT_EQ(reasonOf("pipe.ply"), "not a regular file (a device, FIFO or socket)");
    EXPECT_EQ(reasonOf("dangling.ply"), "a link to nothing");
    EXPECT_EQ(reasonOf("loop"), "a link to a folder: links to folders are not followed");
#endif
    // Every model read, the compressed one named as it is.
    std::vector<std::string> read;
    // Collected in output order and compared as a list, so the test also fixes the order of the
    // models: by path, with those directly in the folder here coming before those in `sub`.
    for (const json& line : lines) {
        if (!line.contains("code")) continue;
        read.push_back(line["path"]);
        EXPECT_EQ(line["bits"], kBits) << line;
    }
    const std::vector<std::string> models = {"models/marked.ply", "models/noextensionply", "models/sub/inner.ply.gz",
                                             "models/sub/plain.PLY"};
    std::vector<std::string> expected;
    // The expected paths are written with '/'; make_preferred turns them into the platform's
    // separator, as the command prints them.
    for (const std::string& m : models) expected.push_back(fs::u8path(m).make_preferred().u8string());
    EXPECT_EQ(read, expected);
    EXPECT_EQ(run.status, 0) << "skipping is no failure";

    // In text, one line each on stderr, and the summary counts them.
    const Outcome text = Meshmark({"extract", "models"});
    const std::string upper = (fs::path("models") / "upper2.Ply").u8string();
    EXPECT_NE(text.err.find(upper + ": skipped: the name ends in '.Ply'"), std::string::npos) << text.err;
    // The four models are marked.ply and the three cases without a reason. The skipped count comes
    // from the JSON run because it differs by platform: five named cases, plus the pipe and the
    // two links where those are made, which gives eight.
    EXPECT_NE(text.out.find("4 models: 4 marked, 0 marked but edited, 0 not marked, 0 unreadable, 0 failed; " +
                            std::to_string(skipped.size()) + " files skipped"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(Meshmark({"extract", "-q", "models"}).err, "");
}

TEST(CliFiles, ACompressedModelIsReadAsTheFileInside) {
    WorkDir dir;
    WriteMarked("marked.ply", meshmark::EncodeCodeWord(kBits));
    const std::string model = ReadBytes("marked.ply");
    const std::string packed = Gzip(model);
    // `problem` must match in full unless it ends in '...', which makes the part before the dots a
    // required start. An empty one means that no problem is reported.
    struct Case {
        std::string name, bytes;
        int code;
        std::string problem;
    };
    // Cutting the model at byte 1000 leaves neither gzip member a whole model, so a reader that
    // stopped after the first would fail; the model must be at least 1000 bytes long or substr
    // throws. In bad.ply.gz the first 20 bytes keep the 10-byte gzip header intact, so the
    // signature passes and the fault lies in the compressed data.
    const Case cases[] = {
        {"m.ply.gz", packed, 1, ""},
        {"m.PLY.GZ", packed, 1, ""},
        // gzip concatenates members, and ignores what follows the last.
        {"two.ply.gz", Gzip(model.substr(0, 1000)) + Gzip(model.substr(1000)) + "trailing", 1, ""},
        {"cut.ply.gz", packed.substr(0, packed.size() / 2), -1, "damaged: the compressed data ends early"},
        {"plain.ply.gz", model, -1, "is not gzip data: it does not begin with gzip's signature (1f 8b)"},
        {"empty.ply.gz", "", -1, "is empty"},
        {"bad.ply.gz", packed.substr(0, 20) + std::string(200, 'x'), -1, "damaged compressed data: ..."},
        {"text.txt.gz", Gzip("hello"), -2, "extraction reads only names ending in OBJ/obj, STL/stl or PLY/ply"},
    };
    // All files go to one run in the order of `cases`. Results are matched to cases by index, and
    // a file that cannot be read must still give its own result without stopping those after it.
    std::vector<std::string> arguments = {"extract", "--json"};
    for (const Case& c : cases) {
        WriteBytes(c.name, c.bytes);
        arguments.push_back(c.name);
    }
    const std::vector<json> results = JsonLines(Meshmark(arguments).out);
    // Must stop the test on a mismatch, because the loop below indexes `cases` by the position in
    // `results`.
    ASSERT_EQ(results.size(), std::size(cases));
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(results[i]["path"], c.name);
        EXPECT_EQ(results[i]["code"], c.code) << c.name << ": " << results[i];
        if (c.code == 1) {
            EXPECT_EQ(results[i]["bits"], kBits) << c.name;
        }
        // A `problem` that is not a string, such as null, counts as none.
        const std::string problem = results[i]["problem"].is_string() ? results[i]["problem"].get<std::string>() : "";
        // The length test keeps the subtraction from wrapping round. For 'damaged compressed data:
        // ...', 28 characters long, the first 25 are compared.
        const bool prefix = c.problem.size() > 3 && c.problem.compare(c.problem.size() - 3, 3, "...") == 0;
        EXPECT_EQ(prefix ? problem.substr(0, c.problem.size() - 3) : problem,
                  prefix ? c.problem.substr(0, c.problem.size() - 3) : c.problem)
            << c.name;
    }
}

// A bomb stops at the limit, with nothing of it kept beyond.
TEST(CliFiles, UnpackingStopsAtItsLimit) {
    WorkDir dir;
    WriteBytes("zeros.ply.gz", Gzip(std::string(1 << 20, '\0')));
    // Calls the unpacker directly so that the limit can be small: the file inside has 1,048,576
    // bytes, over ten times the 100,000 allowed.
    const meshmark::cli::UnpackResult bomb = meshmark::cli::UnpackGzip("zeros.ply.gz", "zeros.ply", 100000);
    EXPECT_EQ(bomb.problem.rfind("would unpack to more than 100000 bytes, the most extract unpacks", 0), 0u)
        << bomb.problem;
    // Reaching the limit must be told apart from failing to write the output.
    EXPECT_FALSE(bomb.writeFailed);
    EXPECT_LE(fs::file_size("zeros.ply"), 100000u);
    // The limit is inclusive. This call reuses the output path of the stopped one, and the size
    // check after it shows that the partial file was replaced, not added to.
    EXPECT_EQ(meshmark::cli::UnpackGzip("zeros.ply.gz", "zeros.ply", 1 << 20).problem, "") << "exactly the limit";
    EXPECT_EQ(fs::file_size("zeros.ply"), std::uintmax_t{1} << 20);
}

// A file of one format named as another: the reader the name chooses finds
// nothing, and the problem says what the file is.
TEST(CliFiles, AFileOfAnotherFormatIsSaidToBeSo) {
    WorkDir dir;
    using meshmark::MeshFormat;
    const auto mesh = meshmark::MakeSampleMesh(100);
    const std::pair<const char*, MeshFormat> written[] = {{"ascii.ply", MeshFormat::PlyAscii},
                                                          {"binary.ply", MeshFormat::PlyBinary},
                                                          {"model.obj", MeshFormat::Obj},
                                                          {"binary.stl", MeshFormat::StlBinary},
                                                          {"ascii.stl", MeshFormat::StlAscii}};
    // Asserted, since the cases below copy these files and would otherwise fail for want of a
    // source.
    for (const auto& [name, format] : written) ASSERT_TRUE(meshmark::WriteMesh(mesh, name, format));
    // Gzip data under a plain .ply name, so nothing in the name hints at the compression.
    WriteBytes("packed.ply", Gzip(ReadBytes("binary.ply")));
    struct Case {
        const char* source;
        const char* named;
        std::string problem;  // its start
    };
    // Each case copies `source` to `named` and runs the command on the copy, so content and name
    // disagree. Every `named` must be new in the folder, because copy_file throws when its target
    // exists.
    const Case cases[] = {
        {"ascii.ply", "a.stl", "is a PLY file (it begins with 'ply'), but its name ends in 'stl', so extraction reads "
                               "it as STL and finds no mesh: rename it to end in .ply"},
        {"ascii.ply", "a.obj", "is a PLY file (it begins with 'ply'), but its name ends in 'obj'"},
        {"binary.ply", "b.obj", "is a PLY file"},
        {"model.obj", "o.stl", "is an OBJ file (it begins with the OBJ line 'v …'), but its name ends in 'stl'"},
        {"model.obj", "o.ply", "is an OBJ file"},
        {"binary.stl", "s.ply", "is a binary STL file (its size is 84 bytes and 50 for each of the "},
        {"binary.stl", "s.obj", "is a binary STL file"},
        {"ascii.stl", "t.ply", "is an ASCII STL file (it begins with 'solid')"},
        {"ascii.stl", "t.obj", "is an ASCII STL file"},
        {"packed.ply", "z.ply", "is gzip-compressed (it begins with gzip's signature), but its name ends in 'ply', "
                                "so extraction reads it as PLY and finds no mesh: name it z.ply.gz"},
        // The binary STL reader reads any binary file: what it makes of one is
        // extraction's answer, not a format's mistake.
        {"binary.ply", "b.stl", "too few points"},
        {"packed.ply", "z.stl", "too few points"},
    };
    for (const Case& c : cases) {
        fs::copy_file(c.source, c.named);
        const json result = JsonLines(Meshmark({"extract", "--json", c.named}).out).at(0);
        EXPECT_EQ(result["code"], -1) << c.named;
        const std::string problem = result["problem"].is_string() ? result["problem"].get<std::string>() : "";
        EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << c.named;
        // Inspect stops where extraction does, with the same words.
        const json report = json::parse(Meshmark({"inspect", "--json", c.named}).out);
        EXPECT_EQ(report["code"], result["code"]) << c.named;
        EXPECT_EQ(report["problem"], result["problem"]) << c.named;
    }
}

TEST(CliFiles, APathThatNamesNothingIsUnreadable) {
    WorkDir dir;
    WriteMarked("marked.ply", meshmark::EncodeCodeWord(kBits));
    WriteMarked("data.ply", meshmark::EncodeCodeWord(kBits).replace(4, 1, "1"));
    struct Case {
        std::vector<std::string> models;
        int status;
        std::vector<std::string> missing;
    };
    // The missing path stands last in each case, since the failure messages use `models.back()` as
    // the label. A mistyped path has status 3 even beside a model that can be read.
    const Case cases[] = {
        {{"modles"}, 3, {"modles"}},
        {{"no/such/folder/"}, 3, {"no/such/folder/"}},
        {{"marked.ply", "modles"}, 3, {"modles"}},
        // Reported before any model: it comes first.
        {{"data.ply", "modles"}, 3, {"modles"}},
        {{"missing.ply"}, 3, {}},  // a model's name: the library's own -1
    };
    for (const std::string command : {"extract", "inspect"}) {
        for (const Case& c : cases) {
            std::vector<std::string> arguments = {command, "--json"};
            arguments.insert(arguments.end(), c.models.begin(), c.models.end());
            const Outcome run = Meshmark(arguments);
            EXPECT_EQ(run.status, c.status) << command << " " << c.models.back();
            std::vector<std::string> missing;
            // An object that has a `code` is left out by Others. That is why missing.ply, which
            // gets a model's record, expects an empty list although its status is 3 as well.
            for (const auto& [path, object] : Others(JsonLines(run.out))) {
                EXPECT_EQ(object["error"], "no such file or folder") << path;
                EXPECT_EQ(object["status"], 3) << path;
                missing.push_back(path);
            }
            EXPECT_EQ(missing, c.missing) << command << " " << c.models.back();
        }
    }
    // The missing path counts as a model in the summary: two in all, one marked and one
    // unreadable. It is also the only thing written to stderr.
    const Outcome text = Meshmark({"extract", "marked.ply", "modles"});
    EXPECT_EQ(text.err, meshmark::testing::Lines({"meshmark extract: modles: no such file or folder"}));
    EXPECT_NE(text.out.find("2 models: 1 marked, 0 marked but edited, 0 not marked, 1 unreadable, 0 failed"), std::string::npos) << text.out;
}

// Numbered as the results are printed: a folder stands for many models, and
// two of its subfolders may hold files of one name.
TEST(CliFiles, KeptReportsAreNumberedInTheListOfModels) {
    WorkDir dir;
    fs::create_directories("folder/a");
    fs::create_directories("folder/b");
    WriteMarked("folder/a/m.ply", meshmark::EncodeCodeWord(kBits));
    fs::copy_file("folder/a/m.ply", "folder/b/m.ply");
    fs::copy_file("folder/a/m.ply", "last.ply");
    const Outcome run = Meshmark({"extract", "--json", "--keep-reports", "kept", "folder", "last.ply"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<json> results = JsonLines(run.out);
    // The number is the place in the expanded list, not among the arguments: `folder` gives 1 and
    // 2, so last.ply, the second argument, becomes 3. Without the number both m.ply reports would
    // share one folder name.
    const std::vector<std::string> folders = {"1-m.ply", "2-m.ply", "3-last.ply"};
    ASSERT_EQ(results.size(), folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(results[i]["reports"], (fs::path("kept") / folders[i]).u8string());
        EXPECT_TRUE(fs::exists(fs::path("kept") / folders[i] / "SecExWm.txt")) << folders[i];
    }
}

}  // namespace
