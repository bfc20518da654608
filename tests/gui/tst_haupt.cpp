// SPDX-License-Identifier: GPL-3.0-or-later
// The main window TFormHaupt driven through its controls; dialogs go through the test seams.
#include "tests.h"

#include "border.h"
#include "dialogs.h"
#include "figureformat.h"
#include "figures.h"
#include "floatspin.h"
#include "fortschritt.h"
#include "groupboxes.h"
#include "haupt.h"
#include "lithophanedialog.h"

#include "imageview.h"
#include "info.h"
#include "pipeline.h"
#include "save.h"
#include "savepoints.h"
#include "speedbuttons.h"
#include "testfiles.h"
#include "testimages.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <functional>

namespace {

/// The triangles of an ASCII STL, each as its three "vertex" lines' coordinate texts.
QList<std::array<QByteArray, 3>> stlTriangles(const QByteArray &stl)
{
    // Reads the "vertex" lines alone and groups them by three in file order; facet and loop lines
    // are passed over, and one or two left-over corners at the end would be dropped.
    QList<std::array<QByteArray, 3>> triangles;
    std::array<QByteArray, 3> corners;
    int n = 0;
    for (const QByteArray &line : stl.split('\n')) {
        // simplified() strips indentation and carriage return and narrows runs of spaces, so equal
        // coordinates become equal texts. openEdge compares corners by these texts.
        const QByteArray t = line.simplified();
        if (!t.startsWith("vertex "))
            continue;
        // Drops the 7 characters of "vertex ", leaving the three coordinates as a single key.
        corners[n++] = t.mid(7);
        if (n == 3) {
            triangles << corners;
            n = 0;
        }
    }
    return triangles;
}

/// Closed surface: every directed edge occurs exactly once, and so does its reverse.
/// Returns the first edge that breaks this, or an empty text.
QString openEdge(const QList<std::array<QByteArray, 3>> &triangles)
{
    using Edge = QPair<QByteArray, QByteArray>;
    // A triangle a b c adds the edges a-b, b-c and c-a. Where two triangles turned the same way
    // meet, the neighbour runs along the shared edge in the other direction, so both directions
    // count 1.
    QHash<Edge, int> edges;
    for (const auto &d : triangles)
        for (int i = 0; i < 3; ++i)
            ++edges[Edge(d[i], d[(i + 1) % 3])];
    for (auto it = edges.cbegin(); it != edges.cend(); ++it) {
        // value() gives 0 for an edge that is not in the table, so an edge at an open border is
        // reported with "reverse 0 times".
        const int reverse = edges.value(Edge(it.key().second, it.key().first));
        if (it.value() != 1 || reverse != 1)
            return QStringLiteral("%1 -> %2: %3 times, reverse %4 times")
                .arg(QString::fromLatin1(it.key().first), QString::fromLatin1(it.key().second))
                .arg(it.value())
                .arg(reverse);
    }
    return {};
}

/// Stand-ins for the dialogs: answers set beforehand, calls recorded.
struct DialogStandIns
{
    // Empty stands for a dialog the user cancelled, so a test that sets nothing loads nothing.
    QString openAnswer;
    QStringList errors;
    // Set to false by tests that just want to see which name and filters the window offers: the
    // save then ends at the dialog.
    bool saveAccepted = true;
    QString saveName;
    // Counts from 1 in the order of the save filters: 1 IGES, 2 STL, 3 All, 4 binary STL, 5 3MF, 6
    // IGES surface, 7 STEP.
    int saveFilterIndex = 1;
    // The name the window offered, taken down before the answer replaces it.
    QString proposed;
    QStringList openFilters, saveFilters;
    int modalCalls = 0;
    std::function<void()> duringSave;

    // The lambdas keep this object's address, so it must not be moved or leave its scope while the
    // form can still open a dialog. Call it before the first command, or the form uses the dialogs
    // it was made with.
    void install(TFormHaupt &form)
    {
        form.dialogs.open = [this](QWidget *, const QString &, const QStringList &filter, const QString &) {
            openFilters = filter;
            return openAnswer;
        };
        // A refusal returns before the result is touched, as with a real dialog that was
        // cancelled; the proposed name and the filters are recorded either way.
        form.dialogs.save = [this](QWidget *, SaveDialogResult &d) {
            proposed = d.fileName;
            saveFilters = d.filter;
            if (!saveAccepted)
                return false;
            d.fileName = saveName;
            d.filterIndex = saveFilterIndex;
            return true;
        };
        // Collecting the texts keeps a message box from stopping the test, and lets it check that
        // exactly one error, or none, was shown.
        form.dialogs.error = [this](QWidget *, const QString &, const QString &text) { errors << text; };
        form.dialogs.modal = [this](QDialog *) { ++modalCalls; };
    }
};

/// The visible state of the window that a failed command must leave alone.
QStringList visibleState(TFormHaupt &form)
{
    // Takes in every label with its object name, so a command that changes a single figure before
    // it fails is caught. Two lists taken from the same form can be compared directly.
    QStringList s{form.statusText(), form.BildDatei, form.Image->toolTip()};
    for (QLabel *l : form.findChildren<QLabel *>())
        s << l->objectName() + QLatin1Char('=') + l->text();
    return s;
}

/// The ink of `text` drawn as one line with `alignment` into `box`, as a label or a check box
/// draws its caption.
QRect textInk(const QWidget *w, const QString &text, Qt::Alignment alignment, const QRect &box)
{
    const QFontMetrics fm = w->fontMetrics();
    // Places a box of the text's advance width and the font's height, as drawing one aligned line
    // would.
    const QRect line = QStyle::alignedRect(w->layoutDirection(), alignment,
                                           QSize(fm.horizontalAdvance(text), fm.height()), box);
    // tightBoundingRect is relative to the start of the baseline, so the ink moves to the line's
    // left edge and down by the ascent.
    return fm.tightBoundingRect(text).translated(line.left(), line.top() + fm.ascent());
}

/// What keeps a visible control of `group` from being seen whole: lying outside the group's
/// inside, over another visible control, or a caption or check box cut off by the control's own
/// edges. Empty when every control shows whole.
QStringList layoutFaults(const QWidget *group)
{
    // isVisibleTo asks whether a control would show if the group did, so the result does not
    // depend on the window being on screen. Hidden controls may overlap freely and are left out.
    QList<const QWidget *> shown;
    for (const QWidget *w : group->findChildren<const QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(group))
            shown << w;
    // Name, position and size in one text, so that a failure message tells where the control lies.
    auto name = [](const QWidget *w) {
        const QRect r = w->geometry();
        return QStringLiteral("%1 (%2, %3, %4 x %5)")
            .arg(w->objectName())
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height());
    };
    QStringList faults;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QWidget *w = shown[i];
        // Both rectangles are in the group's coordinates, so they compare directly; contentsRect
        // leaves out the frame and title.
        if (!group->contentsRect().contains(w->geometry()))
            faults << name(w) + QStringLiteral(" reaches out of the group's inside");
        // j starts behind i, so each pair is compared once and no control with itself.
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            if (w->geometry().intersects(shown[j]->geometry()))
                faults << name(w) + QStringLiteral(" overlaps ") + name(shown[j]);
        // A label without text has no ink that could be cut off.
        if (const auto *l = qobject_cast<const QLabel *>(w); l && !l->text().isEmpty()) {
            if (!l->rect().contains(textInk(l, l->text(), l->alignment(), l->contentsRect())))
                faults << name(w) + QStringLiteral(" cuts off its text \"%1\"").arg(l->text());
        }
        // The style is asked where it puts the box and the caption for this very check box, so the
        // test holds for whichever style is in use. Both parts have to lie inside the widget.
        if (const auto *c = qobject_cast<const QCheckBox *>(w)) {
            QStyleOptionButton o;
            o.initFrom(c);
            o.text = c->text();
            const QRect box = c->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &o, c);
            const QRect caption = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, c);
            if (!c->rect().contains(box))
                faults << name(w) + QStringLiteral(" cuts off its box");
            if (!c->rect().contains(textInk(c, c->text(), Qt::AlignLeft | Qt::AlignVCenter, caption)))
                faults << name(w) + QStringLiteral(" cuts off its caption \"%1\"").arg(c->text());
        }
    }
    return faults;
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // All tests of the class share one folder, so a file of an earlier test or row may still be
    // there. The tests of cancelled saves therefore remove their target first.
    QString tempFile(const QString &name) const { return m_dir.filePath(name); }

    /// A 640 x 480 image with all 256 gray levels.
    QString gradient640()
    {
        // The ramp starts anew at columns 256 and 512, and all rows are alike. The tests count on
        // 639 x 479 = 306081 squares from this image.
        return writeBmp(tempFile(QStringLiteral("gradient.bmp")), 640, 480,
                        [](int x, int) { return grayRgb(x % 256); });
    }

private slots:
    // A save switches the program-wide number format to the point and leaves it so; without this
    // reset the figures of a later test would depend on what ran before it.
    void init() { FigureFormat::fromLocale(QLocale::c()); }

    // Before an image is loaded, the commands that need one are off and the image's figures show a
    // dash. The height already reads 50, equal to the width, as a square image would give.
    void startState()
    {
        TFormHaupt form;
        QCOMPARE(form.windowTitle(), QStringLiteral("TALVORIN - 2D to 3D Converter"));
        QCOMPARE(form.statusText(), QStringLiteral("Convert 2D images to 3D surfaces bases on brightness"));
        QVERIFY(form.Oeffnen1->isEnabled());
        QVERIFY(!form.Speichern1->isEnabled());
        QVERIFY(!form.N3Dgerendert->isEnabled());
        QVERIFY(!form.GroupBox2DBild->ButtonRandSchwarz->isEnabled());
        QVERIFY(!form.GroupBox2DBild->ButtonRandWeiss->isEnabled());
        for (QLabel *l : {form.GroupBox2DBild->LabelBreite, form.GroupBox2DBild->LabelFarbig,
                          form.GroupBox2->LabelFlaechen, form.GroupBox2->LabelAufloesungZ,
                          form.GroupBox2->LabelSTLDateigroesse})
            QCOMPARE(l->text(), QStringLiteral("-"));
        QCOMPARE(form.GroupBox3->LabelHoehe3D->text(), QStringLiteral("50"));
        QCOMPARE(form.GroupBox3->SpinEditBreite3D->text(), QStringLiteral("50"));
        QCOMPARE(form.GroupBox3->SpinEditTiefe3D->text(), QStringLiteral("3"));
        QCOMPARE(form.GroupBox3->SpinEditGesamtTiefe3D->text(), QStringLiteral("5"));
        QCOMPARE(form.GroupBox3->SpinEditRandBreite->text(), QStringLiteral("3"));
        QCOMPARE(form.GroupBox2->SpinEditNachkommastellen->value(), 4);
        QVERIFY(form.GroupBox2->SpeedButtonSchwarzDick->isChecked());
        QVERIFY(form.GroupBox2->CheckBoxWuerfel->isChecked());
        QVERIFY(!form.GroupBox2->CheckBoxErhaben->isChecked());
        QVERIFY(!form.GroupBox3->watertightSolid->isChecked());
        QCOMPARE(form.GroupBox3->watertightSolid->text(), QStringLiteral("Watertight solid"));
        QCOMPARE(form.GroupBox3->watertightSolid->toolTip(),
                 QStringLiteral("closes relief, walls and base into one solid for 3D printing"));
        QVERIFY(form.GroupBox3->LabelHinweisRandFarbe->isHidden());
        QCOMPARE(form.Image->toolTip(), QStringLiteral("Preview"));
        // The timer runs from the start although the hint is still hidden; its handler does
        // nothing then (see hintBlinksBetweenRedAndGray).
        QVERIFY(form.TimerBlinken->isActive());
        QCOMPARE(form.TimerBlinken->interval(), 1000);
    }

    void menuTextsAndHints()
    {
        TFormHaupt form;
        // Of the three ampersands the first two draw one "&" and the third marks the S, so the
        // menu shows "Calculate&Save..." and answers to Alt+S.
        QCOMPARE(form.Speichern1->text(), QStringLiteral("Calculate&&&Save..."));
        QCOMPARE(QKeySequence::mnemonic(form.Speichern1->text()), QKeySequence(Qt::ALT | Qt::Key_S));
        QCOMPARE(QKeySequence::mnemonic(form.Oeffnen1->text()), QKeySequence(Qt::ALT | Qt::Key_O));
        QCOMPARE(QKeySequence::mnemonic(form.N3Dgerendert->text()), QKeySequence(Qt::ALT | Qt::Key_3));
        QVERIFY(!form.Speichern1->icon().isNull());
        QVERIFY(!form.Oeffnen1->icon().isNull());
        QVERIFY(!form.leer1->isEnabled());
        QCOMPARE(form.GroupBox3->SpinEditGesamtTiefe3D->toolTip(), QStringLiteral("Total depth"));
    }

    void commandsOfTheHelpMenuAndClose()
    {
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Ueber1->trigger();
        form.Hinweise1->trigger();
        QCOMPARE(a.modalCalls, 2);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Beenden1->trigger();
        QVERIFY(!form.isVisible());
    }

    void menuCommandsHaveTheUsualKeys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("keys");
        // Not every platform has a standard key for quitting. The row then expects Ctrl+Q, so it
        // never compares with an empty sequence.
        const QList<QKeySequence> quit = QKeySequence::keyBindings(QKeySequence::Quit);
        QTest::newRow("Open") << "Oeffnen1"
                              << "&Open..." << QKeySequence(QKeySequence::Open);
        QTest::newRow("Calculate & Save") << "Speichern1"
                                          << "Calculate&&&Save..." << QKeySequence(QKeySequence::Save);
        QTest::newRow("Close") << "Beenden1"
                               << "&Close"
                               << (quit.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : quit.first());
        QTest::newRow("Tips") << "Hinweise1"
                              << "&Tips..." << QKeySequence(QKeySequence::HelpContents);
    }
    void menuCommandsHaveTheUsualKeys()
    {
        QFETCH(QString, action);
        QFETCH(QString, caption);
        QFETCH(QKeySequence, keys);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto *command = form.findChild<QAction *>(action);
        QVERIFY(command);
        QVERIFY(!keys.isEmpty());
        QCOMPARE(command->shortcut(), keys);
        QCOMPARE(command->text(), caption);
        // Pressed in the window, the keys run the command (Save only once there is an image).
        command->setEnabled(true);
        QSignalSpy triggered(command, &QAction::triggered);
        // Save was enabled by hand without an image, so the dialog has to refuse; accepted, it
        // would start a run with nothing loaded.
        if (action == QLatin1String("Speichern1"))
            a.saveAccepted = false;
        QTest::keySequence(&form, keys);
        QCOMPARE(triggered.count(), 1);
    }

    void tabWalksEachGroupTopDown_data()
    {
        // The embossed relief on a cube moves the depth field from 86 up to 60 (see
        // sketchFollowsTheOptions), and the tab order has to move with it.
        QTest::addColumn<bool>("embossed");
        QTest::newRow("cube, sunk relief") << false;
        QTest::newRow("cube, embossed relief (depth field higher up)") << true;
    }
    void tabWalksEachGroupTopDown()
    {
        QFETCH(bool, embossed);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Every control enabled: an image for the edge buttons, the adaptive mesh for its field.
        form.Einlesen(gradient640());
        // The deviation field is disabled while this box is off, and Tab passes over disabled
        // controls.
        form.GroupBox2->adaptiveMesh->setChecked(true);
        form.GroupBox2->CheckBoxErhaben->setChecked(embossed);
        const QList<QGroupBox *> groups{form.GroupBox2DBild, form.GroupBox2, form.GroupBox3};
        // The control of a group that holds the focus (a spin box's focus is its inner edit).
        auto controlOf = [&groups](QWidget *w) -> QWidget * {
            // Climbs from the focused widget until its parent is one of the three groups. A focus
            // outside them reaches the top and gives null.
            for (; w; w = w->parentWidget())
                if (groups.contains(qobject_cast<QGroupBox *>(w->parentWidget())))
                    return w;
            return nullptr;
        };

        // Any control inside a group would do as the start; the walk is turned to a group's
        // beginning afterwards.
        QWidget *first = form.GroupBox2->SpinEditNachkommastellen;
        first->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(controlOf(QApplication::focusWidget()), first);
        QList<QWidget *> walked{first};
        // The limit of 60 keeps a tab chain that never comes back to the start from looping for
        // ever.
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *w = controlOf(QApplication::focusWidget());
            if (w == first)
                break;
            // Null means the focus is outside the three groups. The same control twice in a row is
            // a second stop inside it, and it counts once.
            if (w && walked.last() != w)
                walked << w;
        }
        // The walk is a ring that began inside a group: it is read from a change of group on.
        for (qsizetype i = 0; i < walked.size(); ++i) {
            // Compares each control's group with that of the one before it; adding size() before
            // the modulo makes the first look at the last. Without the turn, the group in which
            // the walk began would lie split over both ends of the list.
            if (walked[i]->parentWidget() !=
                walked[(i + walked.size() - 1) % walked.size()]->parentWidget()) {
                std::rotate(walked.begin(), walked.begin() + i, walked.end());
                break;
            }
        }
        for (QGroupBox *g : groups) {
            // Each group's controls come one after the other, rows from the top, within a row
            // from the left, and none is left out.
            QList<QWidget *> inGroup;
            // First and last place of this group in the walk; -1 marks that none was found yet.
            qsizetype firstAt = -1, lastAt = -1;
            for (qsizetype i = 0; i < walked.size(); ++i) {
                if (walked[i]->parentWidget() != g)
                    continue;
                inGroup << walked[i];
                firstAt = firstAt < 0 ? i : firstAt;
                lastAt = i;
            }
            QVERIFY2(!inGroup.isEmpty(), qPrintable(g->objectName()));
            // The places from first to last must be as many as the group has controls. Places 3 to
            // 7 hold five: with just four controls of the group, a control of another group stands
            // between them.
            QCOMPARE(lastAt - firstAt + 1, inGroup.size());
            QStringList order, sorted;
            QList<QWidget *> byPlace = inGroup;
            // Orders by top edge, then by left edge. Controls count as one row only if their top
            // edges are equal, so one that is a pixel lower comes after the whole row.
            std::stable_sort(byPlace.begin(), byPlace.end(), [](const QWidget *l, const QWidget *r) {
                return std::pair(l->y(), l->x()) < std::pair(r->y(), r->x());
            });
            for (qsizetype i = 0; i < inGroup.size(); ++i) {
                order << inGroup[i]->objectName();
                sorted << byPlace[i]->objectName();
            }
            // Compares names instead of pointers, so a failure prints the controls concerned.
            QCOMPARE(order, sorted);
            QStringList reachable;
            // Nothing may be left out: each direct child that takes the Tab focus, is visible and
            // is enabled has to be in the walk. Both lists are sorted, as findChildren does not
            // follow the tab order.
            for (QWidget *w : g->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
                    reachable << w->objectName();
            reachable.sort();
            QStringList reached = order;
            reached.sort();
            QCOMPARE(reached, reachable);
        }
        // A control that does not take the Tab focus would be missing from both lists above and
        // pass unseen, so the ones that matter here are asked for by name.
        for (const char *name : {"ButtonRandSchwarz", "ButtonRandWeiss", "SpeedButtonSchwarzDick",
                                 "SpeedButtonSchwarzDuenn", "maxDeviation"})
            QVERIFY2(std::any_of(walked.begin(), walked.end(),
                                 [name](const QWidget *w) { return w->objectName() == QLatin1String(name); }),
                     name);
    }

    void speedButtonsAnswerTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        // The number pad's Enter is a key of its own and arrives with the keypad modifier, so a
        // handler that looks for Key_Return alone misses it.
        QTest::newRow("Enter of the number pad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void speedButtonsAnswerTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TFormHaupt form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto *g2 = form.GroupBox2;
        // Qt::StrongFocus and others contain the TabFocus bit along with more, so the bit is
        // masked out instead of comparing the whole policy.
        QCOMPARE(g2->SpeedButtonSchwarzDuenn->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        // Tab from the button before it, as the user gets there.
        g2->SpeedButtonSchwarzDick->setFocus(Qt::TabFocusReason);
        QTest::keyClick(g2->SpeedButtonSchwarzDick, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), g2->SpeedButtonSchwarzDuenn);
        // The dark-high button is down at the start, so this press has to turn the pair over: the
        // focused button goes down and the other one comes up.
        QTest::keyClick(g2->SpeedButtonSchwarzDuenn, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(g2->SpeedButtonSchwarzDuenn->isChecked());
        QVERIFY(!g2->SpeedButtonSchwarzDick->isChecked());
        QVERIFY(!form.GroupBox3->Image2a->isHidden()); // the sketch follows, as after a click
    }

    // The Image3 pair stands for an embossed relief on a cube. Without the cube, embossing changes
    // nothing: that row expects Image2 and the lower field position 86, as for a sunk relief.
    void sketchFollowsTheOptions_data()
    {
        QTest::addColumn<bool>("cube");
        QTest::addColumn<bool>("embossed");
        QTest::addColumn<bool>("darkHigh");
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("depthFieldTop");
        QTest::newRow("cube, embossed, dark high") << true << true << true << "Image3" << 60;
        QTest::newRow("cube, embossed, dark low") << true << true << false << "Image3a" << 60;
        QTest::newRow("cube, sunk, dark high") << true << false << true << "Image2" << 86;
        QTest::newRow("cube, sunk, dark low") << true << false << false << "Image2a" << 86;
        QTest::newRow("no cube, embossed, dark high") << false << true << true << "Image2" << 86;
        QTest::newRow("no cube, sunk, dark low") << false << false << false << "Image2a" << 86;
    }
    void sketchFollowsTheOptions()
    {
        QFETCH(bool, cube);
        QFETCH(bool, embossed);
        QFETCH(bool, darkHigh);
        QFETCH(QString, image);
        QFETCH(int, depthFieldTop);
        TFormHaupt form;
        // Through the controls, as the user would; each click runs ShowWuerfel.
        form.GroupBox2->CheckBoxWuerfel->setChecked(cube);
        form.GroupBox2->CheckBoxErhaben->setChecked(embossed);
        (darkHigh ? form.GroupBox2->SpeedButtonSchwarzDick : form.GroupBox2->SpeedButtonSchwarzDuenn)
            ->click();
        auto *g3 = form.GroupBox3;
        // The form is never shown here, so isVisible() would be false for everything; isHidden()
        // tells what ShowWuerfel has set.
        QCOMPARE(!g3->Image1->isHidden(), cube);
        QCOMPARE(!g3->SpinEditRandBreite->isHidden(), cube);
        QCOMPARE(!g3->SpinEditGesamtTiefe3D->isHidden(), cube);
        // At most one of the four sketches may show, the one named in the row, so the test also
        // fails when the old one is left standing.
        for (ImageView *b : {g3->Image2, g3->Image2a, g3->Image3, g3->Image3a})
            QCOMPARE(!b->isHidden(), b->objectName() == image);
        QCOMPARE(g3->SpinEditTiefe3D->y(), depthFieldTop);
        QCOMPARE(form.GroupBox2->SpeedButtonSchwarzDick->isChecked(), darkHigh);
        QCOMPARE(form.GroupBox2->SpeedButtonSchwarzDuenn->isChecked(), !darkHigh);
    }

    void brightnessGroupKeepsOneButtonDown()
    {
        TFormHaupt form;
        QToolButton *darkHighButton = form.GroupBox2->SpeedButtonSchwarzDick;
        // This button is already down in a new window, so the click tries to release it and must
        // not succeed.
        darkHighButton->click();
        QVERIFY(darkHighButton->isChecked());
        QVERIFY(!form.GroupBox2->SpeedButtonSchwarzDuenn->isChecked());
    }

    // For 640 x 480 at a width of 50: height 50 x 480 / 640 = 37.50, resolution 50 / 639 = 0.0782,
    // faces 639 x 479 = 306081. One pixel of width leaves 0 gaps to divide by, hence INF and no
    // faces, while the height is still 50 x 5 / 1 = 250.
    void loadedImageFigures_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QString>("height3D");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("iges");
        QTest::addColumn<QString>("stl");
        QTest::addColumn<QString>("faces");
        QTest::newRow("640 x 480") << 640 << 480 << "37.50"
                                   << "0.0782"
                                   << " 143.6"
                                   << " 103.3"
                                   << "306081";
        QTest::newRow("100 x 100") << 100 << 100 << "50.00"
                                   << "0.5051"
                                   << "   4.6"
                                   << "   3.3"
                                   << "9801";
        QTest::newRow("one pixel wide") << 1 << 5 << "250.00"
                                        << "   INF"
                                        << "   0.0"
                                        << "   0.0"
                                        << "0";
    }
    void loadedImageFigures()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QString, height3D);
        QFETCH(QString, resolution);
        QFETCH(QString, iges);
        QFETCH(QString, stl);
        QFETCH(QString, faces);
        TFormHaupt form;
        // Every row writes the same file name again; writeBmp replaces the former image.
        form.Einlesen(writeBmp(tempFile(QStringLiteral("fig.bmp")), w, h,
                               [](int x, int y) { return grayRgb((x * 7 + y * 13) % 256); }));
        QCOMPARE(form.GroupBox3->LabelHoehe3D->text(), height3D);
        QCOMPARE(form.GroupBox2->LabelAufloesung->text(), resolution);
        QCOMPARE(form.GroupBox2->LabelIGESDateigroesse->text(), iges);
        QCOMPARE(form.GroupBox2->LabelSTLDateigroesse->text(), stl);
        QCOMPARE(form.GroupBox2->LabelFlaechen->text(), faces);
        QCOMPARE(form.GroupBox2DBild->LabelBreite->text(), QString::number(w));
        QCOMPARE(form.GroupBox2DBild->LabelHoehe->text(), QString::number(h));
        QCOMPARE(form.GroupBox2DBild->LabelPixel->text(), QString::number(w * h));
    }

    void openedImageState()
    {
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        a.openAnswer = gradient640();
        form.Oeffnen1->trigger();
        QVERIFY(a.errors.isEmpty());
        QCOMPARE(form.BildDatei, a.openAnswer);
        QCOMPARE(form.statusText(), QStringLiteral("File %1 loaded").arg(a.openAnswer));
        // The tooltip carries the full path on a second line, below the text that names the
        // preview.
        QCOMPARE(form.Image->toolTip(), QStringLiteral("Preview grayscale image\n") + a.openAnswer);
        QCOMPARE(form.GroupBox2DBild->LabelminZ->text(), QStringLiteral("0"));
        QCOMPARE(form.GroupBox2DBild->LabelMaxZ->text(), QStringLiteral("255"));
        QCOMPARE(form.GroupBox2DBild->LabelGraustufen->text(), QStringLiteral("256"));
        QCOMPARE(form.GroupBox2DBild->LabelFarbig->text(), QStringLiteral("Grayscale"));
        QCOMPARE(form.GroupBox3->SpinEditTiefe3D->text(), QStringLiteral("3"));
        // The depth of 3 is divided by the 255 steps between 256 levels: 3 / 255 = 0.01176, shown
        // as 0.0118.
        QCOMPARE(form.GroupBox2->LabelAufloesungZ->text(), QStringLiteral("0.0118"));
        QVERIFY(form.Speichern1->isEnabled());
        QVERIFY(form.N3Dgerendert->isEnabled());
        QVERIFY(form.GroupBox2DBild->ButtonRandSchwarz->isEnabled());
        QVERIFY(form.GroupBox2DBild->ButtonRandWeiss->isEnabled());
        QCOMPARE(form.Image->image().size(), QSize(640, 480));
        // Width over height. ResizeImage reads this member to fit the preview, so it must be set
        // by the load.
        QCOMPARE(form.Verhaeltnis, 640.0 / 480.0);
        // A wait cursor left over from loading would cover the whole application and not just this
        // window.
        QVERIFY(!QApplication::overrideCursor());
    }

    void colourImageEndsWithTheLoadMessage()
    {
        TFormHaupt form;
        const QString file = writeBmp(tempFile(QStringLiteral("colour.bmp")), 4, 4,
                                      [](int x, int) { return x < 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 0); });
        form.Einlesen(file);
        QCOMPARE(form.GroupBox2DBild->LabelFarbig->text(), QStringLiteral("Color image"));
        // Pure red gives 255 / 3 = 85, the plain mean of the three channels. A weighted gray such
        // as Qt's qGray would give 87.
        QCOMPARE(form.GroupBox2DBild->LabelMaxZ->text(), QStringLiteral("85"));
        // The notice about a colour image belongs in the group's label; the last word in the
        // status line is that the file is loaded.
        QCOMPARE(form.statusText(), QStringLiteral("File %1 loaded").arg(file));
        QCOMPARE(form.Image->image().pixel(0, 0), qRgb(85, 85, 85)); // the preview shows gray
    }

    void resolutionZ_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<QString>("expected");
        QTest::newRow("256 levels") << 256 << "0.0118";
        QTest::newRow("two levels") << 2 << "3.0000";
        QTest::newRow("one level") << 1 << "0";
    }
    void resolutionZ()
    {
        QFETCH(int, levels);
        QFETCH(QString, expected);
        TFormHaupt form;
        form.Einlesen(writeBmp(tempFile(QStringLiteral("z.bmp")), 16, 16, [levels](int x, int y) {
            // One level is handled apart because 255 / (levels - 1) would divide by zero. With 256
            // levels the factor is 1 and the 16 x 16 pixels hold each level once; with 2 the
            // pixels alternate between 0 and 255.
            return grayRgb(levels == 1 ? 90 : (y * 16 + x) % levels * (255 / (levels - 1)));
        }));
        QCOMPARE(form.GroupBox2DBild->LabelGraustufen->text(), QString::number(levels));
        // The depth of 3 over the steps between the levels: 3 / 255 for 256 levels, 3 / 1 for two.
        // One level has no step, and a plain "0" is shown.
        QCOMPARE(form.GroupBox2->LabelAufloesungZ->text(), expected);
    }

    void defaultDepth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QString>("depth");
        QTest::newRow("width 50, square") << 50.0 << 16 << 16 << "3";
        QTest::newRow("width 50, 640 x 480") << 50.0 << 640 << 480 << "3";
        // The same width as the first row but twice the height raises the depth from 3 to 4, so
        // the proposal depends on the height as well.
        QTest::newRow("width 50, twice as high") << 50.0 << 16 << 32 << "4";
        QTest::newRow("width 200, square") << 200.0 << 16 << 16 << "11";
        QTest::newRow("width 10, square") << 10.0 << 16 << 16 << "1";
    }
    void defaultDepth()
    {
        QFETCH(double, width);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QString, depth);
        TFormHaupt form;
        // 77 is no expected result, so the field shows that the load has replaced it. The width
        // must be set before the load, because the depth is worked out from it there.
        form.GroupBox3->SpinEditTiefe3D->SetValue(77);
        form.GroupBox3->SpinEditBreite3D->SetValue(width);
        form.Einlesen(
            writeBmp(tempFile(QStringLiteral("t.bmp")), w, h, [](int x, int) { return grayRgb(x * 8); }));
        QCOMPARE(form.GroupBox3->SpinEditTiefe3D->text(), depth);
    }

    void jpegOpensWhateverItsExtension_data()
    {
        QTest::addColumn<QString>("name");
        // The last name has no extension at all: the format has to be found from the file's
        // contents.
        for (const char *name : {"photo.jpeg", "photo.JPEG", "photo.jpe", "photo.jpg", "photo"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void jpegOpensWhateverItsExtension()
    {
        QFETCH(QString, name);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        a.openAnswer = tempFile(name);
        QFile f(a.openAnswer);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Real JPEG bytes go under every name, so the rows differ in nothing but the name.
        f.write(encodedImage(paintedImage(8, 6, [](int x, int) { return grayRgb(x * 30); }), "JPEG"));
        // QFile buffers its writes, so the file must be closed before the window reads it.
        f.close();
        form.Oeffnen1->trigger();
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        QCOMPARE(form.statusText(), QStringLiteral("File %1 loaded").arg(a.openAnswer));
        QCOMPARE(form.GroupBox2DBild->LabelBreite->text(), QStringLiteral("8"));
    }

    void failedLoadKeepsEverything_data()
    {
        // Empty contents mean that no file is written, which makes the first row a missing file.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("missing file") << "missing.bmp" << QByteArray();
        QTest::newRow("not a bitmap") << "broken.bmp" << QByteArray("this is no image at all");
        // The length is given because the data holds a zero byte: read as a C string it would end
        // after four bytes.
        QTest::newRow("JPEG cut short") << "cut.jpg" << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
    }
    void failedLoadKeepsEverything()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        // A good image goes in first, so that there is a state the failed load could damage.
        a.openAnswer = gradient640();
        form.Oeffnen1->trigger();
        const QStringList before = visibleState(form);
        // The leading :: names the image type, as the form has a member called Bild too. The copy
        // is compared pixel for pixel after the failure.
        const ::Bild imageBefore = form.Bild->image();

        a.openAnswer = tempFile(name);
        if (!contents.isEmpty()) {
            // The file object ends with this block, so the bytes are on disk before the load
            // below.
            QFile f(a.openAnswer);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        form.Oeffnen1->trigger();
        // One message and no more: a second would mean that the failure is reported in two places.
        QCOMPARE(a.errors.size(), 1);
        QVERIFY(!a.errors.first().isEmpty());
        QCOMPARE(visibleState(form), before);
        QVERIFY(form.Bild->image() == imageBefore);
        QVERIFY(form.Speichern1->isEnabled());
        QVERIFY(!QApplication::overrideCursor());
    }

    // The room for the preview is 320 x 242. An image wider than that shape fills the width, 1000
    // x 200 giving 320 x 64; a taller one fills the height, 200 x 1000 giving 242 / 5 = 48.4,
    // rounded to 48.
    void ResizeImage_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QSize>("preview");
        QTest::newRow("640 x 480") << 640 << 480 << QSize(320, 240);
        QTest::newRow("480 x 640: 181.5 rounds to 182") << 480 << 640 << QSize(182, 242);
        QTest::newRow("100 x 100") << 100 << 100 << QSize(242, 242);
        QTest::newRow("1000 x 200") << 1000 << 200 << QSize(320, 64);
        QTest::newRow("200 x 1000") << 200 << 1000 << QSize(48, 242);
        QTest::newRow("482 x 484: 240.5 rounds to 240") << 482 << 484 << QSize(241, 242);
    }
    void ResizeImage()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QSize, preview);
        TFormHaupt form; // not shown, so the panel keeps the size set here
        // 6 px at the left and right and 17 px above and below are kept free: 332 - 12 = 320 and
        // 276 - 34 = 242, the area passed to fittingSize below.
        form.PanelMitte->resize(332, 276);
        form.Verhaeltnis = double(w) / double(h);
        form.ResizeImage();
        QCOMPARE(form.Image->size(), preview);
        // The position is the same for all rows: a preview smaller than the room stays at the top
        // left and is not centred.
        QCOMPARE(form.Image->pos(), QPoint(6, 17));
        QCOMPARE(TFormHaupt::fittingSize(320, 242, double(w) / double(h)), preview);
    }

    // A height limit of 1000 is never reached, so the width decides and the height is half of it.
    // Ties go to the even neighbour, so one case goes down and the other goes up; rounding halves
    // up would give 121 for the first.
    void roundHalfToEven()
    {
        QCOMPARE(TFormHaupt::fittingSize(241, 1000, 2.0), QSize(241, 120)); // 120.5
        QCOMPARE(TFormHaupt::fittingSize(243, 1000, 2.0), QSize(243, 122)); // 121.5
    }

    // The total depth starts at 5. A sunk relief needs at least its own depth, so 8 pushes the
    // total to 8; an embossed one stands on top and leaves it at 5. The total never shrinks with
    // the depth, and 1000 stops at the field's own limit of 999.
    void totalDepthFollowsDepth_data()
    {
        QTest::addColumn<bool>("embossed");
        QTest::addColumn<double>("depth");
        QTest::addColumn<QString>("total");
        QTest::newRow("deeper than the total") << false << 8.0 << "8";
        QTest::newRow("embossed keeps the total") << true << 8.0 << "5";
        QTest::newRow("shallower keeps the total") << false << 4.0 << "5";
        QTest::newRow("beyond the total's range") << false << 1000.0 << "999";
    }
    void totalDepthFollowsDepth()
    {
        QFETCH(bool, embossed);
        QFETCH(double, depth);
        QFETCH(QString, total);
        TFormHaupt form;
        form.GroupBox2->CheckBoxErhaben->setChecked(embossed);
        form.GroupBox3->SpinEditTiefe3D->SetValue(depth);
        QCOMPARE(form.GroupBox3->SpinEditGesamtTiefe3D->text(), total);
        QCOMPARE(form.GroupBox2->LabelAufloesungZ->text(), QStringLiteral("0")); // no image yet
    }

    void unitLabelsFollowTheUnit()
    {
        TFormHaupt form;
        QComboBox *unit = form.GroupBox3->ComboBoxUnit;
        unit->setCurrentIndex(1);
        QCOMPARE(form.GroupBox2->LabelUnitResXY->text(), QStringLiteral("inch"));
        QCOMPARE(form.GroupBox2->LabelUnitResZ->text(), QStringLiteral("inch"));
        // Everything is selected first, so the typed unit replaces the old one. The labels have to
        // follow typing as well as a choice from the list.
        unit->lineEdit()->selectAll();
        QTest::keyClicks(unit->lineEdit(), QStringLiteral("cm"));
        QCOMPARE(form.GroupBox2->LabelUnitResXY->text(), QStringLiteral("cm"));
        QCOMPARE(form.GroupBox2->LabelUnitResZ->text(), QStringLiteral("cm"));
        // A typed unit matches no entry of the list, and the options say so with -1. Code that
        // uses the index must expect it.
        QCOMPARE(form.optionsFromControls().unitIndex, -1);
    }

    // "Black" and "white" mean the image's own darkest and brightest level. With a single gray
    // both fit, and the white button is the one expected down. The hint is for a border that fits
    // neither.
    void edgeButtonsAfterLoading_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<bool>("blackEdge");
        QTest::addColumn<bool>("whiteEdge");
        QTest::addColumn<bool>("hint");
        QTest::newRow("one gray only") << 0 << false << true << false;
        QTest::newRow("black border") << 1 << true << false << false;
        QTest::newRow("white border") << 2 << false << true << false;
        QTest::newRow("middle gray border") << 3 << false << false << true;
        QTest::newRow("black top and left only") << 4 << false << false << true;
    }
    void edgeButtonsAfterLoading()
    {
        QFETCH(int, pattern);
        QFETCH(bool, blackEdge);
        QFETCH(bool, whiteEdge);
        QFETCH(bool, hint);
        TFormHaupt form;
        form.Einlesen(writeBmp(tempFile(QStringLiteral("border.bmp")), 6, 5, [pattern](int x, int y) {
            const bool onBorder = x == 0 || y == 0 || x == 5 || y == 4;
            // Inside the border x runs from 1 to 4 and y from 1 to 3, so these grays go from 80 to
            // 190. Neither 0 nor 255 comes from here, and the border alone decides.
            const int inside = 40 + x * 30 + y * 10;
            switch (pattern) {
            case 0:
                return grayRgb(77);
            case 1:
                return grayRgb(onBorder ? 0 : inside);
            case 2:
                return grayRgb(onBorder ? 255 : inside);
            case 3:
                // The chequered inside holds both 0 and 255, so the border of 128 is neither the
                // darkest nor the brightest level.
                return grayRgb(onBorder ? 128 : (x + y) % 2 ? 0 : 255);
            default:
                return grayRgb(x == 0 || y == 0 ? 0 : inside);
            }
        }));
        QCOMPARE(form.GroupBox2DBild->ButtonRandSchwarz->isChecked(), blackEdge);
        QCOMPARE(form.GroupBox2DBild->ButtonRandWeiss->isChecked(), whiteEdge);
        QCOMPARE(!form.GroupBox3->LabelHinweisRandFarbe->isHidden(), hint);
        // "Cube" off hides the hint whatever the border; on again shows it at once.
        form.GroupBox2->CheckBoxWuerfel->setChecked(false);
        QVERIFY(form.GroupBox3->LabelHinweisRandFarbe->isHidden());
        form.GroupBox2->CheckBoxWuerfel->setChecked(true);
        QCOMPARE(!form.GroupBox3->LabelHinweisRandFarbe->isHidden(), hint);
    }

    void edgeFill()
    {
        TFormHaupt form;
        form.Einlesen(writeBmp(tempFile(QStringLiteral("fill.bmp")), 6, 5, [](int x, int y) {
            return grayRgb(x == 0 || y == 0 || x == 5 || y == 4 ? 128 : (x + y) % 2 ? 10 : 240);
        }));
        auto *g = form.GroupBox2DBild;
        QVERIFY(!form.GroupBox3->LabelHinweisRandFarbe->isHidden());
        // The image has the levels 10, 128 and 240, and 128 occurs on the border alone. Filling
        // the border removes it, yet the figures must go on describing the image as loaded, so
        // they are kept here for comparison.
        const QString minZ = g->LabelminZ->text();
        const QString maxZ = g->LabelMaxZ->text();
        const QString levels = g->LabelGraustufen->text();

        g->ButtonRandSchwarz->click();
        // The black edge gets 10, the darkest level of this image, and not 0: a new level would
        // change the range the relief is scaled to.
        QVERIFY(RandHatFarbe(form.Bild->image(), 10));
        QVERIFY(g->ButtonRandSchwarz->isChecked());
        QVERIFY(form.GroupBox3->LabelHinweisRandFarbe->isHidden());
        QCOMPARE(form.statusText(), QStringLiteral("Edgecolor changed"));
        QCOMPARE(form.Image->image().pixel(0, 0), qRgb(10, 10, 10));
        QCOMPARE(g->LabelminZ->text(), minZ);
        QCOMPARE(g->LabelMaxZ->text(), maxZ);
        QCOMPARE(g->LabelGraustufen->text(), levels);

        g->ButtonRandSchwarz->click(); // no longer all up: stays down
        QVERIFY(g->ButtonRandSchwarz->isChecked());
        g->ButtonRandWeiss->click();
        QVERIFY(g->ButtonRandWeiss->isChecked());
        QVERIFY(!g->ButtonRandSchwarz->isChecked());
        // The second fill must find 240, the brightest level of the image, although the border was
        // filled with 10 before.
        QVERIFY(RandHatFarbe(form.Bild->image(), 240));
    }

    void edgeButtonMayGoUpUntilTheFirstFill()
    {
        TFormHaupt form;
        form.Einlesen(writeBmp(tempFile(QStringLiteral("edgeup.bmp")), 4, 4, [](int x, int y) {
            return grayRgb(x == 0 || y == 0 || x == 3 || y == 3 ? 0 : 200);
        }));
        QToolButton *blackEdge = form.GroupBox2DBild->ButtonRandSchwarz;
        // The border is already 0, the darkest level, so the load itself has put the button down.
        QVERIFY(blackEdge->isChecked());
        blackEdge->click(); // "all up" is allowed after a load
        QVERIFY(!blackEdge->isChecked());
        QVERIFY(!form.GroupBox2DBild->ButtonRandWeiss->isChecked());
        QCOMPARE(form.statusText(), QStringLiteral("Edgecolor changed")); // the click still fills
        // The first of these two clicks puts the button down again; the second must not release
        // it, since a fill has been made by then.
        blackEdge->click();
        blackEdge->click();
        QVERIFY(blackEdge->isChecked());
    }

    void hintBlinksBetweenRedAndGray()
    {
        // The timer's handler is called directly, so the test need not wait for its interval of
        // 1000 ms.
        TFormHaupt form;
        QLabel *hint = form.GroupBox3->LabelHinweisRandFarbe;
        const auto colour = [hint] { return hint->palette().color(QPalette::WindowText); };
        QCOMPARE(colour(), QColor(255, 0, 0));
        form.TimerBlinkenTimer(); // hidden: nothing happens
        QCOMPARE(colour(), QColor(255, 0, 0));
        // The pixels on the border have different grays, so it fits neither edge button and the
        // hint shows.
        form.Einlesen(writeBmp(tempFile(QStringLiteral("blink.bmp")), 4, 4,
                               [](int x, int y) { return grayRgb((x * 3 + y) * 20); }));
        QVERIFY(!hint->isHidden());
        form.TimerBlinkenTimer();
        QCOMPARE(colour(), QColor(128, 128, 128));
        form.TimerBlinkenTimer();
        QCOMPARE(colour(), QColor(255, 0, 0));
    }

    void lithophaneDialogAndRuns()
    {
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Einlesen(gradient640());
        // The dialog: a picture lit from behind beside the image, settings that make no
        // lithophane named and not taken while the box is on.
        bool shown = false;
        form.dialogs.modal = [&](QDialog *d) {
            auto *dialog = qobject_cast<LithophaneDialog *>(d);
            QVERIFY(dialog);
            shown = true;
            dialog->refreshNow();
            QVERIFY(!dialog->backlit().isNull());
            // The picture's sides are whole pixels and cannot hit 640 : 480 exactly, hence the
            // tolerance.
            QVERIFY(std::abs(double(dialog->backlit().width()) / dialog->backlit().height() - 640.0 / 480) <
                    0.02);
            // The gradient runs dark to bright: lit from behind it stays dark to bright.
            const QImage lit = dialog->backlit();
            // An eighth of the width is column 80 of the image and three eighths column 240. Both
            // lie in the first ramp, before it restarts at 256, so the grays compared are those of
            // 80 and 240.
            QVERIFY(qGray(lit.pixel(lit.width() / 8, 4)) <
                    qGray(lit.pixel(lit.width() / 8 + lit.width() / 4, 4)));
            dialog->enabledBox()->setChecked(true);
            // Equal to the maximum of 3: the two must differ, so equality is the closest wrong
            // value.
            dialog->minThicknessBox()->setValue(3);
            QCOMPARE(dialog->problem(),
                     QStringLiteral("The minimum thickness 3 must be less than the maximum "
                                    "thickness 3."));
            // The message alone is not enough: with OK disabled, settings that cannot be made
            // never reach the form.
            QVERIFY(!dialog->buttons()->button(QDialogButtonBox::Ok)->isEnabled());
            dialog->minThicknessBox()->setValue(0.6);
            dialog->shapeBox()->setCurrentIndex(2); // the cylinder
            QCOMPARE(dialog->problem(), QString());
            QVERIFY(dialog->buttons()->button(QDialogButtonBox::Ok)->isEnabled());
            dialog->buttons()->button(QDialogButtonBox::Ok)->click();
        };
        form.lithophaneAction->trigger();
        QVERIFY(shown);
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        // The box and the settings must have come over from the dialog through OK, as nothing else
        // in this test has set them so far.
        QVERIFY(form.lithophaneOn());
        QCOMPARE(form.lithophaneSettings().shape, LithophaneShape::Cylinder);
        QCOMPARE(form.lithophaneSettings().minThickness, 0.6);

        // Calculate & Save makes the cylinder: a closed solid around the axis, 50 around.
        a.saveName = tempFile(QStringLiteral("shade.stl"));
        a.saveFilterIndex = 2;
        form.Speichern1->trigger();
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        // The width of 50 becomes the way around the smooth side, so its radius is 50 / (2 x
        // 3.14159) = 7.96.
        QVERIFY2(form.statusText().contains(QStringLiteral("radius 7.96 mm on the smooth side")),
                 qPrintable(form.statusText()));
        QFile f(a.saveName);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Start values that the first vertex replaces in any case. If no vertex were read, the
        // radius checks below would fail.
        double rMin = HUGE_VAL, rMax = 0;
        for (const QByteArray &line : f.readAll().split('\n')) {
            // A vertex line has four parts, the word and three numbers; a "facet normal" line has
            // five and is passed over.
            const QList<QByteArray> v = line.simplified().split(' ');
            if (v.size() == 4 && v[0] == "vertex") {
                // the axis lies where the part's box starts one outer radius away
                const double outer = 50 / (2 * M_PI) + 3;
                // The axis lies at 7.96 + 3 = 10.96 in both x and y, so this is the vertex's
                // distance from it. z runs along the axis and plays no part.
                const double r = std::hypot(v[1].toDouble() - outer, v[2].toDouble() - outer);
                rMin = std::min(rMin, r);
                rMax = std::max(rMax, r);
            }
        }
        // The STL text has 4 significant digits.
        QVERIFY(std::abs(rMin - 50 / (2 * M_PI)) < 0.02);
        // The image holds the darkest level, so some place must reach the full thickness: 7.96 + 3
        // = 10.96.
        QVERIFY(std::abs(rMax - (50 / (2 * M_PI) + 3)) < 0.02);

        // A lithophane is a closed solid whatever the box "Watertight solid" says: 3MF takes it.
        QVERIFY(!form.GroupBox3->watertightSolid->isChecked());
        // The same save of a relief that is not closed is refused (see
        // threeMfOfTheOpenReliefIsRefused).
        a.saveName = tempFile(QStringLiteral("shade.3mf"));
        a.saveFilterIndex = 5;
        form.Speichern1->trigger();
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        QVERIFY2(form.statusText().startsWith(QStringLiteral("3MF File ")), qPrintable(form.statusText()));
        a.saveFilterIndex = 2;

        // Switched off, the next save is the relief again.
        form.setLithophane(form.lithophaneSettings(), false);
        // A new name, so that the check is about this save and not a file of the cylinder.
        a.saveName = tempFile(QStringLiteral("relief.stl"));
        form.Speichern1->trigger();
        QVERIFY(!form.statusText().contains(QStringLiteral("radius")));
    }

    void commaLocaleUntilTheFirstRun()
    {
        // Has to come before the form is made and the image loaded, since the figures are written
        // in the format in force at that moment.
        FigureFormat::fromLocale(QLocale(QLocale::German, QLocale::Germany));
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Einlesen(gradient640());
        QCOMPARE(form.GroupBox3->LabelHoehe3D->text(), QStringLiteral("37,50"));
        QCOMPARE(form.GroupBox2->LabelAufloesung->text(), QStringLiteral("0,0782"));
        QCOMPARE(form.GroupBox2->LabelIGESDateigroesse->text(), QStringLiteral(" 143,6"));
        a.saveName = tempFile(QStringLiteral("comma.igs"));
        form.Speichern1->trigger();
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        // Changing the width writes the figures anew, and going back to 50 gives the numbers from
        // before. The one difference left is the point that the run has switched to.
        form.GroupBox3->SpinEditBreite3D->SetValue(60);
        form.GroupBox3->SpinEditBreite3D->SetValue(50);
        QCOMPARE(form.GroupBox3->LabelHoehe3D->text(), QStringLiteral("37.50"));
        QCOMPARE(form.GroupBox2->LabelAufloesung->text(), QStringLiteral("0.0782"));
    }

    // "current" is the name of the last save, empty before the first one. It is kept when the file
    // name itself has an extension; a dot in a folder does not count, so the last row takes the
    // new image's name instead.
    void defaultSaveName_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first save") << ""
                                    << "/images/relief.bmp"
                                    << "/images/relief";
        QTest::newRow("dot in a folder name") << ""
                                              << "/home/j.smith/relief.bmp"
                                              << "/home/j.smith/relief";
        QTest::newRow("several dots") << ""
                                      << "/a/relief.v2.bmp"
                                      << "/a/relief.v2";
        QTest::newRow("no extension") << ""
                                      << "/home/j.smith/relief"
                                      << "/home/j.smith/relief";
        QTest::newRow("last save is kept") << "/out/x.igs"
                                           << "/images/new.bmp"
                                           << "/out/x.igs";
        QTest::newRow("dot only in the folder") << "/home/j.smith/relief"
                                                << "/b/new.bmp"
                                                << "/b/new";
    }
    void defaultSaveName()
    {
        QFETCH(QString, current);
        QFETCH(QString, image);
        QFETCH(QString, expected);
        // The function is static and works on the two names alone, so neither a form nor files are
        // needed.
        QCOMPARE(TFormHaupt::proposedFileName(current, image), expected);
    }

    void saveProposesNamesThroughTheDialog()
    {
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        // Dots in the folder's name must not be taken for the start of the extension when the
        // proposal is cut.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.with.dots")));
        const QString image = writeBmp(tempFile(QStringLiteral("folder.with.dots/relief.bmp")), 4, 4,
                                       [](int x, int y) { return grayRgb(x * 40 + y * 10); });
        form.Einlesen(image);
        const QString status = form.statusText();
        // The refused dialog still records the proposal, which is all that is wanted here; the
        // status line must not change.
        a.saveAccepted = false;
        form.Speichern1->trigger();
        QCOMPARE(a.proposed, tempFile(QStringLiteral("folder.with.dots/relief")));
        QCOMPARE(form.statusText(), status);

        a.saveAccepted = true;
        a.saveName = tempFile(QStringLiteral("first.igs"));
        form.Speichern1->trigger();
        QVERIFY(QFile::exists(a.saveName));
        // A newly loaded image does not replace the proposal once a save has worked.
        form.Einlesen(gradient640());
        a.saveAccepted = false;
        form.Speichern1->trigger();
        QCOMPARE(a.proposed, tempFile(QStringLiteral("first.igs")));
        QCOMPARE(form.SaveDialog.title, QStringLiteral("save choose 3D format (Default: IGES)"));
        QCOMPARE(form.SaveDialog.defaultExtension, QStringLiteral("igs"));
    }

    // Squares lie between pixels, so an image one pixel wide or high has (1 - 1) x 49 = 0 of them.
    // The save still goes through and explains the empty relief.
    void imageWithoutSquaresSaysSo_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("1 x 50") << 1 << 50;
        QTest::newRow("50 x 1") << 50 << 1;
    }
    void imageWithoutSquaresSaysSo()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Einlesen(writeBmp(tempFile(QStringLiteral("line.bmp")), w, h,
                               [](int x, int y) { return grayRgb(x + y); }));
        QCOMPARE(form.GroupBox2->LabelFlaechen->text(), QStringLiteral("0"));
        a.saveFilterIndex = 2;
        a.saveName = tempFile(QStringLiteral("line.stl"));
        form.Speichern1->trigger();
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        QVERIFY2(form.statusText().endsWith(QStringLiteral(
                     " (no relief: the image is one pixel wide or high, so it has no squares)")),
                 qPrintable(form.statusText()));
    }

    // The image of 4 x 3 pixels has 3 x 2 = 6 squares. IGES writes each as one surface, STL as two
    // triangles, hence 6 and 12.
    void saveWritesTheFile_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("optimise");
        QTest::addColumn<QString>("status");
        QTest::newRow("IGES") << 1 << false << "IGES File %1 saved with 6 surfaces";
        QTest::newRow("STL: two triangles a face") << 2 << false << "STL File %1 saved with 12 surfaces";
        QTest::newRow("All writes IGES") << 3 << false << "IGES File %1 saved with 6 surfaces";
        // No two level squares of one level lie side by side here: nothing merges.
        QTest::newRow("IGES optimised")
            << 1 << true << "IGES File %1 saved with 6 surfaces of 6 not opt. surfaces = 0.0 % reduction";
        QTest::newRow("STL optimised")
            << 2 << true << "STL File %1 saved with 12 surfaces of 6 not opt. surfaces = 0.0 % reduction";
        QTest::newRow("STL binary") << 4 << false << "STL binary File %1 saved with 12 surfaces";
        QTest::newRow("STL binary optimised")
            << 4 << true
            << "STL binary File %1 saved with 12 surfaces of 6 not opt. surfaces = 0.0 % reduction";
        // 3MF holds closed solids only: these two make the watertight solid, 12 triangles of
        // relief, 20 of walls and 12 of floor, compared with the same solid when optimised.
        QTest::newRow("3MF") << 5 << false << "3MF File %1 saved with 44 triangles";
        // The walls follow the border, which has 2 x (3 + 2) = 10 edges between pixels; two
        // triangles for each make the 20.
        QTest::newRow("3MF optimised")
            << 5 << true << "3MF File %1 saved with 44 triangles of 44 not opt. surfaces = 0.0 % reduction";
        // The relief becomes a single smooth surface here, so the count is 1 whatever the size of
        // the image.
        QTest::newRow("IGES surface")
            << 6 << false << "IGES File %1 saved with 1 surface, the relief as one surface";
        QTest::newRow("STEP optimised")
            << 7 << true
            << "STEP File %1 saved with 1 face, the relief as one surface (Optimisation not "
               "used: one surface has nothing to merge)";
    }
    // A tilted plane: the adaptive mesh needs its two corner triangles only, and the status
    // text counts them against the full grid's 2 x 6.
    void adaptiveSaveReportsTrianglesAndTheReduction()
    {
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Einlesen(writeBmp(tempFile(QStringLiteral("plane.bmp")), 4, 3,
                               [](int x, int y) { return grayRgb(10 * x + 20 * y); }));
        // Without the cube the file holds the relief alone, so its triangles can be counted
        // against the grid.
        form.GroupBox2->CheckBoxWuerfel->setChecked(false);
        QVERIFY(!form.GroupBox2->maxDeviation->isEnabled());
        form.GroupBox2->adaptiveMesh->setChecked(true);
        QVERIFY(form.GroupBox2->maxDeviation->isEnabled());
        a.saveFilterIndex = 4;
        a.saveName = tempFile(QStringLiteral("plane.stl"));
        form.Speichern1->trigger();
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        QFile f(a.saveName);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // 80 bytes of header, 4 for the count and 50 per triangle, so 184 bytes for two.
        QCOMPARE(f.size(), 84 + 50 * 2);
        // 10 of the 12 triangles are saved: 10 / 12 = 83.3 %.
        QCOMPARE(form.statusText(),
                 QStringLiteral(
                     "STL binary File %1 saved with 2 triangles of 12 for the full grid = 83.3 % reduction")
                     .arg(a.saveName));
    }

    // The STEP solid's smooth surface takes the adaptive mesh's bound too: on a tilted plane
    // at a bound larger than the relief is deep, its nodes lie on the border lines alone.
    void adaptiveStepSolidTakesTheMaxDeviation()
    {
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Einlesen(writeBmp(tempFile(QStringLiteral("plane.bmp")), 6, 5,
                               [](int x, int y) { return grayRgb(10 * x + 20 * y); }));
        form.GroupBox3->watertightSolid->setChecked(true);
        form.GroupBox2->adaptiveMesh->setChecked(true);
        // The largest bound the field takes, so that the inner pixels do not force a node of their
        // own.
        form.GroupBox2->maxDeviation->SetValue(form.GroupBox2->maxDeviation->MaxValue());
        a.saveFilterIndex = 7;
        a.saveName = tempFile(QStringLiteral("plane.step"));
        form.Speichern1->trigger();
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        QVERIFY(QFile::exists(a.saveName));
        // Two columns and two rows are the image's border lines, 0 and 5 by 0 and 4: the fewest
        // that still span it.
        QVERIFY2(form.statusText().endsWith(
                     QStringLiteral(", the relief as one surface (Adaptive mesh: its nodes on 2 "
                                    "columns x 2 rows of pixels, every pixel within the max. "
                                    "deviation)")),
                 qPrintable(form.statusText()));
    }

    void saveWritesTheFile()
    {
        QFETCH(int, index);
        QFETCH(bool, optimise);
        QFETCH(QString, status);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        // Columns 0 and 1 are black, columns 2 and 3 lose one level per row. Of the 3 x 2 squares
        // just the two at the left are level, one above the other.
        form.Einlesen(writeBmp(tempFile(QStringLiteral("small.bmp")), 4, 3,
                               [](int x, int y) { return grayRgb(x < 2 ? 0 : 255 - y); }));
        form.GroupBox2->CheckBoxWuerfel->setChecked(false);
        form.GroupBox2->CheckBoxOptimieren->setChecked(optimise);
        // Index 5 is 3MF, which is refused unless the relief is closed; the other formats are
        // checked with the open relief.
        form.GroupBox3->watertightSolid->setChecked(index == 5);
        a.saveFilterIndex = index;
        // Index and option are part of the name, so no row can pass on the file of another. The
        // ending .out belongs to none of the formats and is expected to stay.
        a.saveName = tempFile(QStringLiteral("relief%1%2.out").arg(index).arg(optimise));
        form.Speichern1->trigger();
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));

        QFile f(a.saveName);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray contents = f.readAll();
        if (index == 2) {
            QVERIFY(contents.startsWith("solid"));
            QVERIFY(contents.endsWith("endsolid Marwen\r\n"));
        } else if (index == 4) {
            // 80-byte header, a little-endian triangle count, then 50 bytes per triangle.
            QVERIFY(contents.size() >= 84);
            // Programs commonly take a leading "solid" as the sign of a text STL, so a binary
            // header must not begin with it.
            QVERIFY(!contents.startsWith("solid"));
            // The count stands right behind the 80-byte header.
            const auto *n = reinterpret_cast<const uchar *>(contents.constData() + 80);
            // Lowest byte first. The highest is widened to 64 bits before the shift, so a large
            // count cannot turn negative.
            const qint64 triangleCount = n[0] | n[1] << 8 | n[2] << 16 | qint64(n[3]) << 24;
            QCOMPARE(triangleCount, 2 * qint64(form.IGESFlaechenZaehler));
            QCOMPARE(qint64(contents.size()), 84 + 50 * triangleCount);
        } else if (index == 5) {
            // A zip package whose first part is the content types (lib3mf reads it in the core tests).
            QVERIFY(contents.startsWith(QByteArray("PK\x03\x04", 4)));
            // A zip entry starts with 30 bytes of fixed fields, followed by its name;
            // "[Content_Types].xml" has 19 characters.
            QVERIFY(contents.mid(30, 19) == "[Content_Types].xml");
        } else if (index == 7) {
            QVERIFY(contents.startsWith("ISO-10303-21;\n"));
            QVERIFY(contents.endsWith("END-ISO-10303-21;\n"));
        } else {
            // An IGES file is made of 80-column lines with the section letter in column 73, index
            // 72. S marks the start section, which comes first. This branch covers the indices 1,
            // 3 and 6.
            const QByteArray line = contents.left(contents.indexOf("\r\n"));
            QCOMPARE(line.size(), 80);
            QCOMPARE(line.at(72), 'S');
        }
        QCOMPARE(form.statusText(), status.arg(a.saveName));
        // After the run the window must be free again and the progress dialog gone, whichever
        // format was written.
        QVERIFY(!form.running());
        QVERIFY(form.FortschrittDlg()->isHidden());
    }

    // A 3MF holds closed solids only: with "Watertight solid" off the save is refused with the
    // advice, and a file already there stays as it was.
    void threeMfOfTheOpenReliefIsRefused()
    {
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Einlesen(gradient640());
        QVERIFY(!form.GroupBox3->watertightSolid->isChecked());
        const QString status = form.statusText();
        a.saveFilterIndex = 5;
        a.saveName = tempFile(QStringLiteral("open.3mf"));
        {
            // In a block of its own, so the file is closed and its four bytes are on disk before
            // the save.
            QFile f(a.saveName);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }
        form.Speichern1->trigger();
        QCOMPARE(a.errors.size(), 1);
        QVERIFY2(a.errors.first().contains(QStringLiteral("\"Watertight solid\"")),
                 qPrintable(a.errors.first()));
        // The message has to name the file as well as the option that would help.
        QVERIFY2(a.errors.first().contains(a.saveName), qPrintable(a.errors.first()));
        // The refusal has to come before the target is opened for writing, or the old contents
        // would be lost.
        QCOMPARE(readFile(a.saveName), QByteArray("kept"));
        QCOMPARE(form.statusText(), status);
        QVERIFY(!form.running());
        QVERIFY(form.Speichern1->isEnabled());
    }

    void cancelledRunWritesNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Abort button") << false;
        QTest::newRow("Escape key") << true;
    }
    void cancelledRunWritesNothing()
    {
        QFETCH(bool, escape);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Einlesen(gradient640());
        const QString status = form.statusText();
        a.saveName = tempFile(QStringLiteral("cancelled.stl"));
        a.saveFilterIndex = 2;
        // The other row uses the same name and leaves a file behind, which would spoil the check
        // that none exists.
        QFile::remove(a.saveName);
        bool locked = false;
        // Runs inside the generation's event processing, as the user's press would.
        QTimer::singleShot(0, &form, [&] {
            // Taken down here and checked after the run, because the controls are locked just
            // while it is going on.
            locked = form.running() && !form.Panel1->isEnabled() && !form.Oeffnen1->isEnabled() &&
                     !form.Speichern1->isEnabled() && !form.GroupBox2DBild->isEnabled();
            TFortschrittDlg *dlg = form.FortschrittDlg();
            if (escape)
                QTest::keyClick(dlg, Qt::Key_Escape);
            else
                dlg->CancelBtn->click();
        });
        // Returns when the run has ended; the timer above fires inside this call, once the run
        // lets events through.
        form.Speichern1->trigger();
        QVERIFY(locked);
        QVERIFY(a.errors.isEmpty());
        QVERIFY(!QFile::exists(a.saveName));
        // The pattern also finds left-over files whose names begin with the target's.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("cancelled*")}, QDir::Files), QStringList());
        QCOMPARE(form.statusText(), status);
        QVERIFY(form.Panel1->isEnabled());
        QVERIFY(form.Speichern1->isEnabled());
        QVERIFY(form.Oeffnen1->isEnabled());

        // The next run is not cancelled by the old press.
        form.Speichern1->trigger();
        // The same name as before, so this proves both that the flag was cleared and that the
        // cancelled run left nothing in the way.
        QVERIFY(QFile::exists(a.saveName));
        QVERIFY(form.statusText().startsWith(QStringLiteral("STL File ")));
    }

    // Abort pressed while the file is written, after the adaptive mesh is made or the last row
    // walked, during the 3MF's splice or just before the rename: nothing is written and the
    // status stays (the adaptive mesh's triangles used to ask nothing, and the file replaced the
    // old one). After the rename the file is in place, and the window says it was saved.
    void abortWhileTheFileIsWrittenWritesNothing_data()
    {
        // "point" names the place in the save at which Abort is pressed, "written" whether the
        // file must be there afterwards. The rename is the dividing line, so just the last row
        // expects a file.
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<bool>("adaptive");
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("written");
        QTest::newRow("STL, adaptive, first block") << 2 << true << "first-write" << false;
        QTest::newRow("3MF, adaptive, splice") << 5 << true << "3mf-splice" << false;
        QTest::newRow("IGES, before the sync") << 1 << false << "sync" << false;
        QTest::newRow("STEP, before the rename") << 7 << false << "before-rename" << false;
        QTest::newRow("STL, after the rename") << 2 << false << "after-rename" << true;
    }
    void abortWhileTheFileIsWrittenWritesNothing()
    {
        QFETCH(int, filterIndex);
        QFETCH(bool, adaptive);
        QFETCH(QString, point);
        QFETCH(bool, written);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Einlesen(gradient640());
        form.GroupBox2->adaptiveMesh->setChecked(adaptive);
        // Closed for 3MF and open for the others, because 3MF does not take an open relief.
        form.GroupBox3->watertightSolid->setChecked(formatFromDialogIndex(filterIndex) ==
                                                    FileFormat::ThreeMf);
        const QString status = form.statusText();
        // The extension comes from the format itself, so the save keeps the name and the check
        // looks for the right file.
        a.saveName =
            tempFile(QStringLiteral("aborted") + formatInfo(formatFromDialogIndex(filterIndex)).extension());
        a.saveFilterIndex = filterIndex;
        QFile::remove(a.saveName);
        bool reached = false;
        // The save reports each point it passes by name. At the wanted one the button is pressed
        // from inside the save, so the moment is exact and needs no timer.
        SavePoints::setHook([&](std::string_view p) {
            // A string_view need not end with a zero byte, so the length goes along with the
            // pointer.
            if (QLatin1String(p.data(), qsizetype(p.size())) == point) {
                reached = true;
                form.FortschrittDlg()->CancelBtn->click();
            }
        });
        // The hook is shared by the whole program and refers to local variables here, so it must
        // go even when a failed check leaves the test early.
        const auto unhook = qScopeGuard([] { SavePoints::setHook({}); });
        form.Speichern1->trigger();
        // Without this, a point that was renamed or is no longer passed would look like a run that
        // simply was not aborted.
        QVERIFY(reached);
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        QCOMPARE(QFile::exists(a.saveName), written);
        // Counts the target and temporary files together, hidden ones included: one file after the
        // rename, and not a trace before it.
        QCOMPARE(
            QDir(m_dir.path())
                .entryList({QStringLiteral("*aborted*"), QStringLiteral(".tv*")}, QDir::Files | QDir::Hidden)
                .size(),
            written ? 1 : 0);
        if (written)
            QVERIFY(form.statusText().startsWith(QStringLiteral("STL File ")));
        else
            QCOMPARE(form.statusText(), status);
        QVERIFY(form.Speichern1->isEnabled());
    }

    void progressDuringARun()
    {
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Einlesen(gradient640());
        a.saveName = tempFile(QStringLiteral("progress.igs"));
        QString text;
        int value = -1;
        int maximum = -1;
        // A timer that fires at every pause and keeps what the dialog shows at the first one
        // after the first row. (IGES counts its faces first: the window stays responsive then,
        // with the bar at 0.)
        QTimer pause;
        pause.setInterval(0);
        // value stays at 0 or below while the bar has not moved, so the pauses overwrite one
        // another until the first with a finished row. From then on the lambda keeps what it has.
        connect(&pause, &QTimer::timeout, &form, [&] {
            TFortschrittDlg *dlg = form.FortschrittDlg();
            if (value <= 0) {
                text = dlg->LabelFortschritt->text();
                value = dlg->ProgressBar->value();
                maximum = dlg->ProgressBar->maximum();
            }
        });
        pause.start();
        form.Speichern1->trigger();
        pause.stop();
        QCOMPARE(maximum, 306081);
        // One row of the 640 x 480 image has 639 squares and there are 479 rows, 306081 in all.
        // The first pause after a row must therefore show exactly 639.
        QCOMPARE(value, 639);
        QCOMPARE(text, QStringLiteral("Computed records: 1 of 479\nComputed surfaces: 639 of 306081"));
    }

    void saveErrorIsShownAndNothingSaved()
    {
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Einlesen(gradient640());
        const QString status = form.statusText();
        // The folder "missing" is never made, so the file cannot be created there.
        a.saveName = tempFile(QStringLiteral("missing/relief.igs"));
        form.Speichern1->trigger();
        QCOMPARE(a.errors.size(), 1);
        QCOMPARE(form.statusText(), status);
        // After a failure the lock on the window has to go just as after a run that worked.
        QVERIFY(!form.running());
        QVERIFY(form.Panel1->isEnabled());
        QVERIFY(form.FortschrittDlg()->isHidden());
    }

    void fileTypes()
    {
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Oeffnen1->trigger(); // the stand-in cancels
        // PNG and every JPEG spelling show in the first entry, and PNG comes before "All".
        QCOMPARE(a.openFilters,
                 (QStringList{QStringLiteral("Image (*.jpg *.jpeg *.jpe *.bmp *.png)"),
                              QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("Jpeg (*.jpg *.jpeg *.jpe)"),
                              QStringLiteral("PNG (*.png)"), QStringLiteral("All (*.*)")}));
        form.Einlesen(writeBmp(tempFile(QStringLiteral("types.bmp")), 3, 3,
                               [](int x, int) { return grayRgb(x * 90); }));
        a.saveAccepted = false;
        form.Speichern1->trigger();
        // The order is part of the contract: the save's filter index counts from 1 in this list,
        // so a new type belongs at the end, or the other indices shift.
        const QStringList filters{
            QStringLiteral("IGES (*.igs *.iges)"), QStringLiteral("STL (*.stl)"),
            QStringLiteral("All (*.*)"),           QStringLiteral("STL binary (*.stl)"),
            QStringLiteral("3MF (*.3mf)"),         QStringLiteral("IGES surface (*.igs)"),
            QStringLiteral("STEP (*.step *.stp)")};
        QCOMPARE(a.saveFilters, filters);
        QCOMPARE(extensionForFilter(filters.at(4), form.SaveDialog.defaultExtension), QStringLiteral("3mf"));
        // The extension a typed name gets: "stl" for binary STL, the default "igs" for All.
        const QString standard = form.SaveDialog.defaultExtension;
        // The extension comes from the first pattern of the filter, so "IGES (*.igs *.iges)" gives
        // igs. "*.*" names none and falls back to the default.
        QCOMPARE(extensionForFilter(filters.at(3), standard), QStringLiteral("stl"));
        QCOMPARE(extensionForFilter(filters.at(2), standard), QStringLiteral("igs"));
        QCOMPARE(extensionForFilter(filters.at(0), standard), QStringLiteral("igs"));
        QCOMPARE(extensionForFilter(filters.at(6), standard), QStringLiteral("step"));
    }

    void longPathNeverWidensTheWindow_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("150 characters") << 150;
        QTest::newRow("250 characters") << 250;
    }
    void longPathNeverWidensTheWindow()
    {
        QFETCH(int, length);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Measured with the short start text, before the long path arrives.
        const int width = form.width();
        const int minimum = form.minimumSizeHint().width();
        QTemporaryDir base;
        QString folder = base.path();
        // Adds nested folders of up to 40 characters, as file systems limit the length of a single
        // name. The last one fills up to length - 12, and "/relief.bmp" adds 11, so the path ends
        // at length - 1: 149 for 150.
        while (folder.size() + 12 < length)
            folder += QLatin1Char('/') +
                      QString(std::min<qsizetype>(40, length - folder.size() - 13), QLatin1Char('v'));
        QVERIFY(QDir().mkpath(folder));
        const QString image = writeBmp(folder + QStringLiteral("/relief.bmp"), 4, 3,
                                       [](int x, int y) { return grayRgb(x < 2 ? 0 : 255 - y); });
        QVERIFY(image.size() >= length - 2);
        form.Einlesen(image);
        // The status bar lays itself out from posted events; let every one of them run.
        // Every event the new text causes (the status bar lays itself out in several steps).
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        // The minimum counts as well as the width: a label that asks for its whole text would keep
        // the user from making the window narrow.
        QCOMPARE(form.minimumSizeHint().width(), minimum);
        QCOMPARE(form.width(), width);

        auto *line = form.findChild<QLabel *>(QStringLiteral("StatusText"));
        QVERIFY(line);
        // The text as shown must fit the label's inside; the test asks again after each change of
        // text or size.
        const auto fits = [line] {
            return line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width();
        };
        // statusText() gives the whole message, while the label shows a shortened one. The tooltip
        // keeps the rest within reach.
        QCOMPARE(form.statusText(), QStringLiteral("File %1 loaded").arg(image));
        QCOMPARE(line->toolTip(), form.statusText());
        // The cut is made inside the path, marked by an ellipsis (U+2026), so the beginning of the
        // message and the file name stay readable.
        QVERIFY2(line->text().startsWith(QLatin1String("File /")) &&
                     line->text().endsWith(QLatin1String("/relief.bmp loaded")) &&
                     line->text().contains(QChar(0x2026)),
                 qPrintable(line->text()));
        QVERIFY(fits());

        // The save message keeps its figures; the path gives way.
        form.GroupBox2->CheckBoxOptimieren->setChecked(true);
        a.saveName = folder + QStringLiteral("/relief.igs");
        form.Speichern1->trigger();
        QCOMPARE(a.errors, QStringList());
        // The 4 x 3 image has 6 squares, but the cube is on by default and adds faces, so 15 are
        // written. As this is more than the grid, the text compares the two and claims no
        // reduction.
        const QString figures = QStringLiteral(" saved with 15 surfaces (the full grid has 6)");
        QCOMPARE(form.statusText(), QStringLiteral("IGES File ") + a.saveName + figures);
        QVERIFY2(line->text().startsWith(QLatin1String("IGES File /")) &&
                     line->text().endsWith(QLatin1String("relief.igs") + figures),
                 qPrintable(line->text()));
        QVERIFY(fits());
        QCOMPARE(form.width(), width);

        // Wider, the line shows more of the path; narrow again, less.
        const QString narrow = line->text();
        // The path is longer than any label here, so extra width has to show as extra characters.
        // Going back afterwards must shorten the text again.
        form.resize(1600, form.height());
        QTRY_COMPARE(form.width(), 1600);
        QVERIFY(line->text().size() > narrow.size());
        QVERIFY(fits());
        form.resize(width, form.height());
        QTRY_COMPARE(form.width(), width);
        QVERIFY(fits());
    }

    // Takes the rows of sketchFollowsTheOptions; the columns for the image and the field position
    // are simply not fetched.
    void derivedHeightStaysClearOfTheSketch_data() { sketchFollowsTheOptions_data(); }
    void derivedHeightStaysClearOfTheSketch()
    {
        QFETCH(bool, cube);
        QFETCH(bool, embossed);
        QFETCH(bool, darkHigh);
        TFormHaupt form;
        auto *g2 = form.GroupBox2;
        auto *g3 = form.GroupBox3;
        g2->CheckBoxWuerfel->setChecked(cube);
        g2->CheckBoxErhaben->setChecked(embossed);
        // Sets the button through its group and not with a click, so ShowWuerfel is called by hand
        // below to bring the sketch in line.
        g2->brightnessButtons->setDown(darkHigh ? g2->SpeedButtonSchwarzDick : g2->SpeedButtonSchwarzDuenn,
                                       true);
        form.ShowWuerfel();
        // The longest height: the widest 3D width over an image 65535 pixels high and one wide.
        g3->LabelHoehe3D->setText(QStringLiteral("655,350,000.00"));
        const QFontMetrics fm = g3->LabelHoehe3D->fontMetrics();
        // 655,350,000.00 is 10000 x 65535. The figure has to fit its own label, and the label has
        // to end inside the group.
        QVERIFY(fm.horizontalAdvance(g3->LabelHoehe3D->text()) <= g3->LabelHoehe3D->width());
        QVERIFY(g3->LabelHoehe3D->geometry().right() < g3->width());
        QCOMPARE(g3->Labelx->pos(), QPoint(188, 127));
        QCOMPARE(g3->LabelHoehe3D->pos(), QPoint(195, 127));
        // The "x" and the figure are treated as one area, which no drawn pixel may enter.
        const QRect text = g3->Labelx->geometry().united(g3->LabelHoehe3D->geometry());
        int visible = 0;
        for (ImageView *d : {g3->Image1, g3->Image2, g3->Image2a, g3->Image3, g3->Image3a}) {
            if (d->isHidden())
                continue;
            ++visible;
            // In this format pixel() carries the alpha value, which the check needs: sketches may
            // lie under the text where they are fully transparent.
            const QImage pic = d->image().convertToFormat(QImage::Format_ARGB32);
            // Moves the text's area into the sketch's own coordinates and cuts it to the picture.
            // Where they do not meet the rectangle is empty, and the loops below do not run.
            const QRect r = text.translated(-d->pos()).intersected(pic.rect());
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    QVERIFY2(qAlpha(pic.pixel(x, y)) == 0,
                             qPrintable(QStringLiteral("%1 draws at %2, %3 under the height label")
                                            .arg(d->objectName())
                                            .arg(x + d->x())
                                            .arg(y + d->y())));
        }
        // Without a visible sketch the loop would have checked nothing and the test would pass for
        // no reason.
        QVERIFY(visible >= 1);
    }

    void smallImagesShowSharpPixels()
    {
        TFormHaupt form;
        // Nine different grays, so each shown pixel tells which image pixel it came from.
        const QRgb colours[3][3] = {{grayRgb(0), grayRgb(40), grayRgb(80)},
                                    {grayRgb(120), grayRgb(160), grayRgb(200)},
                                    {grayRgb(230), grayRgb(20), grayRgb(255)}};
        form.Einlesen(writeBmp(tempFile(QStringLiteral("three.bmp")), 3, 3,
                               [&](int x, int y) { return colours[y][x]; }));
        const QImage shown = form.Image->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // At least 10 screen pixels for each image pixel, or the allowance at the block edges
        // would cover too much of the picture.
        QVERIFY(shown.width() >= 30 && shown.height() >= 30);
        // Each screen pixel shows exactly the image pixel under it: no blends between them.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                // Integer division finds the block: in a preview 240 px wide, columns 0 to 79 give
                // 0 and column 80 gives 1.
                const QRgb expected = colours[y * 3 / shown.height()][x * 3 / shown.width()];
                const QRgb actual = shown.pixel(x, y);
                if (actual != expected) {
                    // Only the column or row right at a block's edge may round the other way.
                    const bool edge = (x * 3) % shown.width() < 3 || (y * 3) % shown.height() < 3 ||
                                      ((x + 1) * 3) % shown.width() < 3 || ((y + 1) * 3) % shown.height() < 3;
                    // At a block's edge the neighbour's colour is accepted, but it must still be
                    // one of the nine. A gray in between would mean that the preview blends.
                    bool known = false;
                    for (const auto &row : colours)
                        for (QRgb f : row)
                            known = known || f == actual;
                    QVERIFY2(
                        edge && known,
                        qPrintable(QStringLiteral("pixel %1, %2 is #%3").arg(x).arg(y).arg(actual, 6, 16)));
                }
            }
    }

    void largeImagesShrinkSmoothly()
    {
        TFormHaupt form;
        // One-pixel stripes: averaged, they are an even gray, never whole black or white rows.
        form.Einlesen(writeBmp(tempFile(QStringLiteral("stripes.bmp")), 1200, 1200,
                               [](int, int y) { return grayRgb(y % 2 ? 255 : 0); }));
        const QImage shown = form.Image->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Below 600 rows each screen row covers more than two of the 1200 stripes, so black and
        // white have to mix in it.
        QVERIFY(shown.height() < 600);
        // The two rows at the top and bottom are left out, as smoothing has fewer neighbours
        // there.
        for (int y = 2; y < shown.height() - 2; ++y) {
            // Every column of the image is the same, so the middle one stands for all. An even mix
            // of 0 and 255 is near 127, well inside 90 to 165.
            const int g = qGray(shown.pixel(shown.width() / 2, y));
            QVERIFY2(g > 90 && g < 165, qPrintable(QStringLiteral("row %1: gray %2").arg(y).arg(g)));
        }
    }

    void typedUnitIsShownWhole_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("micron") << "micron";
        QTest::newRow("inch") << "inch";
        QTest::newRow("mm") << "mm";
    }
    void typedUnitIsShownWhole()
    {
        QFETCH(QString, unit);
        TFormHaupt form;
        QComboBox *box = form.GroupBox3->ComboBoxUnit;
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), unit);
        // The resolutions in the plane and in depth have a unit label each, and both must follow
        // the typed unit.
        for (QLabel *l : {form.GroupBox2->LabelUnitResXY, form.GroupBox2->LabelUnitResZ}) {
            QCOMPARE(l->text(), unit);
            QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(unit),
                     qPrintable(QStringLiteral("%1 px for %2 px of text")
                                    .arg(l->width())
                                    .arg(l->fontMetrics().horizontalAdvance(unit))));
            // Making the label wider must not push it over the group's frame.
            QVERIFY(l->geometry().right() <= form.GroupBox2->contentsRect().right());
            // Clear of the figure it belongs to.
            const QLabel *value = l == form.GroupBox2->LabelUnitResXY ? form.GroupBox2->LabelAufloesung
                                                                      : form.GroupBox2->LabelAufloesungZ;
            // Nor may it grow to the left into the number: the figure's last column has to lie
            // before the label's first.
            QVERIFY(value->geometry().right() < l->x());
        }
    }

    // Every visible control of "3D Area" inside the group, clear of the others and with its
    // caption whole, whatever unit is shown and with the decimal comma.
    void areaGroupShowsEveryControlWhole_data()
    {
        // The rows mix locale, unit and adaptive mesh, as each of them changes the length of a
        // text or the look of a control.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("adaptive");
        QTest::newRow("C, mm, adaptive off") << "C"
                                             << "mm" << false;
        QTest::newRow("German, inch, adaptive on") << "de_DE"
                                                   << "inch" << true;
        QTest::newRow("typed unit") << "C"
                                    << "micron" << true;
    }
    void areaGroupShowsEveryControlWhole()
    {
        QFETCH(QString, locale);
        QFETCH(QString, unit);
        QFETCH(bool, adaptive);
        // The float fields take the locale's separator when they are made.
        QLocale::setDefault(QLocale(locale));
        // Runs on every way out, so that a failed check does not leave the next tests with a
        // comma.
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
        // The figures have their own program-wide format, apart from Qt's default locale, so both
        // are set before the form is made.
        FigureFormat::fromLocale(QLocale(locale));
        TFormHaupt form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        AreaGroupBox *g = form.GroupBox2;
        QComboBox *box = form.GroupBox3->ComboBoxUnit;
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), unit);
        g->adaptiveMesh->setChecked(adaptive);
        g->maxDeviation->SetValue(0.125);
        // Shows that the field was made with the row's locale: 0,125 with the German one, 0.125
        // with C.
        QCOMPARE(g->maxDeviation->text(), QLocale(locale).toString(0.125));
        // The window is on screen by now, so the geometry measured is the final one. All faults
        // are collected first and reported together.
        const QStringList faults = layoutFaults(g);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The adaptive mesh's rows stand in the group's columns: the box where the other boxes
    // are, the deviation's caption where the other captions start and its field where the
    // decimals' field is, each caption as wide as it needs and clear of the field.
    void adaptiveRowsStandInTheColumns_data()
    {
        QTest::addColumn<int>("unitIndex");
        QTest::newRow("mm") << 0;
        QTest::newRow("inch") << 1;
    }
    void adaptiveRowsStandInTheColumns()
    {
        QFETCH(int, unitIndex);
        TFormHaupt form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The unit changes the text below the caption, so the columns are checked for a short and
        // a longer one.
        form.GroupBox3->ComboBoxUnit->setCurrentIndex(unitIndex);
        form.GroupBox2->adaptiveMesh->setChecked(true);
        AreaGroupBox *g = form.GroupBox2;
        // The caption beside the decimals' field serves as the measure for the column and is
        // looked up by its object name.
        auto *decimalsCaption = g->findChild<QLabel *>(QStringLiteral("Label22"));
        QVERIFY(decimalsCaption);
        QCOMPARE(g->maxDeviation->x(), g->SpinEditNachkommastellen->x());
        QCOMPARE(g->maxDeviation->width(), g->SpinEditNachkommastellen->width());
        QCOMPARE(g->maxDeviationLabel->x(), decimalsCaption->x());
        // Left and right edges are compared on their own, so the new box is as wide as the one
        // above it and not merely aligned with it.
        QCOMPARE(g->adaptiveMesh->geometry().left(), g->CheckBoxOptimieren->geometry().left());
        QCOMPARE(g->adaptiveMesh->geometry().right(), g->CheckBoxOptimieren->geometry().right());
        // sizeHint is the width the text needs. A control that got less would cut its caption
        // short, even if it stood in the right column.
        for (QWidget *w :
             std::initializer_list<QWidget *>{g->adaptiveMesh, g->maxDeviationLabel, g->maxDeviationUnit})
            QVERIFY2(w->sizeHint().width() <= w->width(), qPrintable(QStringLiteral("%1: needs %2, has %3")
                                                                         .arg(w->objectName())
                                                                         .arg(w->sizeHint().width())
                                                                         .arg(w->width())));
        // The caption ends at least 4 px before the field, and the field is beside it.
        const QRect field = g->maxDeviation->geometry();
        // right() is the last column inside, so adding 1 gives the first free one. A unit that
        // ends at column 100 allows the field from 105 on.
        QVERIFY2(field.left() - (g->maxDeviationUnit->geometry().right() + 1) >= 4,
                 qPrintable(QStringLiteral("unit ends at %1, field starts at %2")
                                .arg(g->maxDeviationUnit->geometry().right())
                                .arg(field.left())));
        // Caption and unit on two lines beside the field, the field as high as both.
        QCOMPARE(g->maxDeviationUnit->x(), g->maxDeviationLabel->x());
        // bottom() is the last row inside, so the unit starts right below the caption without a
        // gap.
        QCOMPARE(g->maxDeviationUnit->y(), g->maxDeviationLabel->geometry().bottom() + 1);
        // One pixel of play at the top and bottom, for a field whose frame is a little higher than
        // the two lines.
        QVERIFY(field.top() >= g->maxDeviationLabel->y() - 1);
        QVERIFY(field.bottom() <= g->maxDeviationUnit->geometry().bottom() + 1);
        // The group keeps its design size.
        QCOMPARE(g->size(), QSize(177, 281));
    }

    // The deviation field has a caption of its own on screen, tied to it and greyed with it
    // while the adaptive mesh is off.
    void deviationFieldHasItsCaption()
    {
        TFormHaupt form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        AreaGroupBox *g = form.GroupBox2;
        QList<QLabel *> captions;
        // Looked up by the visible text, as the user would, so a caption that is hidden or appears
        // twice is noticed.
        for (QLabel *l : g->findChildren<QLabel *>())
            if (l->isVisible() && l->text() == QStringLiteral("max. deviation"))
                captions << l;
        QCOMPARE(captions.size(), 1);
        QLabel *caption = captions.first();
        // The buddy ties the label to the field it describes: a mnemonic in its text would lead
        // there, and it can serve as the field's name.
        QCOMPARE(caption->buddy(), g->maxDeviation);
        // Beside the field, before it in the reading order.
        const QRect field = g->maxDeviation->geometry();
        QVERIFY(caption->geometry().right() < field.left());
        // Two ranges overlap when each begins before the other ends; this asks that of the rows,
        // so the caption is beside the field and not above it.
        QVERIFY(caption->geometry().bottom() >= field.top() && caption->geometry().top() <= field.bottom());
        QVERIFY(!caption->isEnabled());
        QVERIFY(!g->maxDeviationUnit->isEnabled());
        g->adaptiveMesh->click();
        QVERIFY(g->maxDeviation->isEnabled());
        QVERIFY(caption->isEnabled());
        QVERIFY(g->maxDeviationUnit->isEnabled());
        // Off again, the caption has to turn gray again, so it follows the box both ways.
        g->adaptiveMesh->click();
        QVERIFY(!caption->isEnabled());
    }

    // The deviation is in the model unit: its caption shows the unit of the unit box, as the
    // resolutions do; a unit too long for its room is cut short and shown whole in the tooltip.
    void deviationCaptionFollowsTheUnit_data()
    {
        QTest::addColumn<QString>("typed"); // empty: the box's second item, "inch"
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("hint");
        QTest::newRow("inch") << ""
                              << "(inch)"
                              << "";
        QTest::newRow("typed cm") << "cm"
                                  << "(cm)"
                                  << "";
        QTest::newRow("typed long unit") << "thousandths of an inch"
                                         << ""
                                         << "thousandths of an inch";
    }
    void deviationCaptionFollowsTheUnit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, hint);
        TFormHaupt form;
        QLabel *unit = form.GroupBox2->maxDeviationUnit;
        QVERIFY(unit);
        // The unit stands in brackets and is there from the start, before anyone touches the unit
        // box.
        QCOMPARE(unit->text(), QStringLiteral("(mm)"));
        QComboBox *box = form.GroupBox3->ComboBoxUnit;
        if (typed.isEmpty()) {
            box->setCurrentIndex(1);
        } else {
            box->lineEdit()->selectAll();
            QTest::keyClicks(box->lineEdit(), typed);
        }
        if (!shown.isEmpty())
            QCOMPARE(unit->text(), shown);
        else
            QVERIFY2(unit->text().startsWith(QStringLiteral("(") + typed.left(1)) &&
                         unit->text().endsWith(QStringLiteral("\u2026)")),
                     qPrintable(unit->text()));
        QVERIFY(unit->fontMetrics().horizontalAdvance(unit->text()) <= unit->width());
        // The tooltip is there just for a shortened unit. For a short one it has to be empty, not
        // a copy of the label.
        QCOMPARE(unit->toolTip(), hint);
        // Back to a short unit, and to none.
        box->setCurrentIndex(0);
        QCOMPARE(unit->text(), QStringLiteral("(mm)"));
        QCOMPARE(unit->toolTip(), QString());
        // Without a unit the brackets go too, so no empty pair is left standing.
        box->lineEdit()->clear();
        QCOMPARE(unit->text(), QString());
    }

    void wildcardNameGetsTheTypesExtension_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("written"); // empty: refused, nothing written
        QTest::newRow("All (*.*) writes IGES") << "relief.*" << 3 << "relief.igs";
        QTest::newRow("STL") << "relief.*" << 2 << "relief.stl";
        QTest::newRow("binary STL") << "relief.*" << 4 << "relief.stl";
        // A wildcard in the extension is replaced by the type's own extension. One inside the name
        // cannot be replaced by anything sensible, and such a save is refused.
        QTest::newRow("question mark extension") << "relief.st?" << 2 << "relief.stl";
        QTest::newRow("dots in the name stay") << "relief.v2.*" << 1 << "relief.v2.igs";
        QTest::newRow("star inside the name") << "re*lief.igs" << 1 << "";
        QTest::newRow("question mark inside the name") << "relief?.stl" << 2 << "";
        QTest::newRow("star without extension") << "relief*" << 3 << "";
        // A typed extension of another format never survives.
        QTest::newRow("STL typed as .igs") << "mismatch.igs" << 2 << "mismatch.stl";
        QTest::newRow("3MF typed as .stl") << "model.stl" << 5 << "model.3mf";
        QTest::newRow("STEP typed as .STL") << "model.STL" << 7 << "model.step";
        // .iges is one of the extensions of this type, so it stays as typed although .igs would be
        // the default.
        QTest::newRow("IGES surface keeps .iges") << "surface.iges" << 6 << "surface.iges";
    }
    void wildcardNameGetsTheTypesExtension()
    {
        QFETCH(QString, chosen);
        QFETCH(int, index);
        QFETCH(QString, written);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Einlesen(writeBmp(tempFile(QStringLiteral("pattern.bmp")), 3, 3,
                               [](int x, int) { return grayRgb(x * 90); }));
        form.GroupBox3->watertightSolid->setChecked(index == 5); // 3MF holds closed solids only
        const QString status = form.statusText();
        // A folder for this row alone, so that its listing shows exactly what the save has
        // written.
        QTemporaryDir folder;
        a.saveName = folder.filePath(chosen);
        a.saveFilterIndex = index;
        form.Speichern1->trigger();
        // Hidden files are listed too, so a temporary file left behind would be seen.
        const QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        if (written.isEmpty()) {
            QCOMPARE(a.errors.size(), 1);
            // The message names the file as typed, so the user sees which name was refused.
            QVERIFY2(a.errors.first().contains(chosen), qPrintable(a.errors.first()));
            QCOMPARE(files, QStringList());
            QCOMPARE(form.statusText(), status);
        } else {
            QCOMPARE(a.errors, QStringList());
            QCOMPARE(files, QStringList{written});
            QVERIFY2(form.statusText().contains(folder.filePath(written) + QLatin1String(" saved")),
                     qPrintable(form.statusText()));
            // The next save offers the file that was written.
            a.saveAccepted = false;
            form.Speichern1->trigger();
            QCOMPARE(a.proposed, folder.filePath(written));
        }
    }

    void failedSaveOffersAFolderThatWorked_data()
    {
        QTest::addColumn<QString>("failing");
        // The folder is never made, so the save fails without needing special rights.
        QTest::newRow("missing folder") << tempFile(QStringLiteral("missing/relief.igs"));
        // /proc exists on Linux, but no file can be created in it, so the folder being there is
        // not enough.
        QTest::newRow("/proc") << QStringLiteral("/proc/relief.igs");
    }
    void failedSaveOffersAFolderThatWorked()
    {
        QFETCH(QString, failing);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        // The image has a folder of its own, apart from the one for the good save, so the proposal
        // tells which of the two was used.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("images")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("good")));
        form.Einlesen(writeBmp(tempFile(QStringLiteral("images/b.bmp")), 3, 3,
                               [](int x, int) { return grayRgb(x * 90); }));

        // No save has worked yet: the image's folder.
        a.saveName = failing;
        form.Speichern1->trigger();
        QCOMPARE(a.errors.size(), 1);
        a.saveAccepted = false;
        form.Speichern1->trigger();
        // The name comes from the failed save and the folder from the image, so the user keeps
        // what was typed but starts from a place that exists.
        QCOMPARE(a.proposed, tempFile(QStringLiteral("images/relief.igs")));

        // After a save that worked: its folder, with the name of the failed one.
        a.saveAccepted = true;
        a.saveName = tempFile(QStringLiteral("good/first.igs"));
        form.Speichern1->trigger();
        QVERIFY(QFile::exists(a.saveName));
        // The second failure must not fall back to the image's folder, as a better one is known by
        // now.
        a.saveName = failing;
        form.Speichern1->trigger();
        QCOMPARE(a.errors.size(), 2);
        a.saveAccepted = false;
        form.Speichern1->trigger();
        QCOMPARE(a.proposed, tempFile(QStringLiteral("good/relief.igs")));
    }

    void pngLoadsAsAGrayImage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("minZ");
        QTest::addColumn<QString>("maxZ");
        QTest::addColumn<QString>("type");
        QImage alpha(5, 4, QImage::Format_ARGB32);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                alpha.setPixel(x, y, grayRgb(x * 40 + y * 10));
        // The colour under the transparent pixel is black, so reading it without its alpha gives
        // 0. Otherwise the highest level is 4 x 40 + 3 x 10 = 190, and the expected 255 comes from
        // this pixel alone.
        alpha.setPixel(2, 1, qRgba(0, 0, 0, 0)); // fully transparent counts as white
        QImage deep16(5, 4, QImage::Format_Grayscale16);
        // 257 times an 8-bit level is the same level on the 16-bit scale. The lowest is 20 x 257 =
        // 5140, the highest (20 + 160 + 30) x 257 = 210 x 257 = 53970.
        for (int y = 0; y < 4; ++y) {
            // scanLine gives bytes; in this format each pixel is one 16-bit number, hence the
            // cast.
            auto *row = reinterpret_cast<quint16 *>(deep16.scanLine(y));
            for (int x = 0; x < 5; ++x)
                row[x] = quint16((20 + x * 40 + y * 10) * 257); // exact 8-bit levels
        }
        QTest::newRow("colour with transparency, named .PNG") << "ALPHA.PNG" << alpha << "0"
                                                              << "255"
                                                              << "Grayscale";
        // 16 bits stay 16 bits, as in the converter: levels on the 0 to 65535 scale.
        QTest::newRow("16-bit gray, named .Png") << "deep16.Png" << deep16 << "5140"
                                                 << "53970"
                                                 << "Grayscale, 16 bits";
    }
    void pngLoadsAsAGrayImage()
    {
        QFETCH(QString, name);
        QFETCH(QImage, image);
        QFETCH(QString, minZ);
        QFETCH(QString, maxZ);
        QFETCH(QString, type);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        a.openAnswer = tempFile(name);
        // The format is given by name, so the odd spelling of the extension matters for loading
        // only.
        QVERIFY(image.save(a.openAnswer, "PNG"));
        form.Oeffnen1->trigger();
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        QCOMPARE(form.statusText(), QStringLiteral("File %1 loaded").arg(a.openAnswer));
        QCOMPARE(form.GroupBox2DBild->LabelBreite->text(), QStringLiteral("5"));
        QCOMPARE(form.GroupBox2DBild->LabelHoehe->text(), QStringLiteral("4"));
        QCOMPARE(form.GroupBox2DBild->LabelminZ->text(), minZ);
        QCOMPARE(form.GroupBox2DBild->LabelMaxZ->text(), maxZ);
        QVERIFY(form.Speichern1->isEnabled());
        QCOMPARE(form.GroupBox2DBild->LabelFarbig->text(), type);
        const bool sixteen = image.format() == QImage::Format_Grayscale16;
        QCOMPARE(form.Bild->is16Bit(), sixteen);
        // The legend beside the figures has to name the scale in use, or 53970 could not be told
        // from a wrong value.
        QCOMPARE(form.GroupBox2DBild->Label5->text(),
                 sixteen ? QStringLiteral("(0 black, 65535 white)") : QStringLiteral("(0 black, 255 white)"));
        // An 8-bit working image holds gray levels, as for any other file.
        const ::Bild &working = form.Bild->image();
        for (int y = 0; y < working.height(); ++y)
            for (int x = 0; x < working.width(); ++x) {
                std::uint8_t r, g, b;
                ColorToRGB(working.row(y)[x], r, g, b);
                QVERIFY(r == g && g == b);
            }
        // The next 8-bit image is on the 0 to 255 scale again.
        form.Einlesen(gradient640());
        QCOMPARE(form.GroupBox2DBild->Label5->text(), QStringLiteral("(0 black, 255 white)"));
        QCOMPARE(form.GroupBox2DBild->LabelFarbig->text(), QStringLiteral("Grayscale"));
    }

    // The figures count everything the file will hold, so they are checked with the cube's faces
    // and again with the closed solid.
    void adaptiveFiguresFollowTheMesh_data()
    {
        QTest::addColumn<bool>("solid");
        QTest::newRow("relief with cube") << false;
        QTest::newRow("watertight solid") << true;
    }
    void adaptiveFiguresFollowTheMesh()
    {
        QFETCH(bool, solid);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        // A curved ramp with wraps and a raised corner: uneven enough to need many triangles, with
        // parts smooth enough to save some.
        form.Einlesen(writeBmp(tempFile(QStringLiteral("adaptive.bmp")), 120, 90, [](int x, int y) {
            return grayRgb((x * x / 40 + y * 2) % 200 + (x > 60 && y > 40 ? 50 : 0));
        }));
        auto *g2 = form.GroupBox2;
        // The estimates are kept to check at the end that switching the box off brings them back.
        const QString igesPerSquare = g2->LabelIGESDateigroesse->text();
        const QString stlPerSquare = g2->LabelSTLDateigroesse->text();
        form.GroupBox3->watertightSolid->setChecked(solid);
        // The bound goes in before the box is ticked, so the first count already uses it.
        g2->maxDeviation->SetValue(0.05);
        g2->adaptiveMesh->setChecked(true);
        // Counted in the background; until then the estimates per square would mislead.
        QCOMPARE(g2->LabelSTLDateigroesse->text(), QStringLiteral("-"));
        // QTRY_VERIFY lets events run while it waits, which the result of the background count
        // needs to reach the label.
        QTRY_VERIFY(g2->LabelSTLDateigroesse->text() != QStringLiteral("-"));

        // The figures are those of the run's own pipeline...
        long long faces = 0, triangles = 0;
        // The image may hold 8-bit or 16-bit levels; withInput passes on the one in use, and the
        // generic lambda takes either.
        form.Bild->withInput([&](const auto &input) {
            // The mesh is built here with the options the form itself would use, so label, count
            // and file all rest on the same settings.
            ReliefMesh mesh(input, form.runOptions());
            QVERIFY(mesh.prepare());
            faces = mesh.faceCount();
            triangles = mesh.triangleCount();
        });
        // The full grid has 119 x 89 squares with two triangles each, 21182 in all. Fewer shows
        // that the adaptive mesh was really used.
        QVERIFY(triangles < 2 * 119 * 89);
        QCOMPARE(g2->LabelIGESDateigroesse->text(),
                 FigureFormat::formatF(Figures::igesSizeMBOfFaces(faces), 6, 1));
        // 4 is the number of decimals the window starts with; it sets the length of the numbers in
        // a text STL and so the size shown.
        QCOMPARE(g2->LabelSTLDateigroesse->text(),
                 FigureFormat::formatF(Figures::stlSizeMBOfTriangles(triangles, 4), 6, 1));
        QVERIFY(g2->LabelSTLDateigroesse->toolTip().contains(QStringLiteral("%1 triangles").arg(triangles)));
        QVERIFY(g2->LabelIGESDateigroesse->toolTip().contains(QStringLiteral("%1 faces").arg(faces)));

        // ...and a save writes exactly that many triangles.
        a.saveFilterIndex = 4;
        a.saveName = tempFile(QStringLiteral("adaptive.stl"));
        form.Speichern1->trigger();
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        // The binary file's size gives the exact number of triangles without reading them.
        QCOMPARE(readFile(a.saveName).size(), 84 + 50 * triangles);

        // A coarser bound counts anew; the box off brings back the estimates per square.
        g2->maxDeviation->SetValue(1);
        QTRY_VERIFY(g2->LabelSTLDateigroesse->text() != QStringLiteral("-"));
        QVERIFY(!g2->LabelSTLDateigroesse->toolTip().contains(QStringLiteral("%1 triangles").arg(triangles)));
        g2->adaptiveMesh->setChecked(false);
        QCOMPARE(g2->LabelIGESDateigroesse->text(), igesPerSquare);
        QCOMPARE(g2->LabelSTLDateigroesse->text(), stlPerSquare);
    }

    // The last column is the box itself. Its one false row is the counter-check: the same test has
    // to find an open edge there, or it would prove nothing for the others.
    void watertightSolid_data()
    {
        QTest::addColumn<bool>("cube");
        QTest::addColumn<bool>("embossed");
        QTest::addColumn<bool>("optimise");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<bool>("solid");
        QTest::newRow("cube, sunk") << true << false << false << false << true;
        QTest::newRow("cube, embossed") << true << true << false << false << true;
        QTest::newRow("no cube: base plate") << false << false << false << false << true;
        QTest::newRow("optimised, white ignored") << true << false << true << true << true;
        QTest::newRow("no cube, optimised, white ignored") << false << false << true << true << true;
        QTest::newRow("box off: the relief stays open") << false << false << false << false << false;
    }
    void watertightSolid()
    {
        QFETCH(bool, cube);
        QFETCH(bool, embossed);
        QFETCH(bool, optimise);
        QFETCH(bool, transparent);
        QFETCH(bool, solid);
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        // Uneven border, level runs for merging, and two white pixels inside.
        form.Einlesen(writeBmp(tempFile(QStringLiteral("watertight.bmp")), 6, 5, [](int x, int y) {
            // Columns go in pairs of one level, which leaves level squares to merge. The pixels 2
            // and 3 of row 2 are white and so can be left out by the transparent option, which
            // would tear a hole if the solid obeyed it.
            return grayRgb(y == 2 && (x == 2 || x == 3) ? 255 : 40 * (x / 2) + 30 * (y % 3));
        }));
        auto *g2 = form.GroupBox2;
        g2->CheckBoxWuerfel->setChecked(cube);
        g2->CheckBoxErhaben->setChecked(embossed);
        g2->CheckBoxOptimieren->setChecked(optimise);
        g2->CheckBoxTransparent->setChecked(transparent);
        QVERIFY(!form.GroupBox3->watertightSolid->isChecked());
        // Clicked only after the check that it starts unticked, so the click is sure to tick it.
        if (solid)
            form.GroupBox3->watertightSolid->click();
        QCOMPARE(form.optionsFromControls().solid, solid); // the save and the preview run use it

        a.saveFilterIndex = 2;
        a.saveName = tempFile(QStringLiteral("watertight.stl"));
        form.Speichern1->trigger();
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        const auto triangles = stlTriangles(readFile(a.saveName));
        QVERIFY(!triangles.isEmpty());
        // Corners are compared as the file's own text, so rounding to the written digits that
        // pulls a shared corner apart would show as an open edge.
        const QString edge = openEdge(triangles);
        if (solid)
            QVERIFY2(edge.isEmpty(), qPrintable(edge));
        else
            QVERIFY(!edge.isEmpty());
        // The status counts the triangles really written.
        const QString reported =
            QStringLiteral("STL File %1 saved with %2 surfaces").arg(a.saveName).arg(triangles.size());
        // Compares the beginning alone, because an optimised save adds its reduction behind these
        // words.
        QVERIFY2(form.statusText().startsWith(reported), qPrintable(form.statusText()));

        // Binary STL: the same number of triangles.
        a.saveFilterIndex = 4;
        a.saveName = tempFile(QStringLiteral("watertight-binary.stl"));
        form.Speichern1->trigger();
        QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join(QLatin1Char('\n'))));
        // The file's size stands for its number of triangles, which must not depend on the kind of
        // STL.
        QCOMPARE(readFile(a.saveName).size(), 84 + 50 * triangles.size());
        QVERIFY2(form.statusText().startsWith(QStringLiteral("STL binary File %1 saved with %2 surfaces")
                                                  .arg(a.saveName)
                                                  .arg(triangles.size())),
                 qPrintable(form.statusText()));
    }

    void watertightSolidGetsAFloorWhenTheTotalDepthFollowsTheDepth()
    {
        TFormHaupt form;
        DialogStandIns a;
        a.install(form);
        form.Einlesen(writeBmp(tempFile(QStringLiteral("floor.bmp")), 4, 4,
                               [](int x, int y) { return grayRgb(x * 60 + y); }));
        form.GroupBox3->SpinEditTiefe3D->SetValue(8); // the total depth follows: 8, no room below the relief
        QCOMPARE(form.GroupBox3->SpinEditGesamtTiefe3D->GetValue(), 8.0);
        // Depth and total depth are both 8, so the difference between them leaves no material
        // under the deepest points. The solid has to add a floor, or its base would touch the
        // relief.
        form.GroupBox3->watertightSolid->click();
        a.saveFilterIndex = 2;
        a.saveName = tempFile(QStringLiteral("withfloor.stl"));
        form.Speichern1->trigger();
        QCOMPARE(a.errors.size(), 0);
        QFile f(a.saveName);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // the floor lies the total depth below the relief's floor
        QVERIFY(f.readAll().contains(" -8.000E+000\r\n"));
    }
};

// Called by main.cpp through its table of test classes; the caller takes over the object and
// deletes it after the run.
QObject *newMainWindowTest()
{
    return new TestMainWindow;
}

#include "tst_haupt.moc"
