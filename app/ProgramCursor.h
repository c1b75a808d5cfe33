// The program-wide cursor and its table of registered cursors: handlers switch the cursor
// of the whole program, not of a single control.
#pragma once

#include <QCursor>

namespace pulsimo {

inline constexpr int kCursorDefault = 0;
inline constexpr int kCursorHandPoint = -21;  // the toolkit's own pointing hand
inline constexpr int kCursorHand = 12;        // the program's "HANDCURSOR"

void RegisterCursor(int id, const QCursor& cursor);
// Loads the cursor resource "HANDCURSOR" and registers it under number 12.
void RegisterHandCursor();
void SetProgramCursor(int id);
int ProgramCursor();

}  // namespace pulsimo
