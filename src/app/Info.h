// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

/// TAboutBox: the About window, shown modally from "Help > About...". A plain stand-in with the
/// program's name and an OK button; the full window follows later.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
};
