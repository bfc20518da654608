// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QLabel>

class QFrame;
class QPushButton;

/// A picture that reports a click (press and release on it), like a clickable image view.
class ClickableImage : public QLabel
{
    Q_OBJECT
public:
    explicit ClickableImage(QWidget *parent) : QLabel(parent) {}

signals:
    void Click();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

/// TAboutBox: the About window ("Info"), a fixed dialog shown modally from "Help > About...".
/// Program name, version, rights and a short description beside a picture; a click on the
/// picture swaps it for a second one and back. Closing only hides the window.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    QFrame *Panel1;
    ClickableImage *ProgramIcon; ///< the program's picture, visible at start
    ClickableImage *ImageQuon;   ///< the second picture, a rendered relief; hidden at start
    QLabel *ProductName, *Version, *Copyright, *Comments;
    QPushButton *OKButton;

    /// Click on ProgramIcon: shows ImageQuon instead.
    void ProgramIconClick();
    /// Click on ImageQuon: shows ProgramIcon again.
    void ImageQuonClick();

    /// The two pictures, drawn in code.
    static QPixmap programPicture();
    static QPixmap reliefPicture();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_centred = false;
};
