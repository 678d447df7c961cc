// Reading driver files: one adapter family's mode and palette, in the text
// format shown in driver_file.h, parsed strictly. A file must describe its
// family's one mode (`Families`); the parser takes any palette.

#include "platform/graph/driver_file.h"

#include <charconv>
#include <string>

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

std::optional<Mode> Fail(std::string* error, const Lines& lines, std::string_view what)
{
    if (error) *error = "line " + std::to_string(lines.Number()) + ": " + std::string(what);
    return std::nullopt;
}

}  // namespace

std::optional<Mode> ParseDriverFile(std::string_view text, std::string* error)
{
    Lines lines(text);
    if (text.size() > MaxDriverFileSize) return Fail(error, lines, "file larger than 4096 bytes");
    if (lines.Next() != "SINKOS-DRIVER 1") {
        return Fail(error, lines, "expected \"SINKOS-DRIVER 1\"");
    }

    Mode mode;
    const std::optional<std::string_view> line = lines.Next();
    const std::optional<std::string_view> family = line ? AfterKeyword(*line, "family") : line;
    const FamilyMode* expected = nullptr;
    for (const FamilyMode& candidate : Families) {
        if (family == candidate.family) expected = &candidate;
    }
    if (!expected) return Fail(error, lines, "expected \"family NAME\" with a known family");
    mode.family = expected->family;

    const std::optional<std::string_view> size_line = lines.Next();
    const std::optional<std::string_view> size =
        size_line ? AfterKeyword(*size_line, "mode") : size_line;
    const size_t space = size ? size->find(' ') : std::string_view::npos;
    if (space == std::string_view::npos)
        return Fail(error, lines, "expected \"mode WIDTH HEIGHT\"");
    const std::optional<int> width = ParseCount(size->substr(0, space));
    const std::optional<int> height = ParseCount(size->substr(space + 1));
    if (!width || !height) return Fail(error, lines, "expected \"mode WIDTH HEIGHT\"");
    if (*width != expected->width || *height != expected->height) {
        return Fail(error, lines, "mode does not belong to the family");
    }
    mode.width = *width;
    mode.height = *height;

    const std::optional<std::string_view> colours_line = lines.Next();
    const std::optional<std::string_view> colours_text =
        colours_line ? AfterKeyword(*colours_line, "colours") : colours_line;
    const std::optional<int> colours = colours_text ? ParseCount(*colours_text) : std::nullopt;
    if (!colours) return Fail(error, lines, "expected \"colours COUNT\"");
    if (*colours != expected->colours) {
        return Fail(error, lines, "colour count does not belong to the family");
    }
    mode.colours = *colours;

    if (lines.Next() != "palette") return Fail(error, lines, "expected \"palette\"");
    for (int index = 0; index < mode.colours; ++index) {
        const std::optional<std::string_view> entry = lines.Next();
        const std::optional<Rgb> rgb = entry ? ParseColour(*entry) : std::nullopt;
        if (!rgb) return Fail(error, lines, "expected a colour as six hex digits RRGGBB");
        mode.palette[static_cast<size_t>(index)] = *rgb;
    }
    if (lines.Next() != "end") return Fail(error, lines, "expected \"end\" after the palette");
    if (!lines.AtEnd()) return Fail(error, lines, "text after \"end\"");
    return mode;
}
