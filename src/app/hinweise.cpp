// SPDX-License-Identifier: GPL-3.0-or-later
#include "hinweise.h"

#include <QFrame>
#include <QPushButton>
#include <QTextEdit>

namespace {
// Builds the tips window and lays it out by hand, without a layout manager. The constructor
// creates the text view, panel and button and fills the view once from Text(). Each resize event
// then divides the window between text and panel and calls FormResize to centre the button. The
// child widgets therefore have to exist before the first resize event arrives.
constexpr int kPanelHeight = 41;
}

TFormHinweise::TFormHinweise(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormHinweise"));
    setWindowTitle(tr("Tips"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);
    // The child widgets inherit this font. Its size is in pixels, like the fixed button and panel
    // sizes, so they keep their proportion.
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);

    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setAcceptRichText(false);
    // A permanent scroll bar keeps the wrapping width independent of the text's length.
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // An empty entry becomes a blank line between sections. The translation is fixed at this
    // moment, as the view is not filled again here.
    RichEdit1->setPlainText(Text().join(QLatin1Char('\n')));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);

    OKButton = new QPushButton(tr("OK"), Panel1);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // 8 pixels above and 25 of height leave 8 below in the 41-pixel panel. The x of 0 is
    // provisional; FormResize replaces it.
    OKButton->setGeometry(0, 8, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    resize(578, 470);
    move(333, 319);
}

// Adjacent literals inside one tr() form a single string and so one paragraph. Some sentences run
// on over several entries; each entry is translated by itself, so the pieces have to fit together
// in order.
QStringList TFormHinweise::Text()
{
    return {
        tr("Function:"),
        tr("The program calculated a three-dimensional area from brightness values of a grayscale image."),
        tr("The formats available for import into CAD is IGES and for stereolithography is STL."),
        QString(),
        tr("Usage:"),
        tr("The most important usage is the creation of engravings and reliefs from text documents or "
           "images."),
        tr("Another variant is the creation of 3D graphics from translucent material, which only works in "
           "the "
           "backlight."),
        tr("This is for example achieved through the issuance of a 3D plotter, which produces a wax model."),
        tr("These known as Votive Images are produced for nearly 200 years, from porcelain."),
        tr("For lampshades, or backlighted paintings, these images are an interesting application "
           "possibility."),
        tr("The term \"Diaphanpictures\" or transparency images will be used if the material is not made of "
           "stone."),
        tr("Thus, there are carved from ivory art of this technique admired in museums."),
        QString(),
        tr("2D image:"),
        tr("The output image must be in Windows bitmap, JPEG or PNG format are available. Color images are "
           "from the "
           "program"),
        tr("automatically converted to grayscale."),
        tr("Black and white images revealed two levels."),
        QString(),
        tr("Border color:"),
        tr("If the 3D surface must be aligned horizontally on the edge, the edge pixels have to be "
           "monochromatic. "
           "The 3D output"),
        tr("with a surrounding cube, for example, at a model output directly to a stereo lithography "
           "machine, must "
           "this border may "),
        tr("be placed in black or white!"),
        QString(),
        tr("Reduction of area number:"),
        tr("Four adjacent pixels produce a surface for IGES and two triangles for STL."),
        tr("At high resolutions and many of the original grayscale image resulting therefore very large 3D "
           "files."),
        tr("With optimization turned on adjacent, horizontal surfaces are combined to form a surface. This"),
        tr("works to better the larger contiguous areas in the main picture is monochrome."),
        tr("The lowest gray value (white minimal) of output image determines the lowest level, the highest "
           "grayscale value"),
        tr("(within black), the top level of the 3D surfaces."),
        tr("Therefore, the following options, the area number by editing the original image with a image "
           "editing "
           "program to reduce "),
        tr("(for example with the free image editor GIMP):"),
        tr("1.) Remove e.g. details by a solid brush (in 3D optimization switch!)"),
        tr("2.) reduce the image resolution"),
        tr("3.) grayscale reduce (GIMP: Colors > Levels, move the black input point right to merge the lower "
           "part of the histogram). It disappears "),
        tr("while the contrast is intentional!"),
        QString(),
        tr("3D preview:"),
        tr("Is only possible with OpenGL drivers installed, or if the video card supports OpenGL."),
        QString(),
        tr("3D output:"),
        tr("The actual calculation is performed when saving. Therefore, when you save choose the file type "
           "to STL "
           "or IGES."),
        QString(),
        tr("More informations:"),
        tr("www.talvorin.app"),
    };
}

void TFormHinweise::resizeEvent(QResizeEvent *event)
{
    // QDialog repositions its size grip here.
    QDialog::resizeEvent(event);
    // The text fills the room above the bottom panel.
    Panel1->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight);
    // Both rectangles meet at height() - kPanelHeight: at a height of 470 the text takes 429
    // pixels and the panel starts at y = 429. FormResize must come afterwards because it reads the
    // panel's new width.
    RichEdit1->setGeometry(0, 0, width(), height() - kPanelHeight);
    FormResize();
}

void TFormHinweise::FormResize()
{
    // A QTextEdit paints its text on the viewport, so the repaint is requested there.
    RichEdit1->viewport()->update();
    // Coordinates are relative to Panel1: a width of 578 gives x = (578 - 75) / 2 = 251.
    OKButton->move((Panel1->width() - OKButton->width()) / 2, OKButton->y());
}
