/*
 * Draws the custom title bar: the form caption and port caption on the left, and Panel22 on the
 * right holding the language, minimize and close pictures. resizeEvent lays these out again
 * whenever the width changes. A mouse press starts a window move, done by the system where it can
 * be, otherwise by following the mouse with dragging_ and dragOffset_ until the button is
 * released. A double click goes to Panel9DblClick.
 */
#include "captionbar.h"

#include "picturelabel.h"

#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

namespace
{
constexpr int kBarHeight = 18;
constexpr int kButtonsWidth = 115;
} // namespace

CaptionBar::CaptionBar(QWidget* parent) : QFrame(parent)
{
    setObjectName("Panel9");
    setFixedHeight(kBarHeight);
    setAutoFillBackground(true);
    setStyleSheet("#Panel9 { background: rgb(62, 98, 170); }"
                  "#Panel9 QLabel { color: white; font-weight: bold; }");

    FormCaption = new QLabel(this);
    FormCaption->setObjectName("FormCaption");
    ComPortDeviceCaption = new QLabel("ComPort", this);
    ComPortDeviceCaption->setObjectName("ComPortDeviceCaption");
    ComPortDeviceCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Making the labels transparent lets presses on the caption text reach mousePressEvent, so the
    // whole bar can drag the window.
    for (QLabel* label : {FormCaption, ComPortDeviceCaption})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    Panel22 = new QFrame(this);
    Panel22->setObjectName("Panel22");
    LangImage = new PictureLabel(Panel22);
    LangImage->setObjectName("LangImage");
    // Positions count back from the right edge of the 115-pixel panel: language at 45, minimize at
    // 73, close at 95.
    LangImage->setGeometry(kButtonsWidth - 24 - 20 - 20 - 6, 0, 24, 18);
    MinzImage = new PictureLabel(Panel22);
    MinzImage->setObjectName("MinzImage");
    MinzImage->setPicture(":/kmx/minimize.svg");
    MinzImage->setGeometry(kButtonsWidth - 20 - 20 - 2, 0, 20, 18);
    CloseImage = new PictureLabel(Panel22);
    CloseImage->setObjectName("CloseImage");
    CloseImage->setPicture(":/kmx/close.svg");
    CloseImage->setGeometry(kButtonsWidth - 20, 0, 20, 18);
    for (QWidget* w : {static_cast<QWidget*>(LangImage), static_cast<QWidget*>(MinzImage),
                       static_cast<QWidget*>(CloseImage)})
        w->setCursor(Qt::PointingHandCursor);
}

void CaptionBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const int w = width();
    Panel22->setGeometry(w - kButtonsWidth, 0, kButtonsWidth, kBarHeight);
    // The space left of the buttons is split 3:2. For example, width 615 leaves 500: the caption
    // spans 6..300 and the port caption 300..492.
    const int captionWidth = (w - kButtonsWidth) * 3 / 5;
    FormCaption->setGeometry(6, 0, captionWidth - 6, kBarHeight);
    ComPortDeviceCaption->setGeometry(captionWidth, 0, w - kButtonsWidth - captionWidth - 8,
                                      kBarHeight);
}

void CaptionBar::Panel9MouseDown(QPoint globalPos)
{
    // The system moves the window where it can (Wayland needs this); elsewhere the bar
    // follows the mouse itself until the button is released.
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    dragging_ = true;
    // The offset between the cursor and the window's corner is kept so the window does not jump
    // under the cursor.
    dragOffset_ = globalPos - window()->frameGeometry().topLeft();
    // Grabbing the mouse keeps move and release events coming here even after the cursor leaves
    // the bar.
    grabMouse();
}

void CaptionBar::mousePressEvent(QMouseEvent* event)
{
    Panel9MouseDown(event->globalPosition().toPoint());
}

void CaptionBar::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_)
        window()->move(event->globalPosition().toPoint() - dragOffset_);
}

void CaptionBar::mouseReleaseEvent(QMouseEvent*)
{
    if (dragging_) {
        dragging_ = false;
        // This releases the grab taken in Panel9MouseDown.
        releaseMouse();
    }
}

void CaptionBar::mouseDoubleClickEvent(QMouseEvent*)
{
    Panel9DblClick();
}
