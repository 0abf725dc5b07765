#pragma once
// The update offer panel Panel32: a red-framed panel above the pages that offers a newer
// firmware or configurator found on the update server, lets the operator choose what to
// do with it, and shows the download's progress. The window fills it and handles its
// button; Image4 hides it.
#include <QFrame>

class PictureLabel;
class QLabel;
class QProgressBar;
class QPushButton;
class RadioGroup;

class OfferPanel : public QFrame
{
    Q_OBJECT
public:
    explicit OfferPanel(QWidget* parent = nullptr);

    // What Label430's tag says is offered.
    enum Offer { NoOffer = 0, FirmwareOffer = 1, ConfiguratorOffer = 2 };
    // The choices of RzRadioGroup1.
    enum Action { DownloadOnly = 0, DownloadAndUpdate = 1 };

    // Fills the panel for an offered file (the name as the server gave it); the progress
    // text and bar are emptied and the bar hidden. The panel is not shown.
    void setOffer(Offer offer, const QString& name, const QString& question);
    Offer offer() const;
    QString offeredName() const;
    Action action() const;

    QLabel* Label429 = nullptr; // the offered file
    QLabel* Label430 = nullptr; // the question; its tag is the Offer
    RadioGroup* RzRadioGroup1 = nullptr;
    QPushButton* Button29 = nullptr; // "Выполнить"
    PictureLabel* Image4 = nullptr;  // close
    QLabel* Label431 = nullptr;      // progress text
    QProgressBar* RzProgressBar3 = nullptr;
};
