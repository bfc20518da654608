// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "talvorinerror.h"

#include <QSettings>
#include <QString>

#include <optional>

/// Settings ("settings"): the per-user settings of the main window. Every value's name
/// and default is declared here once; TFormHaupt::RegistryLesen and RegistrySchreiben (in
/// einstellungen.cpp) move them between the store and the controls.
///
/// The store is QSettings for organisation "Tovin Marwen", section "TALVORIN": on Windows the
/// registry key HKEY_CURRENT_USER\Software\Tovin Marwen\TALVORIN, elsewhere the file
/// "Tovin Marwen/TALVORIN.conf" in the user's config folder.
namespace Settings {

/// One stored value: its name in the store and the value it has when nothing is stored.
template <typename T>
struct Wert
{
    const char *name;
    T standard;
};

// In the order RegistryLesen reads them.
inline constexpr Wert<bool> Wuerfel{"Wuerfel", true};           ///< "Cube" ticked
inline constexpr Wert<bool> Erhaben{"Erhaben", false};          ///< "Embossed" ticked
inline constexpr Wert<bool> Optimiert{"Optimiert", false};      ///< "Optimisation" ticked
inline constexpr Wert<bool> SchwarzDick{"SchwarzDick", true};   ///< dark pixels high
inline constexpr Wert<int> Stellen{"Stellen", 4};               ///< decimal places
inline constexpr Wert<double> Tiefe{"Tiefe", 3.0};              ///< relief depth
inline constexpr Wert<double> Gesamttiefe{"Gesamttiefe", 5.0};  ///< total depth of the cube
inline constexpr Wert<double> Breite{"Breite", 50.0};           ///< 3D width
inline constexpr Wert<double> Rand{"Rand", 3.0};                ///< border width of the cube
inline constexpr Wert<bool> Transparent{"Transparent", false};  ///< "Ignore white pixel" ticked
inline constexpr Wert<bool> Dicht{"Dicht", false};              ///< "Watertight solid" ticked
inline constexpr Wert<int> FensterBreite{"FensterBreite", 533}; ///< outer width of the window
inline constexpr Wert<int> FensterHoehe{"FensterHoehe", 611};   ///< outer height of the window
inline constexpr Wert<int> FensterOben{"FensterOben", 125};     ///< top of the window on screen
inline constexpr Wert<int> FensterLinks{"FensterLinks", 194};   ///< left of the window on screen
inline constexpr Wert<int> Einheit{"Einheit", 0};               ///< unit item: 0 mm, 1 inch, -1 none
inline constexpr Wert<bool> FensterMax{"FensterMax", false};    ///< window maximised

/// Recent files are "Datei0" (oldest) to "Datei9" (newest); reading looks up to "Datei10".
inline constexpr int kDateiIndexMax = 10;
inline constexpr int kDateienMax = 10;
QString dateiName(int index);

/// A stored value that exists but cannot be read as its type. what() names the value.
class Unreadable : public TalvorinError
{
public:
    using TalvorinError::TalvorinError;
};

/// Speicher ("store"): the settings store, open for one read or one write. Reading a value
/// that is absent gives its default; a value that exists but is not of its type throws
/// Unreadable. Booleans are read from "1"/"0" and "true"/"false" (any case), whole numbers from
/// decimal text, doubles from text in C notation (finite only) or the 8 raw bytes of a double.
class Speicher
{
public:
    Speicher();

    bool lesen(const Wert<bool> &w) const;
    int lesen(const Wert<int> &w) const;
    double lesen(const Wert<double> &w) const;
    /// Recent file `index`: nothing when no such value exists.
    std::optional<QString> datei(int index) const;

    /// Removes every value, so that the next writes make a clean store.
    void leeren();
    void schreiben(const Wert<bool> &w, bool v);
    void schreiben(const Wert<int> &w, int v);
    void schreiben(const Wert<double> &w, double v);
    void dateiSchreiben(int index, const QString &pfad);
    /// Puts everything written onto disk; throws TalvorinError naming the file when that fails.
    void sichern();

    QString ort() const { return m_settings.fileName(); }

private:
    QVariant roh(const char *name) const;
    [[noreturn]] void unlesbar(const char *name, const QString &typ) const;

    QSettings m_settings;
};

} // namespace Settings
