// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QToolButton>

#include <vector>

/// A group of toggle speed buttons of which at most one is down. Without the "all up"
/// allowance one button always stays down: a click on the down button leaves it down. With it,
/// that click releases the button. The group's clicked signal follows every click, after the
/// buttons have changed. Setting a button down from the program emits nothing.
class SpeedButtonGroup : public QObject
{
    Q_OBJECT
public:
    explicit SpeedButtonGroup(QObject *parent = nullptr) : QObject(parent) {}

    /// A flat, checkable 23 x 22 button with a picture, added to the group.
    QToolButton *addButton(QWidget *parent, const char *name, const QPixmap &image);

    bool allowAllUp() const { return m_allowAllUp; }
    void setAllowAllUp(bool allow) { m_allowAllUp = allow; }
    /// Sets a button down (releasing the others) or up; emits nothing.
    void setDown(QToolButton *button, bool down);

signals:
    void clicked(QToolButton *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onClicked(QToolButton *button, bool nowChecked);

    std::vector<QToolButton *> m_buttons;
    bool m_allowAllUp = false;
};
