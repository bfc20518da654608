// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

/// The state of the save dialog, kept from one use to the next: the file name and the file type
/// (1-based index into the filter list) go in, and come back as the user chose them.
struct SaveDialogResult
{
    QString title;
    QStringList filter;       ///< Qt name filters, in order ("IGES (*.igs *.iges)", ...)
    QString defaultExtension; ///< appended when the user types a name without extension
    QString fileName;
    int filterIndex = 1;
};

/// The main window's modal dialogs, behind replaceable functions so that tests never block on
/// a real dialog. Each member has a working default (defaultDialogs()).
struct Dialogs
{
    /// Open dialog: returns the chosen path, or an empty text when the user cancelled.
    std::function<QString(QWidget *parent, const QString &title, const QStringList &filter,
                          const QString &lastFile)>
        open;
    /// Save dialog: false when the user cancelled; otherwise `dlg` holds the choice.
    std::function<bool(QWidget *parent, SaveDialogResult &dlg)> save;
    /// Error message box with the error's text.
    std::function<void(QWidget *parent, const QString &title, const QString &text)> error;
    /// Shows a window modally and waits (About, Tips).
    std::function<void(QDialog *dialog)> modal;
};

Dialogs defaultDialogs();

class QFileDialog;
/// The open dialog as the default Dialogs::open runs it: the filters, the first one chosen,
/// the last file offered again, and a picture preview (ImagePreview) beside the file list
/// that follows the file the user points at.
QFileDialog *makeOpenDialog(QWidget *parent, const QString &title, const QStringList &filter,
                            const QString &lastFile);

/// The extension the save dialog appends for a file type: its first pattern's ("stl" for
/// "STL binary (*.stl)"), or `standard` when the type takes any file ("All (*.*)").
QString extensionForFilter(const QString &filter, const QString &standard);

/// The file a save of type `filter` writes for the chosen `name`. A name whose extension is a
/// wildcard (as the dialog makes it when the user picks "All (*.*)": "relief.*") gets the
/// type's extension instead ("relief.igs"). A name that still holds "*" or "?" is refused with
/// an error: such a name is a pattern, never a file to write.
QString fileNameForType(const QString &name, const QString &filter, const QString &standard);
