// Correction folder preparation over temporary folders and the object-storage stand-in.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "CorrectionFiles.h"
#include "ObjectStoreServer.h"
#include "TarnFolders.h"
#include "TemplateFiles.h"
#include "ZipWriter.h"

namespace {

namespace tf = templatefiles;

// Creates the parent folder first, because QFile::open does not make folders, and replaces any
// earlier content. The ASSERT ends just this helper, so a test that must not go on after a failed
// write has to check for it itself.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as "<missing>", so a table row can expect absence with the
// same comparison it uses for content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The gain value of the backups the tests make, unlike the packages' 9000.
constexpr uint16_t BackupGainValue = 7000;
// The same size and value that the tests pass to writeTemplates for a backup, so a restored gain
// can be compared byte for byte.
QByteArray backupGain()
{
    return tf::whole(tf::Kind::Gain, 1300, 1800, BackupGainValue);
}

// What the zip in the storage holds. With None no zip is written, whether or not the server runs.
enum class Package { None, Good, Escaping, OtherSize, ZeroGain, DefectEverywhere };

// One row of the preparation table: the state before the call, then the expected return value and
// gain file.
struct Case {
    const char *name;
    const char *serial;
    bool filesInFolder, filesInBackup;
    Package package;
    bool serverRuns;
    // Puts a regular file where the serial's work folder would have to be.
    bool fileNamedLikeSerial;
    bool result;
    // "package gain" and "backup gain" stand for generated templates and are swapped for their
    // bytes in the test; other texts are compared literally.
    const char *gainAfter;  // content of the gain file in the correction folder afterwards
};

// Gives each test a HOME of its own, so the work folders, the backups below it and the storage
// settings start empty and leave the real home untouched.
class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oldHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toLocal8Bit());
        workRoot_ = home_.path() + "/root/sensorConfig/work_dir";
        // The Model line differs between the two folders, so a test can tell from a copied
        // config.ini which one a new serial's folder came from.
        for (const char *model : {"Vexor0001X", "Vexor0002X"}) {
            writeFile(workRoot_ + "/" + model + "/config.ini", QByteArray("[TobrinSim]\nModel=") + model + "\n");
        }
    }
    // HOME belongs to the whole process, so it goes back before home_ is destroyed and its folder
    // removed.
    void TearDown() override { qputenv("HOME", oldHome_); }
    // The backup place for edition "1"; edition "2" has another brand folder, which the once-only
    // backup test spells out.
    QString backup(const QString &serial) const
    {
        return home_.path() + "/.quillon/drives/c/ProgramData/Tessaly/" + serial;
    }
    // Points the storage settings at an endpoint. The bucket name must match the folder the tests
    // put their zips in below the server's root. The retry pause of 1 ms keeps failing downloads
    // short.
    void useStorage(const QString &endpoint)
    {
        writeFile(home_.path() + "/ObjectStorage.ini",
                  QString("[Credentials]\nAccessKeyId=%1\nAccessKeySecret=%2\n[SensorPackage]\nEndpoint=%3\n"
                          "Bucket=bucket\n[Download]\nRetryPauseMs=1\n")
                      .arg(ObjectStoreServer::KeyId, ObjectStoreServer::Secret, endpoint)
                      .toUtf8());
        qputenv("QUILLON_OBJECTSTORE_CONFIG", (home_.path() + "/ObjectStorage.ini").toLocal8Bit());
    }

    QTemporaryDir home_;
    QByteArray oldHome_;
    QString workRoot_;
};

// Adds the table parameter to the shared fixture, so the plain TEST_F tests can use the same
// folders and helpers without a parameter.
class PrepareTest : public FilesTest, public ::testing::WithParamInterface<Case>
{
};

// Builds the state a row describes, calls the preparation once, then checks the return value, the
// gain file, the work folder's origin and whether the zip stayed.
TEST_P(PrepareTest, Prepare)
{
    const Case &c = GetParam();
    const QString serial = c.serial;
    const QString correction = workRoot_ + "/" + serial + "/Correct/Default/";
    // Exists in every row, even when it is not started, because its root is where the package is
    // written.
    ObjectStoreServer server;
    const QByteArray packageGain = tf::whole(tf::Kind::Gain, 1300, 1800);
    if (c.package != Package::None) {
        // The 650x900 gain still goes into the zip under the 1300x1800 name, so the name looks
        // right and just the content disagrees.
        const QByteArray gain = c.package == Package::OtherSize  ? tf::whole(tf::Kind::Gain, 650, 900)
                                : c.package == Package::ZeroGain ? tf::faulty(tf::Kind::Gain, tf::Fault::ZeroGain, 1300, 1800)
                                                                 : packageGain;
        const QByteArray defect = c.package == Package::DefectEverywhere
                                      ? tf::faulty(tf::Kind::Defect, tf::Fault::DefectEverywhere, 1300, 1800)
                                      : tf::whole(tf::Kind::Defect, 1300, 1800);
        std::vector<ZipEntry> entries{{"gain_1300x1800.gn", gain}, {"defect_1300x1800.dft", defect}};
        // Unpacked from Correct/Default, this entry would land one level up as Correct/escaped.gn,
        // the path checked at the end. The two valid templates beside it must not be installed
        // either: the row expects the gain to be missing.
        if (c.package == Package::Escaping)
            entries.push_back({"../escaped.gn", "outside"});
        QDir().mkpath(server.root() + "/bucket/zip");
        writeZip(server.root() + "/bucket/zip/" + serial + ".zip", entries);
    }
    if (c.serverRuns) {
        ASSERT_TRUE(server.start());
        useStorage(server.address());
    } else {
        useStorage("http://127.0.0.1:9");  // nothing listens: no network reachable
    }
    // Plain text instead of templates: the CompleteFolder row expects success with the text
    // unchanged, so files already in place are accepted as they stand.
    if (c.filesInFolder) {
        writeFile(correction + "gain_1300x1800.gn", "folder gain");
        writeFile(correction + "defect_1300x1800.dft", "folder defect");
    }
    // The correction folder exists but is empty, so the gain expected afterwards has to come from
    // the backup.
    if (c.filesInBackup) {
        tf::writeTemplates(backup(serial), 1300, 1800, BackupGainValue);
        QDir().mkpath(correction);
    }
    if (c.fileNamedLikeSerial)
        writeFile(workRoot_ + "/" + serial, "not a folder");

    EXPECT_EQ(prepareCorrectionFiles("1", workRoot_, serial), c.result);
    // Also the expectation for the zip further down: a row that ends with the package's gain must
    // keep its zip, the others must have none.
    const bool unpacked = QByteArray(c.gainAfter) == "package gain";
    const QByteArray gainAfter = unpacked                                    ? packageGain
                                 : QByteArray(c.gainAfter) == "backup gain" ? backupGain()
                                                                            : QByteArray(c.gainAfter);
    EXPECT_EQ(readFile(correction + "gain_1300x1800.gn"), gainAfter);
    // Rows with files in the folder or backup are left out because the test made their work folder
    // itself, without a config.ini. A failed preparation still counts: FailedDownload returns
    // false, yet PE0001 must have the Vexor0001X config.
    if (!c.fileNamedLikeSerial && !c.filesInFolder && !c.filesInBackup && QString(c.serial) != "PF..") {
        // A new serial's work folder comes from its family template and stays.
        EXPECT_EQ(readFile(workRoot_ + "/" + serial + "/config.ini"),
                  serial.startsWith("PE") ? "[TobrinSim]\nModel=Vexor0001X\n" : "[TobrinSim]\nModel=Vexor0002X\n");
    }
    EXPECT_FALSE(QFileInfo::exists(workRoot_ + "/" + serial + "/Correct/escaped.gn"));
    // The package stays beside its files only when it unpacked.
    EXPECT_EQ(QFileInfo::exists(correction + serial + ".zip"), unpacked);
}

// Each row's name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores. In FailedDownload the server runs but holds no zip; in FileNamedLikeTheSerial
// the package is good and the blocked path alone causes the failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareTest,
    ::testing::Values(Case{"CompleteFolder", "PF0001", true, false, Package::None, false, false, true, "folder gain"},
                      Case{"RestoreWithoutNetwork", "PF0001", false, true, Package::None, false, false, true,
                           "backup gain"},
                      Case{"DownloadThenUnpack", "PF0001", false, false, Package::Good, true, false, true,
                           "package gain"},
                      Case{"PackageThatDoesNotUnpack", "PF0001", false, false, Package::Escaping, true, false, false,
                           "<missing>"},
                      Case{"PackageWithATemplateOfAnotherSize", "PF0001", false, false, Package::OtherSize, true, false,
                           false, "<missing>"},
                      Case{"PackageWithAGainOfZeros", "PF0001", false, false, Package::ZeroGain, true, false, false,
                           "<missing>"},
                      Case{"PackageWithADefectMapMarkingEveryPixel", "PF0001", false, false, Package::DefectEverywhere,
                           true, false, false, "<missing>"},
                      Case{"FailedDownload", "PE0001", false, false, Package::None, true, false, false, "<missing>"},
                      Case{"FileNamedLikeTheSerial", "PF0001", false, false, Package::Good, true, true, false,
                           "<missing>"},
                      Case{"SerialThatIsNoPlainName", "PF..", false, false, Package::None, false, false, false,
                           "<missing>"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST_F(FilesTest, BackupIsMadeOnceAndNeverRefreshed)
{
    // With no storage to reach, both preparations must succeed from the folder's own files.
    useStorage("http://127.0.0.1:9");
    const QString correction = workRoot_ + "/PF0002/Correct/Default/";
    const QByteArray first = tf::whole(tf::Kind::Gain, 1300, 1800, 7000);
    const QByteArray second = tf::whole(tf::Kind::Gain, 1300, 1800, 8000);
    tf::writeTemplates(correction, 1300, 1800, 7000);
    writeFile(correction + "notes.txt", "not a correction file");
    EXPECT_TRUE(prepareCorrectionFiles("1", workRoot_, "PF0002"));
    EXPECT_EQ(readFile(backup("PF0002") + "/gain_1300x1800.gn"), first);
    EXPECT_FALSE(QFileInfo::exists(backup("PF0002") + "/notes.txt"));
    // The folder now holds 8000 while the backup was made from 7000. The second preparation
    // succeeds and must leave the 7000 in the backup.
    writeFile(correction + "gain_1300x1800.gn", second);
    EXPECT_TRUE(prepareCorrectionFiles("1", workRoot_, "PF0002"));
    EXPECT_EQ(readFile(backup("PF0002") + "/gain_1300x1800.gn"), first);
    // Edition "2" keeps its backup in its own brand folder.
    EXPECT_TRUE(saveCorrectionBackup("2", correction, "PF0002"));
    EXPECT_EQ(readFile(home_.path() + "/.quillon/drives/c/ProgramData/Sorel/PF0002/gain_1300x1800.gn"), second);
}

TEST_F(FilesTest, ImportTakesOnlyACompleteFamilyFolderAndReplacesItsFiles)
{
    QTemporaryDir import;
    const QString correction = workRoot_ + "/PF0003/Correct/Default/";
    const QByteArray gain = tf::whole(tf::Kind::Gain, 1300, 1800), defect = tf::whole(tf::Kind::Defect, 1300, 1800);
    QDir().mkpath(correction);
    // A gain without its defect map is an incomplete set: the import must refuse it and must not
    // copy the half it found.
    writeFile(import.path() + "/gain_1300x1800.gn", gain);
    EXPECT_FALSE(importCorrectionFolder("1", import.path(), workRoot_, "PF0003"));
    EXPECT_FALSE(QFileInfo::exists(correction + "gain_1300x1800.gn"));
    EXPECT_FALSE(importCorrectionFolder("1", import.path(), workRoot_, "PE0003"));  // other family's names

    writeFile(import.path() + "/defect_1300x1800.dft", defect);
    // One file the import brings and one it does not, to show that the first is overwritten and
    // the second survives.
    writeFile(correction + "defect_1300x1800.dft", "old defect");
    writeFile(correction + "notes.txt", "kept");
    EXPECT_TRUE(importCorrectionFolder("1", import.path(), workRoot_, "PF0003"));
    EXPECT_EQ(readFile(correction + "gain_1300x1800.gn"), gain);
    EXPECT_EQ(readFile(correction + "defect_1300x1800.dft"), defect) << "the import replaces the files it brings";
    EXPECT_EQ(readFile(correction + "notes.txt"), "kept");
    // A successful import also fills the backup, without a separate call to save it.
    EXPECT_EQ(readFile(backup("PF0003") + "/gain_1300x1800.gn"), gain);
}

// Global because a Qt message handler is a plain function and cannot capture a test's locals. Each
// use clears it first, so the count covers one call.
QStringList warnings;
// While installed it takes the place of the previous handler, so messages of other types are
// dropped and not printed.
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        warnings << text;
}

// Gain and defect files of the family's names that do not fit the sensor: the import is refused
// with the file and its fault in the tool's log, the installed templates stay byte-equal and
// nothing reaches the backup.
TEST_F(FilesTest, ImportOfTemplatesThatDoNotFitTheSensorIsRefused)
{
    QTemporaryDir import;
    const QString correction = workRoot_ + "/PF0004/Correct/Default/";
    // Installed with 7000, unlike the import's default value, so a gain copied by mistake would
    // show in the byte comparison.
    tf::writeTemplates(correction, 1300, 1800, 7000);
    const QByteArray gain = readFile(correction + "gain_1300x1800.gn"), defect = readFile(correction + "defect_1300x1800.dft");
    for (const tf::Case &c : tf::faultCases()) {
        SCOPED_TRACE(c.name);
        // Rewrites both files each round, which removes the fault of the round before and leaves
        // exactly one faulty file.
        tf::writeTemplates(import.path(), 1300, 1800);
        writeFile(import.path() + "/" + tf::nameOf(c.kind, 1300, 1800), tf::faulty(c.kind, c.fault, 1300, 1800));
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
        EXPECT_FALSE(importCorrectionFolder("1", import.path(), workRoot_, "PF0004"));
        // Put back before the ASSERT below, which would otherwise leave the test with the
        // capturing handler still installed.
        qInstallMessageHandler(previous);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].endsWith("failed: " + tf::faultText(c.kind, c.fault, 1300, 1800, "PF0004")))
            << warnings[0].toStdString();
        EXPECT_EQ(readFile(correction + "gain_1300x1800.gn"), gain);
        EXPECT_EQ(readFile(correction + "defect_1300x1800.dft"), defect);
        // The installed set is valid, yet a refused import must not create even the backup folder
        // from it.
        EXPECT_FALSE(QFileInfo::exists(backup("PF0004")));
    }
}

// A backup is restored only when its templates can correct an image: one made before they were
// checked, or damaged since, is refused with the file and its fault in the tool's log and left as
// it is, and the preparation goes on as without a backup, to the sensor's package. The next
// preparation replaces the refused backup with the installed set.
TEST_F(FilesTest, RestoreTakesOnlyABackupThatCanCorrect)
{
    ObjectStoreServer server;
    const QByteArray packageGain = tf::whole(tf::Kind::Gain, 1300, 1800), packageDefect = tf::whole(tf::Kind::Defect, 1300, 1800);
    int n = 0;
    for (const tf::SetCase &row : tf::wholeOrUncorrectable()) {
        SCOPED_TRACE(row.name);
        // A serial for each row, PF100, PF101 and so on, so no row sees another's work folder,
        // backup or package. The increment happens here, so n is already 1 in the first round.
        const QString serial = QString("PF10%1").arg(n++);
        const QString correction = workRoot_ + "/" + serial + "/Correct/Default/";
        QDir().mkpath(server.root() + "/bucket/zip");
        writeZip(server.root() + "/bucket/zip/" + serial + ".zip",
                 {{"gain_1300x1800.gn", packageGain}, {"defect_1300x1800.dft", packageDefect}});
        // The backup's 7000 against the package's 9000 tells which source filled the correction
        // folder.
        tf::writeTemplates(backup(serial), 1300, 1800, BackupGainValue);
        if (row.faulty)
            writeFile(backup(serial) + "/" + tf::nameOf(row.kind, 1300, 1800), tf::faulty(row.kind, row.fault, 1300, 1800));
        // Read after the fault is written in, so the later comparison shows that the refused
        // backup was left exactly as it was, fault included.
        const QByteArray backupGainFile = readFile(backup(serial) + "/gain_1300x1800.gn");
        const QByteArray backupDefectFile = readFile(backup(serial) + "/defect_1300x1800.dft");
        // Started once, in the first round, and kept for the remaining rows; the address is asked
        // for after the start.
        if (n == 1) {
            ASSERT_TRUE(server.start());
            useStorage(server.address());
        }
        // Drops the requests of earlier calls, so the download check below speaks for this row's
        // preparation alone.
        server.clearJournal();

        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
        EXPECT_TRUE(prepareCorrectionFiles("1", workRoot_, serial));
        qInstallMessageHandler(previous);
        const bool downloaded = server.requests().contains("GET /bucket/zip/" + serial + ".zip");
        // The row with a whole backup ends here: no warning, no request to the storage, and the
        // backup's own bytes installed.
        if (!row.faulty) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
            EXPECT_FALSE(downloaded) << "a good backup needs no network";
            EXPECT_EQ(readFile(correction + "gain_1300x1800.gn"), backupGainFile);
            EXPECT_EQ(readFile(correction + "defect_1300x1800.dft"), backupDefectFile);
            continue;
        }
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings[0].toStdString(), ("correction backup " + backup(serial) + " not restored: " +
                                              tf::faultText(row.kind, row.fault, 1300, 1800, serial))
                                                 .toStdString());
        EXPECT_TRUE(downloaded);
        EXPECT_EQ(readFile(correction + "gain_1300x1800.gn"), packageGain);
        EXPECT_EQ(readFile(correction + "defect_1300x1800.dft"), packageDefect);
        EXPECT_EQ(readFile(backup(serial) + "/gain_1300x1800.gn"), backupGainFile);
        EXPECT_EQ(readFile(backup(serial) + "/defect_1300x1800.dft"), backupDefectFile);

        // The correction folder now holds the package's set, so this call has a complete folder to
        // back up and overwrites the refused files.
        EXPECT_TRUE(prepareCorrectionFiles("1", workRoot_, serial));
        EXPECT_EQ(readFile(backup(serial) + "/gain_1300x1800.gn"), packageGain);
        EXPECT_EQ(readFile(backup(serial) + "/defect_1300x1800.dft"), packageDefect);
    }
}

// The backup keeps only a set that can correct an image, each file whole: a correction folder
// whose templates cannot correct is not backed up, nor is one whose copy the backup's disk does
// not take whole; the tool's log tells why.
TEST_F(FilesTest, BackupKeepsOnlyAWholeSetThatCanCorrect)
{
    // One reason for a backup to be refused. When faulty is false, kind and fault are mere fillers
    // and are not read.
    struct Row {
        const char *name;
        bool faulty;
        tf::Kind kind;
        tf::Fault fault;
        bool fullDisk;
        // The expected end of the warning; the text before it is not checked.
        QString why;
    };
    const Row rows[] = {
        {"gain of zeros", true, tf::Kind::Gain, tf::Fault::ZeroGain, false,
         "not backed up: " + tf::faultText(tf::Kind::Gain, tf::Fault::ZeroGain, 1300, 1800)},
        {"defect map marking every pixel", true, tf::Kind::Defect, tf::Fault::DefectEverywhere, false,
         "not backed up: " + tf::faultText(tf::Kind::Defect, tf::Fault::DefectEverywhere, 1300, 1800)},
        {"a backup disk that takes no more", false, tf::Kind::Gain, tf::Fault::ZeroGain, true,
         "failed: No space left on device"},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString serial = QString("PF20%1").arg(n++);
        const QString correction = workRoot_ + "/" + serial + "/Correct/Default/";
        tf::writeTemplates(correction, 1300, 1800);
        if (row.faulty)
            writeFile(correction + tf::nameOf(row.kind, 1300, 1800), tf::faulty(row.kind, row.fault, 1300, 1800));
        if (row.fullDisk) {
            // The folder must exist before the link can be made in it. On Linux /dev/full can be
            // opened for writing, but writes to it fail with "No space left on device", so the
            // copy of the defect map fails without filling a real disk.
            QDir().mkpath(backup(serial));
            ASSERT_TRUE(QFile::link("/dev/full", backup(serial) + "/defect_1300x1800.dft"));
        }
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
        EXPECT_FALSE(saveCorrectionBackup("1", correction, serial));
        qInstallMessageHandler(previous);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].endsWith(row.why)) << warnings[0].toStdString();
        // Asks for a usable set rather than for the folder, because the full-disk row made the
        // folder and the link itself.
        EXPECT_FALSE(hasCorrectionFiles(backup(serial)));
    }
}

}  // namespace
