// SPDX-License-Identifier: GPL-3.0-or-later
// TFloatSpinEdit, TFortschrittDlg and the program-wide number format.
#include "tests.h"

#include "figureformat.h"
#include "floatspin.h"
#include "fortschritt.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <memory>

namespace {

/// A window with a spin edit (range as the width field) and a plain edit to move the focus to.
struct SpinWindow
{
    // Owns both edits: they are made as its children and die with it, so the raw pointers below
    // are never deleted here.
    QWidget window;
    TFloatSpinEdit *spin;
    QLineEdit *otherEdit;

    // The bounds go in before the value, so SetValue meets the finished range. With equal bounds
    // there would be no limit at all (see CheckValue_data).
    SpinWindow(double min, double max, double value)
    {
        auto *layout = new QVBoxLayout(&window);
        spin = new TFloatSpinEdit(&window);
        spin->SetMaxValue(max);
        spin->SetMinValue(min);
        spin->SetValue(value);
        otherEdit = new QLineEdit(&window);
        layout->addWidget(spin);
        layout->addWidget(otherEdit);
    }
    // Focus changes and keyboard input need an active window. False means the window system did
    // not activate it in time; callers wrap this in QVERIFY and stop there.
    bool showAndWait()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

/// Makes `locale` the default while it lives (the spin edit copies the default when made).
struct DefaultLocale
{
    // The member initialiser runs before the constructor body, so it still reads the old default.
    // The destructor puts that back even when a failed check leaves the test early.
    QLocale previous = QLocale();
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(previous); }
};

const QLocale kGerman(QLocale::German, QLocale::Germany);

} // namespace

// Qt Test runs each private slot as a test. A slot named like another plus "_data" is no test
// itself: it fills a table, and its partner runs once per row and reads the columns with QFETCH.
class TestFloatSpin : public QObject
{
    Q_OBJECT
private slots:
    // NaN compares false with both bounds, so it needs a rule of its own: it becomes the minimum.
    // Equal bounds switch the limit off whatever their value, so with 3 and 3 the value 1e20
    // passes unchanged.
    void CheckValue_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("expected");
        QTest::newRow("below the range") << 0.01 << 10000.0 << -0.5 << 0.01;
        QTest::newRow("above the range") << 0.01 << 10000.0 << 20000.0 << 10000.0;
        QTest::newRow("inside the range") << 0.01 << 10000.0 << 37.5 << 37.5;
        QTest::newRow("not comparable") << 0.01 << 10000.0 << std::nan("") << 0.01;
        QTest::newRow("min = max: no range, low") << 0.0 << 0.0 << -5.0 << -5.0;
        QTest::newRow("min = max: no range, high") << 3.0 << 3.0 << 1e20 << 1e20;
    }
    void CheckValue()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, v);
        QFETCH(double, expected);
        TFloatSpinEdit spin;
        spin.SetMaxValue(max);
        spin.SetMinValue(min);
        // The limit is asked for twice: as the plain function result and as what SetValue stores.
        // For -0.5 in 0.01 to 10000 both must give 0.01.
        QCOMPARE(spin.CheckValue(v), expected);
        spin.SetValue(v);
        QCOMPARE(spin.GetValue(), expected);
    }

    // Both bounds start at 0, which counts as no range. That is why -123.5 can be set at the end
    // without being lifted to 0.
    void defaultsOfANewControl()
    {
        TFloatSpinEdit spin;
        QCOMPARE(spin.text(), QStringLiteral("0"));
        QCOMPARE(spin.MinValue(), 0.0);
        QCOMPARE(spin.MaxValue(), 0.0);
        QCOMPARE(spin.Increment(), 1);
        QVERIFY(spin.EditorEnabled());
        spin.SetValue(-123.5); // no range at all
        QCOMPARE(spin.text(), QStringLiteral("-123.5"));
    }

    // The rows pin the switch to the exponent form. 15 digits before the separator stay fixed, 16
    // give 1.23456789012346E15, rounded to 15 digits; on the small side 0.00001 is still fixed and
    // 1.5e-7 is not.
    void SetValue_text_data()
    {
        QTest::addColumn<double>("v");
        QTest::addColumn<QString>("withPoint");
        QTest::addColumn<QString>("withComma");
        QTest::newRow("whole") << 50.0 << "50"
                               << "50";
        QTest::newRow("small") << 3.0 << "3"
                               << "3";
        QTest::newRow("hundredth") << 0.01 << "0.01"
                                   << "0,01";
        QTest::newRow("one third: 15 digits") << 1.0 / 3.0 << "0.333333333333333"
                                              << "0,333333333333333";
        QTest::newRow("negative") << -2.5 << "-2.5"
                                  << "-2,5";
        QTest::newRow("huge: exponent") << 1e20 << "1E20"
                                        << "1E20";
        QTest::newRow("15 digits before the point") << 123456789012345.0 << "123456789012345"
                                                    << "123456789012345";
        QTest::newRow("16 digits: exponent") << 1234567890123456.0 << "1.23456789012346E15"
                                             << "1,23456789012346E15";
        QTest::newRow("tiny: exponent") << 1.5e-7 << "1.5E-7"
                                        << "1,5E-7";
        QTest::newRow("0.00001 still fixed") << 0.00001 << "0.00001"
                                             << "0,00001";
        QTest::newRow("zero") << 0.0 << "0"
                              << "0";
    }
    void SetValue_text()
    {
        QFETCH(double, v);
        QFETCH(QString, withPoint);
        QFETCH(QString, withComma);
        // The formatter takes the separator as an argument, so both can be checked without a
        // control. The field further down is checked with the point alone, since the default
        // locale is C here.
        QCOMPARE(TFloatSpinEdit::FormatGeneral(v, QLatin1Char('.')), withPoint);
        QCOMPARE(TFloatSpinEdit::FormatGeneral(v, QLatin1Char(',')), withComma);
        TFloatSpinEdit spin; // no range: the text shows the value as it is
        spin.SetValue(v);
        QCOMPARE(spin.text(), withPoint);
    }

    // The step is 1 and the result is held to 0.01 to 10000: 0.5 - 1 = -0.5 ends as 0.01, and
    // 9999.5 + 1 = 10000.5 ends as 10000.
    void arrowsStepAndClamp_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QString>("expected");
        QTest::newRow("down arrow below the minimum") << 0.5 << false << false << "0.01";
        QTest::newRow("up arrow") << 3.0 << true << false << "4";
        QTest::newRow("Up key") << 3.0 << true << true << "4";
        QTest::newRow("Down key") << 3.0 << false << true << "2";
        QTest::newRow("up arrow at the maximum") << 9999.5 << true << false << "10000";
    }
    void arrowsStepAndClamp()
    {
        QFETCH(double, start);
        QFETCH(bool, up);
        QFETCH(bool, byKey);
        QFETCH(QString, expected);
        SpinWindow f(0.01, 10000, start);
        QVERIFY(f.showAndWait());
        // Made after the start value is set, so it counts the step alone. A step that is cut at a
        // bound must still report one change, not two.
        QSignalSpy change(f.spin, &TFloatSpinEdit::Change);
        // Keys go to the field, clicks to the tool button inside it; both ways must end in the
        // same step and the same signal.
        if (byKey) {
            f.spin->setFocus();
            QTest::keyClick(f.spin, up ? Qt::Key_Up : Qt::Key_Down);
        } else {
            QToolButton *arrow = up ? f.spin->Button()->UpButton() : f.spin->Button()->DownButton();
            QTest::mouseClick(arrow, Qt::LeftButton);
        }
        QCOMPARE(f.spin->text(), expected);
        QCOMPARE(change.count(), 1);
    }

    // A held arrow waits 400 ms, then steps every 100 ms. NoFocus matters because a button that
    // took the focus would make the field lose it, and losing it rewrites the text (see
    // clampOnLeavingTheField).
    void arrowsRepeatWhileHeld()
    {
        TFloatSpinEdit spin;
        for (QToolButton *b : {spin.Button()->UpButton(), spin.Button()->DownButton()}) {
            QVERIFY(b->autoRepeat());
            QCOMPARE(b->autoRepeatDelay(), 400);
            QCOMPARE(b->autoRepeatInterval(), 100);
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        }
    }

    // The steps are called directly, without a window. Each refused step beeps once, hence 2, and
    // the text stays 3.
    void readOnlyStepOnlyBeeps()
    {
        TFloatSpinEdit spin;
        spin.SetValue(3);
        spin.setReadOnly(true);
        QSignalSpy beep(&spin, &TFloatSpinEdit::Beeped);
        spin.UpClick();
        spin.DownClick();
        QCOMPARE(spin.text(), QStringLiteral("3"));
        QCOMPARE(beep.count(), 2);
    }

    // valueInField is what GetValue reads while the text is being edited, afterLeaving the text
    // once the focus has gone. Text that is no number reads as the minimum but is left as typed,
    // so "1-2" stays in the field while the value is 0.01.
    void clampOnLeavingTheField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("valueInField");
        QTest::addColumn<QString>("afterLeaving");
        QTest::newRow("too large") << "20000" << 20000.0 << "10000";
        QTest::newRow("too small") << "0" << 0.0 << "0.01";
        QTest::newRow("in range") << "12.5" << 12.5 << "12.5";
        QTest::newRow("empty stays") << "" << 0.01 << "";
        QTest::newRow("lone minus stays") << "-" << 0.01 << "-";
        QTest::newRow("1-2 is no number") << "1-2" << 0.01 << "1-2";
    }
    void clampOnLeavingTheField()
    {
        QFETCH(QString, typed);
        QFETCH(double, valueInField);
        QFETCH(QString, afterLeaving);
        // Starts at 50, a value no row expects, so no row can pass on a leftover.
        SpinWindow f(0.01, 10000, 50);
        QVERIFY(f.showAndWait());
        f.spin->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(f.spin->hasFocus());
        // Select all and delete, so the typed text replaces the 50 instead of joining it. In the
        // row that types nothing, this is what empties the field.
        QTest::keyClick(f.spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f.spin, Qt::Key_Backspace);
        QTest::keyClicks(f.spin, typed);
        QCOMPARE(f.spin->text(), typed);
        QCOMPARE(f.spin->GetValue(), valueInField); // reading does not clamp
        f.otherEdit->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(f.otherEdit->hasFocus());
        QCOMPARE(f.spin->text(), afterLeaving);
    }

    // Shift+Tab into the field must select all its text, a mouse click must just place the cursor.
    // The focus goes to the other edit before each try, so that the field gains it anew.
    void selectsAllOnKeyboardFocusOnly()
    {
        SpinWindow f(0.01, 10000, 123);
        QVERIFY(f.showAndWait());
        f.otherEdit->setFocus();
        QTRY_VERIFY(f.otherEdit->hasFocus());
        QTest::keyClick(f.otherEdit, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(f.spin->hasFocus());
        QCOMPARE(f.spin->selectedText(), QStringLiteral("123"));

        f.otherEdit->setFocus();
        QTRY_VERIFY(f.otherEdit->hasFocus());
        // 4 px from the left edge lies in the text area, well away from the arrows at the right.
        QTest::mouseClick(f.spin, Qt::LeftButton, {}, QPoint(4, f.spin->height() / 2));
        QTRY_VERIFY(f.spin->hasFocus());
        QVERIFY(f.spin->selectedText().isEmpty());
    }

    // Backspace and tab pass although they are no part of a number, while carriage return does
    // not. With the editor off, escape and tab still pass but backspace does not, as it would
    // change the text. U+0663 is a digit to QChar::isDigit, so its row fails if the check relies
    // on that.
    void IsValidChar_data()
    {
        QTest::addColumn<bool>("commaLocale");
        QTest::addColumn<bool>("editor");
        QTest::addColumn<QString>("character");
        QTest::addColumn<bool>("valid");
        QTest::newRow("digit") << false << true << "7" << true;
        QTest::newRow("plus") << false << true << "+" << true;
        QTest::newRow("minus") << false << true << "-" << true;
        QTest::newRow("point on a point locale") << false << true << "." << true;
        QTest::newRow("comma on a point locale") << false << true << "," << false;
        QTest::newRow("point on a comma locale") << true << true << "." << false;
        QTest::newRow("comma on a comma locale") << true << true << "," << true;
        QTest::newRow("letter") << false << true << "a" << false;
        QTest::newRow("exponent letter") << false << true << "E" << false;
        QTest::newRow("space") << false << true << " " << false;
        QTest::newRow("backspace") << false << true << "\b" << true;
        QTest::newRow("tab") << false << true << "\t" << true;
        QTest::newRow("carriage return") << false << true << "\r" << false;
        QTest::newRow("non-Latin-1 digit") << false << true << QString(QChar(0x0663)) << false;
        QTest::newRow("editor off: digit") << false << false << "7" << false;
        QTest::newRow("editor off: backspace") << false << false << "\b" << false;
        QTest::newRow("editor off: escape") << false << false << "\x1b" << true;
        QTest::newRow("editor off: tab") << false << false << "\t" << true;
    }
    void IsValidChar()
    {
        QFETCH(bool, commaLocale);
        QFETCH(bool, editor);
        QFETCH(QString, character);
        QFETCH(bool, valid);
        // Has to stand before the spin edit: set afterwards, the comma rows would still meet a
        // control that expects a point.
        DefaultLocale locale(commaLocale ? kGerman : QLocale::c());
        TFloatSpinEdit spin;
        spin.SetEditorEnabled(editor);
        QCOMPARE(spin.IsValidChar(character.at(0)), valid);
    }

    // The field holds the single character 1, which the backspace removes without a beep. Of
    // "1a2,5x" the a, the comma and the x are refused with one beep each, which leaves 125 and
    // makes 3; Return is refused too and makes the fourth.
    void typingDropsInvalidCharactersWithABeep()
    {
        SpinWindow f(0.01, 10000, 1);
        QVERIFY(f.showAndWait());
        f.spin->setFocus(Qt::TabFocusReason);
        QSignalSpy beep(f.spin, &TFloatSpinEdit::Beeped);
        QTest::keyClick(f.spin, Qt::Key_Backspace);
        QTest::keyClicks(f.spin, QStringLiteral("1a2,5x"));
        QCOMPARE(f.spin->text(), QStringLiteral("125"));
        QCOMPARE(beep.count(), 3);
        QTest::keyClick(f.spin, Qt::Key_Return);
        QCOMPARE(beep.count(), 4);
    }

    void commaLocaleKeepsItsOwnSeparator()
    {
        DefaultLocale locale(kGerman);
        FigureFormat::usePoint(); // the program-wide settings do not matter here
        SpinWindow f(0.01, 10000, 0.01);
        QCOMPARE(f.spin->text(), QStringLiteral("0,01"));
        QVERIFY(f.showAndWait());
        f.spin->setFocus(Qt::TabFocusReason);
        QSignalSpy beep(f.spin, &TFloatSpinEdit::Beeped);
        QTest::keyClick(f.spin, Qt::Key_A, Qt::ControlModifier);
        // The point is refused with the one beep and the comma is taken, so "12.,5" ends as 12,5
        // and reads as 12.5.
        QTest::keyClicks(f.spin, QStringLiteral("12.,5"));
        QCOMPARE(f.spin->text(), QStringLiteral("12,5"));
        QCOMPARE(beep.count(), 1);
        QCOMPARE(f.spin->GetValue(), 12.5);
        f.spin->setText(QStringLiteral("1.234")); // a grouping separator is no part of a number
        QCOMPARE(f.spin->GetValue(), 0.01);
        // The number format is shared by the whole program and outlives this test, so it goes back
        // to the C form.
        FigureFormat::fromLocale(QLocale::c());
    }

    // With the editor off, typing, deleting, pasting and cutting leave the 5 alone, yet the Up key
    // still steps to 6. End comes before Backspace and Home before Delete, so that each has a
    // character it could remove.
    void editorDisabled()
    {
        SpinWindow f(0.01, 10000, 5);
        f.spin->SetEditorEnabled(false);
        QVERIFY(f.showAndWait());
        f.spin->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.spin, Qt::Key_End);
        QTest::keyClicks(f.spin, QStringLiteral("7"));
        QTest::keyClick(f.spin, Qt::Key_Backspace);
        QTest::keyClick(f.spin, Qt::Key_Home);
        QTest::keyClick(f.spin, Qt::Key_Delete);
        QCOMPARE(f.spin->text(), QStringLiteral("5"));
        QApplication::clipboard()->setText(QStringLiteral("99"));
        QTest::keyClick(f.spin, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(f.spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f.spin, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(f.spin->text(), QStringLiteral("5"));
        QTest::keyClick(f.spin, Qt::Key_Up);
        QCOMPARE(f.spin->text(), QStringLiteral("6"));
    }

    // Pasted text keeps the e that typing would refuse, and GetValue reads 1e3 as 1000.
    void pasteIsUnfilteredWhenEditable()
    {
        SpinWindow f(0.01, 10000, 5);
        QVERIFY(f.showAndWait());
        f.spin->setFocus(Qt::TabFocusReason);
        QApplication::clipboard()->setText(QStringLiteral("1e3"));
        QTest::keyClick(f.spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f.spin, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.spin->text(), QStringLiteral("1e3"));
        QCOMPARE(f.spin->GetValue(), 1000.0);
    }

    void textNeverRunsUnderTheButtons()
    {
        SpinWindow f(0.01, 10000, 5);
        QVERIFY(f.showAndWait());
        // QWidget::resize stops at the minimum height, so the field stays high enough only if the
        // control has set that minimum itself. The button is then measured at this small size.
        f.spin->resize(57, 10); // below the least height
        QVERIFY(f.spin->height() >= f.spin->GetMinHeight());
        QVERIFY(f.spin->minimumHeight() >= f.spin->GetMinHeight());
        const QRect buttonRect = f.spin->Button()->geometry();
        QVERIFY(f.spin->rect().contains(buttonRect));
        // The right text margin is at least as wide as the buttons, which keeps long text out from
        // under them.
        QVERIFY(f.spin->textMargins().right() >= buttonRect.width());
        // QRect::right() is the last column inside the rectangle and the field's last column is
        // width - 1, so two columns stay free at the right edge.
        QCOMPARE(buttonRect.right(), f.spin->width() - 3);
    }
};

class TestProgressDialog : public QObject
{
    Q_OBJECT
private slots:
    // The dialog is not modal, so it does not block the main window by itself; the run has to lock
    // that window's controls (see cancelledRunWritesNothing).
    void beforeTheFirstRun()
    {
        TFortschrittDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Processing"));
        QCOMPARE(dlg.LabelFortschritt->text(), QStringLiteral("Computed Records: 0"));
        QCOMPARE(dlg.ProgressBar->value(), 0);
        QCOMPARE(dlg.CancelBtn->text(), QStringLiteral("Abort"));
        QVERIFY(!dlg.isModal());
        QVERIFY(!dlg.Abbrechen);
    }

    // closeBy is 0 for the button, 1 for Escape and 2 for close(). The first two ask the run to
    // stop; close() must not set the flag.
    void abortClosesAndCancels_data()
    {
        QTest::addColumn<int>("closeBy");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("Abort button") << 0 << true;
        QTest::newRow("Escape key") << 1 << true;
        QTest::newRow("close box only hides") << 2 << false;
    }
    void abortClosesAndCancels()
    {
        QFETCH(int, closeBy);
        QFETCH(bool, cancelled);
        TFortschrittDlg dlg;
        dlg.Abbrechen = true; // left over from an earlier run
        dlg.show();
        QVERIFY(!dlg.Abbrechen); // showing clears it
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        if (closeBy == 0)
            QTest::mouseClick(dlg.CancelBtn, Qt::LeftButton);
        else if (closeBy == 1)
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            dlg.close();
        QVERIFY(dlg.isHidden());
        QCOMPARE(dlg.Abbrechen, cancelled);
        // Shown again, the flag set by the press must be gone as well, or the next run would count
        // as cancelled from its start.
        dlg.show();
        QVERIFY(!dlg.Abbrechen);
    }
};

class TestFigureFormat : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after every row, failed ones included, so a German or switched format
    // never reaches the next row.
    void cleanup() { FigureFormat::fromLocale(QLocale::c()); }

    // n has grouping and 2 decimals; f64 and f61 have no grouping, 4 and 1 decimals, and are
    // filled with spaces on the left to at least 6 characters. 37.5 becomes "  37.5" in the last
    // form, while 1234567.0 just grows beyond the width.
    void formats_data()
    {
        QTest::addColumn<bool>("german");
        QTest::addColumn<bool>("afterRun");
        QTest::addColumn<double>("v");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QString>("f64");
        QTest::addColumn<QString>("f61");
        QTest::newRow("37.5") << false << false << 37.5 << "37.50"
                              << "37.5000"
                              << "  37.5";
        QTest::newRow("thousands") << false << false << 1234.5 << "1,234.50"
                                   << "1234.5000"
                                   << "1234.5";
        QTest::newRow("millions") << false << false << 1234567.0 << "1,234,567.00"
                                  << "1234567.0000"
                                  << "1234567.0";
        // 0.125 is exact in binary, so this is a true tie: 0.13 is wanted, not the even neighbour
        // 0.12.
        QTest::newRow("tie goes away from zero") << false << false << 0.125 << "0.13"
                                                 << "0.1250"
                                                 << "   0.1";
        QTest::newRow("small") << false << false << 0.0782 << "0.08"
                               << "0.0782"
                               << "   0.1";
        QTest::newRow("negative") << false << false << -2.5 << "-2.50"
                                  << "-2.5000"
                                  << "  -2.5";
        // The sign goes once nothing but zeros is left, so 2 decimals give 0.00, while 4 decimals
        // still show -0.0010.
        QTest::newRow("negative rounding to zero") << false << false << -0.001 << "0.00"
                                                   << "-0.0010"
                                                   << "   0.0";
        QTest::newRow("infinite") << false << false << std::numeric_limits<double>::infinity() << "INF"
                                  << "   INF"
                                  << "   INF";
        QTest::newRow("not a number") << false << false << std::nan("") << "NAN"
                                      << "   NAN"
                                      << "   NAN";
        QTest::newRow("comma locale") << true << false << 1234.5 << "1.234,50"
                                      << "1234,5000"
                                      << "1234,5";
        // usePoint swaps both characters, not the decimal one alone: 1.234,50 becomes 1,234.50.
        QTest::newRow("comma locale after a run") << true << true << 1234.5 << "1,234.50"
                                                  << "1234.5000"
                                                  << "1234.5";
    }
    void formats()
    {
        QFETCH(bool, german);
        QFETCH(bool, afterRun);
        QFETCH(double, v);
        QFETCH(QString, n);
        QFETCH(QString, f64);
        QFETCH(QString, f61);
        FigureFormat::fromLocale(german ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
        if (afterRun)
            FigureFormat::usePoint();
        QCOMPARE(FigureFormat::formatN(v), n);
        QCOMPARE(FigureFormat::formatF(v, 6, 4), f64);
        QCOMPARE(FigureFormat::formatF(v, 6, 1), f61);
    }
};

// The test classes are declared in this source file alone, so main.cpp makes them through these
// functions. The caller owns the object; main holds it in a unique_ptr.
QObject *newFloatSpinTest()
{
    return new TestFloatSpin;
}
QObject *newProgressDialogTest()
{
    return new TestProgressDialog;
}
QObject *newFigureFormatTest()
{
    return new TestFigureFormat;
}

#include "tst_controls.moc"
