#pragma once
// The window's own caption bar (Panel9): caption text, port and device name, and the
// language, minimise and close pictures. A press of any mouse button on the bar moves the
// window with the mouse; a double click does nothing.
#include <QFrame>
#include <QPoint>

class QLabel;
class PictureLabel;

class CaptionBar : public QFrame
{
    Q_OBJECT
public:
    explicit CaptionBar(QWidget* parent = nullptr);

    QLabel* FormCaption = nullptr;
    QLabel* ComPortDeviceCaption = nullptr;
    QFrame* Panel22 = nullptr;
    PictureLabel* LangImage = nullptr;
    PictureLabel* MinzImage = nullptr;
    PictureLabel* CloseImage = nullptr;

    // Moves the window by the mouse from a press at globalPos (any button).
    void Panel9MouseDown(QPoint globalPos);
    void Panel9DblClick() {}

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool dragging_ = false;
    QPoint dragOffset_;
};
