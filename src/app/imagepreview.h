// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>

class QLabel;

/// What the open dialog shows for one file: a reduced picture (null when there is none) and a
/// short text: pixel size, type and file size, or why there is no picture.
struct PreviewContent
{
    QImage picture;
    QString text;
};

/// Reads the preview of `path`, its picture at most `box` large. Only a reduced picture is
/// decoded: JPEG at a fraction of its size by the decoder itself; other types are decoded
/// whole, so a picture of more than kMaxPreviewPixels is not decoded at all (its size and type
/// are still shown). A file that cannot be read gives a short reason instead of a picture.
PreviewContent readPreview(const QString &path, QSize box);

/// Largest picture (in pixels) of a type that cannot be decoded reduced: 16 million pixels,
/// 64 MB while decoding.
inline constexpr std::int64_t kMaxPreviewPixels = 16'000'000;

/// The picture preview beside the open dialog's file list. Each file is read on a worker
/// thread, so a large or damaged file never holds up the dialog; a result that arrives after
/// the user has moved on to another file is dropped.
class ImagePreview : public QWidget
{
    Q_OBJECT
public:
    explicit ImagePreview(QWidget *parent = nullptr);

    /// Starts showing `path`; an empty path or a folder clears the preview.
    void showFile(const QString &path);
    QString file() const { return m_file; }
    /// The picture shown now (null when there is none).
    QImage picture() const { return m_picture; }
    QString text() const;

    static constexpr int kBox = 180; ///< the picture's room, square

signals:
    /// The result for file() is on screen.
    void shown();

private:
    void present(std::uint64_t request, const PreviewContent &content);

    QLabel *m_pictureLabel;
    QLabel *m_textLabel;
    QString m_file;
    QImage m_picture;
    std::uint64_t m_request = 0;
};
