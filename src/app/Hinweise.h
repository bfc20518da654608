// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QTextBrowser;

/// TFormHinweise ("tips form"): the Tips window, shown modally from "Help > Tips...". For now a
/// read-only text with a few words on use; the full window follows later.
class TFormHinweise : public QDialog
{
    Q_OBJECT
public:
    explicit TFormHinweise(QWidget *parent = nullptr);

    QTextBrowser *Text;
};
