// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QObject;

// The test classes; main.cpp runs them by name.
QObject *newFloatSpinTest();
QObject *newProgressDialogTest();
QObject *newFigureFormatTest();
QObject *newMainWindowTest();
QObject *newSettingsTest();
QObject *newSameOutputTest();
QObject *newPlacementTest();
QObject *newOpenPreviewTest();
