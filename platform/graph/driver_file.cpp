// Reading driver files: one adapter family's mode and palette, in the text
// format shown in driver_file.h, parsed strictly. A file must describe its
// family's one mode (`Families`); the parser takes any palette. The file is
// looked up in its directory as DOS would find it, whatever the case of its
// name, and read only when it is a regular file of a driver file's size.
//
// An installed program runs from any folder: a file that is not in the
// directory asked for (the current one, as a rule) is looked for in the
// install's data folder, SINKOS_DATA_FROM_BINARY (../share/sinkos) from the
// binary's real path. The directory asked for comes first, so a user's own
// driver files win; a build tree has no such folder and reads only its own.

#include "platform/graph/driver_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "platform/graph/graph.h"
#include "platform/runtime/io.h"

namespace {

// Hands out the file's lines one by one. A line ends in LF, optionally with a
// CR before it; only the last line may lack its LF.
class Lines {
  public:
    explicit Lines(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> Next()
    {
        if (rest_.empty()) return std::nullopt;
        ++number_;
        const size_t end = rest_.find('\n');
        std::string_view line = rest_.substr(0, end);
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }
    bool AtEnd() const { return rest_.empty(); }
    int Number() const { return number_; }

  private:
    std::string_view rest_;
    int number_ = 0;
};

// A decimal number of at most four digits, no sign, no leading zero.
std::optional<int> ParseCount(std::string_view text)
{
    if (text.empty() || text.size() > 4 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The value after "keyword ", or nullopt when the line does not start so.
std::optional<std::string_view> AfterKeyword(std::string_view line, std::string_view keyword)
{
    if (line.size() <= keyword.size() || !line.starts_with(keyword) ||
        line[keyword.size()] != ' ') {
        return std::nullopt;
    }
    return line.substr(keyword.size() + 1);
}

std::optional<Rgb> ParseColour(std::string_view text)
{
    if (text.size() != 6) return std::nullopt;
    uint8_t bytes[3];
    for (int i = 0; i < 3; ++i) {
        const char* first = text.data() + 2 * i;
        if (std::from_chars(first, first + 2, bytes[i], 16).ptr != first + 2) return std::nullopt;
    }
    return Rgb{bytes[0], bytes[1], bytes[2]};
}

Failure Fail(const Lines& lines, std::string_view what)
{
    return Failure{"line " + std::to_string(lines.Number()) + ": " + std::string(what)};
}

// Where driver files are looked for, as the user should read it.
std::string DescribeDirectory(const std::string& directory)
{
    if (!directory.empty()) return directory;
    char here[4096];
    if (!getcwd(here, sizeof here)) return "the current directory";
    return std::string("the current directory, ") + here;
}

class DirectoryStream {
  public:
    explicit DirectoryStream(const std::string& path) : dir_(opendir(path.c_str())) {}
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream()
    {
        if (dir_) closedir(dir_);
    }
    DIR* Get() const { return dir_; }

  private:
    DIR* dir_;
};

// The driver file's path in `directory`: the exact name when it exists,
// otherwise the first name (in byte order) that matches it without regard to
// case. nullopt when there is none.
std::optional<std::string> FindDriverFile(const std::string& directory, const std::string& name)
{
    const std::string prefix =
        directory.empty() || directory.back() == '/' ? directory : directory + "/";
    struct stat info;
    if (lstat((prefix + name).c_str(), &info) == 0) return prefix + name;
    DirectoryStream dir(directory.empty() ? "." : directory);
    if (!dir.Get()) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = readdir(dir.Get())) {
        if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
        if (!found || std::strcmp(entry->d_name, found->c_str()) < 0) found = entry->d_name;
    }
    if (!found) return std::nullopt;
    return prefix + *found;
}

// Reads a regular file of at most MaxDriverFileSize bytes. Never blocks on a
// FIFO or device, and never reads more than one byte past the cap.
Result<std::string> ReadDriverFile(const std::string& path)
{
    const auto fail = [&path](int16_t code, const std::string& why) {
        return Failure{"cannot read driver file " + path + ": " + why, code};
    };
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) return fail(GrFileNotFound, std::strerror(errno));
    struct stat info;
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail(GrFileNotFound, "not a regular file");
    std::string text(MaxDriverFileSize + 1, '\0');
    size_t length = 0;
    while (length < text.size()) {
        const ssize_t got = read(fd.Get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(GrFileNotFound, std::strerror(errno));
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    if (length > MaxDriverFileSize)
        return fail(GrInvalidDriver, "larger than " + std::to_string(MaxDriverFileSize) + " bytes");
    text.resize(length);
    return text;
}

}  // namespace

Result<Mode> LoadDriverFile(std::string_view directory_name, const FamilyMode& family)
{
    const std::string name = std::string(family.family) + ".DRV";
    const std::string directory(directory_name);
    std::optional<std::string> file = FindDriverFile(directory, name);
    // The binary's path is only read when the file is not where it was asked for.
    const std::string data = file ? std::string() : FromBinaryDirectory(SINKOS_DATA_FROM_BINARY);
    if (!file && !data.empty()) file = FindDriverFile(data, name);
    if (!file) {
        return Failure{"driver file " + name + " not found in " + DescribeDirectory(directory) +
                           (data.empty() ? "" : ", nor in " + data),
                       GrFileNotFound};
    }
    const Result<std::string> text = ReadDriverFile(*file);
    if (!text) return text.Error();
    Result<Mode> mode = ParseDriverFile(*text);
    if (!mode) return Failure{"broken driver file " + *file + ": " + mode.Why(), GrInvalidDriver};
    if (mode->family != family.family) {
        return Failure{"driver file " + *file + " is for " + mode->family + ", not " +
                           std::string(family.family),
                       GrInvalidDriver};
    }
    return mode;
}

Result<Mode> ParseDriverFile(std::string_view text)
{
    Lines lines(text);
    if (text.size() > MaxDriverFileSize) return Fail(lines, "file larger than 4096 bytes");
    if (lines.Next() != "SINKOS-DRIVER 1") {
        return Fail(lines, "expected \"SINKOS-DRIVER 1\"");
    }

    Mode mode;
    const std::optional<std::string_view> line = lines.Next();
    const std::optional<std::string_view> family = line ? AfterKeyword(*line, "family") : line;
    const FamilyMode* expected = nullptr;
    for (const FamilyMode& candidate : Families) {
        if (family == candidate.family) expected = &candidate;
    }
    if (!expected) return Fail(lines, "expected \"family NAME\" with a known family");
    mode.family = expected->family;

    const std::optional<std::string_view> size_line = lines.Next();
    const std::optional<std::string_view> size =
        size_line ? AfterKeyword(*size_line, "mode") : size_line;
    const size_t space = size ? size->find(' ') : std::string_view::npos;
    if (space == std::string_view::npos) return Fail(lines, "expected \"mode WIDTH HEIGHT\"");
    const std::optional<int> width = ParseCount(size->substr(0, space));
    const std::optional<int> height = ParseCount(size->substr(space + 1));
    if (!width || !height) return Fail(lines, "expected \"mode WIDTH HEIGHT\"");
    if (*width != expected->width || *height != expected->height) {
        return Fail(lines, "mode does not belong to the family");
    }
    mode.width = *width;
    mode.height = *height;

    const std::optional<std::string_view> colours_line = lines.Next();
    const std::optional<std::string_view> colours_text =
        colours_line ? AfterKeyword(*colours_line, "colours") : colours_line;
    const std::optional<int> colours = colours_text ? ParseCount(*colours_text) : std::nullopt;
    if (!colours) return Fail(lines, "expected \"colours COUNT\"");
    if (*colours != expected->colours) {
        return Fail(lines, "colour count does not belong to the family");
    }
    mode.colours = *colours;

    if (lines.Next() != "palette") return Fail(lines, "expected \"palette\"");
    for (int index = 0; index < mode.colours; ++index) {
        const std::optional<std::string_view> entry = lines.Next();
        const std::optional<Rgb> rgb = entry ? ParseColour(*entry) : std::nullopt;
        if (!rgb) return Fail(lines, "expected a colour as six hex digits RRGGBB");
        mode.palette[static_cast<size_t>(index)] = *rgb;
    }
    if (lines.Next() != "end") return Fail(lines, "expected \"end\" after the palette");
    if (!lines.AtEnd()) return Fail(lines, "text after \"end\"");
    return mode;
}
