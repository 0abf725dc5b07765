/*
 * Builds page 0 as a single tab widget holding the six configuration-editor tabs in a fixed order,
 * which is also the order of their tab indexes. Only the directions, Modbus and analyzer tabs are
 * given the SettingsHost. addTab reparents each tab, so the tab widget owns them all.
 */
#include "settingspage.h"

#include "analyzertab.h"
#include "directionstab.h"
#include "inputstab.h"
#include "localprocessortab.h"
#include "mainsettingstab.h"
#include "modbustab.h"

#include <QTabWidget>
#include <QVBoxLayout>

SettingsPage::SettingsPage(SettingsHost& host, QWidget* parent) : QWidget(parent)
{
    // The page and its inner tab widget are looked up elsewhere by these object names, for example
    // with findChild.
    setObjectName("TabSheet1");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    RzPageControl2 = new QTabWidget(this);
    RzPageControl2->setObjectName("RzPageControl2");
    RzPageControl2->setDocumentMode(false);
    RzPageControl2->setUsesScrollButtons(false);
    mainTab = new MainSettingsTab;
    directionsTab = new DirectionsTab(host);
    inputsTab = new InputsTab;
    modbusTab = new ModbusTab(host);
    localTab = new LocalProcessorTab;
    analyzerTab = new AnalyzerTab(host);
    RzPageControl2->addTab(mainTab, "Основные настройки");
    RzPageControl2->addTab(directionsTab, "Направления");
    RzPageControl2->addTab(inputsTab, "Входы");
    RzPageControl2->addTab(modbusTab, "ModBus");
    RzPageControl2->addTab(localTab, "Местный обработчик");
    RzPageControl2->addTab(analyzerTab, "Анализатор");
    v->addWidget(RzPageControl2);
}
