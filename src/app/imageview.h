// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QWidget>

/// An image view that draws its picture stretched to its own size (the preview), or at its
/// natural size on a transparent background (the diagrams). Stretched, a picture that grows
/// shows each pixel as a sharp square; one that shrinks is averaged smoothly.
class ImageView : public QWidget
{
    Q_OBJECT
public:
    explicit ImageView(QWidget *parent = nullptr, bool stretched = true);

    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QImage m_shrunk; ///< m_image smoothly reduced to the size last drawn
    bool m_stretched;
};
