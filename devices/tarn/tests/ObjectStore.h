#pragma once
// ObjectStoreStandin run by a test on a free loopback port.
#include <QProcess>
#include <QString>

class ObjectStore
{
public:
    ~ObjectStore();
    // Starts the stand-in serving root; false when it did not report its address.
    bool start(const QString &root, const QString &fault = QString());
    QString address() const { return address_; }
    // Every "GET <path>" line so far.
    QString requests();

private:
    QProcess process_;
    QString address_;
    QString output_;
};
