// Writes the manual page from its template, with the README's tables of
// settings and exit statuses in it, so that the page and the README list the
// same ones in the same words, and with the version and date of the
// changelog's newest entry.
//
//   sinkos-manual-page README.md sinkos.1.in changelog sinkos.1
//
// The template's lines @SETTINGS@ and @STATUSES@ become the tables, one
// tagged paragraph (.TP) a row; @VERSION@ and @DATE@ are replaced anywhere.
// A table that is missing or has a row of the wrong width is an error, so a
// change to the README cannot quietly empty the page.

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return "";
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The cells of a table row "| a | b |".
std::vector<std::string> Cells(const std::string& row)
{
    std::vector<std::string> cells;
    size_t start = 1;
    for (size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1)
        cells.push_back(Trim(std::string_view(row).substr(start, bar - start)));
    return cells;
}

// Markdown's inline text as roff: code spans in bold (a hyphen in them is a
// minus sign, as typed) and the escape character escaped.
std::string Roff(const std::string& text)
{
    std::string out;
    bool code = false;
    for (const char c : text) {
        if (c == '`') {
            out += code ? "\\fR" : "\\fB";
            code = !code;
        } else if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && code) {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

// Roff text as input lines of at most 80 bytes where blanks allow (mandoc
// asks for that), broken at blanks, none starting with a control character.
std::string Wrap(const std::string& text)
{
    constexpr size_t Width = 80;
    std::string out, line;
    const auto end_line = [&] {
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line.insert(0, "\\&");
        out += line + "\n";
        line.clear();
    };
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (!line.empty() && line.size() + 1 + word.size() > Width) end_line();
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) end_line();
    return out;
}

// The rows below the table whose header row is `header`, each checked to
// have `width` cells; nullopt with `why` set when there is no such table.
std::optional<std::vector<std::vector<std::string>>> Table(const std::vector<std::string>& lines,
                                                           const std::string& header, size_t width,
                                                           std::string* why)
{
    size_t at = 0;
    while (at < lines.size() && lines[at] != header) ++at;
    if (at + 1 >= lines.size() || lines[at + 1].rfind("|---", 0) != 0) {
        *why = "no table headed \"" + header + "\"";
        return std::nullopt;
    }
    std::vector<std::vector<std::string>> rows;
    for (at += 2; at < lines.size() && lines[at].rfind("|", 0) == 0; ++at) {
        std::vector<std::string> cells = Cells(lines[at]);
        if (cells.size() != width) {
            *why = "a row of " + std::to_string(cells.size()) + " cells, not " +
                   std::to_string(width) + ", under \"" + header + "\": " + lines[at];
            return std::nullopt;
        }
        rows.push_back(std::move(cells));
    }
    if (rows.empty()) {
        *why = "no rows under \"" + header + "\"";
        return std::nullopt;
    }
    return rows;
}

// The newest entry's version ("sinkos (1.0) unstable; ...") and its date
// (" -- NAME <ADDRESS>  Thu, 24 Dec 2026 12:00:00 +0000") as YYYY-MM-DD.
bool ReadChangelog(const std::vector<std::string>& lines, std::string* version, std::string* date)
{
    if (lines.empty()) return false;
    const size_t open = lines[0].find(" ("), close = lines[0].find(") ");
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    *version = lines[0].substr(open + 2, close - open - 2);
    static constexpr std::string_view Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (const std::string& line : lines) {
        if (line.rfind(" -- ", 0) != 0) continue;
        const size_t comma = line.find(", ", line.find(">  "));
        if (comma == std::string::npos) return false;
        std::istringstream in(line.substr(comma + 2));
        int day = 0, year = 0;
        std::string month;
        if (!(in >> day >> month >> year)) return false;
        for (size_t m = 0; m < std::size(Months); ++m) {
            if (month != Months[m]) continue;
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02zu-%02d", year, m + 1, day);
            *date = text;
            return true;
        }
        return false;
    }
    return false;
}

void ReplaceAll(std::string& text, std::string_view from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

int Fail(const std::string& why)
{
    std::fprintf(stderr, "sinkos-manual-page: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) return Fail("usage: sinkos-manual-page README.md TEMPLATE CHANGELOG OUTPUT");
    const std::optional<std::string> readme = ReadFile(argv[1]);
    const std::optional<std::string> page = ReadFile(argv[2]);
    const std::optional<std::string> changelog = ReadFile(argv[3]);
    if (!readme || !page || !changelog) return Fail("cannot read the inputs");

    std::string why;
    const std::vector<std::string> readme_lines = Lines(*readme);
    const auto settings = Table(readme_lines, "| variable | values | default |", 3, &why);
    if (!settings) return Fail(std::string(argv[1]) + ": " + why);
    const auto statuses = Table(readme_lines, "| status | meaning |", 2, &why);
    if (!statuses) return Fail(std::string(argv[1]) + ": " + why);
    std::string version, date;
    if (!ReadChangelog(Lines(*changelog), &version, &date))
        return Fail(std::string(argv[3]) + ": no version and date in the newest entry");

    std::string out;
    for (const std::string& line : Lines(*page)) {
        if (line == "@SETTINGS@") {
            for (const auto& row : *settings) {
                out += ".TP\n" + Wrap(Roff(row[0])) + Wrap(Roff(row[1]) + ".") +
                       Wrap("Default: " + Roff(row[2]) + ".");
            }
        } else if (line == "@STATUSES@") {
            for (const auto& row : *statuses)
                out += ".TP\n" + Wrap(Roff(row[0])) + Wrap(Roff(row[1]) + ".");
        } else {
            out += line + "\n";
        }
    }
    ReplaceAll(out, "@VERSION@", version);
    ReplaceAll(out, "@DATE@", date);

    std::ofstream file(argv[4], std::ios::binary | std::ios::trunc);
    file << out;
    if (!file.flush()) return Fail(std::string("cannot write ") + argv[4]);
    return 0;
}
