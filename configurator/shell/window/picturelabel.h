#pragma once
// A picture drawn from an SVG resource, stretched to the widget's size. Used for the menu
// pictures, the caption-bar buttons and the language flag. A disabled picture is drawn
// faded in grey and, being disabled, receives no mouse events.
#include <QString>
#include <QWidget>

class QSvgRenderer;

class PictureLabel : public QWidget
{
    Q_OBJECT
public:
    explicit PictureLabel(QWidget* parent = nullptr);

    void setPicture(const QString& resource);
    const QString& picture() const { return resource_; }

    // Size while the mouse moves over the picture; the top-left corner stays put.
    void setHoverSize(QSize hover, QSize normal);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QSvgRenderer* renderer_ = nullptr;
    QString resource_;
    QSize hover_;
    QSize normal_;
    bool pressed_ = false;
};
