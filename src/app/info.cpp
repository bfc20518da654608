// SPDX-License-Identifier: GPL-3.0-or-later
#include "info.h"

#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <qdrawutil.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

/// A panel with a lowered outer and a raised inner bevel.
class BevelPanel : public QFrame
{
public:
    explicit BevelPanel(QWidget *parent) : QFrame(parent) {}

protected:
    // The base class is not called, so the frame consists of these two bevels alone. Each is one
    // pixel wide and the second is inset by one, giving a border of two pixels; the inside is not
    // filled.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        qDrawShadePanel(&p, rect(), palette(), true, 1);
        qDrawShadePanel(&p, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
    }
};

/// Height of the sample relief at (u, v) in [0, 1]^2: a round hill with a ring around it.
double hill(double u, double v)
{
    // The first term peaks at 1 in the centre; the second adds a ring of 0.35 at radius 0.38,
    // where the sum is about 0.42. At the corners, radius 0.71, the height is practically 0.
    const double r = std::hypot(u - 0.5, v - 0.5);
    return std::exp(-r * r * 18) + 0.35 * std::exp(-std::pow((r - 0.38) * 9, 2));
}

ClickableImage *clickableImage(QWidget *parent, const char *name, const QPixmap &pixmap,
                               const QRect &geometry, const QString &hint)
{
    auto *b = new ClickableImage(parent);
    b->setObjectName(QLatin1String(name));
    b->setPixmap(pixmap);
    b->setScaledContents(true); // stretched to its size
    b->setGeometry(geometry);
    b->setToolTip(hint);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *infoLabel(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->move(x, y);
    // No layout manages these labels, so each has to be sized to its text explicitly. A later font
    // change needs another adjustSize().
    l->adjustSize();
    return l;
}

} // namespace

void ClickableImage::mousePressEvent(QMouseEvent *event)
{
    // A press of any other button clears the flag, so a click needs the left button at both ends.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickableImage::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the image before releasing cancels the click. The result is worked out before
    // the flag is reset, and the signal comes last, when the state is already settled for the next
    // press.
    const bool clicked =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (clicked)
        emit Click();
}

// The window has a fixed size and places its children by coordinates. Two pictures share one area
// of Panel1 and exactly one is shown at a time: ImageQuon starts hidden, and a click on either
// hides it and reveals the other.
TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("Info"));
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);
    setFixedSize(356, 261);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Panel1 = new BevelPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 337, 209);

    ProgramIcon = clickableImage(Panel1, "ProgramIcon", programPicture(), QRect(9, 7, 141, 191),
                                 tr("From the gray image to the relief: click for the rendered surface"));
    ImageQuon = clickableImage(Panel1, "ImageQuon", reliefPicture(), QRect(9, 14, 140, 177),
                               tr("A relief as TALVORIN computes it: click for the program picture"));
    ImageQuon->hide();
    connect(ProgramIcon, &ClickableImage::Click, this, &TAboutBox::ProgramIconClick);
    connect(ImageQuon, &ClickableImage::Click, this, &TAboutBox::ImageQuonClick);

    ProductName = infoLabel(Panel1, "ProductName", QStringLiteral("TALVORIN"), 160, 16);
    // Starting from a copy of the label's own font keeps the inherited family and changes only
    // size and weight.
    QFont titleFont = ProductName->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    ProductName->setFont(titleFont);
    QPalette navy = ProductName->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    ProductName->setPalette(navy);
    ProductName->adjustSize();

    Version = infoLabel(Panel1, "Version", tr("Version 1.3g"), 160, 40);

    Copyright = new QLabel(tr("Copyright \u00a9 2024 Tovin Marwen. All rights reserved."), Panel1);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Copyright->setWordWrap(true);
    Copyright->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Copyright->setGeometry(160, 64, 161, 33);

    Comments = new QLabel(tr(" Convert Windows bitmap images to 3D surfaces in IGES or STL format based on "
                             "brigthness informations."),
                          Panel1);
    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->setWordWrap(true);
    Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Word wrap has to be on already, so that heightForWidth() counts the wrapped lines, however
    // long the translated text is.
    Comments->setGeometry(160, 104, 139, Comments->heightForWidth(139));

    OKButton = new QPushButton(tr("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(143, 228, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::ProgramIconClick()
{
    ProgramIcon->hide();
    ImageQuon->show();
}

void TAboutBox::ImageQuonClick()
{
    ProgramIcon->show();
    ImageQuon->hide();
}

void TAboutBox::showEvent(QShowEvent *event)
{
    // Centred on the screen the first time; afterwards where the user left it.
    if (!m_centred) {
        m_centred = true;
        // A parent decides which screen is used; without one it is the primary screen, which can
        // be null if no screen is available.
        const QScreen *s = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (s) {
            // frameGeometry() includes the title bar and borders, so the whole window is centred,
            // not just its contents.
            QRect r = frameGeometry();
            r.moveCenter(s->availableGeometry().center());
            move(r.topLeft());
        }
    }
    QDialog::showEvent(event);
}

QPixmap TAboutBox::programPicture()
{
    // Above: a small gray image; an arrow; below: the relief made from it, seen from the front.
    QPixmap pm(141, 191);
    pm.fill(QColor(236, 240, 246));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    constexpr int n = 10; // grid cells
    // Ten cells of 7 pixels fill the 70-pixel frame exactly.
    const QRectF imageFrame(35, 10, 70, 70);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Each cell is sampled at its centre. Higher means darker: height 0 gives gray 255 and
            // height 1 gives 25. The clamp matters because the ring term can lift the sum slightly
            // above 1.
            const int g = 255 - int(std::clamp(hill((i + 0.5) / n, (j + 0.5) / n), 0.0, 1.0) * 230);
            const QRectF cell(imageFrame.x() + i * 7.0, imageFrame.y() + j * 7.0, 7.0, 7.0);
            p.fillRect(cell, QColor(g, g, g));
        }
    // The outline is drawn after the cells, otherwise they would paint over its inner half.
    p.setPen(QPen(QColor(40, 40, 60), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(imageFrame);

    // The arrow from the image to the relief.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(QRectF(66, 86, 8, 12));
    p.drawPolygon(QPolygonF({QPointF(58, 98), QPointF(82, 98), QPointF(70, 110)}));

    // The relief in an oblique view, drawn back to front so nearer faces cover farther ones.
    auto corner = [](int i, int j) {
        // Projects a grid corner: u runs right and slightly up, v runs down and slightly right,
        // and height lifts the point by up to 34 pixels. With almost no height at the corners, (0,
        // 0) lands near (14, 122) and (n, n) near (126, 160).
        const double u = double(i) / n;
        const double v = double(j) / n;
        const double x = 14 + u * 96 + v * 16;
        const double y = 122 + v * 46 - u * 8 - hill(u, v) * 34;
        return QPointF(x, y);
    };
    p.setPen(QPen(QColor(30, 40, 70), 0.7));
    // Larger v lies nearer and larger u farther away, hence j counts up while i counts down.
    // Reversing either loop would let hidden faces cover visible ones.
    for (int j = 0; j < n; ++j)
        for (int i = n - 1; i >= 0; --i) {
            const double h = hill((i + 0.5) / n, (j + 0.5) / n);
            // The height difference between the cell's right and left edges. Faces rising to the
            // right get darker and falling ones lighter: at height 0, a slope of 0.2 gives 110,
            // level ground 150 and a slope of -0.2 gives 190.
            const double slope = hill((i + 1.0) / n, (j + 0.5) / n) - hill(double(i) / n, (j + 0.5) / n);
            const int shade = std::clamp(int(150 + h * 60 - slope * 200), 40, 250);
            // Less red and green than blue tints the shade: 150 becomes (120, 135, 150).
            p.setBrush(QColor(shade * 8 / 10, shade * 9 / 10, shade));
            p.drawPolygon(
                QPolygonF({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)}));
        }
    return pm;
}

QPixmap TAboutBox::reliefPicture()
{
    // A raised "T" in a round medallion, lit from the upper left.
    constexpr int w = 140;
    constexpr int h = 177;
    // The mask serves as a height map: black is the ground, gray 110 the medallion at about 0.43,
    // and white the letter at 1.
    QImage mask(w, h, QImage::Format_Grayscale8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 110, 110));
        p.drawEllipse(QRectF(10, 28, 120, 120));
        p.setBrush(QColor(255, 255, 255));
        QFont f(QStringLiteral("Sans Serif"));
        f.setPixelSize(96);
        f.setBold(true);
        QPainterPath path;
        path.addText(0, 0, f, QStringLiteral("T"));
        // Text added at the origin sits on its baseline, and its extent depends on the font found.
        // Measuring the outline and shifting its centre to (70, 88), the centre of the ellipse,
        // works with whatever font is substituted.
        const QRectF r = path.boundingRect();
        p.translate(70 - r.center().x(), 88 - r.center().y());
        p.drawPath(path);
    }
    // Soften the steps into slopes, then shade by the slope towards the light.
    std::vector<double> z(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            z[std::size_t(y * w + x)] = mask.pixelColor(x, y).red() / 255.0;
    // Each pass averages a 5 x 5 neighbourhood, so three passes spread a hard edge over up to 6
    // pixels on either side.
    for (int pass = 0; pass < 3; ++pass) {
        // A separate buffer makes each average read only values from before this pass; writing
        // into z directly would mix in pixels already smoothed.
        std::vector<double> smoothed(z.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double s = 0;
                int k = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        // Outside the image the nearest edge pixel is repeated, so k is 25
                        // everywhere and the border does not darken.
                        const int xx = std::clamp(x + dx, 0, w - 1);
                        const int yy = std::clamp(y + dy, 0, h - 1);
                        s += z[std::size_t(yy * w + xx)];
                        ++k;
                    }
                smoothed[std::size_t(y * w + x)] = s / k;
            }
        z.swap(smoothed);
    }
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The slope is taken across both neighbours; at the border the pixel itself stands in
            // for the missing one.
            const double gx =
                z[std::size_t(y * w + std::min(x + 1, w - 1))] - z[std::size_t(y * w + std::max(x - 1, 0))];
            const double gy =
                z[std::size_t(std::min(y + 1, h - 1) * w + x)] - z[std::size_t(std::max(y - 1, 0) * w + x)];
            // Level areas brighten a little with height: ground gives 0.62, the letter's top 0.74.
            // Slopes rising to the right or downwards face the light and get brighter, the
            // opposite ones darker. The clamp keeps the gray value within 0 to 255.
            const double light =
                std::clamp(0.62 + (gx + gy) * 2.2 + z[std::size_t(y * w + x)] * 0.12, 0.0, 1.0);
            // Level ground becomes g = 158 and then the colour (150, 139, 118).
            const int g = int(light * 255);
            image.setPixel(x, y, qRgb(g * 95 / 100, g * 88 / 100, g * 75 / 100)); // warm, like ivory
        }
    return QPixmap::fromImage(image);
}
