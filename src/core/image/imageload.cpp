// SPDX-License-Identifier: GPL-3.0-or-later
// The one way into the image readers: opens the file, says why when it cannot, and hands it
// to the reader its first bytes name (bmpreader, jpegreader, pngreader).
#include "imageload.h"

#include "bmpreader.h"
#include "filename.h"
#include "imagereader.h"
#include "jpegreader.h"
#include "pngreader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

/// Opens the file for reading, or says why it cannot be read at all.
void openFile(QFile &file, const QString &path)
{
#ifdef Q_OS_UNIX
    // Opened without waiting, then looked at: opening a named pipe for reading would wait for
    // a writer for ever (deaf to Ctrl-C), and a device may never end. Only ordinary files are
    // images. Looking at the open file, not at the name, leaves no gap for a swap.
    // The name's own bytes, never another name's (filename.h).
    const std::optional<QByteArray> name = FileName::toBytes(path);
    if (!name)
        imageError(path, FileName::unrepresentableReason());
    const int fd = ::open(name->constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            imageError(path, "the file does not exist");
        imageError(path, "the file cannot be opened (" + std::string(std::strerror(error)) + ")");
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        imageError(path, folder ? "it is a folder, not a file" : "it is not an ordinary file");
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        imageError(path, "the file cannot be opened (" + file.errorString().toStdString() + ")");
    }
#else
    const QFileInfo info(path);
    if (!info.exists())
        imageError(path, "the file does not exist");
    if (info.isDir())
        imageError(path, "it is a folder, not a file");
    if (!info.isFile())
        imageError(path, "it is not an ordinary file");
    if (!file.open(QIODevice::ReadOnly))
        imageError(path, "the file cannot be opened (" + file.errorString().toStdString() + ")");
#endif
    if (file.size() == 0)
        imageError(path, "the file is empty");
}

// The file-name extension (from the last dot of the file name, not of a folder) equals `ext`
// ("jpg", "png") in any ASCII letter case. No Unicode case folding may turn another letter into
// one of ours.
bool hasExtension(const QString &path, const char *ext)
{
    qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1; // the file-name part
#ifdef Q_OS_WIN
    nameStart = qMax(nameStart, path.lastIndexOf(QLatin1Char('\\')) + 1);
#endif
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype n = qsizetype(std::strlen(ext));
    if (dot < nameStart || path.size() - dot != n + 1)
        return false;
    const auto lower = [](QChar c) -> char {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            return char(u - u'A' + 'a');
        return u < 128 ? char(u) : '\0';
    };
    for (qsizetype i = 0; i < n; ++i)
        if (lower(path[dot + 1 + i]) != ext[i])
            return false;
    return true;
}

} // namespace

bool isJpegFile(const QString &path)
{
    return hasExtension(path, "jpg");
}

bool isPngFile(const QString &path)
{
    return hasExtension(path, "png");
}

ImageKind imageKind(const QByteArray &head, const QString &path)
{
    static const char png[] = "\x89PNG\r\n\x1a\n";
    if (head.startsWith("\xFF\xD8\xFF"))
        return ImageKind::Jpeg;
    if (head.startsWith(QByteArray(png, 8)))
        return ImageKind::Png;
    if (head.startsWith("BM"))
        return ImageKind::Bitmap;
    return isJpegFile(path) ? ImageKind::Jpeg : isPngFile(path) ? ImageKind::Png : ImageKind::Bitmap;
}

LoadedImage load(const QString &path, const LoadOptions &options)
{
    QFile file(path);
    openFile(file, path);
    // Peeking leaves the bytes for the reader.
    const ImageKind kind = imageKind(file.peek(8), path);
    if (kind == ImageKind::Jpeg)
        return LoadedImage{readJpeg(file, path, options.cancelled), {}, false};
    if (kind == ImageKind::Png)
        return readPng(file, path, options);
    return LoadedImage{readBmp(file, path, options.cancelled), {}, false};
}

Bild loadImage(const QString &path, const LoadCancel &cancelled)
{
    return load(path, LoadOptions{false, cancelled}).image;
}

bool loadImage16(const QString &path, Image16 &target)
{
    LoadedImage loaded = load(path, LoadOptions{true, {}});
    if (!loaded.sixteenBit)
        return false;
    target = std::move(loaded.levels);
    return true;
}

GrayStatistics16 statistics16(const Image16 &image, const LoadCancel &cancelled)
{
    GrayStatistics16 s;
    std::vector<bool> seen(65536, false);
    for (int y = 0; y < image.height(); ++y) {
        if (cancelled && (y & 63) == 0 && cancelled())
            throw LoadCancelled();
        for (const std::uint16_t *p = image.row(y), *e = p + image.width(); p != e; ++p) {
            s.minGray = std::min(s.minGray, *p);
            s.maxGray = std::max(s.maxGray, *p);
            if (!seen[*p]) {
                seen[*p] = true;
                ++s.levelCount;
            }
        }
    }
    return s;
}
