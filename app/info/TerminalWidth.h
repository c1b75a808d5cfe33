// How wide the readable report may be.
#pragma once

#include <cstddef>

namespace info {

// The width of the text report where no terminal tells one.
inline constexpr size_t kDefaultTextWidth = 80;

// The width of a terminal's window (0 when unknown) or else $COLUMNS when the output is a
// terminal; 80 columns otherwise or when neither tells a usable width.
size_t ChooseTextWidth(bool terminal, size_t windowColumns, const char* columnsVariable);

// The same for this process's standard output.
size_t StandardOutputWidth();

}  // namespace info
