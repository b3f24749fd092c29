#pragma once
// A program folder with the default sensorConfig tree, the simulated core on the module path
// and a fresh simulated panel for every test.
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class TarnFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString root() const { return dir.path(); }
    QString sensorFolder() const { return root() + "/sensorConfig/Sensor"; }
    QString modelFolder(const QString &name) const { return sensorFolder() + "/" + name; }

    // The commands the simulated core received since the last reset.
    static std::string commandLog();

    QTemporaryDir dir;
};

class Tarn;

// The fixture with a sensor link of its own whose codes are collected on this thread.
class TarnLinkFixture : public TarnFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    Tarn *tarn = nullptr;
    std::vector<int> codes;  // filled on this thread (queued from the core's thread)
};

void writeFile(const QString &path, const QByteArray &content);
QByteArray readFile(const QString &path);
void setIni(const QString &file, const QString &key, const QString &value);
QString iniValue(const QString &file, const QString &key);
// Writes whole gain and defect templates of a model size ("1000x1500") into folder.
void writeCorrectionFiles(const QString &folder, const QString &size);
