// The correction step after a serial's own connection, against the simulated core.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>
#include <thread>

#include "ObjectStoreServer.h"
#include "SensorInit.h"
#include "TarnFolders.h"
#include "TemplateFiles.h"
#include "TobrinAccess.h"
#include "TwainFixture.h"
#include "TwainSettings.h"
#include "ZipWriter.h"
#include "quillon/testing/AdoptedProcesses.h"
#include "quillon/testing/TestSupport.h"
#include "tobrinsim/Panel.h"

namespace {

using namespace std::chrono_literals;

const QString Serial = "PF0000123";
const QString OptionSet = "6:1441792";

void forwardEvents(int, int event, int, const char *, int param1, int param2, int, void *)
{
    if (TobrinAccess *access = TobrinAccess::current())
        access->onTaskEvent(event, param1, param2);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The gain value of the backups the tests make, unlike the other templates' 9000.
constexpr uint16_t BackupGainValue = 7000;
// The gain value of the package in the storage.
constexpr uint16_t PackageGainValue = 8000;

struct Case {
    const char *name;
    bool filesInFolder;
    bool filesInBackup;
    QList<QMessageBox::StandardButton> answers;  // to the questions in order
    QStringList importFiles;                      // the folder offered for import
    QStringList expectedQuestions;
    bool optionSet;
    bool otherSize = false;  // the import folder's templates are of another sensor's size
};

class CorrectionTest : public TwainFixture
{
protected:
    void SetUp() override
    {
        TwainFixture::SetUp();
        tobrinsim_plug(Serial.toLatin1().constData());
        ASSERT_TRUE(copyDirectoryFiles(sensorFolder() + "/Vexor0002X", serialFolder(), true));
        ASSERT_EQ(access_.create(serialFolder().toStdString(), &forwardEvents), 0);
        ASSERT_EQ(access_.invokeAndWait(2, 5000), 0);
        init_.setAsker([this](const QString &title, const QString &text, QMessageBox::StandardButtons) {
            EXPECT_EQ(title, "Title");
            asked_ << text;
            return answers_.isEmpty() ? QMessageBox::Ok : answers_.takeFirst();
        });
        init_.setFolderPicker([this] { return importDir_.path(); });
        // The real download program, started detached as the TWAIN program starts it, against
        // the object-storage stand-in; its boxes answered.
        init_.setProgramFolder(QFileInfo(SENSOR_PACK_FETCH).absolutePath());
        ASSERT_TRUE(storage_.start());
        const QString settings = configDir_.path() + "/ObjectStorage.ini";
        writeFile(settings, QString("[Credentials]\nAccessKeyId=%1\nAccessKeySecret=%2\n[SensorPackage]\nEndpoint=%3\n"
                                    "Bucket=bucket\n[Download]\nRetryPauseMs=1\n")
                                .arg(ObjectStoreServer::KeyId, ObjectStoreServer::Secret, storage_.address())
                                .toUtf8());
        qputenv("QUILLON_OBJECTSTORE_CONFIG", settings.toLocal8Bit());
        qputenv("QUILLON_SENSORPACKFETCH_ANSWER", "ok");
    }
    void TearDown() override
    {
        qunsetenv("QUILLON_OBJECTSTORE_CONFIG");
        qunsetenv("QUILLON_SENSORPACKFETCH_ANSWER");
        TwainFixture::TearDown();
    }
    // The sensor's package in the storage: whole templates of its size.
    void publishPackage()
    {
        namespace tf = templatefiles;
        QDir().mkpath(storage_.root() + "/bucket/zip");
        writeZip(storage_.root() + "/bucket/zip/" + Serial + ".zip",
                 {{"gain_1300x1800.gn", tf::whole(tf::Kind::Gain, 1300, 1800, PackageGainValue)},
                  {"defect_1300x1800.dft", tf::whole(tf::Kind::Defect, 1300, 1800)}});
    }
    // The requests the download program made for the sensor's package.
    int packageRequests()
    {
        int n = 0;
        for (const JournalLine &line : storage_.journal())
            n += line.path.endsWith("/zip/" + Serial + ".zip") ? 1 : 0;
        return n;
    }
    QString serialFolder() const { return sensorFolder() + "/" + Serial; }
    QString correction() const { return serialFolder() + "/Correct/Default/"; }

    TobrinAccess access_;
    SensorInit init_;
    QStringList asked_;
    QList<QMessageBox::StandardButton> answers_;
    QTemporaryDir importDir_, configDir_;
    ObjectStoreServer storage_;
    // The download program runs detached: it is reaped here and its end read.
    quillon::testing::AdoptedProcesses fetcher_;
};

class CorrectionTable : public CorrectionTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(CorrectionTable, Step)
{
    namespace tf = templatefiles;
    const Case &c = GetParam();
    if (c.filesInFolder)
        tf::writeTemplates(correction(), 1300, 1800);
    if (c.filesInBackup) {
        tf::writeTemplates(SensorInit::backupFolder(Serial), 1300, 1800, BackupGainValue);
        QDir().mkpath(correction());
    }
    for (const QString &name : c.importFiles) {
        const tf::Kind kind = name.startsWith("gain") ? tf::Kind::Gain : tf::Kind::Defect;
        const int width = name.section('_', 1).section('x', 0, 0).toInt();
        const int height = name.section('x', 1).section('.', 0, 0).toInt();
        writeFile(importDir_.path() + "/" + name,
                  c.otherSize ? tf::faulty(kind, tf::Fault::OtherSize, width, height) : tf::whole(kind, width, height));
    }
    answers_ = c.answers;

    EXPECT_EQ(init_.runCorrectionStep(Serial, correction(), access_), c.optionSet);
    EXPECT_EQ(asked_, c.expectedQuestions);
    EXPECT_EQ(commandLog().contains(OptionSet), c.optionSet);
    if (c.otherSize) {
        EXPECT_FALSE(QFileInfo::exists(correction() + "gain_1300x1800.gn")) << "nothing is installed";
    }
    if (c.optionSet) {
        EXPECT_TRUE(hasCorrectionFiles(SensorInit::backupFolder(Serial)));
        if (c.filesInBackup) {
            EXPECT_EQ(readFile(correction() + "gain_1300x1800.gn"),
                      tf::whole(tf::Kind::Gain, 1300, 1800, BackupGainValue));
        }
    }
}

const QString DownloadQuestion = "Whether to download the calibration file through the network";
const QString ImportQuestion = "Whether to manually import the calibration file";

INSTANTIATE_TEST_SUITE_P(
    Cases, CorrectionTable,
    ::testing::Values(
        Case{"CompleteFolder", true, false, {}, {}, {}, true},
        Case{"RestoredFromBackup", false, true, {}, {}, {}, true},
        Case{"ImportRightModel", false, false, {QMessageBox::No, QMessageBox::Yes},
             {"gain_1300x1800.gn", "defect_1300x1800.dft"}, {DownloadQuestion, ImportQuestion, "Import success"}, true},
        Case{"ImportOnlyGain", false, false, {QMessageBox::No, QMessageBox::Yes}, {"gain_1300x1800.gn"},
             {DownloadQuestion, ImportQuestion, "Import fail"}, false},
        Case{"ImportOtherModel", false, false, {QMessageBox::No, QMessageBox::Yes},
             {"gain_1000x1500.gn", "defect_1000x1500.dft"}, {DownloadQuestion, ImportQuestion, "Import fail"}, false},
        Case{"ImportTemplatesOfAnotherSensorsSize", false, false, {QMessageBox::No, QMessageBox::Yes},
             {"gain_1300x1800.gn", "defect_1300x1800.dft"}, {DownloadQuestion, ImportQuestion, "Import fail"}, false,
             true},
        Case{"ImportDeclined", false, false, {QMessageBox::No, QMessageBox::No}, {}, {DownloadQuestion, ImportQuestion},
             false}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Yes to the download: the keys the download program reads are written and it is started; it
// fetches the sensor's package into the correction folder and ends cleanly, and the next step
// switches the correction on with the package's templates.
TEST_F(CorrectionTest, DownloadWritesTheKeysAndTheFetcherBringsThePackageIntoTheCorrectionFolder)
{
    namespace tf = templatefiles;
    publishPackage();
    answers_ = {QMessageBox::Yes};
    EXPECT_FALSE(init_.runCorrectionStep(Serial, correction(), access_));
    EXPECT_EQ(asked_, QStringList({DownloadQuestion}));
    EXPECT_EQ(twain::readSetting("SENSOR/ID"), Serial + ".zip");
    EXPECT_EQ(twain::readSetting("SENSOR/Path"),
              "C:/Tessaly/TarnTWAINEXE/sensorConfig/Sensor/" + Serial + "/Correct/Default/");
    EXPECT_FALSE(commandLog().contains(OptionSet));
    EXPECT_TRUE(fetcher_.finish()) << "the download program did not end cleanly";
    EXPECT_GT(packageRequests(), 0);
    EXPECT_EQ(readFile(correction() + "gain_1300x1800.gn"), tf::whole(tf::Kind::Gain, 1300, 1800, PackageGainValue));
    EXPECT_EQ(readFile(correction() + "defect_1300x1800.dft"), tf::whole(tf::Kind::Defect, 1300, 1800));

    asked_.clear();
    EXPECT_TRUE(init_.runCorrectionStep(Serial, correction(), access_));
    EXPECT_TRUE(asked_.isEmpty()) << asked_.join(" / ").toStdString();
    EXPECT_TRUE(commandLog().contains(OptionSet));
}

// Gain and defect files of the family's names that cannot serve the sensor, of the wrong size or
// with values that cannot correct an image: the import fails and the correction folder keeps its
// old files byte-equal; whole templates that can correct are taken.
TEST_F(CorrectionTest, ImportOfTemplatesThatCannotCorrectTheSensorsImagesIsRefused)
{
    namespace tf = templatefiles;
    tf::writeTemplates(correction(), 1300, 1800, 7000);
    writeFile(correction() + "notes.txt", "kept");
    const QByteArray gain = readFile(correction() + "gain_1300x1800.gn");
    const QByteArray defect = readFile(correction() + "defect_1300x1800.dft");
    for (const tf::Case &c : tf::faultCases()) {
        SCOPED_TRACE(c.name);
        tf::writeTemplates(importDir_.path(), 1300, 1800);
        writeFile(importDir_.path() + "/" + tf::nameOf(c.kind, 1300, 1800), tf::faulty(c.kind, c.fault, 1300, 1800));
        EXPECT_FALSE(init_.importCorrectionFiles(Serial));
        EXPECT_EQ(readFile(correction() + "gain_1300x1800.gn"), gain);
        EXPECT_EQ(readFile(correction() + "defect_1300x1800.dft"), defect);
        EXPECT_EQ(readFile(correction() + "notes.txt"), "kept");
    }
    tf::writeTemplates(importDir_.path(), 1300, 1800);
    EXPECT_TRUE(init_.importCorrectionFiles(Serial));
    EXPECT_EQ(readFile(correction() + "gain_1300x1800.gn"), tf::whole(tf::Kind::Gain, 1300, 1800));
}

// An exposure the sensor finds itself while the option is pending takes its place: the driver
// tells the option canceled and refuses commands while the exposure lasts. The option is set once
// the exposure is done, and no failure is told.
TEST_F(CorrectionTest, AnOptionAnExposureCanceledIsSetOnceTheExposureIsDone)
{
    templatefiles::writeTemplates(correction(), 1300, 1800);
    const int before = commandLog().count(OptionSet);
    tobrinsim_fault_command(6, TOBRINSIM_NEVER_END, 0);
    std::thread exposure([&] {
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return commandLog().count(OptionSet) == before + 1; }, 10s));
        tobrinsim_fault_command(6, TOBRINSIM_REFUSE, 5);
        tobrinsim_push_event(6, 6, 0);
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return commandLog().count(OptionSet) >= before + 3; }, 10s));
        tobrinsim_fault_command(6, TOBRINSIM_NORMAL, 0);
    });
    const bool set = init_.runCorrectionStep(Serial, correction(), access_);
    exposure.join();
    tobrinsim_fault_command(6, TOBRINSIM_NORMAL, 0);
    EXPECT_TRUE(set);
    EXPECT_TRUE(asked_.isEmpty()) << asked_.join(" / ").toStdString();
}

TEST_F(CorrectionTest, AnExistingBackupIsNeverRefreshed)
{
    namespace tf = templatefiles;
    tf::writeTemplates(correction(), 1300, 1800, 7000);
    EXPECT_TRUE(init_.runCorrectionStep(Serial, correction(), access_));
    tf::writeTemplates(correction(), 1300, 1800, 8000);
    EXPECT_TRUE(init_.runCorrectionStep(Serial, correction(), access_));
    EXPECT_EQ(readFile(SensorInit::backupFolder(Serial) + "/gain_1300x1800.gn"), tf::whole(tf::Kind::Gain, 1300, 1800, 7000));
    EXPECT_TRUE(asked_.isEmpty());
}

// The first connection after the program came anew, with no correction folder: a backup is
// restored only when its templates can correct an image. One made before they were checked, or
// damaged since, is refused with the file and its fault in the log and left as it is, and the
// step goes on as without a backup, to the download question. Once a set that can correct is
// installed, it replaces the refused backup.
TEST_F(CorrectionTest, RestoreTakesOnlyABackupThatCanCorrect)
{
    namespace tf = templatefiles;
    const QString backup = SensorInit::backupFolder(Serial);
    for (const tf::SetCase &row : tf::wholeOrUncorrectable()) {
        SCOPED_TRACE(row.name);
        QDir(correction()).removeRecursively();
        QDir(backup).removeRecursively();
        asked_.clear();
        const int optionsBefore = commandLog().count(OptionSet);
        tf::writeTemplates(backup, 1300, 1800, BackupGainValue);
        if (row.faulty)
            writeFile(backup + "/" + tf::nameOf(row.kind, 1300, 1800), tf::faulty(row.kind, row.fault, 1300, 1800));
        const QByteArray gain = readFile(backup + "/gain_1300x1800.gn"), defect = readFile(backup + "/defect_1300x1800.dft");
        answers_ = {QMessageBox::Yes};

        bool set = false;
        const QStringList warnings = warningsDuring([&] { set = init_.runCorrectionStep(Serial, correction(), access_); });
        if (!row.faulty) {
            EXPECT_TRUE(set);
            EXPECT_TRUE(asked_.isEmpty()) << asked_.join(" / ").toStdString();
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
            EXPECT_EQ(commandLog().count(OptionSet), optionsBefore + 1);
            EXPECT_EQ(readFile(correction() + "gain_1300x1800.gn"), gain);
            EXPECT_EQ(readFile(correction() + "defect_1300x1800.dft"), defect);
            continue;
        }
        EXPECT_FALSE(set);
        EXPECT_EQ(asked_, QStringList({"Whether to download the calibration file through the network"}));
        // The download program asked the storage, which holds no package, and ended.
        EXPECT_TRUE(fetcher_.finish()) << "the download program did not end cleanly";
        EXPECT_GT(packageRequests(), 0);
        storage_.clearJournal();
        EXPECT_EQ(warnings, QStringList({"correction backup " + backup + " not restored: " +
                                         tf::faultText(row.kind, row.fault, 1300, 1800, Serial)}));
        EXPECT_EQ(commandLog().count(OptionSet), optionsBefore);
        EXPECT_FALSE(hasCorrectionFiles(correction()));
        EXPECT_EQ(readFile(backup + "/gain_1300x1800.gn"), gain);
        EXPECT_EQ(readFile(backup + "/defect_1300x1800.dft"), defect);

        tf::writeTemplates(correction(), 1300, 1800);
        EXPECT_TRUE(init_.runCorrectionStep(Serial, correction(), access_));
        EXPECT_EQ(readFile(backup + "/gain_1300x1800.gn"), tf::whole(tf::Kind::Gain, 1300, 1800));
        EXPECT_EQ(readFile(backup + "/defect_1300x1800.dft"), tf::whole(tf::Kind::Defect, 1300, 1800));
    }
}

// Installed templates that cannot correct an image are not switched on: the step tells "Failed to
// load correction file", as for templates the SDK cannot load, the log names the file and its
// fault, and nothing of them reaches the backup.
TEST_F(CorrectionTest, InstalledTemplatesThatCannotCorrectAreNotSwitchedOn)
{
    namespace tf = templatefiles;
    for (const tf::Case &row : tf::uncorrectableCases()) {
        SCOPED_TRACE(row.name);
        asked_.clear();
        const int optionsBefore = commandLog().count(OptionSet);
        tf::writeTemplates(correction(), 1300, 1800);
        writeFile(correction() + tf::nameOf(row.kind, 1300, 1800), tf::faulty(row.kind, row.fault, 1300, 1800));
        const QStringList warnings =
            warningsDuring([&] { EXPECT_FALSE(init_.runCorrectionStep(Serial, correction(), access_)); });
        EXPECT_EQ(asked_, QStringList({"Failed to load correction file"}));
        EXPECT_TRUE(commandLog().endsWith(" 6:0")) << commandLog().toStdString();  // every correction off
        EXPECT_TRUE(warnings.contains("correction of " + Serial + " not switched on: " +
                                      tf::faultText(row.kind, row.fault, 1300, 1800, Serial)))
            << warnings.join("\n").toStdString();
        EXPECT_EQ(commandLog().count(OptionSet), optionsBefore);
        EXPECT_FALSE(hasCorrectionFiles(SensorInit::backupFolder(Serial)));
    }
}

// The backup keeps only a set that can correct an image: a correction folder whose templates
// cannot correct is not backed up, and the log tells why.
TEST_F(CorrectionTest, BackupKeepsOnlyASetThatCanCorrect)
{
    namespace tf = templatefiles;
    const QString backup = SensorInit::backupFolder(Serial);
    for (const tf::Case &row : tf::uncorrectableCases()) {
        SCOPED_TRACE(row.name);
        tf::writeTemplates(correction(), 1300, 1800);
        writeFile(correction() + tf::nameOf(row.kind, 1300, 1800), tf::faulty(row.kind, row.fault, 1300, 1800));
        const QStringList warnings = warningsDuring([&] { EXPECT_FALSE(init_.backupCorrectionFiles(Serial)); });
        EXPECT_EQ(warnings, QStringList({"correction files of " + Serial + " not backed up: " +
                                         tf::faultText(row.kind, row.fault, 1300, 1800, Serial)}));
        EXPECT_FALSE(hasCorrectionFiles(backup));
    }
}

}  // namespace
