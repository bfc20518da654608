// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs.h"

#include "imagepreview.h"
#include "talvorinerror.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace {

// Runs the modal file and message dialogs and hands them out as replaceable functions through
// defaultDialogs(). Opening goes through makeOpenDialog(), which adds a live picture preview;
// saving reads its start state from a SaveDialogResult and writes the user's choice back into it.
// extensionForFilter() turns a filter text into an extension, both for the save dialog's default
// suffix and for fileNameForType(), which completes or refuses a name holding wildcards.
QString openDialog(QWidget *parent, const QString &title, const QStringList &filter, const QString &lastFile)
{
    // Owned here although it may have a parent, which would otherwise keep every finished dialog
    // until its own end.
    const std::unique_ptr<QFileDialog> dlg(makeOpenDialog(parent, title, filter, lastFile));
    if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty())
        return {};
    return dlg->selectedFiles().constFirst();
}

// `d` is input and output, and stays unchanged on cancel. d.filter must hold at least one entry,
// or the clamp and at() below have no valid index.
bool saveDialog(QWidget *parent, SaveDialogResult &d)
{
    QFileDialog dlg(parent, d.title);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilters(d.filter);
    // The stored index counts from 1: with three filters, 7 becomes 3 and then list index 2, and 0
    // becomes list index 0.
    const int index = std::clamp(d.filterIndex, 1, int(d.filter.size())) - 1;
    dlg.selectNameFilter(d.filter.at(index));
    dlg.setDefaultSuffix(extensionForFilter(d.filter.at(index), d.defaultExtension));
    // Without this, a name typed without extension would get that of the type shown first, even
    // after the user picked another. The references stay valid because exec() returns before
    // either object ends.
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, &d](const QString &f) {
        dlg.setDefaultSuffix(extensionForFilter(f, d.defaultExtension));
    });
    if (!d.fileName.isEmpty()) {
        const QFileInfo info(d.fileName);
        // If the folder is gone, the dialog keeps its own start folder, but the name is still
        // offered.
        if (info.dir().exists())
            dlg.setDirectory(info.dir());
        dlg.selectFile(info.fileName());
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    d.fileName = dlg.selectedFiles().constFirst();
    d.filterIndex = int(d.filter.indexOf(dlg.selectedNameFilter())) + 1;
    // indexOf() gives -1 for a type not in the list, which makes 0 here; the first type stands in.
    if (d.filterIndex < 1)
        d.filterIndex = 1;
    return true;
}

} // namespace

QString extensionForFilter(const QString &filter, const QString &standard)
{
    const qsizetype patternStart = filter.indexOf(QLatin1String("(*."));
    if (patternStart < 0)
        return standard;
    // Skips the three characters "(*." so that "IGES (*.igs *.iges)" leaves "igs *.iges)", cut at
    // the space to "igs".
    const QString rest = filter.mid(patternStart + 3);
    const qsizetype patternEnd = rest.indexOf(QRegularExpression(QStringLiteral("[ ,;)]")));
    const QString extension = rest.left(patternEnd);
    return extension == QLatin1String("*") ? standard : extension;
}

QFileDialog *makeOpenDialog(QWidget *parent, const QString &title, const QStringList &filter,
                            const QString &lastFile)
{
    auto *dlg = new QFileDialog(parent, title);
    // Qt's own dialog, which can hold the preview.
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    dlg->setFileMode(QFileDialog::ExistingFile);
    dlg->setNameFilters(filter);
    auto *preview = new ImagePreview(dlg);
    // columnCount() is one past the last column, so the preview gets a new one. The cast depends
    // on the layout of Qt's own dialog; if it fails, the preview is still a child but no layout
    // places it.
    if (auto *grid = qobject_cast<QGridLayout *>(dlg->layout()))
        grid->addWidget(preview, 1, grid->columnCount(), 1, 1); // beside the file list
    QObject::connect(dlg, &QFileDialog::currentChanged, preview, &ImagePreview::showFile);
    // A name typed into the file name field moves no entry of the list, so the picture would
    // still show the file pointed at before: it follows the typed name too.
    if (auto *nameEdit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
        QObject::connect(nameEdit, &QLineEdit::textChanged, preview, [dlg, preview](const QString &typed) {
            const QString name = typed.trimmed();
            const QString path = name.isEmpty() ? QString() : dlg->directory().absoluteFilePath(name);
            // A name that names no file (yet) leaves no picture and no figures of another file.
            const QString shown = QFileInfo(path).isFile() ? QDir::cleanPath(path) : QString();
            // Pointing at a list entry can change this text as well as send currentChanged; the
            // test saves loading the same picture twice.
            if (shown != preview->file())
                preview->showFile(shown);
        });
    }
    if (!lastFile.isEmpty()) {
        dlg->selectFile(lastFile);
        preview->showFile(lastFile);
    }
    return dlg;
}

QString fileNameForType(const QString &name, const QString &filter, const QString &standard)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const auto isPattern = [](const QString &s) {
        return s.contains(QLatin1Char('*')) || s.contains(QLatin1Char('?'));
    };
    QString result = name;
    // The dot must come after the last slash: in "v1.2/relief" it belongs to the folder, so there
    // is no extension to replace.
    if (dot > slash && isPattern(name.mid(dot + 1)))
        result = name.left(dot + 1) + extensionForFilter(filter, standard);
    // Checks the last path component only. The slash index still fits `result`, since the
    // replacement happens behind it.
    if (isPattern(result.mid(slash + 1)))
        throw TalvorinError(QObject::tr("The file name %1 contains \"*\" or \"?\". Those stand for any text "
                                        "in a file type; choose a name without them.")
                                .arg(QDir::toNativeSeparators(name))
                                .toStdString());
    return result;
}

Dialogs defaultDialogs()
{
    Dialogs d;
    d.open = openDialog;
    d.save = saveDialog;
    d.error = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::critical(parent, title, text);
    };
    // exec() blocks until the window closes; the caller keeps ownership of it.
    d.modal = [](QDialog *dialog) { dialog->exec(); };
    return d;
}
