/*
 * Builds one direction row: four captioned ElidedComboBox lists placed left to right at fixed
 * steps, each starting with the single item "---". The one-pixel line and the delete label are
 * placed on every resize. SetEntry and GetEntry convert between the four-byte entry and the list
 * indexes through DirectionRow. Every change of the source list reruns updateVisibility, which
 * hides the other three lists and their captions unless DirectionRow reports details as visible.
 * Releasing the left button on the delete label emits deleteClicked.
 */
#include "waysset.h"

#include "elidedcombo.h"

#include "configurator/config/directionrows.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

namespace
{
constexpr int kListWidth = 110;
constexpr int kListHeight = 19;
constexpr int kCaptionHeight = 15;
constexpr int kGap = 20;
} // namespace

TWaySet::TWaySet(QWidget* parent) : QFrame(parent)
{
    setObjectName("TWaySet");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFixedHeight(kRowHeight);

    // Each step is kListWidth + kGap = 130, so the lists start at x = 8, 138, 268 and 398.
    int x = 8;
    for (int i = 0; i < 4; ++i) {
        auto* caption = new QLabel(this);
        caption->setObjectName(QString("lb%1").arg(i + 1));
        caption->setGeometry(x, 3, kListWidth, kCaptionHeight);
        auto* combo = new ElidedComboBox(this);
        combo->setObjectName(QString("lb%1List").arg(i + 1));
        combo->setGeometry(x, 3 + kCaptionHeight, kListWidth, kListHeight);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->view()->setMinimumWidth(170);
        // "---" sits at index 0 until items are added. AddItem appends after it, while ClearItems
        // also removes it.
        combo->addItem("---");
        combo->setCurrentIndex(0);
        captions_[i] = caption;
        lists_[i] = combo;
        x += kListWidth + kGap;
    }
    pn_ = new QFrame(this);
    pn_->setObjectName("pn");
    pn_->setStyleSheet("background: rgb(62, 98, 170);");
    dl_ = new QLabel(this);
    dl_->setObjectName("dl");
    dl_->setAlignment(Qt::AlignCenter);
    dl_->setStyleSheet("font-weight: bold; color: rgb(62, 98, 170);");
    dl_->setCursor(Qt::PointingHandCursor);
    dl_->installEventFilter(this);

    // Only the source list drives visibility; the direct call below applies it to the starting
    // index.
    connect(lists_[Source], &QComboBox::currentIndexChanged, this, &TWaySet::updateVisibility);
    updateVisibility();
}

void TWaySet::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    pn_->setGeometry(0, height() - 1, width(), 1);
    // left = 8 + 4 * 130 - 20 + 8 = 516, which is 8 pixels past the fourth list's right edge at
    // 398 + 110 = 508.
    const int left = 8 + 4 * (kListWidth + kGap) - kGap + 8;
    // The label keeps a width of at least 40 even when the row is narrower than left + 44.
    dl_->setGeometry(left, 0, std::max(40, width() - left - 4), height() - 1);
}

bool TWaySet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dl_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit deleteClicked(this);
        // Returning true consumes the release, so the label handles the click no further.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TWaySet::AddItem(int list, const QString& text)
{
    // List numbers outside 0 to 3 are ignored.
    if (list >= 0 && list < 4)
        lists_[list]->addItem(text);
}

void TWaySet::ClearItems(int list)
{
    if (list >= 0 && list < 4)
        lists_[list]->clear();
}

void TWaySet::setCaptions(const std::array<QString, 4>& lists, const QString& deleteText)
{
    for (int i = 0; i < 4; ++i)
        captions_[i]->setText(lists[i]);
    dl_->setText(deleteText);
}

void TWaySet::SetEntry(const Entry& entry)
{
    const auto r = kmx::config::DirectionRow::fromEntry(entry);
    const auto select = [this](int list, int index) {
        // An index past the list's items selects nothing (-1) instead of failing.
        lists_[list]->setCurrentIndex(index < lists_[list]->count() ? index : -1);
    };
    select(Source, r.source);
    // Called directly because setting the source to its current index emits no
    // currentIndexChanged.
    updateVisibility();
    select(Process, r.process);
    select(Destination, r.destination);
    select(Protocol, r.protocol);
}

TWaySet::Entry TWaySet::GetEntry() const
{
    // A list with nothing selected (-1) is written as 0.
    const auto index = [this](int i) { return std::max(0, lists_[i]->currentIndex()); };
    kmx::config::DirectionRow r;
    r.source = index(Source);
    r.process = index(Process);
    r.destination = index(Destination);
    r.protocol = index(Protocol);
    return r.entry();
}

void TWaySet::updateVisibility()
{
    kmx::config::DirectionRow shown;
    // Only the source is filled in; detailsVisible is asked with the other fields left at their
    // defaults.
    shown.source = lists_[Source]->currentIndex();
    const bool details = shown.detailsVisible();
    for (int i = 1; i < 4; ++i) {
        captions_[i]->setVisible(details);
        lists_[i]->setVisible(details);
    }
}
