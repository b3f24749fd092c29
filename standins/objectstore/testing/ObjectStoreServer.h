#pragma once
// ObjectStoreStandin with a key pair and a journal, run by a test on a free loopback port; it
// ends with the test program, and an end other than exit code 0 at stop() fails the test.
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <quillon/testing/TestProcess.h>

struct JournalLine {
    QString method, path, range, outcome;
    int openOnArrival = 0;  // other requests open when it arrived
};

class ObjectStoreServer
{
public:
    static constexpr const char *KeyId = "QSSTESTKEY0000000000001";
    static constexpr const char *Secret = "testsecret0123456789abcdefghij";

    // Serves root when given, otherwise a folder of its own.
    explicit ObjectStoreServer(const QString &served = QString());
    ~ObjectStoreServer();
    // Folder of the served objects: root()/bucket/key.
    QString root() const { return root_; }
    // Writes an object of size bytes (a fixed pattern of seed) and gives its content.
    QByteArray putObject(const QString &bucket, const QString &key, qint64 size, int seed = 1);
    // Without signed, requests need no signature (plain HTTP clients).
    bool start(const QStringList &faults = QStringList(), bool signedRequests = true);
    // Ends the program (SIGTERM, its end awaited); false when it did not end cleanly.
    bool stop();
    QString address() const { return address_; }
    QList<JournalLine> journal() const;
    // "<METHOD> <path>" of every request so far, as the stand-in printed them.
    QStringList requests();
    void clearJournal();

private:
    QTemporaryDir dir_;
    QString root_;
    quillon::testing::TestProcess process_{QStringLiteral("ObjectStoreStandin")};
    QString address_;
    QStringList printed_;
};
