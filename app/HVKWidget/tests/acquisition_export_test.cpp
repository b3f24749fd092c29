/*
 * Tests exporting an acquisition thumbnail to a file and sending it to a PACS, with dialogs and
 * message boxes answered by the fixture instead of a user. Data goes to temporary folders, and the
 * PACS is a local storescp or a port where nobody answers. Exports and sends finish after the call
 * that starts them, so a test waits for the pending writes, the outcome signal or a box before it
 * looks at results. The later tests start helper programs on the same data root, to check that the
 * book of stored copies (DICOM/pacsSent.json) survives programs that run side by side, get killed
 * or start again.
 */
#include <unistd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <DicomTestSupport.h>
#include <quillon/testing/TestSupport.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <thread>
#include <set>

#include "Global/Global.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/PacsUpload.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Landing/ShellMessage.h"
#include "Records/Patients.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"

using quillon::testing::freeLoopbackPort;

using namespace std::chrono_literals;

namespace {

// A 16-bit ramp in which each pixel has its own value, from 1000 to 1000 + 40 * 1199 = 48960. It
// neither wraps nor reaches 65535, so a 65535 in an exported file shows that the writer stretched
// the range.
cv::Mat gradient()
{
    cv::Mat m(30, 40, CV_16UC1);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            m.at<quint16>(r, c) = quint16(1000 + 40 * (r * m.cols + c));
    return m;
}

// Shared set-up of the export tests: one patient G1 (Zhang, San) in the cache, and hooks that
// record what the dialogs were given. Tests steer the dialogs through answer and boxAnswer, which
// the hooks read when they are called, so both may change between two exports.
class AcquisitionExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(out_.isValid());
        Global::setDataRoot(root_.path());
        QDir(root_.path()).mkpath("Config");
        Patient p;
        p.guid = "G1";
        p.name = "San";
        p.surname = "Zhang";
        patients_.AddPatient(p);
        patients_.SetCurrentPatientGuid("G1");
        // Stands in for the save dialog. The returned path is the file the user chose, and an
        // empty one, the default of answer, is a cancelled dialog.
        ImageExport::setSaveFileAsker([this](QWidget *, const QString &, const QString &proposed,
                                             const QString &, const QString &selected) {
            proposals << proposed;
            filters << selected;
            return answer;
        });
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &, const QString &text) {
            boxes << text;
            return boxAnswer;
        });
    }
    void TearDown() override
    {
        // The hooks are set through static functions and capture this fixture, so they have to go
        // before it does. Otherwise a later call would reach a destroyed object.
        ImageExport::setSaveFileAsker(nullptr);
        ShellMessage::setWatcher(nullptr);
        Global::setDataRoot(QString());
    }
    // The cache is a parameter so that a test can pass one that does not hold G1.
    std::unique_ptr<PatientCollectionPreview> thumbnail(Patients *cache)
    {
        return std::make_unique<PatientCollectionPreview>("G1", cache, "item1", gradient(), "2026-12-17 09:00:00",
                                                          "File Import", QStringList{});
    }
    QString out(const QString &name) const { return out_.filePath(name); }
    // The proposed file name without its folder.
    QString proposedName() const { return QFileInfo(proposals.last()).fileName(); }

    QTemporaryDir root_, out_;
    Patients patients_;
    QString answer;
    QStringList proposals, filters, boxes;
    QMessageBox::StandardButton boxAnswer = QMessageBox::Yes;
};

}  // namespace

// The name order follows the language: CH puts the surname first with no space, EN the given name
// first with a space. An empty surname must leave no stray space, as in San_ followed by the 14
// digits of the time. Since answer stays empty, each dialog is cancelled and just its proposal is
// checked.
TEST_F(AcquisitionExport, ProposedNameByLanguageAndPatient)
{
    const struct {
        const char *language, *surname, *pattern;
    } cases[] = {
        {"CH", "Zhang", "^ZhangSan_\\d{14}\\.png$"},
        {"EN", "Zhang", "^San Zhang_\\d{14}\\.png$"},
        {"EN", "", "^San_\\d{14}\\.png$"},
    };
    SettingStore().UpdateImageFormatSetting("PNG");
    for (const auto &c : cases) {
        Patient p;
        patients_.GetPatient("G1", p);
        p.surname = c.surname;
        // GetPatient filled a copy, so the changed surname has to go back into the cache before
        // the export can see it.
        patients_.UpdatePatient(p);
        auto t = thumbnail(&patients_);
        t->language = c.language;
        t->exportClicked();
        ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
        EXPECT_TRUE(QRegularExpression(c.pattern).match(proposedName()).hasMatch()) << proposedName().toStdString();
        // No folder has been chosen yet in this data root, so the proposal falls back to the root
        // itself.
        EXPECT_EQ(QFileInfo(proposals.last()).path(), root_.path());
        EXPECT_EQ(filters.last(), "*.png");
    }
    EXPECT_TRUE(boxes.isEmpty()) << "a cancelled dialog says nothing";

    // A patient missing from the cache: the time alone.
    Patients empty;
    auto t = thumbnail(&empty);
    t->exportClicked();
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(QRegularExpression("^\\d{14}\\.png$").match(proposedName()).hasMatch()) << proposedName().toStdString();
}

// With no format stored, the proposal ends in .dcm. The first export is cancelled and shows the
// proposal; the second one writes a.dcm and reads the patient name (0010,0010) back, which DICOM
// spells as surname^given name.
TEST_F(AcquisitionExport, EmptyFormatProposesDicom)
{
    SettingStore().UpdateImageFormatSetting("");
    auto t = thumbnail(&patients_);
    t->exportClicked();
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(proposedName().endsWith(".dcm"));
    EXPECT_EQ(filters.last(), "*.dcm");

    answer = out("a.dcm");
    t->exportClicked();
    // The success box and the file are there to check once no write is pending; looking right
    // after exportClicked could be too early.
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(boxes.last(), "Image saved successfully");
    // A thumbnail not yet saved on the server carries an empty image id.
    EXPECT_EQ(dicomtest::attribute(answer.toStdString(), 0x0010, 0x0010), "Zhang^San");
}

// The chosen suffix, not the stored format, selects the writer, in upper or lower case. Three
// exports share one thumbnail: upper.PNG, lower.png, and a cancelled one that shows what was
// remembered.
TEST_F(AcquisitionExport, SuffixPicksTheWriterAndIsRemembered)
{
    auto t = thumbnail(&patients_);
    answer = out("upper.PNG");
    t->exportClicked();
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(boxes.last(), "Image saved successfully");
    double low = 0, high = 0;
    // IMREAD_UNCHANGED keeps the 16 bits of the file. The default mode would reduce it to 8 bits,
    // and the maximum could then be 255 at most.
    cv::minMaxLoc(cv::imread(answer.toStdString(), cv::IMREAD_UNCHANGED), &low, &high);
    EXPECT_EQ(high, 65535.0) << "the 16-bit writer, whatever the case of the suffix";
    EXPECT_EQ(SettingStore().GetImageFormatSetting(), "PNG");

    answer = out("lower.png");
    t->exportClicked();
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    const cv::Mat wide = cv::imread(answer.toStdString(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(wide.depth(), CV_16U);
    cv::minMaxLoc(wide, &low, &high);
    EXPECT_EQ(high, 65535.0);

    // The next export proposes the folder last chosen.
    EXPECT_NE(QFileInfo(proposals.first()).path(), out_.path());
    // Cancelled on purpose: this export is made for its proposal, which should carry the folder
    // and the suffix of the one before.
    answer.clear();
    t->exportClicked();
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(QFileInfo(proposals.last()).path(), out_.path());
    EXPECT_TRUE(proposals.last().endsWith(".png"));
}

TEST_F(AcquisitionExport, AnExistingFileChosenInTheDialogIsReplaced)
{
    // The save dialog asked before it answered with an existing file.
    QFile existing(out("one.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();
    auto t = thumbnail(&patients_);
    answer = out("one.jpg");
    t->exportClicked();
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(boxes.last(), "Image saved successfully");
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    // FF D8 opens every JPEG file, so the old content "keep" was replaced and not left in place or
    // added to.
    EXPECT_TRUE(existing.readAll().startsWith("\xFF\xD8"));
}

namespace {

// Adds what a send needs to the export fixture: a folder for received files, a port and the
// patient data of a worklist record. Nothing listens on port_ until a test starts storescp_ there.
class AcquisitionPacs : public AcquisitionExport {
protected:
    void SetUp() override
    {
        AcquisitionExport::SetUp();
        ASSERT_TRUE(received_.isValid());
        port_ = freeLoopbackPort();
        // The values are already in DICOM form (name parts split by ^, date as YYYYMMDD, age as
        // three digits and a unit), so a test can compare them unchanged with the received file.
        record_.patientName = "Doe^Ann";
        record_.patientID = "PID-7";
        record_.patientBirthDate = "19800102";
        record_.patientSex = "F";
        record_.accessionNumber = "ACC9";
        record_.patientAge = "046Y";
    }
    // Gives the thumbnail its PACS address, both AE titles and a fixed modify time. copyOf passes
    // that time on to the image, and the book of stored copies finds an image again by it.
    std::unique_ptr<PatientCollectionPreview> uploader(quint16 port, const QString &ownTitle = "OWNAE")
    {
        auto t = thumbnail(&patients_);
        t->storageHost = "127.0.0.1";
        t->storagePort = QString::number(port);
        t->storageAETitle = "STORE";
        t->localAETitle = ownTitle;
        t->modifyTime = "2026-12-17 09:00:00.000";
        return t;
    }
    // The thumbnail's copy for a record's patient, as the page makes it.
    static PacsCopy copyOf(const PatientCollectionPreview &t, const DICOMData &record)
    {
        PacsCopy copy;
        copy.patient = PatientCollectionPreview::patientOfEntry(record);
        copy.image.SetOriginalMat(t.img);
        copy.image.modifyTime = t.modifyTime;
        copy.image.source = t.source;
        copy.image.imageTime = t.imageTime;
        return copy;
    }
    QStringList received() const { return QDir(received_.path()).entryList(QDir::Files); }
    // Reads the first received file by name, so a test must first make sure that received() is not
    // empty.
    std::string receivedAttribute(std::uint16_t group, std::uint16_t element) const
    {
        return dicomtest::attribute((received_.path() + "/" + received().at(0)).toStdString(), group, element);
    }

    QTemporaryDir received_;
    quint16 port_ = 0;
    DICOMData record_;
    dicomtest::Peer storescp_;
};

}  // namespace

// Follows one copy through a first send, then asks about sending it again. The spy exists before
// the send starts, so the outcome signal cannot be missed.
TEST_F(AcquisitionPacs, UploadArrivesWithTheRecordAndAsksBeforeARepeat)
{
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port_)}, port_));
    auto t = uploader(port_);
    QSignalSpy over(t.get(), &PatientCollectionPreview::sendIsSavePACS);
    EXPECT_FALSE(t->isUploadedToPACS(copyOf(*t, record_)));
    t->UploadToPACS(copyOf(*t, record_), 10);
    // The flag is up as soon as the call returns and down again once the outcome has been
    // signalled.
    EXPECT_TRUE(t->isSaving);
    ASSERT_TRUE(over.wait(20000));
    EXPECT_TRUE(over.at(0).at(0).toBool());
    EXPECT_EQ(over.at(0).at(1).toString(), "item1");
    EXPECT_FALSE(t->isSaving);
    EXPECT_TRUE(t->heldByPacs(copyOf(*t, record_)));
    ASSERT_EQ(received().size(), 1);
    EXPECT_EQ(receivedAttribute(0x0010, 0x0020), "PID-7");
    EXPECT_EQ(receivedAttribute(0x0010, 0x0010), "Doe^Ann");
    EXPECT_EQ(receivedAttribute(0x0010, 0x0030), "19800102");
    EXPECT_EQ(receivedAttribute(0x0010, 0x0040), "F");
    EXPECT_EQ(receivedAttribute(0x0008, 0x0050), "ACC9");
    EXPECT_TRUE(boxes.isEmpty());

    // The same copy: the user is asked; "No" means nothing is sent.
    boxAnswer = QMessageBox::No;
    // True means "do not send": the copy is in the book and the user said No. With Yes the same
    // question gives false, and the send may go on.
    EXPECT_TRUE(t->isUploadedToPACS(copyOf(*t, record_)));
    EXPECT_EQ(boxes, QStringList{"The image has been uploaded successfully, do you want to upload it again"});
    boxAnswer = QMessageBox::Yes;
    EXPECT_FALSE(t->isUploadedToPACS(copyOf(*t, record_)));
    // Another patient's copy of the picture is another instance, not asked about.
    DICOMData other = record_;
    other.patientID = "PID-8";
    EXPECT_FALSE(t->isUploadedToPACS(copyOf(*t, other)));
    // Two boxes in all, one for the No and one for the Yes. The copy for PID-8 brought none.
    EXPECT_EQ(boxes.size(), 2);
}

// A loopback port bound and not listening while it lives: connections are refused, and no
// parallel test can take the port meanwhile.
struct RefusingPort {
    // The zeroed address asks for port 0, so the system picks a free port and getsockname tells
    // which one. If a step fails, port stays 0, which the test checks for.
    RefusingPort()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
            port = ntohs(a.sin_port);
    }
    ~RefusingPort() { if (fd >= 0) ::close(fd); }
    int fd = -1;
    quint16 port = 0;
};

// Nothing accepts the connection, so the send has to fail. The failure must leave no note in the
// book, or the next attempt would ask about a copy the PACS never got.
TEST_F(AcquisitionPacs, FailedUploadIsNotListed)
{
    // Has to live until the outcome is in, because its destructor gives the port back.
    const RefusingPort refusing;
    ASSERT_NE(refusing.port, 0);
    auto t = uploader(refusing.port);
    QSignalSpy over(t.get(), &PatientCollectionPreview::sendIsSavePACS);
    record_.patientSex = "\xe5\xa5\xb3";  // the female sign in UTF-8
    t->UploadToPACS(copyOf(*t, record_), 5);
    ASSERT_TRUE(over.wait(20000));
    // The generated file can still be read after the failed send, and shows that the sign was
    // turned into the DICOM code F.
    EXPECT_EQ(dicomtest::attribute(PacsUpload::generatedFile().toStdString(), 0x0010, 0x0040), "F");
    EXPECT_FALSE(over.at(0).at(0).toBool());
    EXPECT_EQ(over.at(0).at(1).toString(), "item1");
    EXPECT_EQ(t->pacsFailure(), "Failed to save, please check the PACS system");
    EXPECT_FALSE(t->heldByPacs(copyOf(*t, record_)));
    EXPECT_FALSE(t->isUploadedToPACS(copyOf(*t, record_)));
    EXPECT_FALSE(t->isSaving);
}

// A lower-case f is not taken for female, and the file says M. Nobody was listening on the port,
// so the test reads the generated file and leaves the outcome of the send unchecked.
TEST_F(AcquisitionPacs, SexTestIsCaseSensitive)
{
    auto t = uploader(freeLoopbackPort());
    QSignalSpy over(t.get(), &PatientCollectionPreview::sendIsSavePACS);
    record_.patientSex = "f";
    t->UploadToPACS(copyOf(*t, record_), 5);
    ASSERT_TRUE(over.wait(20000));
    EXPECT_EQ(dicomtest::attribute(PacsUpload::generatedFile().toStdString(), 0x0010, 0x0040), "M");
}

// Without an own AE title the upload ends inside the call, before a file is generated. The signal
// is therefore counted and not waited for: wait() looks for a further emission and would time out.
TEST_F(AcquisitionPacs, EmptyOwnTitleFailsAtOnce)
{
    auto t = uploader(port_, "");
    QSignalSpy over(t.get(), &PatientCollectionPreview::sendIsSavePACS);
    t->UploadToPACS(copyOf(*t, record_), 5);
    ASSERT_EQ(over.count(), 1);
    EXPECT_FALSE(over.at(0).at(0).toBool());
    EXPECT_FALSE(t->isSaving);
    EXPECT_FALSE(QFile::exists(PacsUpload::generatedFile()));
}

namespace {

// One send in a process of its own (a run of the program): its boxes and the outcome it printed.
QStringList sendOnce(const QString &root, quint16 port, const QString &answer, const QString &mark,
                     const QStringList &patient, const QString &study)
{
    // A timeout or a non-zero exit code comes back as a single "not run" entry, so the caller's
    // comparison fails and prints the reason.
    QProcess send;
    send.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper gets its arguments by position. The study is last, so it can be left out when
    // empty without moving the others.
    QStringList args{root, "127.0.0.1", QString::number(port), answer, mark};
    args << patient;
    if (!study.isEmpty())
        args << study;
    send.start(PACS_SEND_ONCE, args);
    if (!send.waitForFinished(int(60000 * quillon::testing::timeScale())) || send.exitCode() != 0)
        return {"not run: " + QString::fromUtf8(send.readAllStandardOutput())};
    QStringList lines = QString::fromUtf8(send.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Keeps the lines that start with box, outcome or code, so that other output of the helper
    // does not disturb the comparison.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &l) { return !l.startsWith("box ") && !l.startsWith("outcome ") &&
                                                             !l.startsWith("code "); }),
                lines.end());
    return lines;
}

}  // namespace

// Two programs keeping one book at once (two instances, or two workstations on one profile): no
// note is lost to the other's write, also when one of them is killed while it notes.
TEST_F(AcquisitionPacs, TwoProgramsNotingAtOnceLoseNoNote)
{
    using quillon::testing::waitUntil;
    constexpr int kNotes = 150;
    PacsTarget target;
    target.storageHost = "127.0.0.1";
    target.storagePort = "104";
    target.storageAETitle = "STORE";
    target.localAETitle = "QUILLON";
    // A note is found by the SHA-256 of its name. The helper program notes under the same names,
    // prefix plus number such as a-0, so the two sides have to agree on them.
    const auto noted = [](const QString &name) {
        return PacsUpload::storedBefore(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256));
    };
    const auto notedOf = [&](const QString &prefix) {
        int n = 0;
        for (int i = 0; i < kNotes; ++i)
            n += noted(prefix + QString::number(i));
        return n;
    };
    const struct {
        bool killOne, busyDisk;
        const char *what;
    } rows[] = {{false, false, "both note to the end"},
                {true, false, "one killed while it notes"},
                {false, true, "both note to the end, the disk kept busy syncing"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const bool killOne = row.killOne;
        // Each row starts without a book. The first and the last row both use the prefixes a- and
        // b-, so notes left over from the first would let the last one pass.
        QFile::remove(root_.filePath("DICOM/pacsSent.json"));
        // Another program filling and syncing a file on the same file system all the while.
        std::atomic<bool> filling{row.busyDisk};
        // Rewrites a file of up to 64 MiB and syncs it, over and over. In rows without a busy disk
        // the flag is false from the start and the thread ends at once.
        std::thread filler([&] {
            const QByteArray chunk(1 << 20, 'x');
            while (filling) {
                QFile fill(root_.filePath("fill"));
                if (!fill.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    return;
                for (int i = 0; i < 64 && filling; ++i)
                    fill.write(chunk);
                // Moves what QFile still buffers to the system first, as fdatasync can only write
                // out what has arrived there.
                fill.flush();
                ::fdatasync(fill.handle());
            }
        });
        // A failed ASSERT leaves the test in mid-loop, and destroying a thread that was not joined
        // ends the whole program. The guard stops and joins it on every way out, and removes the
        // file after that.
        const auto stopFilling = qScopeGuard([&] {
            filling = false;
            filler.join();
            QFile::remove(root_.filePath("fill"));
        });
        const QString a = killOne ? "killed-" : "a-", b = killOne ? "kept-" : "b-";
        QProcess first, second;
        for (auto [process, prefix] : {std::pair{&first, a}, std::pair{&second, b}}) {
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            process->start(PACS_BOOK_NOTE, {root_.path(), prefix, QString::number(kNotes)});
            ASSERT_TRUE(process->waitForStarted());
        }
        // Both go at once.
        first.write("go\n");
        second.write("go\n");
        int seen = 0;
        if (killOne) {
            // Waits for at least 10 of the 150 notes, so that the kill is likely to land in the
            // middle of the noting. The last count is kept in seen.
            ASSERT_TRUE(waitUntil([&] { return (seen = notedOf(a)) >= 10; }, 30s));
            first.kill();
        }
        const int bound = int(60000 * quillon::testing::timeScale());
        // A process already ended (the killed one may have noted all before the signal) waits for nothing.
        for (QProcess *process : {&first, &second})
            ASSERT_TRUE(process->state() == QProcess::NotRunning || process->waitForFinished(bound));
        ASSERT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(notedOf(b), kNotes);
        if (killOne) {
            // At least, not exactly: the program may have made more notes between the last count
            // and the kill.
            EXPECT_GE(notedOf(a), seen) << "what the killed program noted stays";
        } else {
            EXPECT_EQ(first.exitCode(), 0);
            EXPECT_EQ(notedOf(a), kNotes);
        }
        for (const QString &prefix : {a, b}) {
            Patient patient;
            QString study;
            // An image with nothing but its modify time is enough to look up the patient it was
            // stored under, so the time a-0 leads to guid-a-0.
            ASSERT_TRUE(PacsUpload::storedAs([&] { Image i; i.modifyTime = prefix + "0"; return i; }(), target,
                                             &patient, &study));
            EXPECT_EQ(patient.guid, "guid-" + prefix + "0");
        }
    }
}

// A program holding the book's lock is killed at each step of its change, or is slow: the next note
// neither waits for the killed one nor takes over from the slow one, and no note is lost.
TEST_F(AcquisitionPacs, ABookKeeperKilledAtAnyStepOrSlowLosesNoNote)
{
    PacsTarget target;
    target.storageHost = "127.0.0.1";
    target.storagePort = "104";
    target.storageAETitle = "STORE";
    target.localAETitle = "QUILLON";
    // Makes the kind of note a finished send leaves, with key, patient and modify time all derived
    // from one name, so that noted() can ask for it by that name.
    const auto note = [&](const QString &name) {
        PacsCopy copy;
        copy.patient.guid = "guid-" + name;
        copy.image.modifyTime = name;
        PacsUpload::noteStored(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256), copy, target);
    };
    const auto noted = [](const QString &name) {
        return PacsUpload::storedBefore(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256));
    };
    // The slow keeper holds the lock for 3 s, longer than a live holder was once given before being
    // taken over, and well within a note's wait.
    const QString slowMs = QStringLiteral("3000");
    const struct {
        const char *step;
        QStringList keeper;
        bool killed;
    } rows[] = {
        {"killed with the lock made", {"locked"}, true},
        {"killed with half of the new book written", {"half-written"}, true},
        {"slow, alive", {"slow", "slow-keeper", slowMs}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.step);
        // A note is handed over to be written later. Were the book removed before that write, it
        // could come back with the old row's notes in it.
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // the last row's note, before the book goes
        QFile::remove(root_.filePath("DICOM/pacsSent.json"));
        note("before");
        // The keeper is another process and sees only what is on disk, so "before" has to be there
        // when it takes the lock.
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // in the book the keeper takes
        QProcess keeper;
        keeper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keeper.start(PACS_BOOK_NOTE, QStringList{root_.path(), "--hold"} + row.keeper);
        ASSERT_TRUE(keeper.waitForStarted());
        QByteArray out;
        // The output may come in pieces, so it is collected until the keeper says it holds the
        // lock. The loop also ends when nothing more comes in time, and the check after it then
        // fails.
        while (!out.contains("held") && keeper.waitForReadyRead(int(30000 * quillon::testing::timeScale())))
            out += keeper.readAllStandardOutput();
        ASSERT_TRUE(out.contains("held"));
        if (row.killed) {
            keeper.kill();
            // The keeper has to be gone before the next note, or the row would test a live holder.
            ASSERT_TRUE(keeper.waitForFinished());
        }
        note("after");
        if (!row.killed) {
            // The slow keeper must finish normally and find its own note still in the book, which
            // shows that "after" waited for its turn and did not write over it.
            ASSERT_TRUE(keeper.waitForFinished(int(30000 * quillon::testing::timeScale())));
            EXPECT_EQ(keeper.exitCode(), 0);
            EXPECT_TRUE(noted("slow-keeper")) << "the slow keeper's note stays";
        }
        EXPECT_TRUE(noted("before")) << "the book is whole";
        EXPECT_TRUE(noted("after")) << "the next note is kept";
    }
}

// What the PACS stored outlives the program: every send below is a run of its own. The second send
// of the same image asks first, as within one run; an image sent for a worklist entry and then from
// a road without one goes under the entry's patient and study again: one instance at the PACS.
TEST_F(AcquisitionPacs, WhatThePacsStoredIsKnownAfterARestart)
{
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port_)}, port_));
    const QStringList own{"G1", "Zhang", "San"}, entry{"P031", "Zhang", "San"};
    const QString study = "1.2.826.0.1.3680043.9999.31";
    const QString again = "box The image has been uploaded successfully, do you want to upload it again";
    // The outcome comes before the box because the upload returns Started while the PACS has yet
    // to answer.
    const QStringList stored{"outcome Started", "box Saved successfully", "code 0"};
    const struct {
        const char *name;
        QStringList first;
        QString firstStudy;
        QStringList second;
        QString answer;
        QStringList told;
        std::string patientId, studyUid;
    } rows[] = {
        {"the same copy, No", own, "", own, "no", {again, "outcome Declined"}, "G1", ""},
        {"the same copy, Yes", own, "", own, "yes", QStringList{again} + stored, "G1", ""},
        {"for a worklist entry, then without one", entry, study, own, "yes", QStringList{again} + stored, "P031",
         study.toStdString()},
    };
    int k = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The count of instances at the end is for this row alone, so files of the row before must
        // go.
        for (const QString &name : received())
            QFile::remove(received_.path() + "/" + name);
        // The modify time differs by row, with seconds 00, 01 and 02. The book keeps the images of
        // earlier rows, and with a shared time the first send of a row would be asked about.
        const QString mark = QString("2026-12-17 09:00:0%1.000").arg(k++);
        EXPECT_EQ(sendOnce(root_.path(), port_, "yes", mark, row.first, row.firstStudy).join(" / "),
                  stored.join(" / "));
        EXPECT_EQ(sendOnce(root_.path(), port_, row.answer, mark, row.second, QString()).join(" / "),
                  row.told.join(" / "));
        // What the PACS received: one instance, under one patient.
        std::set<std::pair<std::string, std::string>> instances;
        for (const QString &name : received()) {
            const std::string file = (received_.path() + "/" + name).toStdString();
            instances.insert({dicomtest::attribute(file, 0x0010, 0x0020), dicomtest::attribute(file, 0x0008, 0x0018)});
            EXPECT_EQ(dicomtest::attribute(file, 0x0010, 0x0020), row.patientId);
            // In the worklist row the second run was given G1 and no study, yet its file has to
            // carry the study of the first run.
            if (!row.studyUid.empty()) {
                EXPECT_EQ(dicomtest::attribute(file, 0x0020, 0x000d), row.studyUid);
            }
        }
        EXPECT_EQ(instances.size(), 1u);
    }
}

// The thumbnail that sent a copy is built anew before the PACS answered (the image browser's list
// came again): the outcome is told all the same, and what the PACS stored is known to the next send
// of the image, which asks first.
TEST_F(AcquisitionPacs, ASendWhoseThumbnailWentIsToldAndKept)
{
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port_)}, port_));
    PacsTarget target;
    target.storageHost = "127.0.0.1";
    target.storagePort = QString::number(port_);
    target.storageAETitle = "STORE";
    target.localAETitle = "OWNAE";
    // The thumbnail made here is gone at the end of the line; the test needs just the copy built
    // from it.
    const PacsCopy copy = copyOf(*uploader(port_), record_);
    const auto send = [&copy](PacsUpload &upload) {
        return upload.upload([&copy](PacsCopy *made, QString *) {
            *made = copy;
            return true;
        });
    };
    QWidget window;
    auto *thumbnail = new QWidget(&window);
    // As a child of the thumbnail, the upload is destroyed with it, while the window above them
    // lives on.
    auto *upload = new PacsUpload(thumbnail);
    upload->setTarget(target);
    upload->setAskBeforeSendingAgain(true);
    ASSERT_EQ(send(*upload), PacsUpload::Started);
    delete thumbnail;  // before the job can report: its report waits for this thread
    // The box is awaited and not a signal, as the object that would have sent one no longer
    // exists.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !boxes.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(boxes, QStringList{"Saved successfully"});
    EXPECT_EQ(received().size(), 1);

    // A new object that shares nothing with the deleted one, so it can know of the stored copy
    // only from the book. Its question is answered with No, and the call returns Declined without
    // a send.
    PacsUpload again(&window);
    again.setTarget(target);
    again.setAskBeforeSendingAgain(true);
    boxAnswer = QMessageBox::No;
    EXPECT_EQ(send(again), PacsUpload::Declined);
    EXPECT_EQ(boxes, QStringList({"Saved successfully",
                                  "The image has been uploaded successfully, do you want to upload it again"}));
}
