// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "talvorinerror.h"

#include <QSettings>
#include <QString>

#include "lithophane.h"
#include "options.h"

#include <array>
#include <optional>
#include <variant>

/// Settings: the per-user settings of the main window. Every value's name and default is
/// declared here once; TFormHaupt::RegistryLesen and RegistrySchreiben (in settings.cpp) move
/// them between the store and the controls.
///
/// The store is QSettings for organisation "Tovin Marwen", section "TALVORIN": on Windows the
/// registry key HKEY_CURRENT_USER\Software\Tovin Marwen\TALVORIN, elsewhere the file
/// "Tovin Marwen/TALVORIN.conf" in the user's config folder.
namespace Settings {

/// One stored value: its name in the store and the value it has when nothing is stored.
template <typename T> struct StoredValue
{
    const char *name;
    T standard;
};

/// Everything the store keeps besides the recent files. Its defaults are those of a first
/// start: the run's options from ReliefOptions{}, the window's design placement.
struct Stored
{
    ReliefOptions options;
    int width = 533;        ///< outer width of the window, frame included
    int height = 611;       ///< outer height of the window
    int top = 125;          ///< top of the window on screen
    int left = 194;         ///< left of the window on screen
    bool maximised = false; ///< window maximised
    /// The lithophane dialog: whether runs make a lithophane, and its settings (the shape and
    /// the thickness map as their index in the dialog's lists).
    bool lithophaneOn = false;
    LithophaneSettings lithophane;
    int lithophaneShape = 0;
    int lithophaneMap = 0;
};

/// One stored value: its name in the store and where it lives in Stored.
struct Field
{
    using Ref = std::variant<bool *, int *, double *>;
    const char *name;
    Ref (*at)(Stored &);
};

/// The stored values in the order RegistryLesen reads them. Reading and writing both run over
/// this one table; a value's default is its member's in Stored{}.
extern const std::array<Field, 29> kFields;

/// The name of a stored value of Stored, for messages and tests; nullptr when not stored.
const Field *field(const char *name);

/// Recent files are "Datei0" (oldest) to "Datei9" (newest); reading looks up to "Datei10".
inline constexpr int kFileIndexMax = 10;
inline constexpr int kMaxFiles = 10;
QString fileKey(int index);

/// A stored value that exists but cannot be read as its type. what() names the value.
class Unreadable : public TalvorinError
{
public:
    using TalvorinError::TalvorinError;
};

/// Store: the settings store, open for one read or one write. Reading a value
/// that is absent gives its default; a value that exists but is not of its type throws
/// Unreadable. Booleans are read from "1"/"0" and "true"/"false" (any case), whole numbers from
/// decimal text, doubles from text in C notation (finite only) or the 8 raw bytes of a double.
class Store
{
public:
    Store();

    /// Reads one field of the table into `stored` (absent: left as it is).
    void read(const Field &f, Stored &stored) const;
    /// Writes one field of the table from `stored`.
    void write(const Field &f, Stored &stored);

    bool read(const StoredValue<bool> &w) const;
    int read(const StoredValue<int> &w) const;
    double read(const StoredValue<double> &w) const;
    /// Recent file `index`: nothing when no such value exists.
    std::optional<QString> recentFile(int index) const;

    /// Removes every value, so that the next writes make a clean store.
    void clear();
    void write(const StoredValue<bool> &w, bool v);
    void write(const StoredValue<int> &w, int v);
    void write(const StoredValue<double> &w, double v);
    void writeFile(int index, const QString &path);
    /// Puts everything written onto disk; throws TalvorinError naming the file when that fails.
    void sync();

    QString location() const { return m_settings.fileName(); }

private:
    QVariant raw(const char *name) const;
    [[noreturn]] void throwUnreadable(const char *name, const QString &expected) const;

    QSettings m_settings;
};

} // namespace Settings
