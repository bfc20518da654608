// SPDX-License-Identifier: GPL-3.0-or-later
#include "floatspin.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include <charconv>
#include <cmath>

namespace {
// A line edit for a double with two arrows inside its right edge. The text is the only store of
// the value: GetValue() parses it, and SetValue() clamps through CheckValue() and writes it with
// FormatGeneral(). Arrow clicks pass through the signals of TFloatSpinButton to UpClick() and
// DownClick(), which the Up and Down keys call directly. keyPressEvent() filters typed characters
// with IsValidChar(), but pasted text is not filtered, so the text may be out of range until
// focusOutEvent() corrects it.
constexpr int kSpinButtonWidth = 15;
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 100;

QToolButton *spinArrow(QWidget *parent, Qt::ArrowType arrow, const char *name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setArrowType(arrow);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(kRepeatDelayMs);
    b->setAutoRepeatInterval(kRepeatIntervalMs);
    b->setCursor(Qt::ArrowCursor);
    return b;
}
} // namespace

TFloatSpinButton::TFloatSpinButton(QWidget *focusControl)
    : QWidget(focusControl), FUp(spinArrow(this, Qt::UpArrow, "UpButton")),
      FDown(spinArrow(this, Qt::DownArrow, "DownButton"))
{
    setObjectName(QStringLiteral("Button"));
    setFocusPolicy(Qt::NoFocus);
    setFocusProxy(focusControl);
    // A press on an arrow hands the keyboard focus to the edit, as the edit's own buttons.
    for (QToolButton *b : {FUp, FDown})
        connect(b, &QToolButton::pressed, focusControl, [focusControl] {
            // OtherFocusReason makes focusInEvent() select the text when FAutoSelect is on, as for
            // every reason except the mouse.
            if (!focusControl->hasFocus())
                focusControl->setFocus(Qt::OtherFocusReason);
        });
    connect(FUp, &QToolButton::clicked, this, &TFloatSpinButton::UpClick);
    connect(FDown, &QToolButton::clicked, this, &TFloatSpinButton::DownClick);
    resize(kSpinButtonWidth, 17);
}

void TFloatSpinButton::resizeEvent(QResizeEvent *)
{
    // An odd height gives the spare pixel to the lower arrow: 17 splits into 8 and 9.
    const int upperHeight = height() / 2;
    FUp->setGeometry(0, 0, width(), upperHeight);
    FDown->setGeometry(0, upperHeight, width(), height() - upperHeight);
}

TFloatSpinEdit::TFloatSpinEdit(QWidget *parent) : QLineEdit(parent)
{
    // Made first, because SetEditRect() and resizeEvent() use it without a null test.
    FButton = new TFloatSpinButton(this);
    connect(FButton, &TFloatSpinButton::UpClick, this, &TFloatSpinEdit::UpClick);
    connect(FButton, &TFloatSpinButton::DownClick, this, &TFloatSpinEdit::DownClick);
    setText(QStringLiteral("0"));
    // The locale's settings as they are now; the program-wide ones may change later.
    FFormatSettings = QLocale();
    // Where the comma groups digits, "1,234" is therefore no number and reads as FMinValue, not as
    // 1234.
    FFormatSettings.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    setAcceptDrops(false); // a drop would bypass the character filter
    // Connected after the initial "0" is set, so construction emits no Change.
    connect(this, &QLineEdit::textChanged, this, &TFloatSpinEdit::Change);
    setMinimumHeight(GetMinHeight());
    SetEditRect();
}

TFloatSpinEdit::~TFloatSpinEdit() = default;

double TFloatSpinEdit::GetValue() const
{
    bool ok = false;
    const double v = FFormatSettings.toDouble(text(), &ok);
    // The second test turns away an infinity or NaN that the locale accepted as a number.
    if (!ok || !std::isfinite(v))
        return FMinValue;
    return v;
}

void TFloatSpinEdit::SetValue(double v)
{
    setText(FormatGeneral(CheckValue(v), FFormatSettings.decimalPoint().at(0)));
}

double TFloatSpinEdit::CheckValue(double v) const
{
    if (FMaxValue == FMinValue)
        return v;
    if (!(v >= FMinValue)) // also a value that cannot be compared
        return FMinValue;
    if (v > FMaxValue)
        return FMaxValue;
    return v;
}

QString TFloatSpinEdit::FormatGeneral(double v, QChar separator)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (v == 0)
        return QStringLiteral("0");
    // 15 significant digits, then the shortest form: trailing zeros go.
    char buf[64];
    // Precision 14 means one digit before the point and 14 after it. to_chars ignores the locale,
    // so the point is reliably at index 1.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
    const std::string s(buf, res.ptr);
    const std::size_t e = s.find('e');
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    const int exponent = std::stoi(s.substr(e + 1));
    // Stops at one digit, so there is always a leading digit to show.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out;
    // 1e15 becomes "1E15" and 0.000001 becomes "1E-6", while 0.00001, with exponent -5, is still
    // written out.
    if (exponent >= 15 || exponent < -5) {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += '.' + digits.substr(1);
        out += 'E' + std::to_string(exponent);
    } else if (exponent >= 0) {
        const std::size_t integerDigits = std::size_t(exponent) + 1;
        // Zeros removed above may belong to the integer part: 1500 is left as "15" with exponent 3
        // and gets two zeros back.
        if (digits.size() <= integerDigits) {
            out = digits + std::string(integerDigits - digits.size(), '0');
        } else {
            out = digits.substr(0, integerDigits) + '.' + digits.substr(integerDigits);
        }
    } else {
        // 0.00012 has the digits "12" and exponent -4, so three zeros follow the point.
        out = "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    }
    QString text = QString::fromLatin1(out.data(), qsizetype(out.size()));
    text.replace(QLatin1Char('.'), separator);
    if (v < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

bool TFloatSpinEdit::IsValidChar(QChar c) const
{
    const char16_t code = c.unicode();
    const QChar separator = FFormatSettings.decimalPoint().at(0);
    bool valid = false;
    if (code <= 255)
        valid = c == QLatin1Char('+') || c == QLatin1Char('-') ||
                (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || code == (separator.unicode() & 0xFF);
    // Control characters pass so that keys such as Backspace reach QLineEdit. Carriage return does
    // not: keyPressEvent() answers it with a beep and QLineEdit never sees it.
    if (code < 32 && code != 13)
        valid = true;
    // Code 8 is Backspace, the one control character blocked here because it deletes text.
    if (valid && !FEditorEnabled && (code >= 32 || code == 8))
        valid = false;
    return valid;
}

// Only read-only stops a step; with FEditorEnabled off the arrows still work. A text that is no
// number steps from FMinValue, and SetValue() clamps the result: 9.5 plus 1 in a range of 0 to 10
// gives 10.
void TFloatSpinEdit::UpClick()
{
    if (isReadOnly()) {
        Beep();
        return;
    }
    SetValue(GetValue() + FIncrement);
}

void TFloatSpinEdit::DownClick()
{
    if (isReadOnly()) {
        Beep();
        return;
    }
    SetValue(GetValue() - FIncrement);
}

// Adds a quarter of the smaller font height to the control's own: with 16 here and 20 for the
// application this is 16 + 4 + 4 + 2 = 26.
int TFloatSpinEdit::GetMinHeight() const
{
    const int s = QFontMetrics(QApplication::font()).height();
    const int f = fontMetrics().height();
    const int i = std::min(s, f);
    constexpr int borderHeight = 1;
    return f + i / 4 + 4 * borderHeight + 2;
}

void TFloatSpinEdit::Beep()
{
    QApplication::beep();
    emit Beeped();
}

void TFloatSpinEdit::SetEditRect()
{
    // The text stops short of the arrows.
    setTextMargins(0, 0, FButton->width() + 2, 0);
}

void TFloatSpinEdit::keyPressEvent(QKeyEvent *event)
{
    // Handled before the editing checks, so stepping by key also works while typing is disabled.
    if (event->key() == Qt::Key_Up) {
        UpClick();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Down) {
        DownClick();
        event->accept();
        return;
    }
    // Pasting and cutting are not filtered, but only allowed while the text may be edited.
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        // When editing is not allowed, the key is swallowed silently, without the beep other
        // refused keys give.
        if (mayEdit())
            QLineEdit::keyPressEvent(event);
        else
            event->accept();
        return;
    }
    const bool deletes = event->key() == Qt::Key_Delete || event->matches(QKeySequence::DeleteStartOfWord) ||
                         event->matches(QKeySequence::DeleteEndOfWord) ||
                         event->matches(QKeySequence::DeleteEndOfLine) ||
                         event->matches(QKeySequence::DeleteCompleteLine);
    // These keys need their own test, because their text is dropped below and never reaches
    // IsValidChar(). Backspace is caught there by its code.
    if (deletes && !FEditorEnabled) {
        Beep();
        event->accept();
        return;
    }
    // A shortcut (Ctrl or Alt held, but not both as AltGr) types no character.
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & (Qt::ControlModifier | Qt::MetaModifier);
    const bool alt = mods & Qt::AltModifier;
    const bool shortcut = ctrl != alt;
    const QString typed = deletes || shortcut ? QString() : event->text();
    for (QChar c : typed) {
        // One refused character rejects the whole event, so no part of a longer input is inserted.
        if (!IsValidChar(c)) {
            Beep();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TFloatSpinEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // A mouse click sets the cursor where the user pointed; selecting everything would defeat
    // that.
    if (FAutoSelect && event->reason() != Qt::MouseFocusReason)
        selectAll();
}

void TFloatSpinEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A menu or another application taking the focus is no leaving of the field.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    const double v = GetValue();
    // Written only when clamping changes the value: "12" in a range of 0 to 10 becomes "10", while
    // "5.00" keeps its form and emits no Change.
    if (CheckValue(v) != v)
        SetValue(v);
}

void TFloatSpinEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    constexpr int margin = 2;
    FButton->setGeometry(width() - FButton->width() - margin, margin, FButton->width(),
                         height() - 2 * margin);
    // Repeated here so that the text margin keeps matching the button's width.
    SetEditRect();
}

void TFloatSpinEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        setMinimumHeight(GetMinHeight());
}

void TFloatSpinEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // popup() returns at once, so the menu cannot be deleted here and has to delete itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!mayEdit()) {
        for (QAction *a : menu->actions()) {
            // Qt gives its standard actions these object names; unlike the visible texts, they do
            // not depend on the language.
            const QString name = a->objectName();
            if (name == QLatin1String("edit-paste") || name == QLatin1String("edit-cut") ||
                name == QLatin1String("edit-delete") || name == QLatin1String("edit-undo") ||
                name == QLatin1String("edit-redo"))
                a->setEnabled(false);
        }
    }
    menu->popup(event->globalPos());
}

void TFloatSpinEdit::mouseReleaseEvent(QMouseEvent *event)
{
    // The middle button pastes the X11 selection: the same gate as any paste.
    if (event->button() == Qt::MiddleButton && !mayEdit()) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}
