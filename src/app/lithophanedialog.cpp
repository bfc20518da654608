// SPDX-License-Identifier: GPL-3.0-or-later
#include "lithophanedialog.h"

#include "backlit.h"
#include "previewmesh.h"
#include "talvorinerror.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {

// The pictures beside each other are this many pixels wide at most.
constexpr int kPictureSide = 240;

// Raster rows are copied one at a time because QImage pads each scan line to a multiple of four
// bytes: a raster 10 pixels wide fills 12 bytes per line in the image, so a single block copy
// would shear the picture.
QImage grayImage(const Raster<std::uint8_t> &r)
{
    QImage image(r.width(), r.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < r.height(); ++y)
        std::copy_n(r.row(y), r.width(), image.scanLine(y));
    return image;
}

// Fits the picture into a square of kPictureSide without distorting it: 480 x 120 becomes 240 x
// 60. Smaller pictures are enlarged the same way.
QPixmap fitted(const QImage &image)
{
    return QPixmap::fromImage(
        image.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

/// The shape seen from above (the image's rows run towards the viewer): the plate as a line,
/// the arc through its angle, the cylinder as a ring, the relief side drawn thick, and the
/// smooth side's radius.
class ShapeSketch : public QWidget
{
public:
    explicit ShapeSketch(QWidget *parent) : QWidget(parent) { setMinimumSize(kPictureSide, 120); }

    // Stores the values for the next paintEvent() and schedules it. This overload hides
    // QWidget::show() for callers holding a ShapeSketch. A radius of 0 means that none is known,
    // and the caption then leaves it out.
    void show(const LithophaneSettings &s, double radius, const QString &unit)
    {
        m_settings = s;
        m_radius = radius;
        m_unit = unit;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The wider bottom margin keeps the caption's line free: at the minimum size of 240 x 120
        // the drawing gets 216 x 80 pixels.
        const QRectF area = QRectF(rect()).adjusted(12, 12, -12, -28);
        const QPen smooth(palette().color(QPalette::WindowText), 1.5);
        const QPen relief(QColor(0x2e, 0x7d, 0x32), 5, Qt::SolidLine, Qt::FlatCap);
        QString caption;
        if (m_settings.shape == LithophaneShape::Flat) {
            const double y = area.center().y();
            // The relief pen is 5 wide and centred 3 above the smooth line, so it covers y - 5.5
            // to y - 0.5 and rests on that line instead of hiding it.
            p.setPen(relief);
            p.drawLine(QPointF(area.left(), y - 3), QPointF(area.right(), y - 3));
            p.setPen(smooth);
            p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
            caption = tr("Flat plate, relief side up");
        } else {
            const bool ring = m_settings.shape == LithophaneShape::Cylinder;
            const double span = ring ? 360.0 : m_settings.angle;
            // As large as the area holds: the whole circle for spans above a half turn.
            const double r = std::min(area.width(), area.height() * (span > 180 ? 1.0 : 2.0)) / 2 - 4;
            // Up to a half turn the centre sits near the top edge and the arc hangs below it,
            // which allows nearly twice the radius. In an area of 216 x 80 a cylinder gets r = 80
            // / 2 - 4 = 36, while an arc of 120° gets 160 / 2 - 4 = 76 and ends exactly at the
            // area's lower edge.
            const QPointF centre(area.center().x(), span > 180 ? area.center().y() : area.top() + 4);
            // Draws one arc of the current span around the common centre. For a span of 120° it
            // starts at 270 - 60 = 210° and runs to 330°, symmetrical about the lowest point.
            auto arc = [&](double radius, const QPen &pen) {
                p.setPen(pen);
                const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
                // Qt's angles: 0 at three o'clock, counter-clockwise, in 1/16 degree; the arc's
                // middle faces the viewer (down).
                p.drawArc(box, int((270 - span / 2) * 16), int(span * 16));
            };
            const double thick = 6;
            arc(r, smooth);
            arc(m_settings.reliefInside ? r - thick : r + 3, relief);
            caption = (ring ? tr("Cylinder") : tr("Arc of %1°").arg(m_settings.angle, 0, 'g', 4)) +
                      tr(", relief %1").arg(m_settings.reliefInside ? tr("inside") : tr("outside"));
            if (m_radius > 0)
                caption += tr(", radius %1 %2").arg(m_radius, 0, 'f', 2).arg(m_unit);
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRectF(rect()).adjusted(4, 0, -4, -4), Qt::AlignHCenter | Qt::AlignBottom, caption);
    }

private:
    LithophaneSettings m_settings;
    double m_radius = 0;
    QString m_unit;
};

// The picture is neither owned nor changed, and m_picture is read only while the constructor runs;
// later updates work from m_small. Start values go into the widgets before their signals are
// connected, because changed() uses the problem label, the sketch, the buttons and the timer,
// which are created further down.
LithophaneDialog::LithophaneDialog(QWidget *parent, const ReliefSource *picture, const LithophaneSettings &s,
                                   bool enabled, double width, int unitIndex)
    : QDialog(parent), m_picture(picture), m_width(width), m_unitIndex(unitIndex)
{
    setWindowTitle(tr("Lithophane"));
    setObjectName(QStringLiteral("LithophaneDialog"));
    const QString unit = unitIndex == 0 ? tr("mm") : tr("inch");
    // Range and decimals must be set before the value, since the box clamps and rounds what it is
    // given: with Qt's defaults 360 would become 99.99 and 0.125 would lose its third decimal.
    auto number = [&](double value, double min, double max, int decimals, const QString &suffix) {
        auto *box = new QDoubleSpinBox(this);
        box->setRange(min, max);
        box->setDecimals(decimals);
        box->setValue(value);
        box->setSuffix(suffix);
        // Without keyboard tracking a typed number is reported when the entry is finished, so the
        // "1" and "12" on the way to "120" are not checked as settings.
        box->setKeyboardTracking(false);
        connect(box, &QDoubleSpinBox::valueChanged, this, &LithophaneDialog::changed);
        return box;
    };
    m_enabled = new QCheckBox(tr("Lithophane"), this);
    m_enabled->setToolTip(tr("Calculate & Save and the 3D preview make a lithophane of the image"));
    m_enabled->setChecked(enabled);
    m_shape = new QComboBox(this);
    // The entries must stay in the order of the LithophaneShape enumerators, as the index is cast
    // to and from that type here and in settings().
    m_shape->addItems({tr("Flat plate"), tr("Arc"), tr("Cylinder (lamp shade)")});
    m_shape->setCurrentIndex(int(s.shape));
    // The box accepts negative and very large angles, so judging them falls to checkLithophane(),
    // whose message can tell the user what is wrong. The same goes for the thicknesses and the
    // frame.
    m_angle = number(s.angle, -1000, 1000, 1, QStringLiteral(" °"));
    m_side = new QComboBox(this);
    m_side->addItems({tr("Outside"), tr("Inside")});
    m_side->setCurrentIndex(s.reliefInside ? 1 : 0);
    const QString unitSuffix = QLatin1Char(' ') + unit;
    m_min = number(s.minThickness, -1000, 1000, 3, unitSuffix);
    m_max = number(s.maxThickness, -1000, 1000, 3, unitSuffix);
    m_map = new QComboBox(this);
    m_map->addItems({tr("Linear in gray"), tr("Light linear in brightness")});
    m_map->setCurrentIndex(s.map == ThicknessMap::Light ? 1 : 0);
    // This value stays per millimetre even when the lengths are in inches; refresh() converts it.
    m_attenuation = number(s.attenuation, -100, 1000, 3, tr(" per mm"));
    m_attenuation->setToolTip(tr("How strongly the material dims light: 0.69 per mm lets half the light "
                                 "through 1 mm. Calibrate it with a printed step wedge."));
    m_negative = new QCheckBox(tr("Negative (seen lit from the front)"), this);
    m_negative->setChecked(s.negative);
    m_frame = number(s.frame, -1000, 10000, 3, unitSuffix);
    for (QComboBox *box : {m_shape, m_side, m_map})
        connect(box, &QComboBox::currentIndexChanged, this, &LithophaneDialog::changed);
    for (QCheckBox *box : {m_enabled, m_negative})
        connect(box, &QCheckBox::toggled, this, &LithophaneDialog::changed);

    auto *form = new QFormLayout;
    form->addRow(m_enabled);
    form->addRow(tr("Shape:"), m_shape);
    form->addRow(tr("Arc angle:"), m_angle);
    form->addRow(tr("Relief side:"), m_side);
    form->addRow(tr("Thinnest (white):"), m_min);
    form->addRow(tr("Thickest (black):"), m_max);
    form->addRow(tr("Thickness:"), m_map);
    form->addRow(tr("Attenuation:"), m_attenuation);
    form->addRow(m_negative);
    form->addRow(tr("Frame width:"), m_frame);

    m_image = new QLabel(this);
    m_backlit = new QLabel(this);
    for (QLabel *l : {m_image, m_backlit}) {
        l->setMinimumSize(kPictureSide, kPictureSide / 2);
        l->setAlignment(Qt::AlignCenter);
    }
    m_backlit->setObjectName(QStringLiteral("backlit"));
    auto *pictures = new QHBoxLayout;
    auto column = [&](QLabel *shown, const QString &caption) {
        auto *v = new QVBoxLayout;
        v->addWidget(shown, 1);
        auto *text = new QLabel(caption, this);
        text->setAlignment(Qt::AlignHCenter);
        v->addWidget(text);
        pictures->addLayout(v);
    };
    column(m_image, tr("Image"));
    column(m_backlit, tr("Lit from behind"));
    m_sketch = new ShapeSketch(this);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #c62828"));
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *right = new QVBoxLayout;
    right->addLayout(pictures);
    right->addWidget(m_sketch);
    auto *top = new QHBoxLayout;
    top->addLayout(form);
    top->addSpacing(12);
    top->addLayout(right, 1);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(m_problem);
    all->addWidget(m_buttons);

    // A picture only one pixel wide or high is treated like a missing one: m_small stays empty,
    // and refresh() then makes no backlit picture.
    if (m_picture && m_picture->width() > 1 && m_picture->height() > 1) {
        // A copy small enough to be made a lithophane of and lit again in a few milliseconds.
        const int factor =
            reductionFactor(m_picture->width(), m_picture->height(), (long long)kPictureSide * kPictureSide);
        if (m_picture->is16Bit())
            m_small = ReliefSource::fromHeights(reducedImage(m_picture->levels16(), factor), 0, 65535);
        else
            m_small = ReliefSource::fromImage(reducedImage(m_picture->image(), factor));
        // The lambda is called on the spot, and only for pictures that are not 16-bit, because it
        // reads colour pixels. It shows the value ColorToZ() gives for each pixel instead of the
        // colour.
        const QImage shown = m_picture->is16Bit() ? QImage() : grayImage([&] {
            Raster<std::uint8_t> g(m_small->width(), m_small->height());
            for (int y = 0; y < g.height(); ++y)
                for (int x = 0; x < g.width(); ++x)
                    g.setPixel(x, y, std::uint8_t(ColorToZ(m_small->image().pixel(x, y))));
            return g;
        }());
        if (!shown.isNull())
            m_image->setPixmap(fitted(shown));
    } else {
        m_image->setText(tr("(no image loaded)"));
    }

    // Each start() restarts the 150 ms countdown, so a burst of changes leads to one refresh().
    // The timer has to exist before the first refresh() below, which stops it and, through
    // changed(), starts it.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(150);
    connect(m_timer, &QTimer::timeout, this, &LithophaneDialog::refresh);
    refresh();
}

// Reads the widgets without checking them. The result can be settings that make no lithophane,
// even after OK, because OK stays available while the lithophane is switched off.
LithophaneSettings LithophaneDialog::settings() const
{
    LithophaneSettings s;
    // A combo box without a selection reports -1, which the clamp turns into the first shape.
    s.shape = LithophaneShape(std::clamp(m_shape->currentIndex(), 0, 2));
    s.angle = m_angle->value();
    s.reliefInside = m_side->currentIndex() == 1;
    s.minThickness = m_min->value();
    s.maxThickness = m_max->value();
    s.map = m_map->currentIndex() == 1 ? ThicknessMap::Light : ThicknessMap::Linear;
    s.attenuation = m_attenuation->value();
    s.negative = m_negative->isChecked();
    s.frame = m_frame->value();
    return s;
}

bool LithophaneDialog::lithophaneEnabled() const
{
    return m_enabled->isChecked();
}

QString LithophaneDialog::problem() const
{
    return m_problem->text();
}

void LithophaneDialog::changed()
{
    // The settings are checked at once; the picture follows when the typing pauses.
    const LithophaneSettings s = settings();
    const bool curved = s.shape != LithophaneShape::Flat;
    // Disabled fields keep their values and settings() still returns them, so an angle survives a
    // switch to the flat plate and back.
    m_angle->setEnabled(s.shape == LithophaneShape::Arc);
    m_side->setEnabled(curved);
    m_attenuation->setEnabled(s.map == ThicknessMap::Light);
    QString text;
    // checkLithophane() reports unusable settings by throwing. Its message becomes the label's
    // text, and an empty text is what marks the settings as valid here, in refresh() and in
    // problem().
    try {
        checkLithophane(s, m_width);
    } catch (const TalvorinError &e) {
        text = QString::fromUtf8(e.what());
    }
    m_problem->setText(text);
    // A lithophane that is switched off keeps whatever settings it has.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(text.isEmpty() || !m_enabled->isChecked());
    // The radius is worked out only for settings that passed the check; otherwise 0 tells the
    // sketch to omit it.
    m_sketch->show(s, text.isEmpty() ? lithophaneRadius(s, m_width) : 0,
                   m_unitIndex == 0 ? tr("mm") : tr("inch"));
    m_timer->start();
}

void LithophaneDialog::refreshNow()
{
    m_timer->stop();
    refresh();
}

void LithophaneDialog::refresh()
{
    changed();
    // changed() has just started the timer again. Without this stop, refresh() would trigger
    // itself every 150 ms for as long as the dialog exists.
    m_timer->stop();
    // With invalid settings the last good backlit picture stays on screen and in m_backlitImage.
    if (!m_problem->text().isEmpty() || !m_small)
        return;
    const LithophaneSettings s = settings();
    ReliefOptions base;
    base.values.Breite3D = m_width;
    base.unitIndex = m_unitIndex;
    const Lithophane l = makeLithophane(*m_small, s, base);
    // Thicknesses are in the window's unit, so the attenuation must be per that unit too. In
    // inches 0.69 per mm becomes 17.526 per inch, and 0.1 inch then gives 1.7526, the same as 0.69
    // x 2.54 mm.
    const double mmPerUnit = m_unitIndex == 0 ? 1.0 : 25.4;
    const Raster<std::uint8_t> lit = l.source.withInput([&](const auto &in) {
        return backlitPicture(in, l.options,
                              BacklitLight{s.attenuation * mmPerUnit, s.minThickness, s.maxThickness});
    });
    // The unscaled picture is kept for backlit(); the label gets a copy fitted to its column.
    m_backlitImage = grayImage(lit);
    m_backlit->setPixmap(fitted(m_backlitImage));
}
