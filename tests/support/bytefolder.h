// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A temporary folder for files whose names are not UTF-8. QTemporaryDir cannot remove those:
// Qt turns their names into others (see src/core/base/filename.h).

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

class ByteFolder
{
public:
    ByteFolder()
    {
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/talvorin-names-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            qFatal("cannot make a temporary folder");
        m_path = pattern;
    }
    ~ByteFolder()
    {
        ::nftw(
            m_path.constData(),
            [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    ByteFolder(const ByteFolder &) = delete;
    ByteFolder &operator=(const ByteFolder &) = delete;

    /// The folder's path as bytes.
    const QByteArray &path() const { return m_path; }

private:
    QByteArray m_path;
};
