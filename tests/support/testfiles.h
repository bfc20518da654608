// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading and writing whole files in the tests. Qt only, so the gtest and the QtTest programs
// both use it.

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

/// The bytes of the file at `path`, or `missing` when it cannot be read (an empty file and a
/// missing one read the same unless the caller tells them apart with `missing`).
inline QByteArray readFile(const QString &path, const QByteArray &missing = {})
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : missing;
}

/// Writes `bytes` as the file at `path` and returns the path. A test that cannot make its own
/// input in its temporary folder cannot say anything, so it ends the program instead of
/// letting a later "cannot read" pass for the behaviour under test.
inline QString writeFile(const QString &path, QByteArrayView bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), bytes.size()) != bytes.size() || !f.flush())
        qFatal("cannot write the test file %s", qPrintable(path));
    return path;
}

/// Every file in `folder`, hidden ones included, by name: what a run left behind.
inline QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
