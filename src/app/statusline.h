// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFontMetrics>
#include <QLabel>

/// The text of the main window's status line. It never asks the window for room: a text too
/// long for the line is shortened in the middle of the file path it names ("…"), so the words
/// and figures around the path stay readable, and only when even that does not fit is the
/// whole text shortened in its middle. The whole text is always the tooltip.
class StatusLine : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLine(const QString &text, QWidget *parent = nullptr);

    /// Shows `text`; `path`, when it occurs in the text, is the part given up first for room.
    void setFullText(const QString &text, const QString &path = {});
    /// The whole text, as set (text() is the part shown now).
    QString fullText() const { return m_full; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    /// The text that fits `width` pixels in `metrics`, shortened as described above.
    static QString fitted(const QString &text, const QString &path, const QFontMetrics &metrics, int width);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refit();

    QString m_full;
    QString m_path;
};
