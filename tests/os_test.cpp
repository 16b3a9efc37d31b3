// What the meshmark program takes from the operating system to run its
// extractions: children that receive exactly the arguments given (quoting on
// Windows, UTF-8 everywhere), work in their own folder with their own streams,
// and are told apart however they end, more than a single wait can watch on
// Windows included; and a channel to a child that its own output cannot
// disturb.
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/meshmark/os.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using meshmark::cli::ChildCommand;
using meshmark::cli::ChildEnd;
using meshmark::cli::Children;
using meshmark::testing::ReadBytes;
using meshmark::testing::WorkDir;

#ifdef _WIN32
// The "crash" child writes through a null pointer, which Windows reports as an access violation.
// The tests compare the whole description with this text, so a change of wording in the
// description must be made here too.
const char* const kCrash = "ended by exception 0xC0000005 (access violation)";
#else
// The same null write ends the child by SIGSEGV, number 11. This text too is compared whole.
const char* const kCrash = "was killed by signal 11 (Segmentation fault)";
#endif

// Takes the child's folder from the working directory at the moment of the call, so a test makes
// its WorkDir first. Children that run together are given their own `output` names, but all share
// "err.txt".
ChildCommand Command(const std::vector<std::string>& arguments, const std::string& output = "out.txt") {
    ChildCommand command;
    command.program = fs::u8path(MESHMARK_TEST_CHILD);
    command.arguments = arguments;
    command.directory = fs::current_path();
    command.output = output;
    command.errors = "err.txt";
    return command;
}

// Runs one child from start to end under tag 7. A failed start is recorded as a test failure and
// gives back a default ChildEnd, so the caller's own checks still run.
ChildEnd RunChild(const ChildCommand& command) {
    Children children;
    const std::optional<std::string> error = children.Start(7, command);
    if (error) {
        ADD_FAILURE() << "cannot start: " << *error;
        return {};
    }
    // A child counts as running until WaitAny hands back its end, so this is 1 even if the process
    // has already exited.
    EXPECT_EQ(children.Running(), 1u);
    const auto [tag, end] = children.WaitAny();
    EXPECT_EQ(tag, 7u);
    EXPECT_EQ(children.Running(), 0u);
    return end;
}

TEST(ChildProcess, ArgumentsArriveAsGiven) {
    WorkDir dir;
    const fs::path folder = fs::absolute(fs::u8path("work \xC3\xA9 \xE6\xA8\xA1"));  // "work é 模"
    fs::create_directory(folder);
    // Backslashes are special to the Windows rules only before a quote. The two in a\\"b must
    // become four, plus one to escape the quote; the two that end "two at the end\\" must be
    // doubled too, because the space forces a closing quote after them.
    const std::vector<std::string> arguments = {
        "plain", "two words", "", " ", "tab\there", "quote\"inside", "\"", "\"\"", "trailing\\", "space then\\ ",
        "two at the end\\\\", "\\\\server\\share\\", "a\\\\\"b", "a\\b\\\\c d", "--json", "*?<>|&^%PATH%",
        "caf\xC3\xA9 \xE6\xA8\xA1\xE5\x9E\x8B \xF0\x9F\x98\x80",  // café 模型 😀
    };
    std::vector<std::string> echo = {"echo"};
    echo.insert(echo.end(), arguments.begin(), arguments.end());
    ChildCommand command = Command(echo);
    // Only the child's folder changes: "out.txt" and "err.txt" are still read below from the
    // test's own working directory.
    command.directory = folder;
    const ChildEnd end = RunChild(command);
    EXPECT_EQ(end.status, 0) << end.description;

    // The NUL after each argument keeps the boundaries visible: an empty argument shows as a lone
    // NUL, and "two words" cannot pass for two arguments.
    std::string expected;
    for (const std::string& argument : arguments) expected += argument + '\0';
    EXPECT_EQ(ReadBytes("out.txt"), expected + "stdin 0") << "the arguments, then an empty stdin";
    const std::string directory = ReadBytes("err.txt");
    // Compares which folder the paths lead to, not their spelling, which may differ for the same
    // folder.
    EXPECT_TRUE(fs::equivalent(fs::u8path(directory), folder)) << directory;
}

TEST(ChildProcess, HowAChildEndedIsTold) {
    WorkDir dir;
    struct Case {
        std::vector<std::string> arguments;
        std::optional<int> status;
        std::string description;
    };
    // 255 is the largest exit status that POSIX systems pass on whole. A crash has no status at
    // all, so it cannot be mistaken for an exit.
    const Case cases[] = {
        {{"exit", "0"}, 0, "ended with status 0"},
        {{"exit", "7"}, 7, "ended with status 7"},
        {{"exit", "255"}, 255, "ended with status 255"},
        {{"crash"}, std::nullopt, kCrash},
    };
    for (const Case& c : cases) {
        const ChildEnd end = RunChild(Command(c.arguments));
        EXPECT_EQ(end.status, c.status) << c.arguments[0];
        EXPECT_EQ(end.description, c.description);
    }
}

TEST(ChildProcess, ManyChildrenAtOnceAreEachWaitedFor) {
    WorkDir dir;
    const std::size_t count = 70;  // Windows waits for at most 64 handles at a time
    Children children;
    for (std::size_t i = 0; i < count; ++i) {
        // The tag doubles as the exit status, so a mix-up between children shows: tag 42 must come
        // back with status 42. All 70 values fit in the eight bits of a POSIX status.
        const std::optional<std::string> error =
            children.Start(i, Command({"exit", std::to_string(i)}, "out" + std::to_string(i) + ".txt"));
        ASSERT_FALSE(error) << *error;
    }
    EXPECT_EQ(children.Running(), count);
    std::set<std::size_t> ended;
    // Children may end in any order, so the set checks that no tag comes twice and, by its final
    // size, that none is missing.
    while (children.Running() > 0) {
        const auto [tag, end] = children.WaitAny();
        EXPECT_EQ(end.status, static_cast<int>(tag));
        EXPECT_TRUE(ended.insert(tag).second) << "tag " << tag << " came twice";
    }
    EXPECT_EQ(ended.size(), count);
}

TEST(ChildProcess, AChildThatCannotStartGivesTheReason) {
    WorkDir dir;
    ChildCommand missingProgram = Command({"exit", "0"});
    missingProgram.program = fs::absolute("no-such-program.exe");
    // Here the program exists but its output file cannot be created, because the folder is
    // missing.
    const ChildCommand unwritableOutput = Command({"exit", "0"}, "no-such-folder/out.txt");
    for (const ChildCommand& command : {missingProgram, unwritableOutput}) {
        Children children;
        const std::optional<std::string> error = children.Start(0, command);
        ASSERT_TRUE(error) << command.program.u8string();
        EXPECT_NE(*error, "");
        // A failed start must leave nothing behind to wait for.
        EXPECT_EQ(children.Running(), 0u);
    }
}

// Every line arrives whole and in order, whatever its bytes and however
// long (more than a pipe holds); a child's last line comes before its end.
TEST(ChildProcess, AChannelCarriesLinesBothWaysApartFromTheStreams) {
    WorkDir dir;
    // The child serves only if it gets one more argument, the channel's name, which Start has to
    // add when `channel` is set.
    ChildCommand command = Command({"serve"});
    command.channel = true;
    Children children;
    ASSERT_FALSE(children.Start(3, command));
    // A function, so that each wait gets a fresh 60 seconds; the limit only keeps a lost line from
    // hanging the test.
    const auto soon = [] { return Children::Clock::now() + std::chrono::seconds(60); };
    // The empty line must arrive as a line that is present but empty, since an absent line means
    // that the child ended. "last" comes at the end because the child echoes it and then exits
    // with 3.
    const std::string lines[] = {"plain", "", " \t\r\\ caf\xC3\xA9 \xE6\xA8\xA1\xE5\x9E\x8B \xF0\x9F\x98\x80",
                                 std::string(300000, 'x'), "last"};
    for (const std::string& line : lines) {
        ASSERT_TRUE(children.Send(3, line));
        const std::optional<Children::Heard> heard = children.ListenUntil(soon());
        ASSERT_TRUE(heard && heard->line) << line.size();
        EXPECT_EQ(heard->tag, 3u);
        // Compared inside EXPECT_TRUE so that a failure prints the sizes and not 300000
        // characters.
        EXPECT_TRUE(*heard->line == line) << heard->line->size() << " bytes for " << line.size();
    }
    const std::optional<Children::Heard> end = children.ListenUntil(soon());
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->line);
    EXPECT_EQ(end->end.status, 3);
    EXPECT_EQ(children.Running(), 0u);
    EXPECT_EQ(ReadBytes("out.txt"), "not for the channel");

    // A child that ends mid-conversation is told by its end alone.
    ASSERT_FALSE(children.Start(4, command));
    // The child crashes before it echoes, so no line precedes its end.
    ASSERT_TRUE(children.Send(4, "crash"));
    const std::optional<Children::Heard> crashed = children.ListenUntil(soon());
    ASSERT_TRUE(crashed);
    EXPECT_FALSE(crashed->line);
    EXPECT_EQ(crashed->end.description, kCrash);
    // Once the end of tag 4 has been heard, sending to it reports failure.
    EXPECT_FALSE(children.Send(4, "gone"));
}

TEST(ChildProcess, ManyChannelsAtOnceAreEachHeard) {
    WorkDir dir;
    const std::size_t count = 40;  // a process and a channel each: more than one wait of Windows' takes
    Children children;
    for (std::size_t i = 0; i < count; ++i) {
        ChildCommand command = Command({"serve"}, "out" + std::to_string(i) + ".txt");
        command.channel = true;
        ASSERT_FALSE(children.Start(i, command));
    }
    // Everything is sent before anything is heard, so many answers can be waiting at once.
    for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(children.Send(i, std::to_string(i)));
    std::set<std::size_t> heard;
    // After its echo each child blocks on its next line and stays alive, so an end heard in this
    // loop is a failure.
    while (heard.size() < count) {
        const std::optional<Children::Heard> next =
            children.ListenUntil(Children::Clock::now() + std::chrono::seconds(60));
        ASSERT_TRUE(next && next->line);
        EXPECT_EQ(*next->line, std::to_string(next->tag));
        EXPECT_TRUE(heard.insert(next->tag).second) << "tag " << next->tag << " came twice";
    }
    // The children would otherwise wait for more lines; they are killed first and then collected
    // until none is left.
    for (std::size_t i = 0; i < count; ++i) children.Kill(i);
    while (children.Running() > 0) children.WaitAny();
}

}  // namespace
