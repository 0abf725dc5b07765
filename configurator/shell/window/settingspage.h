#pragma once
// Page 0 of the window (TabSheet1): the inner page control RzPageControl2 with the tabs
// of the configuration editor.
#include <QWidget>

class QTabWidget;
class SettingsHost;
class MainSettingsTab;
class DirectionsTab;
class InputsTab;
class ModbusTab;
class LocalProcessorTab;
class AnalyzerTab;

class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(SettingsHost& host, QWidget* parent = nullptr);

    QTabWidget* RzPageControl2 = nullptr;
    MainSettingsTab* mainTab = nullptr;
    DirectionsTab* directionsTab = nullptr;
    InputsTab* inputsTab = nullptr;
    ModbusTab* modbusTab = nullptr;
    LocalProcessorTab* localTab = nullptr;
    AnalyzerTab* analyzerTab = nullptr;
};
