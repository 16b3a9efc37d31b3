// The public API as a host uses it: the library loaded by path, each result
// read from its block and released; reading leaves no file behind, marking
// leaves the output alone.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/watermark_text.h"
#include "decode/code_word.h"
#include "include/meshmark_api.h"
#include "library_loader.h"
#include "marking/mesh_writer.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using meshmark::testing::ReadBytes;
using meshmark::testing::WorkDir;
using meshmark::testing::WriteBytes;

// The pointer types come from the header through decltype, so calls made through them are checked
// against its declarations at compile time, while the addresses are looked up by name at run time.
struct Api {
    decltype(&meshmark_read) read;
    decltype(&meshmark_free_reading) freeReading;
    decltype(&meshmark_inspect_json) inspectJson;
    decltype(&meshmark_free_string) freeString;
    decltype(&meshmark_mark_file) markFile;
    decltype(&meshmark_free_marking) freeMarking;
    decltype(&meshmark_set_threads) setThreads;

    // The library is opened on the first call and the table is kept in a static, so later tests
    // share one loaded library and whatever state it holds. If a lookup throws, the static stays
    // uninitialised and the next call tries again.
    static const Api& Get() {
        static const Api api = [] {
            void* handle = meshmark::testing::OpenSharedLibrary(MESHMARK_TEST_API_LIBRARY);
            // A missing export throws with its name here, rather than leaving a null pointer that
            // would crash at its first call.
            auto find = [handle](const char* name) {
                void* symbol = meshmark::testing::FindSymbol(handle, name);
                if (symbol == nullptr) throw std::runtime_error(std::string("no export ") + name);
                return symbol;
            };
            // The initialisers are positional: they must stay in the order in which the struct
            // declares its fields.
            return Api{reinterpret_cast<decltype(&meshmark_read)>(find("meshmark_read")),
                       reinterpret_cast<decltype(&meshmark_free_reading)>(find("meshmark_free_reading")),
                       reinterpret_cast<decltype(&meshmark_inspect_json)>(find("meshmark_inspect_json")),
                       reinterpret_cast<decltype(&meshmark_free_string)>(find("meshmark_free_string")),
                       reinterpret_cast<decltype(&meshmark_mark_file)>(find("meshmark_mark_file")),
                       reinterpret_cast<decltype(&meshmark_free_marking)>(find("meshmark_free_marking")),
                       reinterpret_cast<decltype(&meshmark_set_threads)>(find("meshmark_set_threads"))};
        }();
        return api;
    }
};

// The data bits expected wherever a test marks with the text "api". The case tables hold its
// c_str(), which stays valid because the string is constant and outlives the tests.
const std::string kBits = meshmark::TextToBits("api");

// Directory iteration has no specified order, so the names are sorted to make two listings
// comparable. The default argument is evaluated at each call and so follows the current folder.
// Subfolders are listed by name but not entered.
std::vector<std::string> Files(const fs::path& folder = fs::current_path()) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

// Takes the whole code word rather than the data bits, so a test can embed a deliberately wrong
// one; an empty string leaves the mesh unmarked. A failed ASSERT returns from this helper, not
// from the test that called it.
void WriteSample(const std::string& path, const std::string& coded, meshmark::MeshFormat format) {
    auto mesh = meshmark::MakeSampleMesh(44100);
    std::string reason;
    if (!coded.empty()) {
        ASSERT_TRUE(meshmark::EmbedCodeWord(mesh, coded, reason)) << reason;
    }
    ASSERT_TRUE(meshmark::WriteMesh(mesh, path, format));
}

TEST(Api, ReadingGivesTheExportsResultWithItsReasonsAndWritesNothing) {
    WorkDir dir;
    std::string damaged = meshmark::EncodeCodeWord(kBits);
    // Flips one character of a valid code word. The case table expects this model to read as
    // negative, "damaged" and with empty bits: the flipped bit is reported, not corrected.
    damaged[4] = damaged[4] == '0' ? '1' : '0';
    WriteSample("marked.ply", meshmark::EncodeCodeWord(kBits), meshmark::MeshFormat::PlyBinary);
    WriteSample("damaged.ply", damaged, meshmark::MeshFormat::PlyBinary);
    WriteBytes("text.stl", "hello\n");
    WriteBytes("notes.txt", "not a model");
    // Listed after the inputs are written, so the comparison at the end of the test shows just
    // what the calls themselves added.
    const std::vector<std::string> before = Files();

    struct Case {
        const char* model;  // null: no path at all
        int result;
        const char* bits;
        const char* text;
        const char* diagnosis;
        const char* stoppedAt;
    };
    // The missing file and the broken STL share a result and a diagnosis; stoppedAt tells them
    // apart, "file" against "reading". A null path is answered like an unsupported type. The
    // damaged model has an empty stoppedAt because its reading ran to the end and found a bad
    // mark.
    const Case cases[] = {
        {"marked.ply", MESHMARK_RESULT_POSITIVE, kBits.c_str(), "api", "marked", ""},
        {"damaged.ply", MESHMARK_RESULT_NEGATIVE, "", "", "damaged", ""},
        {"missing.ply", MESHMARK_RESULT_TOO_FEW_POINTS, "", "", "unreadable", "file"},
        {"text.stl", MESHMARK_RESULT_TOO_FEW_POINTS, "", "", "unreadable", "reading"},
        {"notes.txt", MESHMARK_RESULT_UNSUPPORTED_TYPE, "", "", "unsupported type", "type"},
        {nullptr, MESHMARK_RESULT_UNSUPPORTED_TYPE, "", "", "unsupported type", "type"},
    };
    const Api& api = Api::Get();
    for (const Case& c : cases) {
        const char* name = c.model != nullptr ? c.model : "(null)";
        meshmark_reading* reading = nullptr;
        // The block must be filled on failures too, since the reasons are in it. The null check is
        // an ASSERT because the lines after it dereference the pointer.
        ASSERT_EQ(api.read(c.model, &reading), c.result) << name;
        ASSERT_NE(reading, nullptr) << name;
        EXPECT_EQ(reading->result, c.result) << name;
        EXPECT_EQ(reading->verdict, c.result == MESHMARK_RESULT_POSITIVE) << name;
        EXPECT_STREQ(reading->bits, c.bits) << name;
        EXPECT_STREQ(reading->text, c.text) << name;
        EXPECT_STREQ(reading->diagnosis, c.diagnosis) << name;
        EXPECT_STRNE(reading->diagnosis_text, "") << name;
        EXPECT_STREQ(reading->stopped_at, c.stoppedAt) << name;
        // A problem is given exactly when a stage stopped the reading: damaged.ply is negative yet
        // has no problem text, while missing.ply has one.
        EXPECT_EQ(std::string(reading->problem).empty(), std::string(c.stoppedAt).empty()) << name;
        api.freeReading(reading);

        char* json = nullptr;
        ASSERT_EQ(api.inspectJson(c.model, &json), c.result) << name;
        ASSERT_NE(json, nullptr) << name;
        // Throws on malformed JSON, which fails the test, so this also checks that failed readings
        // still produce a valid report.
        const nlohmann::json report = nlohmann::json::parse(json);
        EXPECT_EQ(report["code"], c.result) << name;
        EXPECT_EQ(report["diagnosis"]["kind"], c.diagnosis) << name;
        EXPECT_EQ(std::string(json).find('\n'), std::string::npos) << "one line: " << name;
        api.freeString(json);
    }
    // With nowhere to put the result the call must return an error, even for a file that reads
    // well. The two free functions below must accept null.
    EXPECT_EQ(api.read("marked.ply", nullptr), MESHMARK_RESULT_INTERNAL_ERROR);
    EXPECT_EQ(api.inspectJson("marked.ply", nullptr), MESHMARK_RESULT_INTERNAL_ERROR);
    api.freeReading(nullptr);
    api.freeString(nullptr);
    EXPECT_EQ(Files(), before) << "no report file";
}

// Every stage of the report, not only the bits, whatever the number of threads.
TEST(Api, ThreadsChangeNothingInTheReport) {
    WorkDir dir;
    WriteSample("marked.ply", meshmark::EncodeCodeWord(kBits), meshmark::MeshFormat::PlyBinary);
    WriteSample("marked.stl", meshmark::EncodeCodeWord(kBits), meshmark::MeshFormat::StlBinary);
    const Api& api = Api::Get();
    // Copies the text before the block is released. A null result becomes an empty string, which
    // the search for the code below then rejects.
    auto report = [&](const char* model) {
        char* json = nullptr;
        api.inspectJson(model, &json);
        std::string text = json != nullptr ? json : "";
        api.freeString(json);
        return text;
    };
    for (const char* model : {"marked.ply", "marked.stl"}) {
        api.setThreads(1);
        const std::string alone = report(model);
        // Without this check, the same failure at every thread count would compare equal and pass.
        EXPECT_NE(alone.find("\"code\":1"), std::string::npos) << model;
        for (const unsigned threads : {2u, 3u, 8u}) {
            api.setThreads(threads);
            EXPECT_EQ(report(model), alone) << model << " with " << threads << " threads";
        }
    }
    // The thread setting belongs to the shared library and would otherwise carry over from the
    // last loop, 8, into later tests.
    api.setThreads(0);
}

TEST(Api, MarkingWritesAFileThatReadsBackInEachType) {
    WorkDir dir;
    const Api& api = Api::Get();
    struct Case {
        const char* input;
        meshmark::MeshFormat format;
        const char* output;
        const char* formatName;
    };
    const Case cases[] = {
        {"model.ply", meshmark::MeshFormat::PlyBinary, "marked.ply", "PLY binary little-endian"},
        {"model.stl", meshmark::MeshFormat::StlAscii, "marked.stl", "STL ASCII"},
        {"model.obj", meshmark::MeshFormat::Obj, "marked.obj", "OBJ"},
    };
    for (const Case& c : cases) {
        WriteSample(c.input, "", c.format);
        // The input's bytes are kept from before marking, to show afterwards that the file was not
        // touched.
        const std::string input = ReadBytes(c.input);
        meshmark_marking* marking = nullptr;
        // The mark is given as text, with null bits; giving both or neither is an error, as the
        // refusal cases show.
        ASSERT_EQ(api.markFile(c.input, c.output, nullptr, "api", 0, &marking), MESHMARK_MARK_WRITTEN) << c.input;
        ASSERT_NE(marking, nullptr);
        EXPECT_STREQ(marking->reason, "") << c.input;
        EXPECT_STREQ(marking->bits, kBits.c_str());
        EXPECT_STREQ(marking->code_word, meshmark::EncodeCodeWord(kBits).c_str());
        EXPECT_STREQ(marking->format, c.formatName);
        // This count belongs to the mesh that WriteSample builds, so changing the size there
        // changes this number. It is the same for the three formats.
        EXPECT_EQ(marking->face_records, 87362) << c.input;
        EXPECT_GT(marking->rotated_records, 0) << c.input;
        EXPECT_GE(marking->marked_points, 1) << c.input;
        // Equality alone would also hold for zero and zero; the line above rules that out.
        EXPECT_EQ(marking->marked_points, marking->tied_points) << c.input;
        EXPECT_EQ(marking->verified, 1);
        EXPECT_EQ(marking->read_back_result, MESHMARK_RESULT_POSITIVE);
        EXPECT_STREQ(marking->read_back_bits, kBits.c_str());
        api.freeMarking(marking);

        EXPECT_EQ(ReadBytes(c.input), input) << "the input is left alone";
        // Turning a record reorders its corners without changing their text: "1 20 300" becomes
        // "20 300 1", equally long. So the size must hold for the text formats as well as the
        // binary one.
        EXPECT_EQ(ReadBytes(c.output).size(), input.size()) << "only corners move";
        meshmark_reading* reading = nullptr;
        EXPECT_EQ(api.read(c.output, &reading), MESHMARK_RESULT_POSITIVE) << c.output;
        EXPECT_STREQ(reading->text, "api");
        api.freeReading(reading);
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"marked.obj", "marked.ply", "marked.stl", "model.obj", "model.ply",
                                                 "model.stl"}))
        << "no temporary file is left";
}

TEST(Api, MarkingRefusesWhatItCannotDoAndLeavesTheOutputAlone) {
    WorkDir dir;
    const Api& api = Api::Get();
    WriteSample("model.ply", "", meshmark::MeshFormat::PlyBinary);
    WriteSample("marked.ply", meshmark::EncodeCodeWord(kBits), meshmark::MeshFormat::PlyBinary);
    WriteBytes("notes.txt", "not a model");
    // An existing output with known content, so that a refused call which truncates, replaces or
    // deletes it is noticed.
    WriteBytes("output.ply", "kept");
    const std::string other = meshmark::TextToBits("other");
    struct Case {
        const char* name;
        const char* input;
        const char* output;
        const char* bits;
        const char* text;
        unsigned flags;
        int result;
        const char* reason;  // a part of it
    };
    // "thirteen char" has 13 characters, one over the limit of 12. Empty text counts as a mark
    // that was given, so it is refused for its length and not as "no mark". The last case asks for
    // other bits on a marked model without the replace flag.
    const Case cases[] = {
        {"no mark", "model.ply", "output.ply", nullptr, nullptr, 0, MESHMARK_MARK_BAD_ARGUMENTS, "bits or as text"},
        {"two marks", "model.ply", "output.ply", kBits.c_str(), "api", 0, MESHMARK_MARK_BAD_ARGUMENTS, "not both"},
        {"short bits", "model.ply", "output.ply", "0101", nullptr, 0, MESHMARK_MARK_BAD_ARGUMENTS, "96 characters"},
        {"long text", "model.ply", "output.ply", nullptr, "thirteen char", 0, MESHMARK_MARK_BAD_ARGUMENTS, "1 to 12"},
        {"empty text", "model.ply", "output.ply", nullptr, "", 0, MESHMARK_MARK_BAD_ARGUMENTS, "1 to 12"},
        {"no output", "model.ply", nullptr, nullptr, "api", 0, MESHMARK_MARK_BAD_ARGUMENTS, "the output"},
        {"another type", "model.ply", "output.stl", nullptr, "api", 0, MESHMARK_MARK_UNSUPPORTED_TYPE, "converts"},
        {"unread name", "model.ply", "output.txt", nullptr, "api", 0, MESHMARK_MARK_UNSUPPORTED_TYPE, "OBJ/obj"},
        {"unread input", "notes.txt", "output.txt", nullptr, "api", 0, MESHMARK_MARK_UNSUPPORTED_TYPE, "OBJ/obj"},
        {"missing input", "missing.ply", "output.ply", nullptr, "api", 0, MESHMARK_MARK_UNREADABLE, "missing.ply"},
        {"no folder", "model.ply", "no/such/folder/output.ply", nullptr, "api", 0, MESHMARK_MARK_WRITE_FAILED,
         "cannot write no/such/folder/output.ply"},
        {"already marked", "marked.ply", "output.ply", other.c_str(), nullptr, 0, MESHMARK_MARK_REFUSED,
         "already reads as marked"},
    };
    for (const Case& c : cases) {
        meshmark_marking* marking = nullptr;
        EXPECT_EQ(api.markFile(c.input, c.output, c.bits, c.text, c.flags, &marking), c.result) << c.name;
        // Refusals fill the block too, bad arguments included, because the reason is read from it.
        ASSERT_NE(marking, nullptr) << c.name;
        EXPECT_EQ(marking->result, c.result) << c.name;
        EXPECT_NE(std::string(marking->reason).find(c.reason), std::string::npos) << c.name << ": " << marking->reason;
        EXPECT_EQ(marking->verified, 0) << c.name;
        // The bits held are those found in the input, "api", not the "other" that was asked for.
        if (std::string(c.name) == "already marked") {
            EXPECT_STREQ(marking->held_bits, kBits.c_str());
        }
        api.freeMarking(marking);
        // Checked after each case, so that a failure names the call that touched the file.
        EXPECT_EQ(ReadBytes("output.ply"), "kept") << c.name;
    }
    // Neither output.stl, output.txt nor the folder "no" may have been created by the refused
    // calls.
    EXPECT_EQ(Files(), (std::vector<std::string>{"marked.ply", "model.ply", "notes.txt", "output.ply"}));
    EXPECT_EQ(api.markFile("model.ply", "output.ply", nullptr, "api", 0, nullptr), MESHMARK_MARK_BAD_ARGUMENTS);
    api.freeMarking(nullptr);

    // Replacing a mark, in place.
    meshmark_marking* marking = nullptr;
    // The same input and mark as the last refused case, now with the replace flag and the input as
    // its own output. It relies on that refusal having left marked.ply with its first mark, which
    // held_bits must still report although the file now holds the new one.
    ASSERT_EQ(api.markFile("marked.ply", "marked.ply", other.c_str(), nullptr, MESHMARK_MARK_REPLACE, &marking),
              MESHMARK_MARK_WRITTEN)
        << marking->reason;
    EXPECT_STREQ(marking->held_bits, kBits.c_str());
    api.freeMarking(marking);
    meshmark_reading* reading = nullptr;
    EXPECT_EQ(api.read("marked.ply", &reading), MESHMARK_RESULT_POSITIVE);
    EXPECT_STREQ(reading->text, "other");
    api.freeReading(reading);
}

}  // namespace
