// The windows' look: Tahoma and Small Fonts where installed, point sizes turned into the
// pixel sizes they have on a 96-dpi screen so the fixed layouts fit, fixed-size windows
// with only a close box, centred on the screen.
#pragma once

class QWidget;
class QImage;

namespace pulsimo {

// Registers the program's resources and loads Tahoma and Small Fonts from the Wine font
// folders, once.
void LoadClassicFonts();
// Fixes the fonts, sizes the auto-sized labels and makes the window a fixed dialog.
void PrepareFixedWindow(QWidget* window);
void CentreOnScreen(QWidget* window);

}  // namespace pulsimo
