// SPDX-License-Identifier: GPL-3.0-or-later
// The open dialog's picture preview: on its own, and inside the real dialog driven through the
// event loop (shown without blocking).
#include "tests.h"

#include "dialogs.h"
#include "imagepreview.h"
#include "testfiles.h"
#include "testimages.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

// Checks that picking a file in the open dialog yields the right preview picture and text, for
// whole, damaged, oversized and absent pictures. The helpers build image files in memory, some
// consisting of headers alone, and the tests write them into one temporary folder that lives as
// long as the test object. ImagePreview is first driven directly through showFile() and its shown
// signal. Then the real dialog is driven through its file list and its name field. Results arrive
// through the event loop, so the tests wait for them before reading picture or text.
std::uint32_t crc32(const QByteArray &data)
{
    std::uint32_t c = 0xffffffffu;
    for (char ch : data) {
        c ^= std::uint8_t(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// PNG stores its integers with the high byte first, whatever the machine's own order: 13 becomes
// 00 00 00 0d.
QByteArray be32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray le32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

/// A PNG whose header announces w x h pixels (gray, 8 bits) and that has no pixel data.
QByteArray pngHeaderOnly(std::uint32_t w, std::uint32_t h)
{
    // The explicit length 5 is needed because the bytes contain zeros; without it QByteArray would
    // stop at the first one.
    const QByteArray ihdr = QByteArray("IHDR") + be32(w) + be32(h) + QByteArray("\x08\x00\x00\x00\x00", 5);
    // The length field counts only the chunk's data, 4 + 4 + 5 = 13 bytes, while the checksum also
    // covers the four letters of the type. The header is thus valid and the file ends right after
    // it, 33 bytes in all.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr));
}

/// A BMP whose header announces w x h pixels (24 bits) and that has no pixel data.
QByteArray bmpHeaderOnly(std::uint32_t w, std::uint32_t h)
{
    QByteArray info = le32(40) + le32(w) + le32(h) + QByteArray("\x01\x00\x18\x00", 4) + le32(0) + le32(0) +
                      le32(2835) + le32(2835) + le32(0) + le32(0);
    // The pixels would start at 54, after 14 bytes of file header and 40 of info header. For 30000
    // x 30000 the announced size is 2,700,000,054, which fits the unsigned 32 bits but would not
    // fit a signed int.
    return QByteArray("BM") + le32(54 + 3 * w * h) + le32(0) + le32(54) + info;
}

// Red grows from left to right and blue from top to bottom, so a width of 3 gives red 0, 127, 255.
// The max(1, ...) keeps a side of one pixel from dividing by zero.
QImage sample(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / std::max(1, w - 1), 90, y * 255 / std::max(1, h - 1)));
    return image;
}

} // namespace

class TestOpenPreview : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Returns the path that the tests hand to the preview or dialog and later compare with file().
    // A name with a subfolder is used only after the test has made that folder.
    QString write(const QString &name, const QByteArray &bytes)
    {
        return writeFile(m_dir.filePath(name), bytes);
    }

private slots:
    void preview_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QStringList>("words"); // each must be in the text
        const QByteArray jpeg = encodedImage(sample(400, 300), "JPEG");
        QTest::newRow("3 x 3 PNG, shown enlarged")
            << "three.png" << encodedImage(sample(3, 3), "PNG") << true
            << QStringList{QStringLiteral("3 × 3 pixels"), QStringLiteral("PNG")};
        QTest::newRow("BMP") << "b.bmp" << encodedImage(sample(64, 20), "BMP") << true
                             << QStringList{QStringLiteral("64 × 20 pixels"), QStringLiteral("BMP")};
        QTest::newRow("JPEG, reduced")
            << "photo.jpg" << jpeg << true
            << QStringList{QStringLiteral("400 × 300 pixels"), QStringLiteral("JPEG")};
        // The file holds just 33 bytes, so both the size and the refusal have to come from the
        // header.
        QTest::newRow("100-megapixel PNG is not decoded")
            << "large.png" << pngHeaderOnly(10000, 10000) << false
            << QStringList{QStringLiteral("10000 × 10000 pixels"), QStringLiteral("Too large for a preview")};
        QTest::newRow("900-megapixel BMP is not decoded")
            << "large.bmp" << bmpHeaderOnly(30000, 30000) << false
            << QStringList{QStringLiteral("30000 × 30000 pixels"), QStringLiteral("Too large for a preview")};
        // Built like the 10000 x 10000 row but small, so here the missing pixels are reported and
        // not the size.
        QTest::newRow("PNG without its pixels")
            << "nopixels.png" << pngHeaderOnly(40, 30) << false
            << QStringList{QStringLiteral("40 × 30 pixels"), QStringLiteral("Damaged picture")};
        QTest::newRow("JPEG cut after its start")
            << "broken.jpg" << jpeg.left(40) << false << QStringList{QStringLiteral("Damaged")};
        // The name ends in .bmp but the contents are plain text, so the extension alone must not
        // make it count as a picture.
        QTest::newRow("text file") << "note.bmp" << QByteArray("not a picture\n") << false
                                   << QStringList{QStringLiteral("No picture")};
        QTest::newRow("empty file") << "null.jpg" << QByteArray() << false
                                    << QStringList{QStringLiteral("No picture")};
    }
    void preview()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, picture);
        QFETCH(QStringList, words);
        const QString path = write(name, bytes);
        ImagePreview preview;
        // The spy is attached before showFile(), so the signal is counted however early it comes.
        QSignalSpy shown(&preview, &ImagePreview::shown);
        preview.showFile(path);
        // One signal is expected in every row, also where no picture results; the checks below
        // rely on it having arrived.
        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(preview.file(), path);
        QCOMPARE(!preview.picture().isNull(), picture);
        for (const QString &w : words)
            QVERIFY2(preview.text().contains(w), qPrintable(preview.text()));
        if (picture) {
            // Never larger than the room, and a small picture fills it.
            QVERIFY(preview.picture().width() <= ImagePreview::kBox &&
                    preview.picture().height() <= ImagePreview::kBox);
            // Only the longer side counts, so the 64 x 20 picture may pass by its width alone.
            QVERIFY(std::max(preview.picture().width(), preview.picture().height()) >=
                    ImagePreview::kBox / 2);
        }
    }

    void onlyTheLastFileIsShown()
    {
        // The two sizes are mirrored, 30 x 10 and 10 x 30, so the text tells which file was shown.
        const QString a = write(QStringLiteral("a.png"), encodedImage(sample(30, 10), "PNG"));
        const QString b = write(QStringLiteral("b.png"), encodedImage(sample(10, 30), "PNG"));
        ImagePreview preview;
        QSignalSpy shown(&preview, &ImagePreview::shown);
        preview.showFile(a);
        preview.showFile(b);
        // The second request follows the first with no wait between them, and only one signal may
        // result, the one for b.
        QTRY_COMPARE(shown.count(), 1);
        QVERIFY(preview.text().contains(QStringLiteral("10 × 30")));
        // A folder clears the preview.
        preview.showFile(m_dir.path());
        // Clearing is announced by shown as well, which brings the count to 2.
        QTRY_COMPARE(shown.count(), 2);
        QVERIFY(preview.picture().isNull());
        QCOMPARE(preview.text(), QString());
    }

    void realDialogFollowsTheSelection()
    {
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dialog")));
        const QString folder = m_dir.filePath(QStringLiteral("dialog"));
        const QString good = write(QStringLiteral("dialog/relief.png"), encodedImage(sample(3, 3), "PNG"));
        const QString bad = write(QStringLiteral("dialog/broken.png"), pngHeaderOnly(40, 30));
        const QStringList filter{QStringLiteral("Image (*.jpg *.bmp *.png)"), QStringLiteral("All (*.*)")};
        // No parent is given, so the unique_ptr owns the dialog. Passing good as the start file
        // makes the preview show it before anything is clicked.
        std::unique_ptr<QFileDialog> dlg(makeOpenDialog(nullptr, QStringLiteral("Open image"), filter, good));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Open image"));
        QCOMPARE(dlg->selectedNameFilter(), filter.first());
        auto *preview = dlg->findChild<ImagePreview *>();
        QVERIFY(preview);
        dlg->show(); // not modal: the test drives the event loop
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        QVERIFY(preview->isVisible());
        QTRY_COMPARE(preview->file(), good);
        QTRY_VERIFY(!preview->picture().isNull());
        QVERIFY(preview->text().contains(QStringLiteral("3 × 3 pixels")));

        // As the user does it: the current entry of the file list moves to the damaged file.
        auto *model = dlg->findChild<QFileSystemModel *>();
        // The list is found by the object name it has inside Qt's own dialog; a native system
        // dialog would have no such child.
        auto *list = dlg->findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(model && list);
        // The file system model fills in the background, so the entry is awaited before it is made
        // current.
        QTRY_VERIFY(model->index(bad).isValid());
        list->setCurrentIndex(model->index(bad));
        QTRY_COMPARE(preview->file(), bad);
        // The path and the result are awaited separately, since file() may already name the new
        // file before its text is there.
        QTRY_VERIFY(preview->text().contains(QLatin1String("Damaged picture")));
        QVERIFY(preview->picture().isNull());

        list->setCurrentIndex(model->index(good));
        // The picture was null just before, so a non-null one can only belong to the newly chosen
        // file.
        QTRY_VERIFY(!preview->picture().isNull());
        // accept() is protected in QFileDialog but is a slot, so it can be called by name. Within
        // one thread the call runs at once, and result() can be read on the next line.
        QMetaObject::invokeMethod(dlg.get(), "accept");
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QCOMPARE(dlg->selectedFiles(), QStringList{good});
        QCOMPARE(QFileInfo(dlg->selectedFiles().first()).absolutePath(), folder);
    }

    void typedNameIsFollowed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("words"); // in the text; empty: no text at all
        QTest::newRow("a JPEG file's name") << "photo.jpeg" << true << "400 × 300 pixels";
        // <folder> is replaced by the real path just before typing.
        QTest::newRow("its whole path") << "<folder>/photo.jpeg" << true << "400 × 300 pixels";
        QTest::newRow("a damaged PNG") << "broken.png" << false << "Damaged picture";
        QTest::newRow("a name of no file") << "nothing here.png" << false << "";
        // The beginning of photo.jpeg must not be taken for the file itself.
        QTest::newRow("half a name") << "phot" << false << "";
    }
    void typedNameIsFollowed()
    {
        QFETCH(QString, typed);
        QFETCH(bool, picture);
        QFETCH(QString, words);
        const QString folder = m_dir.filePath(QStringLiteral("typed"));
        QVERIFY(QDir().mkpath(folder));
        const QString first = write(QStringLiteral("typed/first.png"), encodedImage(sample(3, 3), "PNG"));
        write(QStringLiteral("typed/photo.jpeg"), encodedImage(sample(400, 300), "JPEG"));
        write(QStringLiteral("typed/broken.png"), pngHeaderOnly(40, 30));
        const QStringList filter{QStringLiteral("Image (*.jpg *.jpeg *.bmp *.png)")};
        std::unique_ptr<QFileDialog> dlg(
            makeOpenDialog(nullptr, QStringLiteral("Open image"), filter, first));
        auto *preview = dlg->findChild<ImagePreview *>();
        auto *nameEdit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(preview && nameEdit);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        // Waiting for the start file's preview first makes sure that what follows is a change
        // caused by typing.
        QTRY_VERIFY(preview->text().contains(QStringLiteral("3 × 3 pixels")));

        // As the user does it: the field emptied, the name typed key by key.
        nameEdit->setFocus();
        nameEdit->selectAll();
        QTest::keyClick(nameEdit, Qt::Key_Delete);
        // Each key changes the field, so the preview also meets every unfinished name on the way
        // to the last one.
        QTest::keyClicks(nameEdit, QString(typed).replace(QStringLiteral("<folder>"), folder));
        if (picture) {
            QTRY_VERIFY(!preview->picture().isNull());
            // The bare name and the whole path must both lead to the same absolute path.
            QCOMPARE(preview->file(), folder + QStringLiteral("/photo.jpeg"));
        }
        QTRY_VERIFY2(words.isEmpty() ? preview->text().isEmpty() : preview->text().contains(words),
                     qPrintable(preview->text()));
        QCOMPARE(!preview->picture().isNull(), picture);
        // The start file's text must be gone; neither "400 × 300" nor "40 × 30" contains "3 × 3".
        QVERIFY(!preview->text().contains(QStringLiteral("3 × 3")));
    }
};

// The class is declared in this source file, so other code gets it through this function, as a
// plain QObject.
QObject *newOpenPreviewTest()
{
    return new TestOpenPreview;
}

#include "tst_openpreview.moc"
