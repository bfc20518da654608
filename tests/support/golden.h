// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The golden cases of tests/data/golden, shared by the converter's test and the window's.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <string>
#include <vector>

namespace GoldenCase {

/// The case folders, sorted.
inline std::vector<QString> names(const QString &root)
{
    std::vector<QString> out;
    for (const QString &n : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        out.push_back(n);
    return out;
}

inline QString imagePath(const QString &caseDir)
{
    const QStringList images = QDir(caseDir).entryList({QStringLiteral("image.*")}, QDir::Files);
    return images.isEmpty() ? QString() : caseDir + QLatin1Char('/') + images.first();
}

/// The flags of the case's "options" file.
inline QStringList options(const QString &caseDir)
{
    QFile f(caseDir + QStringLiteral("/options"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

inline long long firstDifference(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return n;
}

} // namespace GoldenCase

/// A working folder whose path always has the same length, so an IGES header naming files in
/// it wraps the same way every time; normalised() writes its random part and the two time
/// stamps as fixed text, which keeps every Hollerith count right.
class GoldenDir
{
public:
    GoldenDir()
    {
        char name[] = "/tmp/talvorin-golden-XXXXXX";
        if (::mkdtemp(name))
            m_path = QString::fromLatin1(name);
    }
    ~GoldenDir()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    GoldenDir(const GoldenDir &) = delete;
    GoldenDir &operator=(const GoldenDir &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    /// Copies `file` into the folder under its own name; returns the copy's path.
    QString copyIn(const QString &file) const
    {
        const QString to = m_path + QLatin1Char('/') + QFileInfo(file).fileName();
        QFile::copy(file, to);
        return to;
    }

    QByteArray normalised(QByteArray bytes) const
    {
        bytes.replace(m_path.toLatin1(), QByteArrayLiteral("/tmp/talvorin-golden-XXXXXX"));
        // Time stamps of the IGES Global section: 15H followed by yyyymmdd.hhmmss.
        static const QRegularExpression stamp(QStringLiteral("15H[0-9]{8}\\.[0-9]{6}"));
        QString text = QString::fromLatin1(bytes);
        text.replace(stamp, QStringLiteral("15H20000101.000000"));
        // The STEP header's time stamp: 'yyyy-mm-ddThh:mm:ss'.
        static const QRegularExpression stepStamp(
            QStringLiteral("'[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}'"));
        text.replace(stepStamp, QStringLiteral("'2000-01-01T00:00:00'"));
        return text.toLatin1();
    }

private:
    QString m_path;
};
