// How wide the programs' text for people may be, and text fitted to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// The width of text for people where no terminal tells one.
inline constexpr size_t kDefaultTextWidth = 80;

// The width of a terminal's window (0 when unknown) or else $COLUMNS when the output is a
// terminal; 80 columns otherwise or when neither tells a usable width.
size_t ChooseTextWidth(bool terminal, size_t windowColumns, const char* columnsVariable);

// The same for this process's standard output.
size_t StandardOutputWidth();

// text wrapped at blanks into lines of width columns at most; a word longer than a line
// (an address) stands on a line of its own, whole. Each new line the wrapping starts
// begins with indent blanks; the text's own new lines are kept, and so are blanks that
// begin a line of it. Columns are counted in UTF-8 characters.
std::string WrapWords(std::string_view text, size_t width, size_t indent = 0);

}  // namespace common
