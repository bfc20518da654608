// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QWidget>

/// An image view that draws its picture stretched to its own size (the preview), or at its
/// natural size on a transparent background (the diagrams).
class ImageView : public QWidget
{
    Q_OBJECT
public:
    explicit ImageView(QWidget *parent = nullptr, bool gestreckt = true);

    void setBild(const QImage &image);
    const QImage &image() const { return m_bild; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_bild;
    bool m_gestreckt;
};
