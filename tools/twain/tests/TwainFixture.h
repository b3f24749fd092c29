#pragma once
// A home folder of its own with the probe and template folders, the settings file naming the
// probe folders, and a fresh simulated panel.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

class TwainFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The probe and template folders and the settings file naming them (done by SetUp).
    void prepareRoot();
    QString root() const;  // the mapped installation root, with a trailing '/'
    QString sensorFolder() const;
    static QString commandLog();
    // Sets the driver's image wait (Cfg_TotalAcqTimeout) in both models' folders and returns the
    // bound of a setting the exposures hold off, which follows from it.
    int setImageWait(int ms);
    static void writeFile(const QString &path, const QByteArray &bytes = "x");
    // Waits until every setting handed to the writer is stored and answered.
    static void waitForStores();
    // The warnings the program logs while body runs.
    static QStringList warningsDuring(const std::function<void()> &body);

    QTemporaryDir home_;
    QByteArray oldHome_;
};
