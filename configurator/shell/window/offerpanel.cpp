/*
 * Builds the fixed-size offer panel with absolute positions: on the left, the question, the
 * offered name, a progress text and a bar; on the right, the action choice and "Выполнить"; a
 * close picture at the top right. The offered kind is kept in Label430's "tag" property and read
 * back by offer(). The panel starts hidden, with no offer and "Загрузить и обновить" preselected.
 */
#include "offerpanel.h"

#include "kmx_version.h"
#include "picturelabel.h"
#include "radiogroup.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace
{
constexpr int kWidth = 714;
constexpr int kHeight = 108;
constexpr int kFrame = 2;
} // namespace

OfferPanel::OfferPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName("Panel32");
    // The size is fixed because every child is placed by setGeometry, with no layout to resize
    // them.
    setFixedSize(kWidth, kHeight);
    setStyleSheet("#Panel32 { background: white; border: 2px solid rgb(204, 0, 0); }");

    // Left: what is offered and how its download goes; right: the choice and the button.
    Label430 = new QLabel(this);
    Label430->setObjectName("Label430");
    Label430->setGeometry(12, 8, 440, 30);
    Label430->setWordWrap(true);
    Label430->setStyleSheet("font-weight: bold; color: rgb(62, 98, 170);");
    Label430->setProperty("tag", NoOffer);
    Label429 = new QLabel(this);
    Label429->setObjectName("Label429");
    Label429->setGeometry(12, 40, 440, 18);
    Label429->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label431 = new QLabel(this);
    Label431->setObjectName("Label431");
    Label431->setGeometry(12, 62, 440, 18);
    RzProgressBar3 = new QProgressBar(this);
    RzProgressBar3->setObjectName("RzProgressBar3");
    RzProgressBar3->setGeometry(12, 82, 440, 16);
    RzProgressBar3->setRange(0, 100);
    RzProgressBar3->setStyleSheet(
        "QProgressBar { border: 1px solid rgb(169, 184, 216); border-radius: 2px;"
        " text-align: center; }"
        "QProgressBar::chunk { background: rgb(62, 98, 170); }");

    RzRadioGroup1 = new RadioGroup({"Загрузить", "Загрузить и обновить"}, Qt::Vertical, this);
    RzRadioGroup1->setObjectName("RzRadioGroup1");
    RzRadioGroup1->setTitle("Выберите действие");
    RzRadioGroup1->setGeometry(466, 10, 200, 62);
    Button29 = new QPushButton("Выполнить", this);
    Button29->setObjectName("Button29");
    Button29->setGeometry(466, 78, 200, 24);
    Image4 = new PictureLabel(this);
    Image4->setObjectName("Image4");
    Image4->setPicture(":/kmx/close.svg");
    Image4->setCursor(Qt::PointingHandCursor);
    // 714 - 2 - 4 - 20 = 688 and 2 + 4 = 6. The picture's right edge at 708 sits 4 px inside the 2
    // px frame.
    Image4->setGeometry(kWidth - kFrame - 4 - 20, kFrame + 4, 20, 18);
    // Starts empty: no offer tag, empty texts, the bar at 0 and hidden.
    setOffer(NoOffer, {}, {});
    RzRadioGroup1->setItemIndex(DownloadAndUpdate);
    hide();
}

void OfferPanel::setOffer(Offer offer, const QString& name, const QString& question)
{
    Label429->setText(name);
    // A build with the demo publisher key trusts releases anyone with that build could sign.
    Label430->setText(question.isEmpty() ? question : question + KMX_PUBLISHER_KEY_NOTE);
    Label430->setProperty("tag", offer);
    Label431->clear();
    RzProgressBar3->setValue(0);
    RzProgressBar3->hide();
}

OfferPanel::Offer OfferPanel::offer() const
{
    // The tag was stored from the enum, so toInt gives the Offer back.
    return static_cast<Offer>(Label430->property("tag").toInt());
}

QString OfferPanel::offeredName() const
{
    return Label429->text();
}

OfferPanel::Action OfferPanel::action() const
{
    // Any index other than DownloadOnly, including none checked, counts as DownloadAndUpdate.
    return RzRadioGroup1->itemIndex() == DownloadOnly ? DownloadOnly : DownloadAndUpdate;
}
