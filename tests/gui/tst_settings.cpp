// SPDX-License-Identifier: GPL-3.0-or-later
// Settings and recent files of the main window, and the About and Tips windows. The settings
// store lives under the temporary HOME that main.cpp sets up, in Qt's test location.
#include "tests.h"

#include "floatspin.h"
#include "haupt.h"
#include "hinweise.h"
#include "info.h"
#include "imageview.h"
#include "settings.h"
#include "groupboxes.h"
#include "settingsstore.h"
#include "testimages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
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
struct Fenster
{
    TFormHaupt form;
    QStringList fehler;

    Fenster()
    {
        form.dialogs.error = [this](QWidget *, const QString &, const QString &text) { fehler << text; };
        form.dialogs.open = [](QWidget *, const QString &, const QStringList &, const QString &) { return QString(); };
    }
    bool zeigen()
    {
        form.show();
        return QTest::qWaitForWindowExposed(&form);
    }
};

/// Everything the settings put into the window, as name -> value.
QVariantMap zustand(TFormHaupt &f)
{
    auto *g2 = f.GroupBox2;
    auto *g3 = f.GroupBox3;
    QStringList dateien;
    for (QAction *a : f.Neuffnen1->actions())
        dateien << a->text();
    const QRect lage = f.isMaximized() ? QRect() : f.frameGeometry();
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
        {QStringLiteral("Fenster"), lage},
        {QStringLiteral("Einheit"), g3->ComboBoxUnit->currentText()},
        {QStringLiteral("EinheitLabels"), g2->LabelUnitResXY->text() + QLatin1Char('|') + g2->LabelUnitResZ->text()},
        {QStringLiteral("FensterMax"), f.isMaximized()},
        {QStringLiteral("Dateien"), dateien},
        {QStringLiteral("Relief"), g3->Image2->isVisible()    ? QStringLiteral("Image2")
                                   : g3->Image2a->isVisible() ? QStringLiteral("Image2a")
                                   : g3->Image3->isVisible()  ? QStringLiteral("Image3")
                                                              : QStringLiteral("Image3a")},
    };
}

/// The window as it starts with nothing stored.
QVariantMap standardZustand()
{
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
    };
}

QVariantMap mit(QVariantMap basis, const QVariantMap &aenderungen)
{
    for (auto it = aenderungen.begin(); it != aenderungen.end(); ++it)
        basis.insert(it.key(), it.value());
    return basis;
}

void vergleiche(const QVariantMap &ist, const QVariantMap &soll)
{
    for (auto it = soll.begin(); it != soll.end(); ++it) {
        if (ist.value(it.key()) != it.value())
            QFAIL(qPrintable(QStringLiteral("%1: is %2, expected %3")
                                 .arg(it.key(), QDebug::toString(ist.value(it.key())), QDebug::toString(it.value()))));
    }
}

/// The names a clean store holds after a close: every value, and the recent files.
QStringList wertNamen(int dateien)
{
    QStringList n{QStringLiteral("Wuerfel"),       QStringLiteral("Erhaben"),      QStringLiteral("Optimiert"),
                  QStringLiteral("SchwarzDick"),   QStringLiteral("Stellen"),      QStringLiteral("Tiefe"),
                  QStringLiteral("Gesamttiefe"),   QStringLiteral("Breite"),       QStringLiteral("Rand"),
                  QStringLiteral("Transparent"),   QStringLiteral("Einheit"),      QStringLiteral("FensterMax"),
                  QStringLiteral("FensterBreite"), QStringLiteral("FensterHoehe"), QStringLiteral("FensterOben"),
                  QStringLiteral("FensterLinks"),  QStringLiteral("Dicht"),        QStringLiteral("Adaptiv"),
                  QStringLiteral("MaxAbweichung")};
    for (int i = 0; i < dateien; ++i)
        n << E::fileKey(i);
    n.sort();
    return n;
}

QString k(const char *text) { return QString::fromUtf8(text); }

QStringList liste(std::initializer_list<const char *> texte)
{
    QStringList l;
    for (const char *t : texte)
        l << QString::fromUtf8(t);
    return l;
}

/// A 4 x 3 picture of one gray level with a black pixel, so it has two levels to show.
QString grayBmp(const QString &path, int level)
{
    return writeBmp(path, 4, 3, [level](int x, int y) { return x == 1 && y == 1 ? qRgb(0, 0, 0) : grayRgb(level); });
}

QStringList texte(QMenu *menu)
{
    QStringList t;
    for (QAction *a : menu->actions())
        t << a->text();
    return t;
}

QStringList pfade(QMenu *menu)
{
    QStringList t;
    for (QAction *a : menu->actions())
        t << a->data().toString();
    return t;
}

} // namespace

class TestEinstellungen : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString pfad(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void init() { SettingsStore::clear(); }
    void cleanupTestCase() { SettingsStore::clear(); }

    void defaultsAreTheDesignValues()
    {
        // The declared defaults and the controls' design values agree.
        TFormHaupt form;
        const E::Stored d;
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
        QTest::addColumn<QVariantMap>("gespeichert");
        QTest::addColumn<QString>("meldetWert"); // the value a message names, or empty
        QTest::addColumn<QVariantMap>("erwartet");

        QTest::newRow("first run: nothing stored") << QVariantMap{} << QString() << QVariantMap{};
        QTest::newRow("double stored as text stops the reading")
            << QVariantMap{{k("Wuerfel"), k("0")}, {k("Tiefe"), k("drei")}, {k("Breite"), k("77")}} << k("Tiefe")
            << QVariantMap{{k("Wuerfel"), false}, {k("Relief"), k("Image2")}};
        QTest::newRow("unit -1 leaves the unit box empty")
            << QVariantMap{{k("Einheit"), k("-1")}} << QString()
            << QVariantMap{{k("Einheit"), QString()}, {k("EinheitLabels"), k("|")}};
        QTest::newRow("watertight solid") << QVariantMap{{k("Dicht"), k("1")}} << QString()
                                          << QVariantMap{{k("Dicht"), true}};
        QTest::newRow("adaptive mesh")
            << QVariantMap{{k("Adaptiv"), k("true")}, {k("MaxAbweichung"), k("0.125")}} << QString()
            << QVariantMap{{k("Adaptiv"), true}, {k("MaxAbweichung"), 0.125}, {k("AbweichungFrei"), true}};
        QTest::newRow("max. deviation out of range")
            << QVariantMap{{k("Adaptiv"), k("true")}, {k("MaxAbweichung"), k("5000")}} << QString()
            << QVariantMap{{k("Adaptiv"), true}, {k("MaxAbweichung"), 1000.0}, {k("AbweichungFrei"), true}};
        QTest::newRow("watertight solid not a yes or no")
            << QVariantMap{{k("Dicht"), k("ja")}, {k("FensterBreite"), k("600")}} << k("Dicht") << QVariantMap{};
        QTest::newRow("dark pixels low")
            << QVariantMap{{k("SchwarzDick"), k("false")}} << QString()
            << QVariantMap{{k("SchwarzDick"), false}, {k("SchwarzDuenn"), true}, {k("Relief"), k("Image2a")}};
        QTest::newRow("every value of a wrong type")
            << QVariantMap{{k("Wuerfel"), k("ja")},          {k("Erhaben"), k("2")},
                           {k("Optimiert"), k("")},          {k("SchwarzDick"), liste({"1", "0"})},
                           {k("Stellen"), k("4.5")},         {k("Tiefe"), k("3,5")},
                           {k("Gesamttiefe"), k("nan")},     {k("Breite"), QByteArray("xy")},
                           {k("Rand"), k("1e999")},          {k("Transparent"), k("nein")},
                           {k("FensterBreite"), k("breit")}, {k("FensterHoehe"), k("9999999999")},
                           {k("FensterOben"), k("0x10")},    {k("FensterLinks"), QPoint(1, 2)},
                           {k("Einheit"), k("mm")},          {k("FensterMax"), k("maximal")},
                           {k("Datei0"), liste({"a", "b"})}}
            << k("Wuerfel") << QVariantMap{};
        QTest::newRow("every value out of range")
            << QVariantMap{{k("Stellen"), k("99")},         {k("Tiefe"), k("5000")},
                           {k("Gesamttiefe"), k("-1")},     {k("Breite"), k("0")},
                           {k("Rand"), k("1e6")},           {k("Einheit"), k("7")},
                           {k("FensterLinks"), k("-90000")}, {k("FensterOben"), k("90000")}}
            << QString()
            << QVariantMap{{k("Stellen"), 9}, {k("Tiefe"), 1000.0}, {k("Gesamttiefe"), 0.01}, {k("Breite"), 0.01},
                           {k("Rand"), 99.0}};
        QTest::newRow("a recent file that is no text")
            << QVariantMap{{k("Datei0"), k("/bilder/a.bmp")}, {k("Datei1"), liste({"x", "y"})}} << k("Datei1")
            << QVariantMap{{k("Dateien"), liste({"/bilder/a.bmp"})}};
        QTest::newRow("recent files stop at the first gap")
            << QVariantMap{{k("Datei0"), k("/a.bmp")}, {k("Datei1"), k("/b.bmp")}, {k("Datei3"), k("/d.bmp")}}
            << QString() << QVariantMap{{k("Dateien"), liste({"/b.bmp", "/a.bmp"})}};
        QVariantMap elf;
        QStringList zehn;
        for (int i = 0; i <= 10; ++i) {
            elf.insert(E::fileKey(i), QStringLiteral("/f%1.bmp").arg(i));
            if (i > 0)
                zehn.prepend(QStringLiteral("/f%1.bmp").arg(i));
        }
        QTest::newRow("eleven stored files keep ten") << elf << QString() << QVariantMap{{k("Dateien"), zehn}};
    }
    void storedValues()
    {
        QFETCH(QVariantMap, gespeichert);
        QFETCH(QString, meldetWert);
        QFETCH(QVariantMap, erwartet);
        SettingsStore::fill(gespeichert);

        QVariantMap nachStart;
        {
            Fenster f;
            QVERIFY(f.zeigen());
            if (meldetWert.isEmpty()) {
                QCOMPARE(f.fehler, QStringList());
            } else {
                QCOMPARE(f.fehler.size(), 1);
                QVERIFY2(f.fehler.first().contains(QLatin1Char('"') + meldetWert + QLatin1Char('"')),
                         qPrintable(f.fehler.first()));
            }
            nachStart = zustand(f.form);
            vergleiche(nachStart, mit(standardZustand(), erwartet));
            // The program keeps working: options can be changed and the window closes.
            f.form.GroupBox2->CheckBoxOptimieren->click();
            nachStart = zustand(f.form);
            f.form.Beenden1->trigger();
            QVERIFY(!f.form.isVisible());
            QCOMPARE(f.fehler.size(), meldetWert.isEmpty() ? 0 : 1);
        }

        // A clean store: exactly our values, and the next start reads them all.
        const int dateien = int(nachStart.value(QStringLiteral("Dateien")).toStringList().size())
                          - (nachStart.value(QStringLiteral("Dateien")).toStringList() == liste({"empty"}));
        QStringList namen = SettingsStore::open().allKeys();
        namen.sort();
        QCOMPARE(namen, wertNamen(dateien));
        Fenster wieder;
        QVERIFY(wieder.zeigen());
        QCOMPARE(wieder.fehler, QStringList());
        vergleiche(zustand(wieder.form), nachStart);
    }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("ueberMenue");
        QTest::addColumn<bool>("einheitGetippt");
        QTest::newRow("closed by the menu, unit inch") << true << false;
        QTest::newRow("closed by the close box, unit typed") << false << true;
    }
    void roundTrip()
    {
        QFETCH(bool, ueberMenue);
        QFETCH(bool, einheitGetippt);
        QVariantMap vorher;
        {
            Fenster f;
            QVERIFY(f.zeigen());
            auto *g2 = f.form.GroupBox2;
            auto *g3 = f.form.GroupBox3;
            g2->CheckBoxWuerfel->click();
            g2->CheckBoxErhaben->click();
            g2->CheckBoxOptimieren->click();
            g2->CheckBoxTransparent->click();
            g3->watertightSolid->click();
            g2->adaptiveMesh->click();
            g2->maxDeviation->SetValue(0.375);
            QTest::mouseClick(g2->SpeedButtonSchwarzDuenn, Qt::LeftButton);
            g2->SpinEditNachkommastellen->setValue(7);
            g3->SpinEditTiefe3D->SetValue(12.25);
            g3->SpinEditGesamtTiefe3D->SetValue(20.5);
            g3->SpinEditBreite3D->SetValue(123.456);
            g3->SpinEditRandBreite->SetValue(0.1);
            if (einheitGetippt)
                g3->ComboBoxUnit->setEditText(QStringLiteral("cm"));
            else
                g3->ComboBoxUnit->setCurrentIndex(1);
            f.form.move(40, 30);
            f.form.resize(600, 640);
            f.form.DateiNamenAdd(QStringLiteral("/bilder/eins.bmp"), f.form.Neuffnen1);
            f.form.DateiNamenAdd(QStringLiteral("/bilder/zwei.jpg"), f.form.Neuffnen1);
            vorher = zustand(f.form);
            if (ueberMenue)
                f.form.Beenden1->trigger();
            else
                f.form.close();
            QVERIFY(!f.form.isVisible());
            QCOMPARE(f.fehler, QStringList());
        }
        QSettings s = SettingsStore::open();
        QCOMPARE(s.value(QStringLiteral("Einheit")).toInt(), einheitGetippt ? -1 : 1);
        QCOMPARE(s.value(QStringLiteral("Breite")).toString(), QStringLiteral("123.456"));
        QCOMPARE(s.value(QStringLiteral("SchwarzDick")).toString(), QStringLiteral("0"));
        QCOMPARE(s.value(QStringLiteral("Dicht")).toString(), QStringLiteral("1"));
        QCOMPARE(s.value(QStringLiteral("Adaptiv")).toString(), QStringLiteral("1"));
        QCOMPARE(s.value(QStringLiteral("MaxAbweichung")).toString(), QStringLiteral("0.375"));
        QCOMPARE(s.value(QStringLiteral("Datei0")).toString(), QStringLiteral("/bilder/eins.bmp"));
        QCOMPARE(s.value(QStringLiteral("Datei1")).toString(), QStringLiteral("/bilder/zwei.jpg"));

        Fenster f;
        QVERIFY(f.zeigen());
        QCOMPARE(f.fehler, QStringList());
        QVariantMap erwartet = vorher;
        if (einheitGetippt) { // a typed unit comes back as no unit at all
            erwartet[QStringLiteral("Einheit")] = QString();
            erwartet[QStringLiteral("EinheitLabels")] = QStringLiteral("|");
        }
        vergleiche(zustand(f.form), erwartet);
    }

    void maximisedKeepsTheNormalPlacement()
    {
        SettingsStore::fill({{QStringLiteral("FensterLinks"), 60}, {QStringLiteral("FensterOben"), 50},
                         {QStringLiteral("FensterBreite"), 560}, {QStringLiteral("FensterHoehe"), 620},
                         {QStringLiteral("FensterMax"), true}});
        {
            Fenster f;
            QVERIFY(f.zeigen());
            QTRY_VERIFY(f.form.isMaximized());
            f.form.close();
        }
        QSettings s = SettingsStore::open();
        QCOMPARE(s.value(QStringLiteral("FensterMax")).toString(), QStringLiteral("1"));
        QCOMPARE(QRect(s.value(QStringLiteral("FensterLinks")).toInt(), s.value(QStringLiteral("FensterOben")).toInt(),
                       s.value(QStringLiteral("FensterBreite")).toInt(), s.value(QStringLiteral("FensterHoehe")).toInt()),
                 QRect(60, 50, 560, 620));
        Fenster f;
        QVERIFY(f.zeigen());
        QTRY_VERIFY(f.form.isMaximized());
        f.form.showNormal();
        QTRY_COMPARE(f.form.frameGeometry(), QRect(60, 50, 560, 620));
    }

    void unwritableStoreStillCloses()
    {
        Fenster f;
        QVERIFY(f.zeigen());
        // A folder where the settings file should be: writing fails whoever runs the test.
        QFile::remove(SettingsStore::fileName());
        QVERIFY(QDir().mkpath(SettingsStore::fileName()));
        f.form.Beenden1->trigger();
        QVERIFY(!f.form.isVisible());
        QCOMPARE(f.fehler.size(), 1);
        QVERIFY2(f.fehler.first().contains(SettingsStore::fileName()), qPrintable(f.fehler.first()));
    }

    void DateiNamenAdd_data()
    {
        QTest::addColumn<QStringList>("namen");
        QTest::addColumn<QStringList>("erwartet"); // paths, top first
        QTest::newRow("A, B, C gives C, B, A") << liste({"/x/A.bmp", "/x/B.bmp", "/x/C.bmp"})
                                               << liste({"/x/C.bmp", "/x/B.bmp", "/x/A.bmp"});
        QTest::newRow("B again moves B to the top") << liste({"/x/A.bmp", "/x/B.bmp", "/x/C.bmp", "/x/B.bmp"})
                                                    << liste({"/x/B.bmp", "/x/C.bmp", "/x/A.bmp"});
        QTest::newRow("b moves B and B keeps its caption")
            << liste({"/x/A.bmp", "/x/B.bmp", "/x/C.bmp", "/X/b.BMP"})
            << liste({"/x/B.bmp", "/x/C.bmp", "/x/A.bmp"});
        QTest::newRow("blanks and control characters trimmed, empty ignored")
            << liste({" \t/x/A.bmp\x01 ", "", "  \n"}) << liste({"/x/A.bmp"});
        QStringList elf, zehn;
        for (int i = 1; i <= 11; ++i)
            elf << QStringLiteral("/x/%1.bmp").arg(i);
        for (int i = 11; i >= 2; --i)
            zehn << QStringLiteral("/x/%1.bmp").arg(i);
        QTest::newRow("eleven files keep ten") << elf << zehn;
    }
    void DateiNamenAdd()
    {
        QFETCH(QStringList, namen);
        QFETCH(QStringList, erwartet);
        Fenster f;
        for (const QString &n : namen)
            f.form.DateiNamenAdd(n, f.form.Neuffnen1);
        QCOMPARE(pfade(f.form.Neuffnen1), erwartet);
        QCOMPARE(texte(f.form.Neuffnen1), erwartet);
    }

    void differentFilesDifferingInCaseStayApart()
    {
        // Where letter case makes two files, both are listed; where it does not, one entry.
        const QString klein = grayBmp(pfad(k("fall.bmp")), 200);
        const QString gross = grayBmp(pfad(k("FALL.bmp")), 100);
        const QStringList da = QDir(m_dir.path()).entryList({k("*.bmp")}, QDir::Files);
        const bool zweiDateien = da.contains(k("fall.bmp")) && da.contains(k("FALL.bmp"));
        Fenster f;
        f.form.DateiNamenAdd(klein, f.form.Neuffnen1);
        f.form.DateiNamenAdd(gross, f.form.Neuffnen1);
        QCOMPARE(pfade(f.form.Neuffnen1), zweiDateien ? (QStringList{gross, klein}) : QStringList{klein});
    }

    void openStoreRestartReopen()
    {
        // Real files, one with "&" in its name: it shows as "&&", and reopens and stores unchanged.
        const QString a = grayBmp(pfad(QStringLiteral("A.bmp")), 250);
        const QString b = grayBmp(pfad(QStringLiteral("B & Co.bmp")), 180);
        const QString c = grayBmp(pfad(QStringLiteral("C.bmp")), 120);
        const QString weg = grayBmp(pfad(QStringLiteral("weg.bmp")), 90);
        {
            Fenster f;
            QVERIFY(f.zeigen());
            for (const QString &d : {weg, a, b, c})
                f.form.Einlesen(d);
            QVERIFY(QFile::remove(weg));
            QCOMPARE(pfade(f.form.Neuffnen1), (QStringList{c, b, a, weg}));
            QCOMPARE(f.form.Neuffnen1->actions().at(1)->text(), QString(b).replace(QStringLiteral("&"), QStringLiteral("&&")));
            f.form.close();
        }
        QSettings s = SettingsStore::open();
        QCOMPARE(s.value(QStringLiteral("Datei0")).toString(), weg);
        QCOMPARE(s.value(QStringLiteral("Datei1")).toString(), a);
        QCOMPARE(s.value(QStringLiteral("Datei2")).toString(), b);
        QCOMPARE(s.value(QStringLiteral("Datei3")).toString(), c);

        Fenster f;
        QVERIFY(f.zeigen());
        QCOMPARE(pfade(f.form.Neuffnen1), (QStringList{c, b, a, weg}));
        f.form.Neuffnen1->actions().at(1)->trigger(); // reopen "B & Co.bmp"
        QCOMPARE(f.fehler, QStringList());
        QCOMPARE(f.form.BildDatei, b);
        QCOMPARE(pfade(f.form.Neuffnen1), (QStringList{b, c, a, weg}));

        // A file that has gone: the load fails with a message, nothing else changes.
        f.form.Neuffnen1->actions().at(3)->trigger();
        QCOMPARE(f.fehler.size(), 1);
        QCOMPARE(f.form.BildDatei, b);
        QCOMPARE(pfade(f.form.Neuffnen1), (QStringList{b, c, a, weg}));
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
        QTest::mouseClick(about.ProgramIcon, Qt::LeftButton);
        QVERIFY(about.ProgramIcon->isHidden() && about.ImageQuon->isVisible());
        QTest::mouseClick(about.ImageQuon, Qt::LeftButton);
        QVERIFY(about.ProgramIcon->isVisible() && about.ImageQuon->isHidden());
        // No text is cut off.
        for (QLabel *l : {about.ProductName, about.Version, about.Copyright, about.Comments}) {
            const int noetig = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
            QVERIFY2(l->height() >= noetig && l->geometry().right() < about.Panel1->width() - 2
                         && l->geometry().bottom() < about.Panel1->height() - 2,
                     qPrintable(l->objectName()));
        }
        QTest::mouseClick(about.OKButton, Qt::LeftButton);
        QVERIFY(about.isHidden());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void tipsOkButtonStaysCentred_data()
    {
        QTest::addColumn<int>("breite");
        QTest::addColumn<int>("links");
        QTest::newRow("800 wide") << 800 << 362;
        QTest::newRow("design width 578") << 578 << 251;
        QTest::newRow("odd width 301") << 301 << 113;
    }
    void tipsOkButtonStaysCentred()
    {
        QFETCH(int, breite);
        QFETCH(int, links);
        TFormHinweise tips;
        tips.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tips));
        tips.resize(breite, 470);
        QTRY_COMPARE(tips.width(), breite);
        QCOMPARE(tips.Panel1->width(), breite);
        QCOMPARE(tips.OKButton->geometry(), QRect(links, 8, 75, 25));
        QCOMPARE(tips.RichEdit1->geometry().bottom() + 1, tips.Panel1->y());
    }

    void tipsText()
    {
        TFormHinweise tips;
        QCOMPARE(tips.windowTitle(), QStringLiteral("Tips"));
        QVERIFY(tips.RichEdit1->isReadOnly());
        QCOMPARE(tips.size(), QSize(578, 470));
        const QTextDocument *doc = tips.RichEdit1->document();
        QCOMPARE(doc->blockCount(), 45);
        const QStringList zeilen = TFormHinweise::Text();
        for (int i = 0; i < 45; ++i)
            QCOMPARE(doc->findBlockByNumber(i).text(), zeilen.at(i));
        QCOMPARE(zeilen.at(0), QStringLiteral("Function:"));
        QCOMPARE(zeilen.at(10), QStringLiteral("The term \"Diaphanpictures\" or transparency images will be used if "
                                               "the material is not made of stone."));
        QVERIFY(zeilen.at(20).endsWith(QLatin1String("border may ")));
        QVERIFY(zeilen.at(31).startsWith(QLatin1Char('(')) && zeilen.at(31).endsWith(QLatin1String("):")));
        QVERIFY(zeilen.at(34).startsWith(QLatin1String("3.) grayscale")) && zeilen.at(34).endsWith(QLatin1String("It disappears ")));
        QCOMPARE(zeilen.at(35), QStringLiteral("while the contrast is intentional!"));
        QVERIFY(zeilen.at(14).contains(QLatin1String("Windows bitmap, JPEG or PNG")));
        QCOMPARE(zeilen.at(44), QStringLiteral("www.talvorin.app"));
        for (int leer : {3, 12, 17, 22, 36, 39, 42})
            QVERIFY(zeilen.at(leer).isEmpty());
    }
};

QObject *newSettingsTest() { return new TestEinstellungen; }

#include "tst_settings.moc"
