// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>

/// FigureFormat: the program-wide number settings that the main window's
/// figure labels use. They start as the user's locale (decimal and grouping separator); the
/// first surface generation switches the decimal separator to "." for the rest of the run,
/// so every figure shown after a save matches the numbers in the files.
namespace FigureFormat {

/// Takes the separators of `locale`; called once at program start (and by tests).
void fromLocale(const QLocale &locale = QLocale());
/// Sets the decimal separator to "." (the first generation does this; it is never undone).
/// A grouping separator that is also "." would make numbers ambiguous; it becomes "," then.
void usePoint();

QString decimalSeparator();
QString groupSeparator();

/// "%n": two decimals with digit grouping, e.g. "1,234.50"; "INF", "-INF", "NAN" for
/// values that are no numbers.
QString formatN(double v);
/// "%<width>.<decimals>f": fixed decimals, right-aligned with spaces to at least `width`
/// characters; "INF", "-INF", "NAN" right-aligned the same way.
QString formatF(double v, int width, int decimals);

} // namespace FigureFormat
