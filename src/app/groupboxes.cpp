// SPDX-License-Identifier: GPL-3.0-or-later
#include "groupboxes.h"

#include "artwork.h"
#include "floatspin.h"
#include "imageview.h"
#include "options.h"
#include "speedbuttons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <initializer_list>

namespace {
const QColor kNavy(0, 0, 128);
/// Left of the unit column of "3D Area": the value labels end 3 px before it.
constexpr int kUnitX = 135;
/// Left of the field column of "3D Area": the decimals' and the deviation's fields.
constexpr int kFieldX = 106;
/// Room left free between a caption and the field beside it.
constexpr int kCaptionGap = 4;

void navy(QWidget *w, QPalette::ColorRole role)
{
    QPalette pal = w->palette();
    pal.setColor(role, kNavy);
    w->setPalette(pal);
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text, int x, int y, bool checked,
                    const QString &hint)
{
    // The caption stands left of the box.
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    c->setLayoutDirection(Qt::RightToLeft);
    c->setGeometry(x, y, 152, 17);
    c->setChecked(checked);
    Layout::setHint(c, hint);
    return c;
}

TFloatSpinEdit *floatSpin(QWidget *parent, const char *name, int x, int y, int w, const ValueRange &range,
                          double value, const QString &hint)
{
    auto *s = new TFloatSpinEdit(parent);
    s->setObjectName(QLatin1String(name));
    s->SetMaxValue(range.max);
    s->SetMinValue(range.min);
    s->SetValue(value);
    navy(s, QPalette::Text);
    s->setGeometry(x, y, w, std::max(22, s->minimumHeight()));
    Layout::setHint(s, hint);
    return s;
}

ImageView *diagram(QWidget *parent, const char *name, Artwork::Diagram which, bool visible)
{
    auto *b = new ImageView(parent, false);
    b->setObjectName(QLatin1String(name));
    b->setImage(Artwork::diagram(which).toImage());
    b->setGeometry(21, 47, Artwork::kDiagramWidth, Artwork::kDiagramHeight);
    b->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->setVisible(visible);
    return b;
}
} // namespace

namespace Layout {

void setHint(QWidget *w, const QString &hint)
{
    w->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
}

QLabel *label(QWidget *parent, const char *name, const QString &text, int x, int y, const QString &hint,
              bool valueLabel)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->move(x, y);
    if (valueLabel)
        navy(l, QPalette::WindowText);
    if (!hint.isEmpty())
        setHint(l, hint);
    l->adjustSize();
    return l;
}

} // namespace Layout

using Layout::label;

ImageGroupBox::ImageGroupBox(QWidget *parent) : QGroupBox(tr("2D Image"), parent)
{
    setObjectName(QStringLiteral("GroupBox2DBild"));
    const QString pixel = tr("Pixel");
    // Value labels are wide enough for any figure; their text is set later.
    auto valueLabel = [this](const char *name, int x, int y, const QString &hint, int labelWidth) {
        QLabel *l = label(this, name, QStringLiteral("-"), x, y, hint, true);
        l->resize(labelWidth, l->height());
        return l;
    };
    label(this, "Label1", tr("Width"), 16, 20);
    LabelBreite = valueLabel("LabelBreite", 72, 20, tr("Number of pixel horizontal"), 54);
    label(this, "Label13", tr("px"), 128, 20, pixel);
    label(this, "Label2", tr("Height"), 16, 40);
    LabelHoehe = valueLabel("LabelHoehe", 72, 40, tr("Number of pixel vertical"), 54);
    label(this, "Label14", tr("px"), 128, 40, pixel);
    label(this, "Label6", tr("Pixel"), 16, 64);
    LabelPixel = valueLabel("LabelPixel", 72, 64, tr("Total number of pixel"), 90);
    label(this, "Label4", tr("Min Z"), 16, 88, tr("Lowest grayscale in picture -> set's bottom level"));
    LabelminZ =
        valueLabel("LabelminZ", 72, 88, tr("lowest gray value of the image ->provides bottom level"), 40);
    label(this, "Label3", tr("Max Z"), 16, 104, tr("Highest grayscale in picture ->set's top level"));
    LabelMaxZ =
        valueLabel("LabelMaxZ", 72, 104, tr("highest gray value of the image -> provides top-level"), 40);
    Label5 = label(this, "Label5", tr("(0 black, 255 white)"), 16, 120);
    label(this, "Label24", tr("Grayscale"), 16, 144);
    LabelGraustufen =
        valueLabel("LabelGraustufen", 80, 144, tr("Number of gray levels or brightness values"), 40);
    label(this, "Label15", tr("Typ"), 16, 168);
    LabelFarbig = valueLabel("LabelFarbig", 48, 168, tr("colorful, grayscale or b/w image"), 112);
    label(this, "Label25", tr("Edgecolor"), 16, 192);

    edgeButtons = new SpeedButtonGroup(this);
    edgeButtons->setAllowAllUp(true);
    ButtonRandSchwarz = edgeButtons->addButton(this, "ButtonRandSchwarz", Artwork::edgeButton(false));
    ButtonRandSchwarz->move(88, 188);
    Layout::setHint(ButtonRandSchwarz, tr("sets all the edge pixels on the darkest color for straight edge"));
    ButtonRandWeiss = edgeButtons->addButton(this, "ButtonRandWeiss", Artwork::edgeButton(true));
    ButtonRandWeiss->move(118, 188);
    Layout::setHint(ButtonRandWeiss, tr("sets all edge pixels to the brightest color for straight edge"));
    ButtonRandSchwarz->setEnabled(false);
    ButtonRandWeiss->setEnabled(false);

    resize(169, 225);
}

AreaGroupBox::AreaGroupBox(QWidget *parent) : QGroupBox(tr("3D Area"), parent)
{
    setObjectName(QStringLiteral("GroupBox2"));
    // The rows down to the adaptive mesh stand 2 px apart (1 px from there on), so that its
    // rows fit above "Squares" in the group's design height.
    label(this, "Label16", tr("Brightness to Z"), 8, 25);
    brightnessButtons = new SpeedButtonGroup(this);
    SpeedButtonSchwarzDick =
        brightnessButtons->addButton(this, "SpeedButtonSchwarzDick", Artwork::brightnessButton(true));
    SpeedButtonSchwarzDick->move(108, 21);
    Layout::setHint(SpeedButtonSchwarzDick, tr("Dark pixels shown greater Z values than bright pixels"));
    SpeedButtonSchwarzDuenn =
        brightnessButtons->addButton(this, "SpeedButtonSchwarzDuenn", Artwork::brightnessButton(false));
    SpeedButtonSchwarzDuenn->move(136, 21);
    Layout::setHint(SpeedButtonSchwarzDuenn, tr("Dark pixels resulting smaller Z values than bright pixels"));
    brightnessButtons->setDown(SpeedButtonSchwarzDick, true);

    const QString digits = tr("Digits in the IGES file, and places in STL");
    label(this, "Label22", tr("Decimal"), 8, 107, digits);
    SpinEditNachkommastellen = new QSpinBox(this);
    SpinEditNachkommastellen->setObjectName(QStringLiteral("SpinEditNachkommastellen"));
    SpinEditNachkommastellen->setRange(0, kMaxDecimals);
    SpinEditNachkommastellen->setValue(4);
    navy(SpinEditNachkommastellen, QPalette::Text);
    SpinEditNachkommastellen->setGeometry(kFieldX, 102, 55, 22);
    Layout::setHint(SpinEditNachkommastellen, digits);
    // Created in the order of keyboard focus.
    CheckBoxOptimieren = checkBox(this, "CheckBoxOptimieren", tr("Optimisation"), 8, 126, false,
                                  tr("is only useful when the same color space as time-consuming"));
    // The adaptive mesh below the optimisation, the other way to fewer faces: a box like the
    // others, and under it the deviation's field in the column of the decimals' field. Its
    // caption with the unit is too wide for the caption column on one line, so the unit takes a
    // second line under it, the field beside both.
    adaptiveMesh =
        checkBox(this, "adaptiveMesh", tr("Adaptive mesh"), 8, 144, false,
                 tr("triangles of any size instead of every pixel quad, none of the image's pixels "
                    "further from the surface than the max. deviation beside"));
    const QString deviation = tr("max. deviation: the largest height difference between a pixel and the "
                                 "adaptive mesh, in the model unit; 0 keeps every height exactly");
    constexpr int kCaptionTop = 162;
    constexpr int kLineHeight = 13;
    maxDeviation = floatSpin(this, "maxDeviation", kFieldX, 0, 55, kMaxDeviationRange, 0, deviation);
    maxDeviation->move(kFieldX, kCaptionTop + (2 * kLineHeight - maxDeviation->height()) / 2);
    maxDeviation->setAccessibleName(tr("max. deviation"));
    maxDeviationLabel = label(this, "maxDeviationLabel", tr("max. deviation"), 8, kCaptionTop, deviation);
    maxDeviationLabel->resize(maxDeviationLabel->width(), kLineHeight);
    maxDeviationLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    maxDeviationLabel->setBuddy(maxDeviation);
    maxDeviationUnit =
        label(this, "maxDeviationUnit", tr("(%1)").arg(tr("mm")), 8, kCaptionTop + kLineHeight);
    maxDeviationUnit->setGeometry(8, kCaptionTop + kLineHeight, kFieldX - kCaptionGap - 8, kLineHeight);
    maxDeviationUnit->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // The field and its caption are only of use while the box is on.
    for (QWidget *w : std::initializer_list<QWidget *>{maxDeviation, maxDeviationLabel, maxDeviationUnit}) {
        w->setEnabled(false);
        connect(adaptiveMesh, &QCheckBox::toggled, w, &QWidget::setEnabled);
    }
    CheckBoxWuerfel =
        checkBox(this, "CheckBoxWuerfel", tr("Cube"), 8, 64, true, tr("also created an enclosing cube"));
    CheckBoxErhaben = checkBox(this, "CheckBoxErhaben", tr("Embossed"), 8, 83, false,
                               tr("Creates the faces recessed or embossed in the cube"));
    CheckBoxTransparent = checkBox(this, "CheckBoxTransparent", tr("Ignore white pixel"), 8, 45, false,
                                   tr("white pixels generate no 3D face"));

    auto valueLabel = [this](const char *name, int x, int y, const QString &hint) {
        QLabel *l = label(this, name, QStringLiteral("-"), x, y, hint, true);
        l->resize(48, l->height());
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    label(this, "Label17", tr("Squares (unopt.)"), 8, 189);
    LabelFlaechen =
        label(this, "LabelFlaechen", QStringLiteral("-"), 104, 189,
              tr("Number of 3D rectangles, twice as many triangles in STL, (cube: +9); optimization "
                 "does not take into account"),
              true);
    LabelFlaechen->resize(62, LabelFlaechen->height());
    label(this, "LabelTextAufloesung", tr("Resolution XY"), 8, 207);
    LabelAufloesung =
        valueLabel("LabelAufloesung", 84, 207, tr("smallest X and Y dimensions of a single 3D surface"));
    LabelUnitResXY = label(this, "LabelUnitResXY", tr("mm"), kUnitX, 207);
    label(this, "Label20", tr("Resolution Z"), 8, 225);
    LabelAufloesungZ =
        valueLabel("LabelAufloesungZ", 84, 225, tr("smallest Z dimension of a single 3D surface"));
    LabelUnitResZ = label(this, "LabelUnitResZ", tr("mm"), kUnitX, 225);
    const QString mb = tr("MegaByte");
    label(this, "Label19", tr("IGES about"), 8, 243);
    LabelIGESDateigroesse = valueLabel("LabelIGESDateigroesse", 84, 243,
                                       tr("estimated size of the IGES file to be stored in megabytes"));
    label(this, "Label21", tr("MB"), kUnitX, 243, mb);
    label(this, "Label8", tr("STL about"), 8, 261);
    LabelSTLDateigroesse = valueLabel("LabelSTLDateigroesse", 84, 261,
                                      tr("estimated size of the STL ASCII file to be stored in megabytes"));
    label(this, "Label10", tr("MB"), kUnitX, 261, mb);

    resize(177, 281);
}

void AreaGroupBox::setUnit(const QString &unit)
{
    // Each unit label as wide as its text; a typed unit too long for the group shows whole
    // in the tooltip.
    for (QLabel *l : {LabelUnitResXY, LabelUnitResZ}) {
        l->setText(unit);
        l->adjustSize();
        l->setToolTip(l->x() + l->width() > contentsRect().right() ? unit : QString());
    }
    // The deviation's unit keeps its room before the field: a longer one is cut short inside
    // its brackets and shows whole in the tooltip; brackets round no letter at all (a wide
    // font) would only puzzle, so then there are none.
    const QFontMetrics fm = maxDeviationUnit->fontMetrics();
    const QString brackets = tr("(%1)");
    const int room = maxDeviationUnit->width() - fm.horizontalAdvance(brackets.arg(QString()));
    const QString cut = fm.elidedText(unit, Qt::ElideRight, room);
    const bool letters = !cut.isEmpty() && cut != QStringLiteral("\u2026");
    maxDeviationUnit->setText(letters ? brackets.arg(cut) : QString());
    maxDeviationUnit->setToolTip(cut == unit ? QString() : unit);
}

DimensionsGroupBox::DimensionsGroupBox(QWidget *parent) : QGroupBox(tr("3D Dimensions"), parent)
{
    setObjectName(QStringLiteral("GroupBox3"));
    // Later pictures are drawn over earlier ones; together they make one sketch.
    Image3 = diagram(this, "Image3", Artwork::Diagram::EmbossedDarkHigh, false);
    Image1 = diagram(this, "Image1", Artwork::Diagram::Cube, true);
    Image2 = diagram(this, "Image2", Artwork::Diagram::ReliefDarkHigh, true);
    Image2a = diagram(this, "Image2a", Artwork::Diagram::ReliefDarkLow, false);
    Image3a = diagram(this, "Image3a", Artwork::Diagram::EmbossedDarkLow, false);

    SpinEditBreite3D = floatSpin(this, "SpinEditBreite3D", 124, 125, 62, kWidthRange, 50,
                                 tr("Default width of the total area"));
    const QString heightHint = tr("calculated height from width with aspect ratio");
    Labelx = label(this, "Labelx", QStringLiteral("x"), 188, 127, heightHint, true);
    LabelHoehe3D = label(this, "LabelHoehe3D", QStringLiteral("50"), 195, 127, heightHint, true);
    // Room up to the group's edge, for the longest height a 3D width and an image can give.
    LabelHoehe3D->resize(329 - 6 - LabelHoehe3D->x(), LabelHoehe3D->height());
    SpinEditTiefe3D = floatSpin(this, "SpinEditTiefe3D", 248, 86, 62, kDepthRange, 3,
                                tr("Maximum depth in Z direction of the 3D surfaces"));
    SpinEditGesamtTiefe3D = floatSpin(this, "SpinEditGesamtTiefe3D", 8, 94, 52, kTotalDepthRange, 5,
                                      tr("Total depth|must be larger than the depth of the structure"));
    SpinEditGesamtTiefe3D->hide();
    SpinEditRandBreite =
        floatSpin(this, "SpinEditRandBreite", 66, 43, 46, kRimWidthRange, 3, tr("Border width (all sides)"));
    SpinEditRandBreite->hide();

    Label9 = new QLabel(tr("All data in"), this);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label9->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label9->setGeometry(60, 172, 104, 17);
    ComboBoxUnit = new QComboBox(this);
    ComboBoxUnit->setObjectName(QStringLiteral("ComboBoxUnit"));
    ComboBoxUnit->setEditable(true);
    ComboBoxUnit->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxUnit->addItems({tr("mm"), tr("inch")});
    ComboBoxUnit->setCurrentIndex(0);
    ComboBoxUnit->setGeometry(170, 169, 64, 22);
    Layout::setHint(ComboBoxUnit, tr("Only important for IGES; STL don't use units"));
    // Below the unit, its box in the column of the unit field.
    watertightSolid = checkBox(this, "watertightSolid", tr("Watertight solid"), 31, 260, false,
                               tr("closes relief, walls and base into one solid for 3D printing"));

    LabelHinweisRandFarbe = new QLabel(tr("Set edgecolor!"), this);
    LabelHinweisRandFarbe->setObjectName(QStringLiteral("LabelHinweisRandFarbe"));
    QFont boldFont = LabelHinweisRandFarbe->font();
    boldFont.setBold(true);
    LabelHinweisRandFarbe->setFont(boldFont);
    LabelHinweisRandFarbe->setAlignment(Qt::AlignCenter);
    LabelHinweisRandFarbe->setGeometry(92, 214, 140, 18);
    Layout::setHint(LabelHinweisRandFarbe,
                    tr("If necessary, set a one pixel wide edge in the image to get even edge"));
    LabelHinweisRandFarbe->hide();

    resize(329, 281);
}

void ImageGroupBox::setScale(bool sixteenBit)
{
    // 16-bit heights are shown on their own scale, as the converter's --info shows them.
    Label5->setText(sixteenBit ? tr("(0 black, 65535 white)") : tr("(0 black, 255 white)"));
    Label5->adjustSize();
}
