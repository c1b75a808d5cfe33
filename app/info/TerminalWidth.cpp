/*
 * StandardOutputWidth asks whether standard output is a terminal and, if so, its window size;
 * ChooseTextWidth then prefers that size, then $COLUMNS, then 80.
 */
#include "app/info/TerminalWidth.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace info {

size_t ChooseTextWidth(bool terminal, size_t windowColumns, const char* columnsVariable) {
    if (!terminal) return kDefaultTextWidth;
    if (windowColumns > 0) return windowColumns;
    // Requiring a leading digit 1-9 rules out empty, signed, blank-led and zero values, all of
    // which strtoul would otherwise take.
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
    const size_t columns = terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 ? window.ws_col : 0;
    return ChooseTextWidth(terminal, columns, std::getenv("COLUMNS"));
}

}  // namespace info
