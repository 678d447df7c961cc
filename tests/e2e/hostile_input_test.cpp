// Replies no person would type, given to the built program the ways scripts
// and terminals give them: a line of a gigabyte in a file, tens of megabytes
// through a pipe, NUL bytes, invalid UTF-8 and every control byte, and the
// keys a terminal treats specially. Whatever the bytes, the reading rules
// hold, the run ends with the status they give, the program reads no further
// into its input than the rules let it, and its memory does not grow with the
// input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/screen.h"

namespace {

using namespace std::chrono_literals;
using support::Prompt;
using namespace std::string_literals;
using support::Visible;

constexpr int64_t GiB = int64_t{1} << 30;
constexpr int64_t MiB = int64_t{1} << 20;

// Under the sanitizers the program's memory is theirs as much as its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif
// The big replies: a gigabyte, read a byte at a time through the reader.
// Under the sanitizers that takes a minute on a busy two-core machine, past
// a test's time limit, so they check the same path on a quarter of it.
constexpr int64_t BigSize = Sanitized ? GiB / 4 : GiB;
// More than the program may need on top of a one-line reply: a reader that
// kept the line, or a pipe's worth of it, would pass this at once.
constexpr long GrowthLimitKib = 16 * 1024;

enum class Through { File, Pipe };

const char* Name(Through through)
{
    return through == Through::File ? "file" : "pipe";
}

// One run on one input: how it ended, and how many bytes of the input the
// program took from it.
struct Fed {
    support::RunResult run;
    int64_t consumed = -1;
};

// What the program prints before it ends with `status`.
std::string ExpectedOutputPattern(int status)
{
    if (status == 0) return std::string(Prompt);
    return std::string(Prompt) + "Runtime error " + std::to_string(status) +
           " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n";
}

void ExpectEnd(const support::RunResult& run, int status)
{
    EXPECT_FALSE(run.timed_out) << "still running";
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, status);
    EXPECT_TRUE(std::regex_match(run.out, std::regex(ExpectedOutputPattern(status))))
        << Visible(run.out);
    EXPECT_EQ(run.err, "");
}

// A child's peak resident set counts the pages it shared with this test
// process when it was forked, so only the growth over a small reply's run is
// the program's own; its absolute peak is measured by scripts/reliability.
void ExpectBoundedMemory(long peak_kib, long baseline_kib)
{
    EXPECT_LE(peak_kib, baseline_kib + GrowthLimitKib) << "baseline " << baseline_kib << " KiB";
}

class HostileInput : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // A pipe the program leaves unread must fail the test's write, not kill it.
        signal(SIGPIPE, SIG_IGN);
    }
    void SetUp() override { directory_ = support::MakeTempDir(); }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::string Path(const char* name) const { return directory_ + "/" + name; }

    // The program with the file at `path` as standard input; `consumed` is
    // where it left the file's offset, which it shares with the test.
    static Fed FeedFile(const std::string& path, int limit_ms = 60000)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        support::RunOptions options;
        options.input_fd = fd;
        options.limit_ms = limit_ms;
        Fed fed;
        fed.run = support::Run(options);
        fed.consumed = lseek(fd, 0, SEEK_CUR);
        close(fd);
        return fed;
    }

    Fed Feed(std::string_view input, Through through)
    {
        if (through == Through::File) {
            support::WriteFile(Path("input"), std::string(input));
            return FeedFile(Path("input"));
        }
        // The whole input waits in the pipe before the program starts, and
        // the test keeps a read end: what is left in it afterwards is what
        // the program did not take.
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        const int room = fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(input.size()) + 1);
        EXPECT_GT(room, static_cast<int>(input.size())) << "pipe too small for the case";
        EXPECT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(ends[1]);
        support::RunOptions options;
        options.input_fd = ends[0];
        Fed fed;
        fed.run = support::Run(options);
        int left = -1;
        EXPECT_EQ(ioctl(ends[0], FIONREAD, &left), 0);
        fed.consumed = static_cast<int64_t>(input.size()) - left;
        close(ends[0]);
        return fed;
    }

    // Runs `input` through a file and through a pipe. A file is read exactly
    // as far as `consumed`; a pipe may lose one byte more, the look-ahead
    // byte that ended a number, which cannot be put back into a pipe.
    void ExpectRead(std::string_view input, int status, int64_t consumed)
    {
        for (const Through through : {Through::File, Through::Pipe}) {
            SCOPED_TRACE(Name(through));
            const Fed fed = Feed(input, through);
            ExpectEnd(fed.run, status);
            if (through == Through::File || status == 0) {
                EXPECT_EQ(fed.consumed, consumed);
            } else {
                EXPECT_GE(fed.consumed, consumed);
                EXPECT_LE(fed.consumed, consumed + 1);
            }
        }
    }

    std::string directory_;
};

// The bytes that follow the reply line; a run that ends normally must leave
// them unread.
constexpr std::string_view NextLine = "NEXT\n";

TEST_F(HostileInput, EveryControlByteSeparatesNumbersAndNoOtherByteDoes)
{
    std::vector<int> bytes;
    for (int c = 0; c <= 32; ++c) bytes.push_back(c);
    // DEL, then C1 controls (CSI 0x9B among them) and Latin-1 and UTF-8 lead
    // bytes: above 32, so part of the number's text.
    for (int c : {0x7F, 0x80, 0x9B, 0xA0, 0xC2, 0xFF}) bytes.push_back(c);
    for (const int c : bytes) {
        SCOPED_TRACE(testing::Message() << "byte " << c);
        const std::string reply = "0"s + static_cast<char>(c) + "360\n";
        if (c <= 32)
            ExpectRead(reply + std::string(NextLine), 0, static_cast<int64_t>(reply.size()));
        else
            ExpectRead(reply + std::string(NextLine), 106, 5);  // "0?360" is one text.
    }
}

TEST_F(HostileInput, NulBytesInvalidUtf8AndLongRunsFollowTheReadingRules)
{
    struct Case {
        const char* why;
        std::string input;
        int status;
        int64_t consumed;  // -1: the whole input, and NextLine after it stays unread.
    };
    const std::string zeros64(64, '0');
    const Case cases[] = {
        {"the plain reply", "0 360\n", 0, -1},
        {"NUL bytes are blanks before, between and after", "\0\0000\0\0360\0\n"s, 0, -1},
        {"a NUL byte ends a number",
         "36\0"s
         "0 9\n",
         0, -1},
        {"only NUL bytes", std::string(1000, '\0'), 106, 1000},
        {"invalid UTF-8 as the first number", "\xff\xfe 360\nNEXT\n", 106, 2},
        {"a stray continuation byte glued to a number", "0 360\x80\nNEXT\n", 106, 6},
        {"invalid UTF-8 in the rest of the line is discarded unread",
         "0 360 \xc0\xaf\xed\xa0\x80\xff\xfe\n", 0, -1},
        {"a full-width digit is no digit", "\xef\xbc\x90 360\n", 106, 3},
        {"a no-break space is no blank",
         "0\xc2\xa0"
         "360\n",
         106, 6},
        {"an escape sequence is a blank and then text", "\x1b[A0 360\n", 106, 4},
        {"blanks, then the end of input", "\0\t\r\n \x1f\x1a"s, 106, 7},
        {"no input at all", "", 106, 0},
        {"one number, then the end of input", "0", 106, 1},
        {"CR LF line ends", "0\r\n360\r\n", 0, -1},
        {"a run of 64 bytes is one number", zeros64 + " 360\n", 0, -1},
        // The rest of the line would stop the run with 205 if it were read.
        {"the 65th byte of a run is the second number", zeros64 + "0 1e39\n", 0, -1},
        {"64 of 65 ones are a number too large to store", std::string(65, '1') + " 0\n", 205, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.consumed < 0)
            ExpectRead(c.input + std::string(NextLine), c.status,
                       static_cast<int64_t>(c.input.size()));
        else
            ExpectRead(c.input, c.status, c.consumed);
    }
}

// The gigabyte replies, one test each, as each takes seconds.
struct BigFile {
    const char* name;
    bool sparse;       // A gigabyte of NUL bytes (a hole), else of 'x'.
    std::string head;  // Written over the start.
    std::string tail;  // Written after the gigabyte.
    int status;
    int64_t consumed;  // -1: all but NextLine.
};

// Its name stands for the case in test listings, not its bytes.
void PrintTo(const BigFile& big, std::ostream* out)
{
    *out << big.name;
}

class GigabyteReply : public HostileInput, public testing::WithParamInterface<BigFile> {};

TEST_P(GigabyteReply, IsReadInBoundedMemoryAndOnlyAsFarAsTheRulesSay)
{
    const BigFile& big = GetParam();
    // A one-line reply is the measure of what the program needs.
    support::WriteFile(Path("small"), "0 360 x\n" + std::string(NextLine));
    const Fed small = FeedFile(Path("small"));
    ExpectEnd(small.run, 0);

    const std::string path = Path("big");
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        if (big.sparse) {
            ASSERT_EQ(ftruncate(fd, BigSize), 0);
        } else {
            const std::string block(static_cast<size_t>(MiB), 'x');
            for (int64_t at = 0; at < BigSize; at += MiB)
                ASSERT_EQ(pwrite(fd, block.data(), block.size(), at), MiB);
        }
        ASSERT_EQ(pwrite(fd, big.head.data(), big.head.size(), 0),
                  static_cast<ssize_t>(big.head.size()));
        const std::string tail = big.tail + std::string(NextLine);
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), BigSize), static_cast<ssize_t>(tail.size()));
        close(fd);
    }
    const int64_t size = BigSize + static_cast<int64_t>(big.tail.size() + NextLine.size());

    const Fed fed = FeedFile(path, 110000);
    std::filesystem::remove(path);
    ExpectEnd(fed.run, big.status);
    EXPECT_EQ(fed.consumed,
              big.consumed >= 0 ? big.consumed : size - static_cast<int64_t>(NextLine.size()));
    ExpectBoundedMemory(fed.run.peak_rss_kib, small.run.peak_rss_kib);
    RecordProperty("peak_rss_kib", std::to_string(fed.run.peak_rss_kib));
}

std::string BigFileName(const testing::TestParamInfo<BigFile>& param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(, GigabyteReply,
                         testing::Values(
                             // The rest of the line after the second number is a gigabyte: it is
                             // read through to its end and nothing after it.
                             BigFile{"RestOfTheLine", false, "0 360 ", "\n", 0, -1},
                             // A gigabyte of text that is no number: the first 64 bytes are read
                             // as its text and nothing more.
                             BigFile{"NotANumber", false, "", "\n", 106, 64},
                             // A gigabyte of blanks before the reply.
                             BigFile{"NulBytesBeforeTheReply", true, "", "0 360\n", 0, -1}),
                         BigFileName);

TEST_F(HostileInput, TensOfMegabytesThroughAPipe)
{
    const Fed small = Feed("0 360 x\n", Through::Pipe);
    ExpectEnd(small.run, 0);

    // Written while the program reads, as a producer in a pipeline writes.
    constexpr int64_t Size = 24 * MiB;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::atomic<int64_t> written{0};
    std::thread writer([&, fd = ends[1]] {
        std::string block(static_cast<size_t>(MiB), 'x');
        block.replace(0, 6, "0 360 ");
        for (int64_t at = 0; at < Size; at += MiB) {
            if (at + MiB == Size) block.back() = '\n';
            std::string_view rest = block;
            while (!rest.empty()) {
                const ssize_t n = write(fd, rest.data(), rest.size());
                if (n <= 0) break;
                rest.remove_prefix(static_cast<size_t>(n));
                written += n;
            }
            if (at == 0) block.replace(0, 6, "xxxxxx");
        }
        write(fd, NextLine.data(), NextLine.size());
        close(fd);
    });
    support::RunOptions options;
    options.input_fd = ends[0];
    options.limit_ms = 110000;
    const support::RunResult run = support::Run(options);
    writer.join();
    int left = -1;
    EXPECT_EQ(ioctl(ends[0], FIONREAD, &left), 0);
    close(ends[0]);
    ExpectEnd(run, 0);
    EXPECT_EQ(written.load(), Size);
    EXPECT_EQ(left, static_cast<int>(NextLine.size())) << "read past the reply's line";
    ExpectBoundedMemory(run.peak_rss_kib, small.run.peak_rss_kib);
    RecordProperty("peak_rss_kib", std::to_string(run.peak_rss_kib));
}

// Keys the terminal's line discipline treats specially, and bytes no
// keyboard sends, typed at the prompt. The reading rules apply to the line
// the editor hands over; the terminal's signal keys do what the terminal does.
TEST(TypedAtTheTerminal, HostileKeysEndTheRunAsTheRulesSay)
{
    struct Case {
        const char* why;
        std::string keys;
        int status;  // -1: died of `signal`.
        int signal;
    };
    const Case cases[] = {
        {"the end-of-file key on an empty line is the end of input", "\x04", 106, 0},
        // Ctrl+D reaches the editor, which deletes the "x" under the cursor.
        {"the end-of-file key in a line", "0 360x\x1b[D\x04\r", 0, 0},
        {"the quit key is the terminal's signal", "0 3\x1c", -1, SIGQUIT},
        {"a NUL typed literally (Ctrl+V Ctrl+@) is ignored", "0 \x16"s + '\0' + "360\r", 0, 0},
        {"control keys without an editing function are ignored",
         "0 \x07\x0c\x0e\x10\x14\x18\x19\x1d\x1e\x1f"
         "360\r",
         0, 0},
        {"an escape sequence that never ends", "0 360\x1b[" + std::string(6000, '1') + "\r", 0, 0},
        {"invalid UTF-8 typed", "\xff\xfe 360\r", 106, 0},
        // Linux keeps 4095 bytes of a line; the line end still gets in.
        {"a line longer than the terminal keeps", "0 360 " + std::string(6000, 'x') + "\r", 0, 0},
        {"a first number longer than the terminal keeps", std::string(6000, '7') + "\r", 205, 0},
    };
    // SIGQUIT's death would leave a core file in the build folder.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        support::PtySession session;
        ASSERT_TRUE(session.WaitForText(Prompt)) << Visible(session.Output());
        session.Type(c.keys);
        if (c.status == 0) {
            // The key wait takes the line editing away; then a key ends it.
            EXPECT_TRUE(session.WaitForSettings([](const termios& settings) {
                return !(settings.c_lflag & (ICANON | ISIG));
            })) << "no key wait: "
                << Visible(session.Output());
            session.Type("q");
        }
        const std::optional<support::ExitStatus> exit = session.WaitForExit(10s);
        ASSERT_TRUE(exit) << "still running: " << Visible(session.Output());
        EXPECT_EQ(exit->status, c.status);
        EXPECT_EQ(exit->signal, c.signal);
        if (c.status > 0) {
            EXPECT_TRUE(std::regex_search(session.Output(),
                                          std::regex("Runtime error " + std::to_string(c.status) +
                                                     " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$")))
                << Visible(session.Output().substr(0, 300));
        }
        EXPECT_TRUE(support::SameSettings(session.Settings(), session.SettingsAtStart()))
            << support::DescribeSettings(session.Settings());
    }
}

}  // namespace
