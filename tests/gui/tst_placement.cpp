// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's placement from run to run: start, close, start again, and the frame lies
// where it was. Run headless and under a real window manager (ctest's gui_PlacementWM), where
// the frame is only known once the manager has framed the window.
#include "tests.h"

#include "haupt.h"
#include "settingsstore.h"
#include "windowframe.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

/// The store holding exactly `values`.
void setStore(const QVariantMap &values)
{
    SettingsStore::clear();
    SettingsStore::fill(values);
}

QRect storedFrame()
{
    const QSettings s = SettingsStore::open();
    return QRect(
        s.value(QStringLiteral("FensterLinks")).toInt(), s.value(QStringLiteral("FensterOben")).toInt(),
        s.value(QStringLiteral("FensterBreite")).toInt(), s.value(QStringLiteral("FensterHoehe")).toInt());
}

} // namespace

class TestPlacement : public QObject
{
    Q_OBJECT

    bool m_framed = false; ///< a window manager draws frames around windows

private slots:
    void initTestCase()
    {
        m_framed = qEnvironmentVariableIsSet("TALVORIN_EXPECT_WM");
        if (!m_framed)
            return;
        // The window manager starts beside this test: wait until it frames a window. A window
        // shown while it is still starting up may stay unmapped; a new one is shown then.
        bool framed = false;
        for (int attempt = 0; attempt < 4 && !framed; ++attempt) {
            QWidget probe;
            probe.resize(200, 100);
            probe.show();
            framed = QTest::qWaitForWindowExposed(&probe, 5000) &&
                     QTest::qWaitFor(
                         [&probe] { return windowFrame(&probe).value_or(QMargins()) != QMargins(); }, 5000);
        }
        QVERIFY2(framed, "no window manager frames the windows");
    }

    void sameFrameFromRunToRun_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QRect>("frame");
        QTest::newRow("first run: the design placement") << QVariantMap{} << QRect(194, 125, 533, 611);
        QTest::newRow("stored placement") << QVariantMap{{QStringLiteral("FensterLinks"), 100},
                                                         {QStringLiteral("FensterOben"), 90},
                                                         {QStringLiteral("FensterBreite"), 640},
                                                         {QStringLiteral("FensterHoehe"), 660}}
                                          << QRect(100, 90, 640, 660);
    }
    void sameFrameFromRunToRun()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QRect, frame);
        setStore(stored);
        for (int run = 1; run <= 3; ++run) {
            TFormHaupt form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QTRY_VERIFY(!form.placementPending());
            if (m_framed)
                QVERIFY(windowFrame(&form).value_or(QMargins()) != QMargins());
            QTRY_COMPARE(outerGeometry(&form), frame);
            form.close();
            QCOMPARE(storedFrame(), frame);
        }
    }

    // Maximised, closed, started again and restored: the window is back in the normal placement
    // it had before it was maximised, frame for frame, and keeps it from run to run.
    void maximisedAndRestoredKeepsTheNormalFrame_data()
    {
        QTest::addColumn<QRect>("moveTo"); // where the user puts the window first; null: nowhere
        QTest::addColumn<QRect>("frame");
        QTest::newRow("design placement") << QRect() << QRect(194, 125, 533, 611);
        QTest::newRow("moved and resized before maximising")
            << QRect(150, 100, 533 + 40, 611 + 30) << QRect(150, 100, 533 + 40, 611 + 30);
    }
    void maximisedAndRestoredKeepsTheNormalFrame()
    {
        QFETCH(QRect, moveTo);
        QFETCH(QRect, frame);
        setStore({});
        {
            TFormHaupt form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QTRY_VERIFY(!form.placementPending());
            if (moveTo.isValid()) {
                form.setGeometry(moveTo.marginsRemoved(windowFrame(&form).value_or(QMargins())));
                QTRY_COMPARE(outerGeometry(&form), moveTo);
            }
            form.showMaximized();
            QTRY_VERIFY(form.isMaximized());
            QTRY_VERIFY2(form.width() > frame.width(), qPrintable(QString::number(form.width())));
            form.close();
        }
        QCOMPARE(storedFrame(), frame);
        QCOMPARE(SettingsStore::open().value(QStringLiteral("FensterMax")).toString(), QStringLiteral("1"));
        for (int run = 1; run <= 2; ++run) {
            TFormHaupt form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QTRY_VERIFY(form.isMaximized());
            QTRY_VERIFY2(form.width() > frame.width(), qPrintable(QString::number(form.width())));
            form.showNormal();
            QTRY_VERIFY(!form.isMaximized());
            QTRY_VERIFY(!form.placementPending());
            QTRY_COMPARE(outerGeometry(&form), frame);
            // Maximised once more: the store keeps this same normal placement.
            form.showMaximized();
            QTRY_VERIFY(form.isMaximized());
            QTRY_VERIFY2(form.width() > frame.width(), qPrintable(QString::number(form.width())));
            form.close();
            QCOMPARE(storedFrame(), frame);
        }
    }

    // A placement stored with other screens (a larger one, one that is gone) brings the window
    // back wholly onto the screen it is nearest, moved as little as it must and shrunk only
    // where it is larger than the screen.
    void restoredWindowIsWhollyOnAScreen_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("frame");
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect bottomRight(a.right() + 1 - 533, a.bottom() + 1 - 611, 533, 611);
        QTest::newRow("only a corner on the screen")
            << QRect(a.right() - 179, a.bottom() - 77, 533, 611) << bottomRight;
        QTest::newRow("beyond the right and bottom edges")
            << QRect(a.right() + 2000, a.bottom() + 1500, 533, 611) << bottomRight;
        QTest::newRow("left of and above the screen")
            << QRect(a.left() - 5000, a.top() - 4000, 533, 611) << QRect(a.topLeft(), QSize(533, 611));
        QTest::newRow("half off the left edge")
            << QRect(a.left() - 260, a.top() + 40, 533, 611) << QRect(a.left(), a.top() + 40, 533, 611);
        QTest::newRow("larger than the screen")
            << QRect(a.left() - 40, a.top() - 30, a.width() + 300, a.height() + 200) << a;
    }
    void restoredWindowIsWhollyOnAScreen()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, frame);
        setStore({{QStringLiteral("FensterLinks"), stored.left()},
                  {QStringLiteral("FensterOben"), stored.top()},
                  {QStringLiteral("FensterBreite"), stored.width()},
                  {QStringLiteral("FensterHoehe"), stored.height()}});
        TFormHaupt form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(!form.placementPending());
        QTRY_COMPARE(outerGeometry(&form), frame);
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(outerGeometry(&form)));
        form.close();
        QCOMPARE(storedFrame(), frame);
    }

    void movedWindowIsFoundThereNextTime()
    {
        setStore({});
        QRect moved;
        {
            TFormHaupt form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QTRY_VERIFY(!form.placementPending());
            QTRY_COMPARE(outerGeometry(&form), QRect(194, 125, 533, 611));
            // As the user does it: the frame to another place, the window larger.
            moved = QRect(150, 100, 533 + 40, 611 + 30);
            form.setGeometry(moved.marginsRemoved(windowFrame(&form).value_or(QMargins())));
            QTRY_COMPARE(outerGeometry(&form), moved);
            form.close();
        }
        QCOMPARE(storedFrame(), moved);
        TFormHaupt again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_VERIFY(!again.placementPending());
        QTRY_COMPARE(outerGeometry(&again), moved);
    }
};

QObject *newPlacementTest()
{
    return new TestPlacement;
}

#include "tst_placement.moc"
