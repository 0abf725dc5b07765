/*
 * Builds the main settings tab as three columns inside a frameless scroll area: SIM and serial
 * ports; connections 1 to 3 and the connection check; access, watchdog and NTP.
 * PageBuilder::control creates each control by name. Only the controls that two rules need are
 * kept as members: the operator lists, the APN fields, the address fields and their hints. Each
 * rule is connected to its signal and also run once during the build, so visibility matches the
 * starting values. Column widths are settled after the columns are built.
 */
#include "mainsettingstab.h"

#include "limitedit.h"
#include "pagebuilder.h"

#include "configurator/config/editrules.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

using namespace PageBuilder;

namespace
{
// The width given to short numeric fields.
constexpr int kNumberWidth = 46;
constexpr int kSimWidth = 232;
constexpr int kConnectionWidth = 172;
// Added on both sides of the sample text in fitLongestAddress.
constexpr int kTextMargin = 2; // QLineEdit keeps 2 pixels between its frame and the text

// An address field shows the longest address the image holds: a 23-character host, ':'
// and a five-digit port.
void fitLongestAddress(QLineEdit* edit)
{
    // 23 characters plus ":65535" gives a 29-character sample measured in the field's font.
    const QString longest = QString(23, 'x') + ":65535";
    QStyleOptionFrame option;
    option.initFrom(edit);
    // The style's sizeFromContents adds the frame to the text width plus margins. The minimum
    // width is therefore what the style needs to draw the whole sample.
    const QSize contents(edit->fontMetrics().horizontalAdvance(longest) + 2 * kTextMargin,
                         edit->sizeHint().height());
    edit->setMinimumWidth(
        edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, edit).width());
}

void keepPlaceWhenHidden(QWidget* w)
{
    QSizePolicy p = w->sizePolicy();
    // A hidden APN field keeps its cell in the grid, so hiding it does not shift the other SIM
    // rows.
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

void compactCombo(QComboBox* combo)
{
    // The combo may be narrower than its longest item, down to 40 pixels. Its popup list is at
    // least 240 pixels wide so the items show whole.
    combo->setMinimumWidth(40);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->view()->setMinimumWidth(240);
}
} // namespace

MainSettingsTab::MainSettingsTab(QWidget* parent) : QWidget(parent)
{
    setObjectName("TabSheet19");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(4, 4, 4, 4);
    columns->setSpacing(6);
    QWidget* sim = buildSimColumn();
    QWidget* connections = buildConnectionColumn();
    // The connections' column grows to show the longest address whole; the SIM column
    // gives up that room so the page keeps its width.
    const int wider = std::max(0, connections->minimumSizeHint().width() - kConnectionWidth);
    // Example: a minimum hint of 200 gives wider = 28, so connections get 200 and SIM gets 204.
    // The total stays 404. A hint of 172 or less leaves both widths at their constants.
    connections->setFixedWidth(kConnectionWidth + wider);
    sim->setFixedWidth(kSimWidth - wider);
    columns->addWidget(sim);
    columns->addWidget(connections);
    columns->addWidget(buildAccessColumn());
    scroll->setWidget(content);
}

QWidget* MainSettingsTab::buildSimColumn()
{
    auto* column = new QWidget;
    // This width is replaced later by the constructor, which may narrow the column.
    column->setFixedWidth(kSimWidth);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);

    QGridLayout* g = nullptr;
    // group returns the box and hands back its grid layout through the last argument.
    QGroupBox* sims = group(column, "RzGroupBox1", {}, &g);
    auto* sim1 = label(sims, "LabelSim1", "SIM 1");
    auto* sim2 = label(sims, "LabelSim2", "SIM 2");
    sim1->setStyleSheet("font-weight: bold;");
    sim2->setStyleSheet("font-weight: bold;");
    g->addWidget(sim1, 0, 1);
    g->addWidget(sim2, 0, 2);
    // The casts assume control builds a QComboBox for these names.
    OPERATOR = static_cast<QComboBox*>(control("OPERATOR", sims));
    OPERATOR2 = static_cast<QComboBox*>(control("OPERATOR2", sims));
    // These tags match the argument each list's connection passes to OPERATORChange.
    OPERATOR->setProperty("tag", 0);
    OPERATOR2->setProperty("tag", 1);
    compactCombo(OPERATOR);
    compactCombo(OPERATOR2);
    // The two SIM columns share the spare width equally.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(2, 1);
    // row puts the label in column 0 and the first SIM's control in column 1. The second SIM's
    // control goes beside it in column 2.
    row(g, 1, "Label27", {}, OPERATOR);
    g->addWidget(OPERATOR2, 1, 2);
    UserAPN = static_cast<QLineEdit*>(control("UserAPN", sims));
    UserAPN2 = static_cast<QLineEdit*>(control("UserAPN2", sims));
    keepPlaceWhenHidden(UserAPN);
    keepPlaceWhenHidden(UserAPN2);
    row(g, 2, "LabelAPN", "APN", UserAPN);
    g->addWidget(UserAPN2, 2, 2);
    row(g, 3, "LabelPIN", "PIN Code", control("SIMPIN", sims));
    g->addWidget(control("SIMPIN2", sims), 3, 2);
    row(g, 4, "Label13", {}, control("SIMNUM1", sims));
    g->addWidget(control("SIMNUM2", sims), 4, 2);
    g->addWidget(control("SIMGROUP", sims), 5, 0, 1, 3);
    g->addWidget(control("ASS", sims), 6, 0, 1, 3);
    auto* back = label(sims, "Label321");
    g->addWidget(back, 7, 0, 1, 2);
    g->addWidget(control("SIMRETTIME", sims, kNumberWidth), 7, 2, Qt::AlignLeft);
    v->addWidget(sims);

    connect(OPERATOR, &QComboBox::currentIndexChanged, this, [this] { OPERATORChange(0); });
    connect(OPERATOR2, &QComboBox::currentIndexChanged, this, [this] { OPERATORChange(1); });
    // Run once so each APN field's visibility matches its list's starting selection before any
    // change signal.
    OPERATORChange(0);
    OPERATORChange(1);

    // Both ports get the same group, with names made from the prefix. For "RS485" this gives
    // RS485GROUP, RS485EN, RS485BAUD, RS485STOP and RS485PAR.
    for (const char* port : {"RS232", "RS485"}) {
        const std::string p(port);
        QGroupBox* box = group(column, QString("%1GROUP").arg(port), port, &g);
        g->addWidget(control(p + "EN", box), 0, 0, 1, 3);
        g->addWidget(label(box, QString("Label%1BAUD").arg(port), "Скорость"), 1, 0);
        g->addWidget(label(box, QString("Label%1STOP").arg(port), "Стоп"), 1, 1);
        g->addWidget(label(box, QString("Label%1PAR").arg(port), "Четность"), 1, 2);
        g->addWidget(control(p + "BAUD", box, 72), 2, 0);
        g->addWidget(control(p + "STOP", box, 44), 2, 1);
        g->addWidget(control(p + "PAR", box, 64), 2, 2);
        v->addWidget(box);
    }
    v->addStretch();
    return column;
}

QWidget* MainSettingsTab::buildConnectionColumn()
{
    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    // These labels are indexed by n - 1, in step with the connection number.
    const char* timeLabels[] = {"Label17", "Label24", "Label29"};
    for (int n = 1; n <= 3; ++n) {
        QGridLayout* g = nullptr;
        QGroupBox* box = group(column, QString("CNP%1").arg(n), {}, &g);
        g->addWidget(control("CON_EN" + std::to_string(n), box), 0, 0, 1, 2);
        const std::string adr = "CON_ADR" + std::to_string(n);
        auto* edit = static_cast<QLineEdit*>(control(adr, box));
        fitLongestAddress(edit);
        // The arrays are indexed 0..2 while n runs 1..3. CON_ADRChange takes n and subtracts 1 to
        // match.
        CON_ADR[n - 1] = edit;
        g->addWidget(edit, 1, 0, 1, 2);
        QLabel* hint = label(
            box, QString("%1Hint").arg(adr.c_str()),
            QString::fromUtf8(kmx::config::kAddressHint.data(), kmx::config::kAddressHint.size()));
        hint->setStyleSheet("color: grey;");
        addressHints[n - 1] = hint;
        g->addWidget(hint, 2, 0, 1, 2);
        g->addWidget(label(box, timeLabels[n - 1]), 3, 0);
        g->addWidget(control("CON_TIME" + std::to_string(n), box, kNumberWidth), 3, 1);
        // n is captured by value, so each field's connection refers to its own number.
        connect(edit, &QLineEdit::textChanged, this, [this, n] { CON_ADRChange(n); });
        CON_ADRChange(n);
        v->addWidget(box);
    }
    QGridLayout* g = nullptr;
    QGroupBox* check = group(column, "CHGROUP", {}, &g);
    g->addWidget(label(check, "Label23"), 0, 0, 1, 2);
    g->addWidget(control("CHECKIP", check), 1, 0, 1, 2);
    g->addWidget(label(check, "Label22"), 2, 0);
    g->addWidget(control("CHECKTIME", check, kNumberWidth), 2, 1);
    v->addWidget(check);
    v->addStretch();
    return column;
}

QWidget* MainSettingsTab::buildAccessColumn()
{
    auto* column = new QWidget;
    // A fixed width; this column does not take part in the width trade between the other two.
    column->setFixedWidth(216);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);

    QGridLayout* g = nullptr;
    QGroupBox* access = group(column, "AGROUP", {}, &g);
    g->addWidget(control("GetPass", access), 0, 0, 1, 2);
    row(g, 1, "Label47", {}, control("PassW", access, kNumberWidth));
    row(g, 2, "Label70", {}, control("SMSPass", access, kNumberWidth));
    g->addWidget(control("SMSFromAll", access), 3, 0, 1, 2);
    QWidget* calls = control("CallFromAll", access);
    calls->hide(); // kept in the configuration, not offered on the page
    g->addWidget(control("AutoUpdate", access), 4, 0, 1, 2);
    row(g, 5, "Label8", {}, control("NumDev", access, kNumberWidth));
    row(g, 6, "Label33", {}, control("MNAME", access, 100));
    v->addWidget(access);

    QGroupBox* watchdog = group(column, "WGROUP", {}, &g);
    row(g, 0, "Label45", {}, control("RESTARTTIME", watchdog, kNumberWidth));
    row(g, 1, "Label46", {}, control("TestMesInterval", watchdog, kNumberWidth));
    v->addWidget(watchdog);

    QGroupBox* ntp = group(column, "NTPGROUP", "NTP Server", &g);
    g->addWidget(control("NTPEN", ntp), 0, 0);
    auto* ntpAddress = static_cast<QLineEdit*>(control("NTPADR", ntp));
    // The NTP address field gets the same minimum width as the connection addresses.
    fitLongestAddress(ntpAddress);
    g->addWidget(ntpAddress, 1, 0);
    v->addWidget(ntp);
    v->addStretch();
    return column;
}

void MainSettingsTab::OPERATORChange(int tag)
{
    if (tag == 0)
        UserAPN->setVisible(kmx::config::apnVisible(OPERATOR->currentIndex()));
    else
        UserAPN2->setVisible(kmx::config::apnVisible(OPERATOR2->currentIndex()));
}

void MainSettingsTab::CON_ADRChange(int connection)
{
    // Connection 1 maps to index 0 and connection 3 to index 2. The hint follows the rule in
    // editrules applied to the field's current text.
    const int i = connection - 1;
    addressHints[i]->setVisible(kmx::config::addressHintVisible(CON_ADR[i]->text().toStdString()));
}
