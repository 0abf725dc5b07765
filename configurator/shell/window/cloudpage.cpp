/*
 * Builds the cloud page's one group box as a grid. Row 0 holds the IMEI field and row 1 the site
 * key. Rows 2 and 3 hold the upload and download buttons across both columns, and rows 4 and 5 the
 * two check boxes. Widgets are only created and named here; the window connects the buttons and
 * sets the texts.
 */
#include "cloudpage.h"

#include "pagebuilder.h"

#include "common/cloudkey.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace PageBuilder;

namespace
{

// The longest IMEI.
constexpr int kImeiDigits = 15;

// Buttons get no text here. The 260-pixel minimum keeps both equally wide when left-aligned in the
// grid.
QPushButton* button(QWidget* parent, const char* name)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setMinimumWidth(260);
    return b;
}

} // namespace

CloudPage::CloudPage(QWidget* parent) : QWidget(parent)
{
    setObjectName("TabSheet13");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    QGridLayout* grid = nullptr;
    RzGroupBox7 = group(this, "RzGroupBox7", {}, &grid);
    grid->setVerticalSpacing(8);
    IMEICLOUD = new QLineEdit(RzGroupBox7);
    IMEICLOUD->setObjectName("IMEICLOUD");
    // The length limit and the validator's {0,15} bound both cap the field at 15 digits. The
    // validator still accepts an empty field, which the exchange refuses as EmptyKey.
    IMEICLOUD->setMaxLength(kImeiDigits);
    IMEICLOUD->setFixedWidth(140);
    IMEICLOUD->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString("[0-9]{0,%1}").arg(kImeiDigits)), IMEICLOUD));
    Label63 = label(RzGroupBox7, "Label63");
    Label63->setWordWrap(false);
    grid->addWidget(Label63, 0, 0);
    grid->addWidget(IMEICLOUD, 0, 1, Qt::AlignLeft);
    LabelCloudKey = label(RzGroupBox7, "LabelCloudKey");
    LabelCloudKey->setWordWrap(false);
    CloudKey = new QLineEdit(RzGroupBox7);
    CloudKey->setObjectName("CloudKey");
    CloudKey->setMaxLength(kmx::cloud::kMaxSiteKey);
    CloudKey->setFixedWidth(260);
    // The key is shown while it is being edited and masked once the field loses focus.
    CloudKey->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    // Printable characters but those that end a field of the request ("#", ":", ",").
    CloudKey->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString("[!\"$-+\\x{2D}-9;-~]{0,%1}").arg(kmx::cloud::kMaxSiteKey)),
        CloudKey));
    grid->addWidget(LabelCloudKey, 1, 0);
    grid->addWidget(CloudKey, 1, 1, Qt::AlignLeft);
    UploadConfigButton = button(RzGroupBox7, "UploadConfigButton");
    DownloadConfigButton = button(RzGroupBox7, "DownloadConfigButton");
    grid->addWidget(UploadConfigButton, 2, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(DownloadConfigButton, 3, 0, 1, 2, Qt::AlignLeft);
    AutoSendConfig = new QCheckBox(RzGroupBox7);
    AutoSendConfig->setObjectName("AutoSendConfig");
    grid->addWidget(AutoSendConfig, 4, 0, 1, 2);
    AutoUpdateCheck = new QCheckBox(RzGroupBox7);
    AutoUpdateCheck->setObjectName("AutoUpdateCheck");
    AutoUpdateCheck->setChecked(true);
    grid->addWidget(AutoUpdateCheck, 5, 0, 1, 2);
    // Column 1 takes the spare width, so the labels in column 0 keep their natural size.
    grid->setColumnStretch(1, 1);
    outer->addWidget(RzGroupBox7);
    outer->addStretch();
}
