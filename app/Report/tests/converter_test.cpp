// The document-to-PDF converter against the office suite's headless converter.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Report/HVKThread.h"

namespace {
QByteArray md5(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
}
}  // namespace

TEST(HVKThread, ConvertsADocumentAndLeavesTheSourceAlone)
{
    // The conversion needs soffice on the search path; a machine without it skips the test instead
    // of failing it.
    if (QStandardPaths::findExecutable("soffice").isEmpty())
        GTEST_SKIP() << "no office converter on this machine";
    QTemporaryDir dir;
    const QString source = dir.path() + "/findings.rtf";
    {
        // The inner block closes the file, so its text is on disk before it is hashed and
        // converted.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0\\fs24 Periapical findings of tooth 36\\par}\n");
    }
    const QByteArray before = md5(source);
    HVKThread worker;
    const QString target = dir.path() + "/out/findings.pdf";
    // The target's folder is made first; the converter is asked only for the file in it.
    QDir().mkpath(dir.path() + "/out");
    EXPECT_TRUE(worker.WordToPDF(source, target));
    QProcess text;
    text.start("pdftotext", {target, "-"});
    text.waitForFinished(30000);
    // Finding the sentence in the PDF shows that the document was converted, not just that some
    // file was written.
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains("Periapical findings of tooth 36"));
    EXPECT_EQ(md5(source), before);
}

TEST(HVKThread, MissingDocumentOrConverterWritesNothing)
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/out.pdf";
    HVKThread worker;
    EXPECT_FALSE(worker.WordToPDF(dir.path() + "/absent.rtf", target));
    EXPECT_FALSE(QFile::exists(target));

    const QString source = dir.path() + "/note.rtf";
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\\rtf1 note\\par}\n");
    f.close();
    // The source exists by now, so the only thing that can fail is the start of the converter. As
    // with the absent document, the answer is false and no target is left behind.
    worker.setConverter(dir.path() + "/no-such-converter");
    EXPECT_FALSE(worker.WordToPDF(source, target));
    EXPECT_FALSE(QFile::exists(target));
}
