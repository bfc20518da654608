// SPDX-License-Identifier: GPL-3.0-or-later
#include "Info.h"

#include "artwork.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Builds the dialog in code: picture and text side by side above an OK button, all owned by the
// dialog through Qt's parent links.
TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("About"));
    auto *bild = new QLabel(this);
    bild->setPixmap(Artwork::programmBild(48));
    auto *text = new QLabel(tr("<b>TALVORIN</b><br>2D to 3D Converter<br><br>"
                               "Turns the brightness of an image into a 3D relief<br>"
                               "and saves it as IGES or ASCII STL."),
                            this);
    auto *knoepfe = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(knoepfe, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Made without a parent, since a widget takes only one top-level layout; addLayout() below
    // gives this row its owner.
    auto *oben = new QHBoxLayout;
    oben->addWidget(bild, 0, Qt::AlignTop);
    oben->addWidget(text, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(oben);
    layout->addWidget(knoepfe);
}
