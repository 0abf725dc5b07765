// The cloud service page and the update client: the window's handlers, run by the cloud
// and update hosts.
#include "cloudhost.h"
#include "cloudpage.h"
#include "form1.h"
#include "linkhost.h"
#include "offerpanel.h"
#include "updatehost.h"

#include <QCheckBox>
#include <QLineEdit>

void TForm1::UploadConfigButtonClick()
{
    cloud_->upload(IMEICLOUD->text(), cloudPage->CloudKey->text());
}

void TForm1::DownloadConfigButtonClick()
{
    cloud_->download(IMEICLOUD->text(), cloudPage->CloudKey->text());
}

void TForm1::configurationWritten()
{
    // The upload runs only when the box is checked, using the IMEI in IMEICLOUD and the key in
    // CloudKey as they stand at that moment.
    if (AutoSendConfig->isChecked())
        UploadConfigButtonClick();
}

void TForm1::GetFirmwareVersionFromServer()
{
    updates_->GetFirmwareVersionFromServer();
}

void TForm1::GetConfiguratorVersionFromServer()
{
    updates_->GetConfiguratorVersionFromServer();
}

void TForm1::setFirmwareVersionQuery(std::unique_ptr<kmx::monitoring::FirmwareVersionQuery> query)
{
    replacedQuery_ = std::move(query);
    // A null replacement hands firmware questions back to the update host itself; the raw pointer
    // is only as long-lived as replacedQuery_ or updates_, whichever owns the object.
    firmwareQuery_ = replacedQuery_ ? replacedQuery_.get() : updates_.get();
}

void TForm1::Button29Click()
{
    updates_->startDownload();
}

void TForm1::Image4Click()
{
    Panel32->hide();
}

void TForm1::Find_deviceTimer()
{
    // On each tick the device search runs first, then the update host's time-outs, then the cloud
    // host's.
    link_->Find_deviceTimer();
    updates_->secondTick();
    cloud_->secondTick();
}
