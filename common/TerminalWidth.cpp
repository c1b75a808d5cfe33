/*
 * Decides how many columns text for people may use and wraps text to that width.
 * StandardOutputWidth gathers three things: whether standard output is a terminal, the window's
 * columns and $COLUMNS. ChooseTextWidth picks among them. WrapWords breaks each line of its text
 * at blanks, counting UTF-8 characters as columns.
 */
#include "common/TerminalWidth.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace common {

size_t ChooseTextWidth(bool terminal, size_t windowColumns, const char* columnsVariable) {
    if (!terminal) return kDefaultTextWidth;
    if (windowColumns > 0) return windowColumns;
    // The first character must be 1-9, which rules out "0", a sign and leading blanks that strtoul
    // would accept. Any trailing text is refused too, so "120" gives 120 but "12abc" gives 80.
    if (columnsVariable && *columnsVariable >= '1' && *columnsVariable <= '9') {
        char* end = nullptr;
        const unsigned long columns = std::strtoul(columnsVariable, &end, 10);
        if (*end == '\0' && columns <= 10000) return columns;
    }
    return kDefaultTextWidth;
}

size_t StandardOutputWidth() {
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    winsize window{};
    // If the ioctl fails or the output is no terminal, columns is 0, so $COLUMNS or 80 decides.
    const size_t columns = terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 ? window.ws_col : 0;
    return ChooseTextWidth(terminal, columns, std::getenv("COLUMNS"));
}

std::string WrapWords(std::string_view text, size_t width, size_t indent) {
    const auto columns = [](std::string_view part) {
        size_t count = 0;
        // Only bytes that are not UTF-8 continuation bytes count, so "é" (two bytes) is one
        // column.
        for (const char c : part) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return count;
    };
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    while (true) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The line's own leading blanks stay; the words after them are wrapped.
        const size_t start = std::min(line.find_first_not_of(' '), line.size());
        out.append(line.substr(0, start));
        size_t used = start;
        bool first = true;
        line.remove_prefix(start);
        while (!line.empty()) {
            const size_t blank = std::min(line.find(' '), line.size());
            const std::string_view word = line.substr(0, blank);
            line.remove_prefix(blank);
            const size_t gap = std::min(line.find_first_not_of(' '), line.size());
            const std::string_view blanks = line.substr(0, gap);  // kept inside a line
            line.remove_prefix(gap);
            // The first word of a line never breaks, so an overlong word stays whole. With width
            // 10, "aaaa bbbb cc" reaches 10 after "bbbb ", so "cc" starts a new line and the blank
            // before the break is trimmed.
            if (!first && used + columns(word) > width) {
                while (!out.empty() && out.back() == ' ') out.pop_back();
                out += '\n';
                out.append(indent, ' ');
                used = indent;
            }
            out.append(word);
            used += columns(word);
            // Blanks after a line's last word are dropped.
            if (!line.empty()) {
                out.append(blanks);
                used += blanks.size();
            }
            first = false;
        }
        // The loop stops after the text's last line, so no new line is added beyond the text's
        // own.
        if (end == text.size()) break;
        out += '\n';
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace common
