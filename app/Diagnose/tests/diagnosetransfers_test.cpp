// The diagnosis page's export, PACS upload (to DCMTK's storescp) and thumbnail update, against
// the data-server stand-in.
#include <DicomTestSupport.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QJsonDocument>
#include <QJsonArray>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTranslator>
#include <QWidget>
#include <sys/mount.h>

#include <condition_variable>
#include <mutex>
#include <opencv2/imgcodecs.hpp>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseTransfers.h"
#include "FullMouthFixture.h"
#include "HVKWidget/ImageExport.h"
#include "Landing/ShellMessage.h"
#include "LoopGap.h"
#include "StalledServer.h"
#include "Tools/BackgroundWrite.h"
#include "Tools/QTools.h"

using quillon::testing::freeLoopbackPort;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

class PageTransfers : public FullMouthFixture {
protected:
    // The image's working record with its processed picture, as the page has it once opened.
    void processImage()
    {
        SImageStatus state;
        ASSERT_TRUE(model_.loadImage(&patient_, imageId_, &state));
        ASSERT_TRUE(model_.reprocessImage(imageId_, state));
    }
    void SetUp() override
    {
        FullMouthFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(out_.isValid() && received_.isValid());
        ShellMessage::setWatcher([this](QMessageBox::Icon icon, const QString &title, const QString &text) {
            boxes_ << title + ": " + text;
            return icon == QMessageBox::Question ? answer_ : QMessageBox::Ok;
        });
        patient_ = storePatient("Li", 1);
        imageId_ = patient_.images.front().id;
        Image image;
        ASSERT_TRUE(patient_.GetImage(imageId_, image));
        cv::Mat original(60, 40, CV_16UC1);
        for (int r = 0; r < original.rows; ++r)
            original.row(r).setTo(cv::Scalar(1500 + 200 * r));
        image.SetOriginalMat(original);
        if (image.StatusCount() == 0)
            image.AddStatus(SImageStatus());
        ASSERT_TRUE(patient_.UpdateImage(&image));
        patient_.SetCurrentImageId(imageId_);
        model_.setService(service_.get());
        model_.setPatient(&patient_);
        transfers_ = std::make_unique<DiagnoseTransfers>(&page_, &model_, service_.get(), &patients_);
        transfers_->setPatient(&patient_);
    }
    void TearDown() override
    {
        ShellMessage::setWatcher(nullptr);
        ImageExport::setSaveFileAsker(nullptr);
        transfers_.reset();
        FullMouthFixture::TearDown();
    }
    void answerSave(const QString &path)
    {
        ImageExport::setSaveFileAsker(
            [path](QWidget *, const QString &, const QString &, const QString &, const QString &) { return path; });
    }
    PacsTarget target(quint16 port, const QString &storageTitle = "STORE") const
    {
        return PacsTarget::fromSettings({"127.0.0.1", QString::number(port), storageTitle}, {"", "", "QUILLON"}, {"3"});
    }
    Image cached()
    {
        Patient p;
        patients_.GetPatient(patient_.guid, p);
        Image image;
        p.GetImage(imageId_, image);
        return image;
    }

    QWidget page_;
    Patient patient_;
    QString imageId_;
    DiagnoseInfo model_;
    std::unique_ptr<DiagnoseTransfers> transfers_;
    QStringList boxes_;
    QMessageBox::StandardButton answer_ = QMessageBox::No;  // to a question
    QTemporaryDir out_;
    QTemporaryDir received_;
    dicomtest::Peer storescp_;
};

}  // namespace

TEST_F(PageTransfers, ExportSaysWhetherTheFileWasWritten)
{
    answerSave(QString());
    EXPECT_FALSE(transfers_->exportCurrentImage());
    EXPECT_TRUE(boxes_.isEmpty()) << "a cancelled dialog says nothing";

    const QString png = out_.path() + "/picture.png";
    answerSave(png);
    EXPECT_TRUE(transfers_->exportCurrentImage());
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(boxes_.takeLast(), "Title: Save Succeed");
    const cv::Mat written = cv::imread(png.toStdString(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(written.depth(), CV_16U);
    EXPECT_EQ(transfers_->imagePath(), out_.path());
    EXPECT_EQ(ImageExport::storedFormat(), "PNG");

    // The dialog asked before an existing file was chosen: the answer is honoured.
    {
        QFile mine(png);
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mine.write("mine");
    }
    EXPECT_TRUE(transfers_->exportCurrentImage());
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(boxes_.takeLast(), "Title: Save Succeed");
    EXPECT_EQ(cv::imread(png.toStdString(), cv::IMREAD_UNCHANGED).depth(), CV_16U) << "the file was replaced";
    EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"picture.png"});

    // A folder of that name is never replaced.
    const QString folder = out_.path() + "/taken.png";
    ASSERT_TRUE(QDir().mkpath(folder));
    answerSave(folder);
    EXPECT_TRUE(transfers_->exportCurrentImage());
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(boxes_.takeLast(), "Title: Save Fail\n" + folder + " is a folder");
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // Upper-case ".DCM" is a DICOM file of the patient like lower-case.
    const QString upper = out_.path() + "/picture.DCM";
    answerSave(upper);
    EXPECT_TRUE(transfers_->exportCurrentImage());
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(boxes_.takeLast(), "Title: Save Succeed");
    EXPECT_EQ(dicomtest::attribute(upper.toStdString(), 0x0010, 0x0020), patient_.guid.toStdString());

    // Lower-case ".dcm" is a DICOM file of the patient.
    const QString dcm = out_.path() + "/picture.dcm";
    answerSave(dcm);
    EXPECT_TRUE(transfers_->exportCurrentImage());
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(dicomtest::attribute(dcm.toStdString(), 0x0010, 0x0020), patient_.guid.toStdString());
}

TEST_F(PageTransfers, PacsUploadReachesStorescpOneAtATime)
{
    const quint16 port = freeLoopbackPort();
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port)}, port));
    transfers_->pacs()->setTarget(target(port));
    QSignalSpy values(transfers_->pacs(), &PacsUpload::SendSetprogressBarValue);
    QSignalSpy over(transfers_->pacs(), &PacsUpload::uploadOver);
    ASSERT_EQ(transfers_->uploadToPacs(), PacsUpload::Started);
    // The progress starts once the copy, made on a worker, is on its way.
    ASSERT_TRUE(waitUntil([&] { return values.count() >= 1; }, 20s));
    for (int i = 0; i < 4; ++i)
        transfers_->pacs()->processBar_TimerTimeOut();
    QList<int> shown;
    for (const QList<QVariant> &v : values)
        shown << v.at(0).toInt();
    EXPECT_EQ(shown.mid(0, 5), (QList<int>{0, 33, 66, 99, 100}));

    // A click while the upload runs starts nothing.
    boxes_.clear();
    EXPECT_EQ(transfers_->uploadToPacs(), PacsUpload::Busy);
    ASSERT_EQ(boxes_, QStringList{"Tips: Saving, please wait"});
    boxes_.clear();
    ASSERT_TRUE(over.wait(20000));
    EXPECT_EQ(over.at(0).at(0).toInt(), 0);
    EXPECT_EQ(boxes_.takeLast(), "Tips: Saved successfully");
    const QStringList files = QDir(received_.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(dicomtest::attribute((received_.path() + "/" + files.at(0)).toStdString(), 0x0010, 0x0020),
              patient_.guid.toStdString());
    EXPECT_TRUE(transfers_->isPacsIdle());

    // An empty storage title fails at once; a later upload works (asked, as the image is there already).
    transfers_->pacs()->setTarget(target(port, ""));
    EXPECT_EQ(transfers_->uploadToPacs(), PacsUpload::Failed);
    EXPECT_EQ(boxes_.takeLast(), "Tips: Failed to save, please check the PACS system");
    transfers_->pacs()->setTarget(target(port));
    answer_ = QMessageBox::Yes;
    ASSERT_EQ(transfers_->uploadToPacs(), PacsUpload::Started);
    ASSERT_TRUE(over.wait(20000));
    EXPECT_EQ(over.at(1).at(0).toInt(), 0);
    EXPECT_EQ(QDir(received_.path()).entryList(QDir::Files).size(), 1) << "the same instance, stored again";
}

// The PACS stored the copy while the disk is slow to take the book's note: nothing is told until
// the note is on disk, so a program ended once "saved" was read never makes a second instance.
TEST_F(PageTransfers, SavedIsToldOnlyOnceThePacsBookHoldsTheNote)
{
    const quint16 port = freeLoopbackPort();
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port)}, port));
    transfers_->pacs()->setTarget(target(port));
    const QString book = QTools::getDataRoot() + "/DICOM/pacsSent.json";
    std::mutex m;
    std::condition_variable cv;
    bool writing = false, release = false;
    BackgroundWrite::setWritingHook([&](const QString &file) {
        if (!file.endsWith("/pacsSent.json"))
            return;
        std::unique_lock<std::mutex> lock(m);
        writing = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    QSignalSpy over(transfers_->pacs(), &PacsUpload::uploadOver);
    boxes_.clear();
    ASSERT_EQ(transfers_->uploadToPacs(), PacsUpload::Started);
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(m);
            return writing;
        },
        20s));
    // The PACS has stored it and its note is being written: the answers already queued are taken.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(over.count(), 0) << "told before the note was on disk";
    EXPECT_EQ(boxes_, QStringList());
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(over.count() > 0 || over.wait(20000));
    BackgroundWrite::setWritingHook(nullptr);
    EXPECT_EQ(over.at(0).at(0).toInt(), 0);
    EXPECT_EQ(boxes_, QStringList{"Tips: Saved successfully"});
    QFile onDisk(book);
    ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(onDisk.readAll()).object().value("copies").toArray().size(), 1)
        << "the note on disk as the user is told";
}

// A peer that keeps the first copy and loses its answer: the retry is the same instance, asked
// for by nobody; once the PACS said it stored the image, sending it again asks first and, sent,
// is still that instance; a changed picture is a new instance in a study of its own.
TEST_F(PageTransfers, ImageSentAgainIsOneInstanceAndAskedForOnceStored)
{
    const quint16 port = freeLoopbackPort();
    dicomtest::Peer peer;
    ASSERT_TRUE(peer.start(dicomtest::lostAnswerScp(), {QString::number(port), received_.path(), "1"}, port))
        << peer.output().toStdString();
    transfers_->pacs()->setTarget(target(port));
    QSignalSpy over(transfers_->pacs(), &PacsUpload::uploadOver);
    const QString question = "Tips: The image has been uploaded successfully, do you want to upload it again";
    const auto send = [&](PacsUpload::Outcome expected) {
        boxes_.clear();
        const int before = over.count();
        EXPECT_EQ(transfers_->uploadToPacs(), expected);
        if (expected == PacsUpload::Started) {
            EXPECT_TRUE(waitUntil([&] { return over.count() > before; }, 20s));
        }
        return over.count() > before ? over.last().at(0).toInt() : 1;
    };
    const auto copies = [&] { return dicomtest::uidsInFolder(received_.path()); };

    // The answer is lost: told as failed; the retry is not asked about and stores the same instance.
    EXPECT_LT(send(PacsUpload::Started), 0);
    EXPECT_EQ(boxes_, QStringList{"Tips: Failed to save, please check the PACS system"});
    EXPECT_EQ(send(PacsUpload::Started), 0);
    EXPECT_EQ(boxes_, QStringList{"Tips: Saved successfully"});
    std::vector<dicomtest::Uids> got = copies();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], got[1]);

    // Stored: asked first; No sends nothing, Yes sends that instance again.
    answer_ = QMessageBox::No;
    send(PacsUpload::Declined);
    EXPECT_EQ(boxes_, QStringList{question});
    EXPECT_TRUE(transfers_->isPacsIdle());
    answer_ = QMessageBox::Yes;
    EXPECT_EQ(send(PacsUpload::Started), 0);
    EXPECT_EQ(boxes_, (QStringList{question, "Tips: Saved successfully"}));
    got = copies();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], got[0]);

    // Another picture of the image: not asked about, a new instance, series and study.
    Image image;
    ASSERT_TRUE(patient_.GetImage(imageId_, image));
    cv::Mat brighter = image.GetOriginalMat().clone();
    brighter.row(0).setTo(cv::Scalar(4000));
    image.SetOriginalMat(brighter);
    ASSERT_TRUE(patient_.UpdateImage(&image));
    EXPECT_EQ(send(PacsUpload::Started), 0);
    EXPECT_EQ(boxes_, QStringList{"Tips: Saved successfully"});
    got = copies();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NE(got[3].instance, got[0].instance);
    EXPECT_NE(got[3].series, got[0].series);
    EXPECT_NE(got[3].study, got[0].study);
}

// A DICOM copy, for the PACS or an export, is made on a worker, where its clinic is asked of the
// data server: with the server stopped, slow (3 s late within the wait) or answering with an error
// page, the event loop goes on, a second send is told to wait, and the copy goes or is written,
// with the clinic when it came.
TEST_F(PageTransfers, ADicomCopyIsMadeOnAWorkerWhateverTheDataServerDoes)
{
    enum class Server { Stopped, Slow, ErrorPage };
    const struct {
        const char *name;
        Server server;
        const char *institution;
    } rows[] = {
        {"server stopped", Server::Stopped, ""},
        {"server slow", Server::Slow, "Smile Clinic"},
        {"error page", Server::ErrorPage, ""},
    };
    Clinic clinic;
    clinic.clinicName = "Smile Clinic";
    ASSERT_EQ(service_->updateClinic(clinic), 1000);
    const quint16 port = freeLoopbackPort();
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port)}, port));
    transfers_->pacs()->setTarget(target(port));
    answer_ = QMessageBox::Yes;  // a copy sent before goes again
    for (const bool exported : {false, true})
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.name) + (exported ? ", DICOM export" : ", PACS send"));
        quillon::testing::ScopedVariable wait{
            "QUILLON_HTTP_REQUEST_WAIT_MS",
            row.server == Server::Slow ? QByteArray::number(int(20000 * quillon::testing::timeScale()))
                                        : QByteArray::number(quillon::testing::scaledMs(1500))};
        for (const QString &file : QDir(received_.path()).entryList(QDir::Files))
            QFile::remove(received_.filePath(file));
        if (row.server == Server::Slow)
            hook("/test/fault", {{"kind", "delay"}, {"path", "/clinic/query"}, {"delayMs", 3000}});
        else if (row.server == Server::ErrorPage)
            hook("/test/fault", {{"kind", "status"}, {"path", "/clinic/query"}, {"code", 502}});
        std::unique_ptr<StalledServer> stopped;
        if (row.server == Server::Stopped)
            stopped = std::make_unique<StalledServer>(server_->pid(), server_->port());
        boxes_.clear();
        QSignalSpy over(transfers_->pacs(), &PacsUpload::uploadOver);
        quillon::testing::settle(20);
        LoopGap gap;
        const QString file = out_.path() + "/" + row.name + ".dcm";
        if (exported) {
            answerSave(file);
            ASSERT_TRUE(transfers_->exportCurrentImage());
            // Its answer comes through this thread's event loop: the write is on its way here.
            EXPECT_TRUE(boxes_.isEmpty());
            EXPECT_EQ(ImageExport::writesPending(), 1);
            ASSERT_TRUE(waitUntil([&] { return ImageExport::writesPending() == 0; }, 40s));
        } else {
            ASSERT_EQ(transfers_->uploadToPacs(), PacsUpload::Started);
            // Its answer comes through this thread's event loop: the request is on its way here.
            EXPECT_FALSE(transfers_->isPacsIdle());
            EXPECT_EQ(transfers_->uploadToPacs(), PacsUpload::Busy);
            ASSERT_FALSE(boxes_.isEmpty());
            EXPECT_EQ(boxes_.last(), "Tips: Saving, please wait");
            ASSERT_TRUE(waitUntil([&] { return over.count() == 1; }, 40s));
        }
        RecordProperty(std::string(row.name) + (exported ? " export" : " send") + " longestLoopGapMs",
                       int(gap.longestMs()));
        EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
            << "; blocked in: " << gap.longestWaitIn();
        EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
        stopped.reset();
        clearFaults();
        ASSERT_FALSE(boxes_.isEmpty());
        if (exported) {
            EXPECT_EQ(boxes_.last(), "Title: Save Succeed");
            EXPECT_EQ(dicomtest::attribute(file.toStdString(), 0x0008, 0x0080), row.institution);
            continue;
        }
        EXPECT_EQ(over.at(0).at(0).toInt(), 0);
        EXPECT_EQ(boxes_.last(), "Tips: Saved successfully");
        const QStringList files = QDir(received_.path()).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(dicomtest::attribute((received_.path() + "/" + files.at(0)).toStdString(), 0x0008, 0x0080),
                  row.institution);
    }
}

// A copy that cannot be made here (the program's DICOM folder full or read-only, the system's
// scratch folder full): the viewer says why in the interface's language, not that the PACS failed,
// and sends nothing; with room again the copy goes.
TEST_F(PageTransfers, PacsCopyThatCannotBeMadeIsToldWithTheLocalReasonInTheInterfaceLanguage)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    const quint16 port = freeLoopbackPort();
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port)}, port));
    transfers_->pacs()->setTarget(target(port));
    const QString dicom = root_.path() + "/DICOM", scratch = root_.path() + "/scratch";
    ASSERT_TRUE(QDir().mkpath(dicom) && QDir().mkpath(scratch));
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(scratch));
    // Read-only with the folders a first copy made, or before any copy was made.
    enum Fault { DicomFull, DicomReadOnly, DicomReadOnlyEmpty, ScratchFull };
    const struct {
        Fault fault;
        const char *language;
        QString box;
    } cases[] = {
        {DicomFull, "EN", "Tips: The copy could not be made: No space left on device"},
        {DicomFull, "CH", "提示: 无法生成副本：设备上没有空间"},
        {DicomReadOnly, "EN", "Tips: The copy could not be made: Read-only file system"},
        {DicomReadOnly, "CH", "提示: 无法生成副本：只读文件系统"},
        {DicomReadOnlyEmpty, "EN", "Tips: The copy could not be made: Read-only file system"},
        {DicomReadOnlyEmpty, "CH", "提示: 无法生成副本：只读文件系统"},
        {ScratchFull, "EN", "Tips: The copy could not be made: No space left on device"},
        {ScratchFull, "CH", "提示: 无法生成副本：设备上没有空间"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        QTranslator chinese;
        if (QLatin1String(c.language) == QLatin1String("CH")) {
            ASSERT_TRUE(chinese.load(QStringLiteral(QUILLON_QM_DIR "/Translate_CH.qm")));
            QCoreApplication::installTranslator(&chinese);
        }
        boxes_.clear();
        {
            const QString full = c.fault == ScratchFull ? scratch : dicom;
            quillon::testing::SmallDisk disk(full, 256 * 1024);
            ASSERT_TRUE(disk.mounted());
            if (c.fault == DicomReadOnly) {
                ASSERT_TRUE(QDir().mkpath(dicom + "/temp") && QDir().mkpath(dicom + "/Source/generate"));
            }
            if (c.fault == DicomReadOnly || c.fault == DicomReadOnlyEmpty) {
                ASSERT_EQ(::mount(nullptr, QFile::encodeName(dicom).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                                  nullptr),
                          0);
            } else {
                ASSERT_TRUE(quillon::testing::fillDisk(full + "/filler"));
            }
            // The copy is made on a worker: its failure ends the request.
            QSignalSpy failed(transfers_->pacs(), &PacsUpload::uploadOver);
            EXPECT_EQ(transfers_->uploadToPacs(), PacsUpload::Started);
            ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }, 20s));
            EXPECT_LT(failed.at(0).at(0).toInt(), 0);
            EXPECT_EQ(boxes_, QStringList{c.box});
            EXPECT_EQ(transfers_->pacs()->failureText(), c.box.section(": ", 1));
            EXPECT_TRUE(transfers_->isPacsIdle());
            EXPECT_TRUE(QDir(received_.path()).entryList(QDir::Files).isEmpty());
        }
        QCoreApplication::removeTranslator(&chinese);
    }
    qputenv("TMPDIR", tmp);
    boxes_.clear();
    QSignalSpy over(transfers_->pacs(), &PacsUpload::uploadOver);
    ASSERT_EQ(transfers_->uploadToPacs(), PacsUpload::Started);
    ASSERT_TRUE(over.wait(20000));
    EXPECT_EQ(boxes_, QStringList{"Tips: Saved successfully"});
    EXPECT_EQ(QDir(received_.path()).entryList(QDir::Files).size(), 1);
}

// A copy that cannot be made of what the viewer holds: an image deleted on another workstation
// (its notice heard) is not put into the archive, an image whose original never came is not sent
// without it; neither blames the PACS.
TEST_F(PageTransfers, PacsCopyOfAPictureTheViewerCannotSendSaysWhy)
{
    const quint16 port = freeLoopbackPort();
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port)}, port));
    transfers_->pacs()->setTarget(target(port));
    const struct {
        bool deleted;
        QString box;
    } cases[] = {
        {false, "Tips: The copy could not be made: The original picture could not be loaded"},
        {true, "Tips: The copy could not be made: This image was deleted on another workstation"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        boxes_.clear();
        Image image;
        ASSERT_TRUE(patient_.GetImage(imageId_, image));
        const cv::Mat original = image.GetOriginalMat();
        if (c.deleted) {
            ASSERT_EQ(service_->deleteImage(imageId_), 1000);
            model_.markDeleted(imageId_);
        } else {
            image.SetOriginalMat(cv::Mat());
            ASSERT_TRUE(patient_.UpdateImage(&image));
        }
        EXPECT_EQ(transfers_->uploadToPacs(), PacsUpload::Failed);
        EXPECT_EQ(boxes_, QStringList{c.box});
        EXPECT_TRUE(transfers_->isPacsIdle());
        image.SetOriginalMat(original);
        ASSERT_TRUE(patient_.UpdateImage(&image));
    }
    EXPECT_TRUE(QDir(received_.path()).entryList(QDir::Files).isEmpty());
}

// While the question before a second send is open another road makes its own copy (another
// patient's): the Yes sends this image's copy, not the file the other road left.
TEST_F(PageTransfers, SendAgainAfterTheQuestionIsTheImageAskedAbout)
{
    const quint16 port = freeLoopbackPort();
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port)}, port));
    transfers_->pacs()->setTarget(target(port));
    QSignalSpy over(transfers_->pacs(), &PacsUpload::uploadOver);
    ASSERT_EQ(transfers_->uploadToPacs(), PacsUpload::Started);
    ASSERT_TRUE(over.wait(20000));
    ASSERT_EQ(over.last().at(0).toInt(), 0);

    PacsCopy other;
    other.patient.guid = "other-patient";
    other.patient.name = "Other";
    other.image.id = "9999";
    other.image.SetOriginalMat(cv::Mat(30, 20, CV_16UC1, cv::Scalar(900)));
    bool madeMeanwhile = false;
    ShellMessage::setWatcher([&](QMessageBox::Icon icon, const QString &title, const QString &text) {
        boxes_ << title + ": " + text;
        if (icon != QMessageBox::Question)
            return QMessageBox::Ok;
        madeMeanwhile = PacsUpload::generatePacsDicom(other, transfers_->pacs()->target());
        return QMessageBox::Yes;
    });
    boxes_.clear();
    ASSERT_EQ(transfers_->uploadToPacs(), PacsUpload::Started);
    ASSERT_TRUE(over.wait(20000));
    EXPECT_TRUE(madeMeanwhile);
    EXPECT_EQ(boxes_, (QStringList{"Tips: The image has been uploaded successfully, do you want to upload it again",
                                   "Tips: Saved successfully"}));
    const std::vector<dicomtest::Uids> got = dicomtest::uidsInFolder(received_.path());
    ASSERT_EQ(got.size(), 1u) << "the same instance again, nothing of the other patient";
    for (const QString &f : QDir(received_.path()).entryList(QDir::Files))
        EXPECT_EQ(dicomtest::attribute((received_.path() + "/" + f).toStdString(), 0x0010, 0x0020),
                  patient_.guid.toStdString());
}

TEST_F(PageTransfers, ThumbnailUpdateStoresTheNewThumbnailOrLeavesTheCacheAlone)
{
    ASSERT_NO_FATAL_FAILURE(processImage());
    QSignalSpy stored(transfers_.get(), &DiagnoseTransfers::thumbnailStored);
    QSignalSpy refused(transfers_.get(), &DiagnoseTransfers::thumbnailRefused);
    const int posted = received("/image/updateZoomImage").size();
    ASSERT_TRUE(transfers_->updateThumbnail(imageId_));
    ASSERT_TRUE(stored.wait(20000));
    EXPECT_EQ(received("/image/updateZoomImage").size(), posted + 1);
    ASSERT_EQ(stored.count(), 1);
    EXPECT_EQ(stored.at(0).at(0).toString(), imageId_);
    EXPECT_EQ(cached().GetSmallMat().cols, 200);

    // Refused: the cache keeps what it had.
    Patient inCache;
    ASSERT_TRUE(patients_.GetPatient(patient_.guid, inCache));
    Image old;
    ASSERT_TRUE(inCache.GetImage(imageId_, old));
    old.SetSmallMat(cv::Mat(5, 7, CV_8UC1, cv::Scalar(1)));
    ASSERT_TRUE(patients_.UpdatePatientImage(patient_.guid, old));
    failPath("/image/updateZoomImage");
    ASSERT_TRUE(transfers_->updateThumbnail(imageId_));
    ASSERT_TRUE(refused.wait(20000));
    EXPECT_EQ(refused.at(0).at(0).toString(), imageId_);
    EXPECT_EQ(cached().GetSmallMat().cols, 7);
    EXPECT_EQ(stored.count(), 1);
}

// An image without a picture of its own sends none, also while its state is not stored: once the
// state is, the server's picture is not replaced by an empty one.
TEST_F(PageTransfers, AnImageWithoutAPictureSendsNoneWhenItsStateIsStored)
{
    SImageStatus state;
    ASSERT_TRUE(model_.loadImage(&patient_, imageId_, &state));
    Image image;
    ASSERT_TRUE(patient_.GetImage(imageId_, image));
    image.SetSmallMat(cv::Mat());
    image.SetPendingSave(true);
    ASSERT_TRUE(patient_.UpdateImage(&image));
    const int posted = received("/image/updateZoomImage").size();
    EXPECT_FALSE(transfers_->updateThumbnail(imageId_)) << "nothing to send";
    state.rotate = 90;
    ASSERT_TRUE(model_.saveState(&patient_, state, true));
    // Its request is on its way until the loop turns.
    EXPECT_FALSE(transfers_->updateThumbnail(imageId_)) << "nothing to send with the state";
    ASSERT_TRUE(waitUntil([&] { return !model_.saving() && transfers_->thumbnailsPending() == 0; }, 20s));
    ASSERT_TRUE(patient_.GetImage(imageId_, image));
    EXPECT_FALSE(image.IsPendingSave()) << "the state is stored";
    EXPECT_EQ(received("/image/updateZoomImage").size(), posted) << "an empty picture was sent";
}

// A silent server holds the upload, not the page: each step returns at once, the thumbnails of
// one image that wait meanwhile become one upload of the newest, and the page learns the end.
TEST_F(PageTransfers, ThumbnailUploadsWaitOnAWorkerAndTheNewestOneIsSent)
{
    ASSERT_NO_FATAL_FAILURE(processImage());
    QSignalSpy stored(transfers_.get(), &DiagnoseTransfers::thumbnailStored);
    QSignalSpy refused(transfers_.get(), &DiagnoseTransfers::thumbnailRefused);
    hook("/test/fault", {{"kind", "silent"}, {"path", "/image/updateZoomImage"}, {"times", 1}});
    const int posted = received("/image/updateZoomImage").size();
    ASSERT_TRUE(transfers_->updateThumbnail(imageId_));
    ASSERT_TRUE(waitUntil([&] { return received("/image/updateZoomImage").size() == posted + 1; }, 20s));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(transfers_->updateThumbnail(imageId_));
    EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(2000)) << "the steps did not wait for the server";
    EXPECT_EQ(transfers_->thumbnailsPending(), 2) << "the one held and one for the three that waited";
    hook("/test/hangup");
    ASSERT_TRUE(stored.wait(20000));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(stored.count(), 1);
    EXPECT_EQ(received("/image/updateZoomImage").size(), posted + 2);
    EXPECT_EQ(transfers_->thumbnailsPending(), 0);
}
