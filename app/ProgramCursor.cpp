/*
 * Keeps a function-local table from cursor number to cursor, plus the last number requested;
 * SetProgramCursor applies the matching table entry as the application's override cursor.
 */
#include "app/ProgramCursor.h"

#include "app/ClassicLook.h"

#include <QGuiApplication>
#include <QPixmap>
#include <map>

namespace pulsimo {

namespace {

std::map<int, QCursor>& Table() {
    static std::map<int, QCursor> table{
        {kCursorHandPoint, QCursor(Qt::PointingHandCursor)}
    };
    return table;
}

int& Current() {
    static int current = kCursorDefault;
    return current;
}

}  // namespace

void RegisterCursor(int id, const QCursor& cursor) { Table()[id] = cursor; }

void RegisterHandCursor() {
    LoadClassicFonts();
    RegisterCursor(kCursorHand, QCursor(QPixmap(QStringLiteral(":/cursors/HANDCURSOR")), 6, 1));
}

void SetProgramCursor(int id) {
    Current() = id;
    const auto found = Table().find(id);
    // Zero or an unregistered number pops every stacked override, so the widgets' own cursors show
    // again.
    if (id == kCursorDefault || found == Table().end()) {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
        return;
    }
    // Changing the cursor rather than pushing a new one keeps the override stack at one entry.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(found->second);
    else
        QGuiApplication::setOverrideCursor(found->second);
}

int ProgramCursor() { return Current(); }

}  // namespace pulsimo
