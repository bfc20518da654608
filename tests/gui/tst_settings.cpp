// SPDX-License-Identifier: GPL-3.0-or-later
// Settings and recent files of the main window, and the About and Tips windows. The settings
// store lives under the temporary HOME that main.cpp sets up, in Qt's test location.
#include "tests.h"

#include "floatspin.h"
#include "groupboxes.h"
#include "haupt.h"
#include "hinweise.h"
#include "imageview.h"
#include "info.h"
#include "settings.h"
#include "settingsstore.h"
#include "testimages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

namespace {

namespace E = Settings;

/// A main window with the message box replaced; shown, it reads the settings.
struct StartedWindow
{
    TFormHaupt form;
    // Texts of the error messages the window wanted to show, in order. The tests check the size as
    // well as the text, so a second message fails them too.
    QStringList errors;

    // Replaces the modal dialogs, which would otherwise wait for a click that no test makes. The
    // error lambda keeps a pointer to this object, so the object has to stay where it was built.
    StartedWindow()
    {
        form.dialogs.error = [this](QWidget *, const QString &, const QString &text) { errors << text; };
        // An empty path is what Qt's own file dialogs return when the user cancels.
        form.dialogs.open = [](QWidget *, const QString &, const QStringList &, const QString &) {
            return QString();
        };
    }
    // Returns false if the window does not appear within Qt's time limit, so callers wrap it in
    // QVERIFY. Tests that leave it out work on a window that has not read the store.
    bool showAndWait()
    {
        form.show();
        return QTest::qWaitForWindowExposed(&form);
    }
};

/// Everything the settings put into the window, as name -> value.
QVariantMap stateOf(TFormHaupt &f)
{
    auto *g2 = f.GroupBox2;
    auto *g3 = f.GroupBox3;
    QStringList recentFiles;
    // The captions, not the paths behind them: with no recent files the menu still has one entry,
    // "empty", and that shows up here as a list of one.
    for (QAction *a : f.Neuffnen1->actions())
        recentFiles << a->text();
    // A maximised window's frame depends on the screen, so an empty rectangle stands in for it;
    // FensterMax tells the two cases apart.
    const QRect placement = f.isMaximized() ? QRect() : f.frameGeometry();
    // Take this while the window is shown. "Relief" names the first of the four pictures that is
    // visible, and isVisible() is false for each child of a hidden window, so a closed window
    // would report "Image3a" whatever its options are. Some entries are not stored themselves but
    // follow from others: SchwarzDuenn, AbweichungFrei, EinheitLabels and Relief.
    return {
        {QStringLiteral("Wuerfel"), g2->CheckBoxWuerfel->isChecked()},
        {QStringLiteral("Erhaben"), g2->CheckBoxErhaben->isChecked()},
        {QStringLiteral("Optimiert"), g2->CheckBoxOptimieren->isChecked()},
        {QStringLiteral("SchwarzDick"), g2->SpeedButtonSchwarzDick->isChecked()},
        {QStringLiteral("SchwarzDuenn"), g2->SpeedButtonSchwarzDuenn->isChecked()},
        {QStringLiteral("Stellen"), g2->SpinEditNachkommastellen->value()},
        {QStringLiteral("Tiefe"), g3->SpinEditTiefe3D->GetValue()},
        {QStringLiteral("Gesamttiefe"), g3->SpinEditGesamtTiefe3D->GetValue()},
        {QStringLiteral("Breite"), g3->SpinEditBreite3D->GetValue()},
        {QStringLiteral("Rand"), g3->SpinEditRandBreite->GetValue()},
        {QStringLiteral("Transparent"), g2->CheckBoxTransparent->isChecked()},
        {QStringLiteral("Dicht"), g3->watertightSolid->isChecked()},
        {QStringLiteral("Adaptiv"), g2->adaptiveMesh->isChecked()},
        {QStringLiteral("MaxAbweichung"), g2->maxDeviation->GetValue()},
        {QStringLiteral("AbweichungFrei"), g2->maxDeviation->isEnabled()},
        {QStringLiteral("Fenster"), placement},
        {QStringLiteral("Einheit"), g3->ComboBoxUnit->currentText()},
        {QStringLiteral("EinheitLabels"),
         g2->LabelUnitResXY->text() + QLatin1Char('|') + g2->LabelUnitResZ->text()},
        {QStringLiteral("FensterMax"), f.isMaximized()},
        {QStringLiteral("Dateien"), recentFiles},
        {QStringLiteral("Lithophane"), QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10")
                                           .arg(f.lithophaneOn())
                                           .arg(int(f.lithophaneSettings().shape))
                                           .arg(f.lithophaneSettings().angle)
                                           .arg(f.lithophaneSettings().reliefInside)
                                           .arg(f.lithophaneSettings().minThickness)
                                           .arg(f.lithophaneSettings().maxThickness)
                                           .arg(int(f.lithophaneSettings().map))
                                           .arg(f.lithophaneSettings().attenuation)
                                           .arg(f.lithophaneSettings().negative)
                                           .arg(f.lithophaneSettings().frame)},
        {QStringLiteral("Relief"), g3->Image2->isVisible()    ? QStringLiteral("Image2")
                                   : g3->Image2a->isVisible() ? QStringLiteral("Image2a")
                                   : g3->Image3->isVisible()  ? QStringLiteral("Image3")
                                                              : QStringLiteral("Image3a")},
    };
}

/// The window as it starts with nothing stored.
QVariantMap defaultState()
{
    // AbweichungFrei is false because the deviation box is only enabled with the adaptive mesh on.
    // The Lithophane text follows the order in stateOf: off, shape 0, angle 120, relief not
    // inside, thickness 0.8 to 3, map 0, attenuation 0.69, not negative, frame 0. A new entry in
    // stateOf is only checked once it is listed here too.
    return {
        {QStringLiteral("Wuerfel"), true},
        {QStringLiteral("Erhaben"), false},
        {QStringLiteral("Optimiert"), false},
        {QStringLiteral("SchwarzDick"), true},
        {QStringLiteral("SchwarzDuenn"), false},
        {QStringLiteral("Stellen"), 4},
        {QStringLiteral("Tiefe"), 3.0},
        {QStringLiteral("Gesamttiefe"), 5.0},
        {QStringLiteral("Breite"), 50.0},
        {QStringLiteral("Rand"), 3.0},
        {QStringLiteral("Transparent"), false},
        {QStringLiteral("Dicht"), false},
        {QStringLiteral("Adaptiv"), false},
        {QStringLiteral("MaxAbweichung"), 0.0},
        {QStringLiteral("AbweichungFrei"), false},
        {QStringLiteral("Fenster"), QRect(194, 125, 533, 611)},
        {QStringLiteral("Einheit"), QStringLiteral("mm")},
        {QStringLiteral("EinheitLabels"), QStringLiteral("mm|mm")},
        {QStringLiteral("FensterMax"), false},
        {QStringLiteral("Dateien"), QStringList{QStringLiteral("empty")}},
        {QStringLiteral("Relief"), QStringLiteral("Image2")},
        {QStringLiteral("Lithophane"), QStringLiteral("0 0 120 0 0.8 3 0 0.69 0 0")},
    };
}

// Lets a data row name only what differs from a base state. The base is taken by value, so the
// caller's map stays as it was.
QVariantMap withChanges(QVariantMap base, const QVariantMap &changes)
{
    // insert() replaces an existing entry. A misspelt name would be added instead, and
    // compareState would then fail on it, because the actual state has no such value.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// Checks the names in expected only; further entries in actual are ignored. QFAIL returns from
// this function alone: the test is marked as failed, but the calling test function runs on.
void compareState(const QVariantMap &actual, const QVariantMap &expected)
{
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (actual.value(it.key()) != it.value())
            QFAIL(qPrintable(
                QStringLiteral("%1: is %2, expected %3")
                    .arg(it.key(), QDebug::toString(actual.value(it.key())), QDebug::toString(it.value()))));
    }
}

/// The names a clean store holds after a close: every value, and the recent files.
QStringList storedNames(int fileCount)
{
    // The window's place is stored as four numbers, unlike the single "Fenster" rectangle in
    // stateOf. Values that follow from others, such as SchwarzDuenn or Relief, have no name here.
    // A setting newly written to the store must be added, since storedValues compares the whole
    // list.
    QStringList n{QStringLiteral("Wuerfel"),
                  QStringLiteral("Erhaben"),
                  QStringLiteral("Optimiert"),
                  QStringLiteral("SchwarzDick"),
                  QStringLiteral("Stellen"),
                  QStringLiteral("Tiefe"),
                  QStringLiteral("Gesamttiefe"),
                  QStringLiteral("Breite"),
                  QStringLiteral("Rand"),
                  QStringLiteral("Transparent"),
                  QStringLiteral("Einheit"),
                  QStringLiteral("FensterMax"),
                  QStringLiteral("FensterBreite"),
                  QStringLiteral("FensterHoehe"),
                  QStringLiteral("FensterOben"),
                  QStringLiteral("FensterLinks"),
                  QStringLiteral("Dicht"),
                  QStringLiteral("Adaptiv"),
                  QStringLiteral("MaxAbweichung"),
                  QStringLiteral("Lithophane"),
                  QStringLiteral("LithophaneShape"),
                  QStringLiteral("LithophaneAngle"),
                  QStringLiteral("LithophaneReliefInside"),
                  QStringLiteral("LithophaneMinThickness"),
                  QStringLiteral("LithophaneMaxThickness"),
                  QStringLiteral("LithophaneMap"),
                  QStringLiteral("LithophaneAttenuation"),
                  QStringLiteral("LithophaneNegative"),
                  QStringLiteral("LithophaneFrame")};
    // Recent files are numbered from 0 without gaps, so three files add the keys for 0, 1 and 2.
    for (int i = 0; i < fileCount; ++i)
        n << E::fileKey(i);
    // storedValues sorts the store's keys in the same way, so the comparison does not depend on
    // the order they are written or listed in.
    n.sort();
    return n;
}

// Both the names and the texts in the data rows' maps are made with this, which keeps the rows
// short.
QString k(const char *text)
{
    return QString::fromUtf8(text);
}

// Serves for expected menu lists and also as a stored value of the wrong kind: a list where the
// window wants a single text or number.
QStringList stringList(std::initializer_list<const char *> texts)
{
    QStringList l;
    for (const char *t : texts)
        l << QString::fromUtf8(t);
    return l;
}

/// A 4 x 3 picture of one gray level with a black pixel, so it has two levels to show.
QString grayBmp(const QString &path, int level)
{
    // The level must not be 0, or the picture has one level only. With level 200, eleven pixels
    // are gray 200 and the one at (1, 1) is 0. Callers use the returned text as the path of the
    // file.
    return writeBmp(path, 4, 3,
                    [level](int x, int y) { return x == 1 && y == 1 ? qRgb(0, 0, 0) : grayRgb(level); });
}

// What the user sees: "&" is doubled and long paths are shortened, so this equals menuPaths only
// for short paths without "&".
QStringList menuTexts(QMenu *menu)
{
    QStringList t;
    for (QAction *a : menu->actions())
        t << a->text();
    return t;
}

// The full path each entry carries as its data, unaffected by how the caption is written.
QStringList menuPaths(QMenu *menu)
{
    QStringList t;
    for (QAction *a : menu->actions())
        t << a->data().toString();
    return t;
}

} // namespace

// The test functions share one settings store and one temporary folder. The store is cleared
// before each of them, but files made in m_dir stay until the object is destroyed, so tests that
// list the folder or count on a file must allow for those of earlier tests.
class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Only builds the path; the file is made by whoever writes to it.
    QString tempFile(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Qt Test calls this before each test function and before each data row, so no row sees what
    // an earlier one stored.
    void init() { SettingsStore::clear(); }
    // Runs once after the last test, so that windows opened by later tests in the same program do
    // not start with these settings.
    void cleanupTestCase() { SettingsStore::clear(); }

    void defaultsAreTheDesignValues()
    {
        // The declared defaults and the controls' design values agree.
        TFormHaupt form;
        // A default-built Stored, not one read from the store. The form is not shown either, so
        // its controls still hold the values they were constructed with.
        const E::Stored d;
        // The adaptive mesh, the lithophane and the window's place are not compared here; the
        // "first run" row of storedValues covers them through defaultState.
        QCOMPARE(form.GroupBox2->CheckBoxWuerfel->isChecked(), d.options.cube);
        QCOMPARE(form.GroupBox2->CheckBoxErhaben->isChecked(), d.options.embossed);
        QCOMPARE(form.GroupBox2->CheckBoxOptimieren->isChecked(), d.options.optimise);
        QCOMPARE(form.GroupBox2->SpeedButtonSchwarzDick->isChecked(), d.options.darkHigh);
        QCOMPARE(form.GroupBox2->SpinEditNachkommastellen->value(), d.options.values.Nachkommastellen);
        QCOMPARE(form.GroupBox3->SpinEditTiefe3D->GetValue(), d.options.values.Tiefe3D);
        QCOMPARE(form.GroupBox3->SpinEditGesamtTiefe3D->GetValue(), d.options.values.GesamtTiefe3D);
        QCOMPARE(form.GroupBox3->SpinEditBreite3D->GetValue(), d.options.values.Breite3D);
        QCOMPARE(form.GroupBox3->SpinEditRandBreite->GetValue(), d.options.values.RandBreite3D);
        QCOMPARE(form.GroupBox2->CheckBoxTransparent->isChecked(), d.options.ignoreWhite);
        QCOMPARE(form.GroupBox3->watertightSolid->isChecked(), d.options.solid);
        QCOMPARE(form.GroupBox3->ComboBoxUnit->currentIndex(), d.options.unitIndex);
    }

    // What is stored decides how the window starts; whatever was stored, closing leaves a
    // clean store that the next start reads without a message and to the same window.
    void storedValues_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("reportedValue"); // the value a message names, or empty
        // Only the differences from defaultState; an empty map means the window starts as if
        // nothing were stored.
        QTest::addColumn<QVariantMap>("expected");

        QTest::newRow("first run: nothing stored") << QVariantMap{} << QString() << QVariantMap{};
        // Values read before the bad one count, later ones do not: Wuerfel "0" switches the box
        // off, Tiefe "drei" is reported, and Breite stays at 50 although 77 would be a good value.
        QTest::newRow("double stored as text stops the reading")
            << QVariantMap{{k("Wuerfel"), k("0")}, {k("Tiefe"), k("drei")}, {k("Breite"), k("77")}}
            << k("Tiefe") << QVariantMap{{k("Wuerfel"), false}, {k("Relief"), k("Image2")}};
        // -1 is what closing the window stores for a unit that was typed in instead of chosen, see
        // roundTrip. It is a valid value, so there is no message.
        QTest::newRow("unit -1 leaves the unit box empty")
            << QVariantMap{{k("Einheit"), k("-1")}} << QString()
            << QVariantMap{{k("Einheit"), QString()}, {k("EinheitLabels"), k("|")}};
        QTest::newRow("watertight solid")
            << QVariantMap{{k("Dicht"), k("1")}} << QString() << QVariantMap{{k("Dicht"), true}};
        QTest::newRow("adaptive mesh")
            << QVariantMap{{k("Adaptiv"), k("true")}, {k("MaxAbweichung"), k("0.125")}} << QString()
            << QVariantMap{{k("Adaptiv"), true}, {k("MaxAbweichung"), 0.125}, {k("AbweichungFrei"), true}};
        // A number outside the range is no error: 5000 is brought to the upper limit 1000 without
        // a message.
        QTest::newRow("max. deviation out of range")
            << QVariantMap{{k("Adaptiv"), k("true")}, {k("MaxAbweichung"), k("5000")}} << QString()
            << QVariantMap{{k("Adaptiv"), true}, {k("MaxAbweichung"), 1000.0}, {k("AbweichungFrei"), true}};
        // The width 600 is valid but comes with a bad value, and the window keeps its default
        // placement.
        QTest::newRow("watertight solid not a yes or no")
            << QVariantMap{{k("Dicht"), k("ja")}, {k("FensterBreite"), k("600")}} << k("Dicht")
            << QVariantMap{};
        // One stored flag sets both buttons and the picture of the relief, so three entries
        // change.
        QTest::newRow("dark pixels low")
            << QVariantMap{{k("SchwarzDick"), k("false")}} << QString()
            << QVariantMap{{k("SchwarzDick"), false}, {k("SchwarzDuenn"), true}, {k("Relief"), k("Image2a")}};
        // Reading ends at the first bad value, so just one message appears, naming Wuerfel, and
        // the whole window keeps its defaults. The other wrong values matter on closing: each has
        // to be replaced by a proper one, or the next start would report it.
        QTest::newRow("every value of a wrong type")
            << QVariantMap{{k("Wuerfel"), k("ja")},
                           {k("Erhaben"), k("2")},
                           {k("Optimiert"), k("")},
                           {k("SchwarzDick"), stringList({"1", "0"})},
                           {k("Stellen"), k("4.5")},
                           {k("Tiefe"), k("3,5")},
                           {k("Gesamttiefe"), k("nan")},
                           {k("Breite"), QByteArray("xy")},
                           {k("Rand"), k("1e999")},
                           {k("Transparent"), k("nein")},
                           {k("FensterBreite"), k("breit")},
                           {k("FensterHoehe"), k("9999999999")},
                           {k("FensterOben"), k("0x10")},
                           {k("FensterLinks"), QPoint(1, 2)},
                           {k("Einheit"), k("mm")},
                           {k("FensterMax"), k("maximal")},
                           {k("Datei0"), stringList({"a", "b"})}}
            << k("Wuerfel") << QVariantMap{};
        // A window far off the screen comes back into its nearest corner.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::bottom() is the last row inside the rectangle, so + 1 gives the edge itself. On a
        // screen area from 0 to 899, the top becomes 899 + 1 - 611 = 289, and the window of 611
        // rows ends exactly at the edge. Left is the screen's left, because the stored -90000 is
        // far beyond that side.
        const QRect bottomLeft(screen.left(), screen.bottom() + 1 - 611, 533, 611);
        // Each number goes to the nearest limit without a message: 99 digits become 9, a total
        // depth of -1 becomes 0.01, a border of 1e6 becomes 99. The unit 7 is not listed in the
        // expected changes, so the unit has to be mm as by default.
        QTest::newRow("every value out of range")
            << QVariantMap{{k("Stellen"), k("99")},
                           {k("Tiefe"), k("5000")},
                           {k("Gesamttiefe"), k("-1")},
                           {k("Breite"), k("0")},
                           {k("Rand"), k("1e6")},
                           {k("Einheit"), k("7")},
                           {k("FensterLinks"), k("-90000")},
                           {k("FensterOben"), k("90000")}}
            << QString()
            << QVariantMap{{k("Stellen"), 9},   {k("Tiefe"), 1000.0}, {k("Gesamttiefe"), 0.01},
                           {k("Breite"), 0.01}, {k("Rand"), 99.0},    {k("Fenster"), bottomLeft}};
        // The good entry before the bad one is kept: Datei0 is listed, Datei1 is reported.
        QTest::newRow("a recent file that is no text")
            << QVariantMap{{k("Datei0"), k("/images/a.bmp")}, {k("Datei1"), stringList({"x", "y"})}}
            << k("Datei1") << QVariantMap{{k("Dateien"), stringList({"/images/a.bmp"})}};
        // With no Datei2, Datei3 is not looked at. The higher number is the newer file, so Datei1
        // stands above Datei0 in the menu.
        QTest::newRow("recent files stop at the first gap")
            << QVariantMap{{k("Datei0"), k("/a.bmp")}, {k("Datei1"), k("/b.bmp")}, {k("Datei3"), k("/d.bmp")}}
            << QString() << QVariantMap{{k("Dateien"), stringList({"/b.bmp", "/a.bmp"})}};
        QVariantMap eleven;
        QStringList ten;
        // Stores /f0.bmp to /f10.bmp. The oldest, /f0.bmp, has to drop out, and prepending gives
        // the menu's order from /f10.bmp down to /f1.bmp.
        for (int i = 0; i <= 10; ++i) {
            eleven.insert(E::fileKey(i), QStringLiteral("/f%1.bmp").arg(i));
            if (i > 0)
                ten.prepend(QStringLiteral("/f%1.bmp").arg(i));
        }
        QTest::newRow("eleven stored files keep ten")
            << eleven << QString() << QVariantMap{{k("Dateien"), ten}};
    }
    void storedValues()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, reportedValue);
        QFETCH(QVariantMap, expected);
        // Has to come before the window is shown, since showing it reads the store.
        SettingsStore::fill(stored);

        // Declared outside the block because it is needed after the first window is gone. The
        // block ends that window before the store is examined and a second window opens.
        QVariantMap afterStart;
        {
            StartedWindow f;
            QVERIFY(f.showAndWait());
            if (reportedValue.isEmpty()) {
                QCOMPARE(f.errors, QStringList());
            } else {
                QCOMPARE(f.errors.size(), 1);
                // The value's name must stand in double quotes in the message. That way a message
                // about Gesamttiefe cannot pass for one about Tiefe.
                QVERIFY2(f.errors.first().contains(QLatin1Char('"') + reportedValue + QLatin1Char('"')),
                         qPrintable(f.errors.first()));
            }
            afterStart = stateOf(f.form);
            compareState(afterStart, withChanges(defaultState(), expected));
            // The program keeps working: options can be changed and the window closes.
            f.form.GroupBox2->CheckBoxOptimieren->click();
            // Taken again after the click, as this is the state that closing stores and the second
            // window must show. A second start that fell back to the defaults would differ at
            // least in Optimiert.
            afterStart = stateOf(f.form);
            f.form.Beenden1->trigger();
            QVERIFY(!f.form.isVisible());
            // Closing must add no message, even after a start that reported a bad value.
            QCOMPARE(f.errors.size(), reportedValue.isEmpty() ? 0 : 1);
        }

        // A clean store: exactly our values, and the next start reads them all.
        const int fileCount =
            int(afterStart.value(QStringLiteral("Dateien")).toStringList().size()) -
            (afterStart.value(QStringLiteral("Dateien")).toStringList() == stringList({"empty"}));
        // The count above leaves out the placeholder: a menu of just "empty" gives 1 - 1 = 0
        // files, a menu of two files gives 2 - 0 = 2. The names must match exactly, so a leftover
        // entry fails the test, such as the eleventh file when only ten are kept.
        QStringList names = SettingsStore::open().allKeys();
        names.sort();
        QCOMPARE(names, storedNames(fileCount));
        StartedWindow again;
        QVERIFY(again.showAndWait());
        QCOMPARE(again.errors, QStringList());
        // The reference is the first window's state, not the stored input, so values brought into
        // range must come back as they were corrected.
        compareState(stateOf(again.form), afterStart);
    }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("viaMenu");
        QTest::addColumn<bool>("unitTyped");
        QTest::newRow("closed by the menu, unit inch") << true << false;
        QTest::newRow("closed by the close box, unit typed") << false << true;
    }
    // Changes the controls away from their defaults, closes the window, checks the stored texts,
    // then starts a second window and compares it with the first. A setting that is not saved or
    // not read shows up as its default value.
    void roundTrip()
    {
        QFETCH(bool, viaMenu);
        QFETCH(bool, unitTyped);
        QVariantMap before;
        {
            StartedWindow f;
            QVERIFY(f.showAndWait());
            auto *g2 = f.form.GroupBox2;
            auto *g3 = f.form.GroupBox3;
            g2->CheckBoxWuerfel->click();
            g2->CheckBoxErhaben->click();
            g2->CheckBoxOptimieren->click();
            g2->CheckBoxTransparent->click();
            g3->watertightSolid->click();
            // Clicked before the deviation is set, because the box for it is disabled while the
            // adaptive mesh is off.
            g2->adaptiveMesh->click();
            g2->maxDeviation->SetValue(0.375);
            QTest::mouseClick(g2->SpeedButtonSchwarzDuenn, Qt::LeftButton);
            g2->SpinEditNachkommastellen->setValue(7);
            g3->SpinEditTiefe3D->SetValue(12.25);
            g3->SpinEditGesamtTiefe3D->SetValue(20.5);
            // 123.456 and the 0.1 below have no exact binary form, so they show whether the number
            // keeps its digits on the way through the store's text.
            g3->SpinEditBreite3D->SetValue(123.456);
            g3->SpinEditRandBreite->SetValue(0.1);
            if (unitTyped)
                g3->ComboBoxUnit->setEditText(QStringLiteral("cm"));
            else
                g3->ComboBoxUnit->setCurrentIndex(1);
            f.form.move(40, 30);
            f.form.resize(600, 640);
            // The first file added is the oldest: it is stored as Datei0 and stands below two.jpg
            // in the menu.
            f.form.DateiNamenAdd(QStringLiteral("/images/one.bmp"), f.form.Neuffnen1);
            f.form.DateiNamenAdd(QStringLiteral("/images/two.jpg"), f.form.Neuffnen1);
            // The numbers and flags all differ from those in defaultState, and the numbers from
            // each other, so a field that is lost or mixed up with another changes the Lithophane
            // text in stateOf.
            LithophaneSettings lithophane;
            lithophane.shape = LithophaneShape::Arc;
            lithophane.angle = 95.5;
            lithophane.reliefInside = true;
            lithophane.minThickness = 0.6;
            lithophane.maxThickness = 3.25;
            lithophane.map = ThicknessMap::Light;
            lithophane.attenuation = 0.41;
            lithophane.negative = true;
            lithophane.frame = 2.5;
            f.form.setLithophane(lithophane, true);
            // Must be read before closing, since the visible picture cannot be told from a hidden
            // window.
            before = stateOf(f.form);
            if (viaMenu)
                f.form.Beenden1->trigger();
            else
                f.form.close();
            QVERIFY(!f.form.isVisible());
            QCOMPARE(f.errors, QStringList());
        }
        // Opened only after the window has closed, because closing is what writes the settings.
        QSettings s = SettingsStore::open();
        QCOMPARE(s.value(QStringLiteral("Einheit")).toInt(), unitTyped ? -1 : 1);
        QCOMPARE(s.value(QStringLiteral("Breite")).toString(), QStringLiteral("123.456"));
        // Yes and no are written as "1" and "0", although reading also takes "true" and "false",
        // as rows of storedValues show.
        QCOMPARE(s.value(QStringLiteral("SchwarzDick")).toString(), QStringLiteral("0"));
        QCOMPARE(s.value(QStringLiteral("Dicht")).toString(), QStringLiteral("1"));
        QCOMPARE(s.value(QStringLiteral("Adaptiv")).toString(), QStringLiteral("1"));
        QCOMPARE(s.value(QStringLiteral("MaxAbweichung")).toString(), QStringLiteral("0.375"));
        QCOMPARE(s.value(QStringLiteral("Datei0")).toString(), QStringLiteral("/images/one.bmp"));
        QCOMPARE(s.value(QStringLiteral("Datei1")).toString(), QStringLiteral("/images/two.jpg"));

        StartedWindow f;
        QVERIFY(f.showAndWait());
        QCOMPARE(f.errors, QStringList());
        QVariantMap expected = before;
        // The text "cm" is not stored, only -1, so the second window starts with an empty unit box
        // and empty unit labels.
        if (unitTyped) { // a typed unit comes back as no unit at all
            expected[QStringLiteral("Einheit")] = QString();
            expected[QStringLiteral("EinheitLabels")] = QStringLiteral("|");
        }
        compareState(stateOf(f.form), expected);
    }

    void maximisedKeepsTheNormalPlacement()
    {
        // Numbers and a bool this time, where most rows of storedValues store texts; the window
        // has to read both.
        SettingsStore::fill({{QStringLiteral("FensterLinks"), 60},
                             {QStringLiteral("FensterOben"), 50},
                             {QStringLiteral("FensterBreite"), 560},
                             {QStringLiteral("FensterHoehe"), 620},
                             {QStringLiteral("FensterMax"), true}});
        {
            StartedWindow f;
            QVERIFY(f.showAndWait());
            // The window system may maximise the window some time after it is shown, so this waits
            // for it.
            QTRY_VERIFY(f.form.isMaximized());
            f.form.close();
        }
        QSettings s = SettingsStore::open();
        QCOMPARE(s.value(QStringLiteral("FensterMax")).toString(), QStringLiteral("1"));
        // The place stored is the one the window has when not maximised. Storing the maximised
        // size instead would lose the user's own placement after one session.
        QCOMPARE(QRect(s.value(QStringLiteral("FensterLinks")).toInt(),
                       s.value(QStringLiteral("FensterOben")).toInt(),
                       s.value(QStringLiteral("FensterBreite")).toInt(),
                       s.value(QStringLiteral("FensterHoehe")).toInt()),
                 QRect(60, 50, 560, 620));
        StartedWindow f;
        QVERIFY(f.showAndWait());
        QTRY_VERIFY(f.form.isMaximized());
        // Leaving the maximised state shows that the second window really took over the normal
        // placement and did not just keep the numbers in the store.
        f.form.showNormal();
        QTRY_COMPARE(f.form.frameGeometry(), QRect(60, 50, 560, 620));
    }

    void unwritableStoreStillCloses()
    {
        // The window reads its settings before the path is blocked, so only the writing on closing
        // can fail.
        StartedWindow f;
        QVERIFY(f.showAndWait());
        // A folder where the settings file should be: writing fails whoever runs the test.
        QFile::remove(SettingsStore::fileName());
        // The result of the removal above is not checked, as there may be no file yet; this call
        // succeeds only if the path is a folder afterwards. The folder remains when the test ends,
        // so the next SettingsStore::clear() finds a folder there, not a file.
        QVERIFY(QDir().mkpath(SettingsStore::fileName()));
        f.form.Beenden1->trigger();
        QVERIFY(!f.form.isVisible());
        // One message for the failed writing as a whole, not one for each value, and the window is
        // closed all the same.
        QCOMPARE(f.errors.size(), 1);
        QVERIFY2(f.errors.first().contains(SettingsStore::fileName()), qPrintable(f.errors.first()));
    }

    void recentFilesKeepTheLatestOnTop_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected"); // paths, top first
        QTest::newRow("A, B, C gives C, B, A") << stringList({"/x/A.bmp", "/x/B.bmp", "/x/C.bmp"})
                                               << stringList({"/x/C.bmp", "/x/B.bmp", "/x/A.bmp"});
        QTest::newRow("B again moves B to the top")
            << stringList({"/x/A.bmp", "/x/B.bmp", "/x/C.bmp", "/x/B.bmp"})
            << stringList({"/x/B.bmp", "/x/C.bmp", "/x/A.bmp"});
        // These paths differ in letter case only and name no real files here; they count as one
        // entry, which moves up but keeps its first spelling. For two real files see
        // differentFilesDifferingInCaseStayApart.
        QTest::newRow("b moves B and B keeps its caption")
            << stringList({"/x/A.bmp", "/x/B.bmp", "/x/C.bmp", "/X/b.BMP"})
            << stringList({"/x/B.bmp", "/x/C.bmp", "/x/A.bmp"});
        // The first text becomes /x/A.bmp; the other two are empty after trimming and add nothing.
        // The space after \x01 also ends the escape, which would otherwise take in any hex digits
        // that follow.
        QTest::newRow("blanks and control characters trimmed, empty ignored")
            << stringList({" \t/x/A.bmp\x01 ", "", "  \n"}) << stringList({"/x/A.bmp"});
        QStringList eleven, ten;
        for (int i = 1; i <= 11; ++i)
            eleven << QStringLiteral("/x/%1.bmp").arg(i);
        // Files 11 down to 2: the first one added is the one that drops out.
        for (int i = 11; i >= 2; --i)
            ten << QStringLiteral("/x/%1.bmp").arg(i);
        QTest::newRow("eleven files keep ten") << eleven << ten;
    }
    void recentFilesKeepTheLatestOnTop()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        // Not shown, so no stored files are read and the menu holds only what is added here.
        StartedWindow f;
        for (const QString &n : names)
            f.form.DateiNamenAdd(n, f.form.Neuffnen1);
        QCOMPARE(menuPaths(f.form.Neuffnen1), expected);
        QCOMPARE(menuTexts(f.form.Neuffnen1), expected);
    }

    void differentFilesDifferingInCaseStayApart()
    {
        // Where letter case makes two files, both are listed; where it does not, one entry.
        const QString lowerCase = grayBmp(tempFile(k("case.bmp")), 200);
        // Where letter case does not count, this overwrites case.bmp and the folder still lists
        // one file.
        const QString upperCase = grayBmp(tempFile(k("CASE.bmp")), 100);
        const QStringList listed = QDir(m_dir.path()).entryList({k("*.bmp")}, QDir::Files);
        // Asks the folder itself rather than the platform, because either kind of file system can
        // be found on the same system.
        const bool twoFiles = listed.contains(k("case.bmp")) && listed.contains(k("CASE.bmp"));
        StartedWindow f;
        f.form.DateiNamenAdd(lowerCase, f.form.Neuffnen1);
        f.form.DateiNamenAdd(upperCase, f.form.Neuffnen1);
        QCOMPARE(menuPaths(f.form.Neuffnen1),
                 twoFiles ? (QStringList{upperCase, lowerCase}) : QStringList{lowerCase});
    }

    void longPathsAreShortenedInTheMenu()
    {
        // Folders deep enough that a whole path would run far off any screen.
        QString folder = m_dir.path();
        // Twelve levels of 42 or 43 characters add 506 characters to the path, far more than the
        // limit below lets through.
        for (int i = 0; i < 12; ++i)
            folder += QStringLiteral("/a folder with a rather long name number %1").arg(i);
        QVERIFY(QDir().mkpath(folder));
        const QString first = grayBmp(folder + QStringLiteral("/first relief.bmp"), 200);
        const QString second = grayBmp(folder + QStringLiteral("/second & last.bmp"), 100);
        const QString shortPath = QStringLiteral("/x/short.bmp");
        StartedWindow f;
        QVERIFY(f.showAndWait());
        for (const QString &p : {first, shortPath, second})
            f.form.DateiNamenAdd(p, f.form.Neuffnen1);
        // The data must hold the whole paths, however short the captions are.
        QCOMPARE(menuPaths(f.form.Neuffnen1), (QStringList{second, shortPath, first}));

        QMenu *menu = f.form.Neuffnen1;
        // A caption may take 60 average characters or half the screen, whichever is less. With 7
        // px characters on a 1600 px screen that is min(420, 800) = 420 px.
        const int limit = std::min(60 * menu->fontMetrics().averageCharWidth(),
                                   menu->screen()->availableGeometry().width() / 2);
        for (QAction *a : menu->actions()) {
            const QString path = a->data().toString();
            // Undoes the doubling of "&", so that the text is measured and compared as it is
            // drawn: "second && last.bmp" becomes "second & last.bmp".
            const QString shown = QString(a->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
            QCOMPARE(a->toolTip(), path);
            QVERIFY2(menu->fontMetrics().horizontalAdvance(shown) <= limit, qPrintable(shown));
            if (path == shortPath) {
                QCOMPARE(shown, path);
                continue;
            }
            // The start of the path and the whole file name stay; the middle gives way.
            QVERIFY2(shown.contains(QStringLiteral("\u2026")), qPrintable(shown));
            // The part before the ellipsis must be the unchanged beginning of the path.
            QVERIFY2(path.startsWith(shown.section(QStringLiteral("\u2026"), 0, 0)), qPrintable(shown));
            QVERIFY2(shown.endsWith(QFileInfo(path).fileName()), qPrintable(shown));
        }
        // The menu as a whole fits a 1600 px screen.
        QVERIFY2(menu->sizeHint().width() <= 1600 / 2 + 100,
                 qPrintable(QString::number(menu->sizeHint().width())));

        // The shortened entry still opens the whole path.
        menu->actions().at(2)->trigger();
        // Entry 2 is the first file added, the lowest in the menu. Opening it needs the path from
        // the entry's data, as the shortened caption names no file.
        QCOMPARE(f.errors, QStringList());
        QCOMPARE(f.form.BildDatei, first);
        // Reopening moves the entry to the top and leaves the order of the others alone.
        QCOMPARE(menuPaths(f.form.Neuffnen1), (QStringList{first, second, shortPath}));
    }

    void openStoreRestartReopen()
    {
        // Real files, one with "&" in its name: it shows as "&&", and reopens and stores unchanged.
        const QString a = grayBmp(tempFile(QStringLiteral("A.bmp")), 250);
        const QString b = grayBmp(tempFile(QStringLiteral("B & Co.bmp")), 180);
        const QString c = grayBmp(tempFile(QStringLiteral("C.bmp")), 120);
        const QString removed = grayBmp(tempFile(QStringLiteral("gone.bmp")), 90);
        {
            StartedWindow f;
            QVERIFY(f.showAndWait());
            // Opening a picture is what puts it on the list here, so the last one opened, c, ends
            // up on top. The file gone.bmp must still exist at this point and is deleted
            // afterwards.
            for (const QString &d : {removed, a, b, c})
                f.form.Einlesen(d);
            QVERIFY(QFile::remove(removed));
            QCOMPARE(menuPaths(f.form.Neuffnen1), (QStringList{c, b, a, removed}));
            QCOMPARE(f.form.Neuffnen1->actions().at(1)->text(),
                     QString(b).replace(QStringLiteral("&"), QStringLiteral("&&")));
            f.form.close();
        }
        QSettings s = SettingsStore::open();
        // Stored from the oldest to the newest, the reverse of the menu. The path of b is stored
        // with its single "&"; the doubled one belongs to the caption only.
        QCOMPARE(s.value(QStringLiteral("Datei0")).toString(), removed);
        QCOMPARE(s.value(QStringLiteral("Datei1")).toString(), a);
        QCOMPARE(s.value(QStringLiteral("Datei2")).toString(), b);
        QCOMPARE(s.value(QStringLiteral("Datei3")).toString(), c);

        StartedWindow f;
        QVERIFY(f.showAndWait());
        QCOMPARE(menuPaths(f.form.Neuffnen1), (QStringList{c, b, a, removed}));
        f.form.Neuffnen1->actions().at(1)->trigger(); // reopen "B & Co.bmp"
        QCOMPARE(f.errors, QStringList());
        QCOMPARE(f.form.BildDatei, b);
        // Entry 1 was b; it moves above c, and the list stays at four entries.
        QCOMPARE(menuPaths(f.form.Neuffnen1), (QStringList{b, c, a, removed}));

        // A file that has gone: the load fails with a message, nothing else changes.
        f.form.Neuffnen1->actions().at(3)->trigger();
        // The entry of the missing file stays in the menu and does not move up, and the picture
        // opened before remains the current one.
        QCOMPARE(f.errors.size(), 1);
        QCOMPARE(f.form.BildDatei, b);
        QCOMPARE(menuPaths(f.form.Neuffnen1), (QStringList{b, c, a, removed}));
    }

    void aboutPictureSwapsOnClick()
    {
        TAboutBox about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.windowTitle(), QStringLiteral("Info"));
        QCOMPARE(about.size(), QSize(356, 261));
        QCOMPARE(about.OKButton->geometry(), QRect(143, 228, 75, 25));
        QVERIFY(about.OKButton->isDefault());
        QCOMPARE(about.Version->text(), QStringLiteral("Version 1.3g"));
        QVERIFY(about.ProgramIcon->isVisible() && about.ImageQuon->isHidden());
        // The two pictures take turns: a click on the visible one hides it and shows the other, so
        // two clicks lead back to the start.
        QTest::mouseClick(about.ProgramIcon, Qt::LeftButton);
        QVERIFY(about.ProgramIcon->isHidden() && about.ImageQuon->isVisible());
        QTest::mouseClick(about.ImageQuon, Qt::LeftButton);
        QVERIFY(about.ProgramIcon->isVisible() && about.ImageQuon->isHidden());
        // No text is cut off.
        for (QLabel *l : {about.ProductName, about.Version, about.Copyright, about.Comments}) {
            // The height a wrapped label needs depends on its width, so sizeHint() would not do
            // for it.
            const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
            // The 2 px keep the labels clear of the panel's right and bottom edges.
            QVERIFY2(l->height() >= needed && l->geometry().right() < about.Panel1->width() - 2 &&
                         l->geometry().bottom() < about.Panel1->height() - 2,
                     qPrintable(l->objectName()));
        }
        QTest::mouseClick(about.OKButton, Qt::LeftButton);
        QVERIFY(about.isHidden());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void tipsOkButtonStaysCentred_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("left");
        // The expected left edge is (width - 75) / 2 for the 75 px button, rounded down: 725 / 2
        // gives 362, 503 / 2 gives 251, and 226 / 2 is exactly 113.
        QTest::newRow("800 wide") << 800 << 362;
        QTest::newRow("design width 578") << 578 << 251;
        QTest::newRow("odd width 301") << 301 << 113;
    }
    void tipsOkButtonStaysCentred()
    {
        QFETCH(int, width);
        QFETCH(int, left);
        TFormHinweise tips;
        tips.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tips));
        tips.resize(width, 470);
        // The new size may arrive after resize() returns; the positions below are only valid once
        // it has.
        QTRY_COMPARE(tips.width(), width);
        QCOMPARE(tips.Panel1->width(), width);
        QCOMPARE(tips.OKButton->geometry(), QRect(left, 8, 75, 25));
        // bottom() + 1 is the first row below the text, so the button's panel begins there with
        // neither a gap nor an overlap.
        QCOMPARE(tips.RichEdit1->geometry().bottom() + 1, tips.Panel1->y());
    }

    void tipsText()
    {
        TFormHinweise tips;
        QCOMPARE(tips.windowTitle(), QStringLiteral("Tips"));
        QVERIFY(tips.RichEdit1->isReadOnly());
        QCOMPARE(tips.size(), QSize(578, 470));
        const QTextDocument *doc = tips.RichEdit1->document();
        // One block for each line of Text(). The loop below relies on there being 45 lines, since
        // at() must not go past the end of the list.
        QCOMPARE(doc->blockCount(), 45);
        const QStringList lines = TFormHinweise::Text();
        for (int i = 0; i < 45; ++i)
            QCOMPARE(doc->findBlockByNumber(i).text(), lines.at(i));
        QCOMPARE(lines.at(0), QStringLiteral("Function:"));
        QCOMPARE(lines.at(10),
                 QStringLiteral("The term \"Diaphanpictures\" or transparency images will be used if "
                                "the material is not made of stone."));
        QVERIFY(lines.at(20).endsWith(QLatin1String("border may ")));
        QVERIFY(lines.at(31).startsWith(QLatin1Char('(')) && lines.at(31).endsWith(QLatin1String("):")));
        QVERIFY(lines.at(34).startsWith(QLatin1String("3.) grayscale")) &&
                lines.at(34).endsWith(QLatin1String("It disappears ")));
        QCOMPARE(lines.at(35), QStringLiteral("while the contrast is intentional!"));
        QVERIFY(lines.at(14).contains(QLatin1String("Windows bitmap, JPEG or PNG")));
        QCOMPARE(lines.at(44), QStringLiteral("www.talvorin.app"));
        for (int emptyLine : {3, 12, 17, 22, 36, 39, 42})
            QVERIFY(lines.at(emptyLine).isEmpty());
    }
};

// The class is defined in this source file, so other sources can create it only through this
// function. The object has no parent and belongs to the caller.
QObject *newSettingsTest()
{
    return new TestSettings;
}

#include "tst_settings.moc"
