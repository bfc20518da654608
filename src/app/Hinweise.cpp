// SPDX-License-Identifier: GPL-3.0-or-later
#include "Hinweise.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

// Sets up the window in code: a read-only text view above a Close button, both owned by the dialog
// through Qt's parent links, so nothing is deleted by hand.
TFormHinweise::TFormHinweise(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormHinweise"));
    setWindowTitle(tr("Tips"));
    resize(420, 300);
    Text = new QTextBrowser(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setPlainText(tr("Open a BMP or JPEG image with File > Open. Its brightness becomes the height "
                          "of the relief.\n\nSet the width, the depth and the options, then choose "
                          "File > Calculate&Save to write an IGES or STL file."));
    auto *knoepfe = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so its click arrives as rejected; accepted would not fire.
    connect(knoepfe, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Text);
    layout->addWidget(knoepfe);
}
