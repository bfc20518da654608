// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the widget test classes: all of them, or the one named as first argument.
#include "tests.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

int main(int argc, char *argv[])
{
    // Settings go to a fresh folder of Qt's test location, never the user's.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TALVORIN-tests"));

    const char *chosen = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
    std::vector<char *> args{argv[0]};
    for (int i = chosen ? 2 : 1; i < argc; ++i)
        args.push_back(argv[i]);

    const std::pair<const char *, QObject *(*)()> testClasses[] = {
        {"FloatSpin", newFloatSpinTest},       {"ProgressDialog", newProgressDialogTest},
        {"FigureFormat", newFigureFormatTest}, {"MainWindow", newMainWindowTest},
        {"Settings", newSettingsTest},         {"SameOutput", newSameOutputTest},
        {"Placement", newPlacementTest},       {"OpenPreview", newOpenPreviewTest},
    };
    int failures = 0;
    int ran = 0;
    for (const auto &[name, make] : testClasses) {
        if (chosen && std::strcmp(chosen, name) != 0)
            continue;
        std::unique_ptr<QObject> test(make());
        failures += QTest::qExec(test.get(), int(args.size()), args.data());
        ++ran;
    }
    // A name that matches no class (a renamed class, a stale binary) must not pass unseen.
    if (ran == 0) {
        std::fprintf(stderr, "no test class named \"%s\"\n", chosen);
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
