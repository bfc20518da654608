// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's settings store as the widget tests see it: under the temporary HOME that the
// test program sets up, in Qt's test location, never the user's.

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QVariantMap>

namespace SettingsStore {

/// The store the window reads and writes.
inline QSettings open()
{
    return QSettings(QStringLiteral("Tovin Marwen"), QStringLiteral("TALVORIN"));
}

inline QString fileName()
{
    return open().fileName();
}

/// Empties the store, and removes what a test put in the file's place.
inline void clear()
{
    const QString file = fileName();
    if (QFileInfo(file).isDir())
        QDir(file).removeRecursively();
    QSettings s = open();
    s.clear();
    s.sync();
}

/// Adds `values` to the store (name -> value).
inline void fill(const QVariantMap &values)
{
    QSettings s = open();
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
    s.sync();
}

} // namespace SettingsStore
