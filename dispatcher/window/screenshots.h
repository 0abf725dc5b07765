#pragma once
// "--screenshots DIR": logs in to the server named in the settings file (when it
// answers) and renders the window on each of its pages to PNG files.
#include <QString>
#include <QStringList>

class TForm1;

class Screenshots
{
public:
    explicit Screenshots(TForm1& form) : form_(form) {}
    // The files written; empty when the folder could not be used.
    QStringList renderAll(const QString& folder, int loginTimeoutMs = 10000);

private:
    void save(const QString& name);
    void logIn(int timeoutMs);

    TForm1& form_;
    QString folder_;
    QStringList written_;
};
