// Ferlin run as a process from a copy in a temporary program folder, with fake drives.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(folder.size() + 1);
    files.sort();
    return files;
}

TEST(Ferlin, CopiesRemovableDrivesInOrderAndIgnoresFixedOnes)
{
    for (const bool withCalibration : {true, false}) {
        SCOPED_TRACE(withCalibration ? "with Calibration" : "without Calibration");
        QTemporaryDir work;
        const QString root = work.path() + "/program";
        QDir().mkpath(root);
        ASSERT_TRUE(QFile::copy(FERLIN_PROGRAM, root + "/Ferlin"));
        if (withCalibration)
            QDir().mkpath(root + "/Calibration");
        writeFile(root + "/Calibration/CorrectionFile/gain.dat", "old");
        if (!withCalibration)
            QDir(root + "/Calibration").removeRecursively();

        const QString drives = work.path() + "/media";
        writeFile(drives + "/usb1/CalFile/3.0/gain.dat", "first");
        writeFile(drives + "/usb1/CalFile/3.0/PF01/defect.dat", "defect");
        writeFile(drives + "/usb2/CalFile/3.0/gain.dat", "second");
        writeFile(drives + "/usb2/CalFile/3.0/PF02/offset.dat", "offset");
        writeFile(drives + "/disk/CalFile/3.0/fixed.dat", "fixed");
        writeFile(work.path() + "/drives.txt", (drives + "/usb2 removable\n" + drives + "/disk fixed\n" + drives
                                                + "/usb1 removable\n" + drives + "/empty removable\n")
                                                   .toUtf8());

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUILLON_FAKE_DRIVES", work.path() + "/drives.txt");
        program.setProcessEnvironment(environment);
        program.start(root + "/Ferlin", QStringList());
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(program.readAllStandardError().isEmpty());

        const QString target = root + "/Calibration/CorrectionFile";
        if (withCalibration) {
            EXPECT_EQ(filesBelow(target),
                      (QStringList{"PF01/defect.dat", "PF02/offset.dat", "gain.dat"}));
            EXPECT_EQ(readFile(target + "/gain.dat"), "second");  // the later drive wins
            EXPECT_EQ(readFile(target + "/PF01/defect.dat"), "defect");
        } else {
            EXPECT_FALSE(QDir(root + "/Calibration").exists());
        }
    }
}

}  // namespace
