/*
 * Draws an SVG resource scaled to the whole widget and turns a left click into clicked().
 * setPicture loads the renderer only when the resource changes. paintEvent renders directly while
 * enabled; while disabled it renders into an offscreen image, turns that grey and draws it at 45%
 * opacity. Mouse moves grow the widget to the hover size, and leaving or pressing shrinks it to
 * the normal size. pressed_ ties a left press to its release, so clicked() fires only when both
 * happen and the release lands inside the widget.
 */
#include "picturelabel.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

PictureLabel::PictureLabel(QWidget* parent) : QWidget(parent), renderer_(new QSvgRenderer(this))
{
    setMouseTracking(true);
}

void PictureLabel::setPicture(const QString& resource)
{
    // The same resource again skips the reload and the repaint.
    if (resource == resource_)
        return;
    resource_ = resource;
    renderer_->load(resource);
    update();
}

void PictureLabel::setHoverSize(QSize hover, QSize normal)
{
    hover_ = hover;
    normal_ = normal;
}

void PictureLabel::paintEvent(QPaintEvent*)
{
    if (!renderer_->isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled()) {
        renderer_->render(&painter, QRectF(rect()));
        return;
    }
    // The image is sized in device pixels and tagged with the ratio, so the greyed copy keeps the
    // screen's resolution and is drawn at the widget's logical size.
    QImage image(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::transparent);
    {
        QPainter inner(&image);
        inner.setRenderHint(QPainter::Antialiasing);
        renderer_->render(&inner, QRectF(rect()));
    }
    // Grey, keeping the alpha channel, then faded.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    painter.setOpacity(0.45);
    painter.drawImage(QPointF(0, 0), image);
}

void PictureLabel::mouseMoveEvent(QMouseEvent* event)
{
    // While the button is held the size is left alone, so a press keeps the normal size until
    // release.
    if (hover_.isValid() && !pressed_ && size() != hover_)
        resize(hover_);
    QWidget::mouseMoveEvent(event);
}

void PictureLabel::leaveEvent(QEvent* event)
{
    if (normal_.isValid())
        resize(normal_);
    QWidget::leaveEvent(event);
}

void PictureLabel::mousePressEvent(QMouseEvent* event)
{
    if (normal_.isValid())
        resize(normal_);
    pressed_ = event->button() == Qt::LeftButton;
}

void PictureLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        emit clicked();
}
