// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagepreview.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtEndian>

#include <climits>
#include <cstdlib>
#include <optional>

namespace {

// Reads a picture file into a small image plus a text, and shows both without blocking the window.
// showFile numbers the request, clears the old result and starts readPreview on a pool thread; the
// result is queued back to the main thread, where present accepts it only if its number is still
// the latest. Widgets are touched on the main thread only, while the worker handles plain values.
// This free function shares the class's translation context, because readPreview is not a member.
QString tr(const char *text)
{
    return QCoreApplication::translate("ImagePreview", text);
}

QString typeName(const QByteArray &format)
{
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("JPEG");
    return QString::fromLatin1(format).toUpper();
}

QString fileSize(qint64 bytes)
{
    // The C locale keeps the number format the same for every user; units are steps of 1024, so
    // 1536 bytes give "1.5 kB".
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

/// The type and pixel size a PNG or BMP file announces in its header, read without the
/// decoder (which may want the whole file first); nothing for other files.
struct Header
{
    QString type;
    QSize size;
};
std::optional<Header> readHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // 26 bytes reach just past the BMP height field at offset 22. The two lambdas do not check
    // bounds, so the size tests below must come before they are called.
    const QByteArray b = f.read(26);
    const auto be32 = [&b](int at) { return qFromBigEndian<std::uint32_t>(b.constData() + at); };
    const auto le32 = [&b](int at) { return qFromLittleEndian<std::int32_t>(b.constData() + at); };
    // PNG sizes are unsigned 32-bit values; capping them at INT_MAX keeps them from turning
    // negative in QSize.
    if (b.size() >= 24 && b.startsWith("\x89PNG\r\n\x1a\n") && b.mid(12, 4) == "IHDR")
        return Header{QStringLiteral("PNG"), QSize(int(std::min<std::uint32_t>(be32(16), INT_MAX)),
                                                   int(std::min<std::uint32_t>(be32(20), INT_MAX)))};
    // Info headers of 40 bytes or more hold width and height as 32-bit values. Shorter ones are
    // laid out differently and are left to QImageReader.
    if (b.size() >= 26 && b.startsWith("BM") && le32(14) >= 40) {
        // A negative height marks rows stored top down, so only its magnitude counts. INT_MIN has
        // no positive counterpart in 32 bits and is mapped separately.
        const std::int32_t h = le32(22);
        return Header{QStringLiteral("BMP"), QSize(le32(18), h == INT_MIN ? INT_MAX : std::abs(h))};
    }
    return std::nullopt;
}

} // namespace

PreviewContent readPreview(const QString &path, QSize box)
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.isDir())
        return {};
    if (!info.isFile())
        return {{}, tr("Not a file")};
    const std::optional<Header> header = readHeader(path);
    QImageReader reader(path);
    // A recognised header is enough to go on, so a picture that fails to decode later can still be
    // described by its type and size.
    if (!header && !reader.canRead())
        return {{},
                tr("No picture: not a file this program can read") + QStringLiteral("\n") +
                    fileSize(info.size())};
    const QSize size = header ? header->size : reader.size();
    const QString type = header ? header->type : typeName(reader.format());
    if (!size.isValid() || size.isEmpty())
        return {{}, tr("Damaged %1 file: no picture size").arg(type)};
    const QString figures =
        tr("%1 × %2 pixels\n%3, %4").arg(size.width()).arg(size.height()).arg(type, fileSize(info.size()));
    const bool reducedByDecoder = type == QLatin1String("JPEG");
    // The 64-bit product cannot overflow for two int sides. A 4000 x 4000 picture is exactly at
    // the limit and is still decoded.
    if (!reducedByDecoder && std::int64_t(size.width()) * size.height() > kMaxPreviewPixels)
        return {{}, figures + QStringLiteral("\n") + tr("Too large for a preview")};
    // In a 176-pixel box, 1000 x 600 becomes 176 x 105. A 4000 x 10 strip would get height 0, so
    // each side is raised to at least 1.
    if (size.width() > box.width() || size.height() > box.height())
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage picture = reader.read();
    if (picture.isNull())
        return {{}, figures + QStringLiteral("\n") + tr("Damaged picture: %1").arg(reader.errorString())};
    // A decoder may ignore the reduced size; never hand on more than the box.
    if (picture.width() > box.width() || picture.height() > box.height())
        picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Small pictures are shown enlarged, each pixel a sharp square.
    else if (picture.width() * 2 <= box.width() && picture.height() * 2 <= box.height())
        picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::FastTransformation);
    return {picture, figures};
}

ImagePreview::ImagePreview(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImagePreview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 0, 0, 0);
    m_pictureLabel = new QLabel(this);
    m_pictureLabel->setObjectName(QStringLiteral("PreviewPicture"));
    m_pictureLabel->setFixedSize(kBox, kBox);
    m_pictureLabel->setAlignment(Qt::AlignCenter);
    m_pictureLabel->setFrameShape(QFrame::StyledPanel);
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("PreviewText"));
    m_textLabel->setFixedWidth(kBox);
    m_textLabel->setWordWrap(true);
    m_textLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // The text can contain the decoder's error message, which plain format keeps from being
    // interpreted as markup.
    m_textLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_pictureLabel);
    layout->addWidget(m_textLabel, 1);
}

QString ImagePreview::text() const
{
    return m_textLabel->text();
}

void ImagePreview::showFile(const QString &path)
{
    // Raising the number first makes every earlier request outdated, even one whose worker is
    // still running.
    const std::uint64_t request = ++m_request;
    m_file = path;
    m_picture = QImage();
    m_pictureLabel->clear();
    m_textLabel->setText(path.isEmpty() || QFileInfo(path).isDir() ? QString() : tr("Reading…"));
    const QPointer<ImagePreview> self(this);
    // Four pixels less than the label leaves room for its frame.
    const QSize box(kBox - 4, kBox - 4);
    QThreadPool::globalInstance()->start([self, request, path, box] {
        PreviewContent content = readPreview(path, box);
        // Back on the window's thread; the preview may have gone with its dialog meanwhile.
        QMetaObject::invokeMethod(
            qApp,
            [self, request, content = std::move(content)] {
                // This check runs on the main thread, so the widget cannot be destroyed between it
                // and the call.
                if (self)
                    self->present(request, content);
            },
            Qt::QueuedConnection);
    });
}

void ImagePreview::present(std::uint64_t request, const PreviewContent &content)
{
    // If file A is request 1 and B is request 2, a late result for A finds m_request at 2 and
    // changes nothing.
    if (request != m_request)
        return; // the user has moved on
    m_picture = content.picture;
    m_pictureLabel->setPixmap(content.picture.isNull() ? QPixmap() : QPixmap::fromImage(content.picture));
    m_textLabel->setText(content.text);
    emit shown();
}
