// Every export road of the program onto a small disk of the test's own (a tmpfs in a private mount
// namespace) with room to spare, with no room, and one page short of what the export needs: the
// older file of the name stays byte for byte or the new file is whole (a PNG ends with IEND and
// decodes, a DICOM file reads back whole through DCMTK), the box tells what happened with the
// system's reason, and a batch counts only whole files.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QtEndian>
#include <functional>
#include <opencv2/imgcodecs.hpp>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnoseTransfers.h"
#include "Diagnose/DiagnosePreview.h"
#include "FullMouthFixture.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/patientpreview.h"
#include "Landing/ShellMessage.h"
#include "Patient/PatientInterfacePreview.h"
#include "Report/ReportInterface.h"

using namespace quillon::testing;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kPage = 4096;
const char kFull[] = "No space left on device";

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString run(const QString &program, const QStringList &arguments, int *code = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    p.waitForFinished(scaledMs(30000));
    if (code)
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAll());
}

// Empty when the file at path is whole for its format; what is wrong otherwise.
QString wholeProblem(const QString &path)
{
    const QByteArray bytes = contentOf(path);
    const QString suffix = QFileInfo(path).suffix();
    if (bytes.isEmpty())
        return "empty or missing";
    if (suffix == "pdf") {
        int code = 0;
        const QString info = run("pdfinfo", {path}, &code);
        if (code != 0 || !bytes.trimmed().endsWith("%%EOF"))
            return "pdfinfo: " + info;
        return QString();
    }
    if (suffix == "dcm") {
        int code = 0;
        const QString dump = run("dcmdump", {"-q", path}, &code);
        if (code != 0 || dump.contains(QRegularExpression("^E:", QRegularExpression::MultilineOption)))
            return "dcmdump: " + dump.left(400);
        const QString check = run("dciodvfy", {path});
        if (check.contains("Error"))
            return "dciodvfy: " + check.left(400);
        return QString();
    }
    if (suffix == "png" && !bytes.endsWith(QByteArray::fromHex("0000000049454e44ae426082")))
        return "no IEND at the end";
    if ((suffix == "jpg" || suffix == "jpeg") && !bytes.endsWith(QByteArray::fromHex("ffd9")))
        return "no end of image marker";
    if (suffix == "bmp" && qFromLittleEndian<quint32>(bytes.constData() + 2) != quint32(bytes.size()))
        return QString("%1 bytes, the header says %2").arg(bytes.size()).arg(qFromLittleEndian<quint32>(bytes.constData() + 2));
    const std::vector<uchar> data(bytes.begin(), bytes.end());
    if (cv::imdecode(data, cv::IMREAD_UNCHANGED).empty())
        return "does not decode";
    return QString();
}

qint64 pagesOf(qint64 bytes)
{
    return (bytes + kPage - 1) / kPage;
}

// The disks of every road: the free pages left, from the pages the export needs (measured on the
// disk with room, which comes first) and the pages the empty disk has.
struct Disk {
    const char *name;
    std::function<qint64(qint64 needed, qint64 all)> freePages;
    bool written;
};
const Disk kDisks[] = {
    {"room to spare", [](qint64, qint64 all) { return all; }, true},
    {"no room", [](qint64, qint64) { return qint64(0); }, false},
    {"one page short", [](qint64 needed, qint64) { return needed - 1; }, false},
};

// A file whose size lies near the end of a page could need a page more or less from one export
// to the next (a DICOM file's identifiers, a PDF's date differ in length): the case would not be
// one page short.
bool clearOfPageEnds(qint64 size)
{
    const qint64 rest = size % kPage;
    return rest > 64 && rest < kPage - 64;
}

class ExportDisk : public FullMouthFixture {
protected:
    void SetUp() override
    {
        // The parent only starts the child in its own mount namespace.
        if (!inOwnMountNamespace())
            return;
        FullMouthFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(SettingStore().UpdateLanguageSetting("EN"));
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes_ << title + ": " + text;
            return QMessageBox::Ok;
        });
        disk_ = QDir::currentPath() + "/disk";
        ASSERT_TRUE(mountSmallDisk(disk_, 8 << 20)) << "tmpfs";
    }
    void TearDown() override
    {
        if (!inOwnMountNamespace())
            return;
        ShellMessage::setWatcher(nullptr);
        ImageExport::setSaveFileAsker(nullptr);
        ReportInterface::setFileAsker(nullptr);
        FullMouthFixture::TearDown();
    }
    void emptyDisk()
    {
        for (const QString &entry : QDir(disk_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const QString path = disk_ + "/" + entry;
            if (QFileInfo(path).isDir())
                ASSERT_TRUE(QDir(path).removeRecursively());
            else
                ASSERT_TRUE(QFile::remove(path));
        }
    }
    QStringList diskEntries(const QString &folder = QString()) const
    {
        return QDir(folder.isEmpty() ? disk_ : folder)
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QString takeBox()
    {
        // An export is written on its worker and told when written.
        quillon::testing::waitUntil([&] { return ImageExport::writesPending() == 0 && !boxes_.isEmpty(); },
                                    std::chrono::seconds(20));
        EXPECT_EQ(boxes_.size(), 1) << boxes_.join(" / ").toStdString();
        const QString box = boxes_.isEmpty() ? QString() : boxes_.last();
        boxes_.clear();
        return box;
    }
    // A picture large enough to take many pages and several of the writer's chunks.
    static cv::Mat picture(int shade)
    {
        cv::Mat m(300, 400, CV_16UC1);
        cv::randu(m, 500 + 100 * shade, 40000);
        return m;
    }

    // One export of a single file over an older file of the name, on every disk.
    void singleFileRoad(const QString &target, const std::function<void()> &exportIt, const QString &success,
                        const QString &failure)
    {
        const QByteArray older = "an older file of this name, kept by the user";
        qint64 needed = 0;
        for (const Disk &d : kDisks) {
            SCOPED_TRACE(QString("%1, %2").arg(QFileInfo(target).fileName(), d.name).toStdString());
            emptyDisk();
            {
                QFile f(target);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(older) == older.size() && f.flush());
            }
            ASSERT_TRUE(leaveFreePages(disk_ + "/filler", d.freePages(needed, freePages(disk_))));
            exportIt();
            const QString box = takeBox();
            if (d.written) {
                EXPECT_EQ(box, success);
                EXPECT_EQ(wholeProblem(target), QString());
                needed = pagesOf(QFileInfo(target).size());
                ASSERT_TRUE(clearOfPageEnds(QFileInfo(target).size())) << QFileInfo(target).size();
            } else {
                EXPECT_EQ(box, failure);
                EXPECT_EQ(contentOf(target), older);
            }
            EXPECT_EQ(diskEntries(), QStringList({"filler", QFileInfo(target).fileName()}));
        }
    }

    // One batch of count images into a new folder on every disk: files base_0 .. base_{count-1}.
    void batchRoad(const QString &format, int count, const std::function<void(const QString &folder)> &exportIt,
                   const QString &head)
    {
        const QString suffix = format.toLower();
        const QString folder = disk_ + "/Ann Li_20260101000000";
        qint64 needed = 0;
        for (const Disk &d : kDisks) {
            SCOPED_TRACE(QString("%1, %2").arg(format, d.name).toStdString());
            emptyDisk();
            ASSERT_TRUE(leaveFreePages(disk_ + "/filler", d.freePages(needed, freePages(disk_))));
            exportIt(folder);
            const QStringList written = diskEntries(folder);
            // Every file there is whole, and the box counts exactly those.
            for (const QString &file : written)
                EXPECT_EQ(wholeProblem(folder + "/" + file), QString()) << file.toStdString();
            QStringList lines = takeBox().split('\n');
            const QString top = lines.takeFirst();
            for (QString &line : lines)
                line.replace(QRegularExpression(" \\(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\)"), "");
            if (d.written) {
                ASSERT_EQ(written.size(), count);
                EXPECT_EQ(top, head + "Export successfully");
                for (const QString &file : written) {
                    needed += pagesOf(QFileInfo(folder + "/" + file).size());
                    ASSERT_TRUE(clearOfPageEnds(QFileInfo(folder + "/" + file).size())) << file.toStdString();
                }
                continue;
            }
            // No room: nothing; one page short: all but the last, which is named with the reason.
            const int whole = QString(d.name) == "no room" ? 0 : count - 1;
            QStringList expectedFiles, expectedLines;
            for (int i = 0; i < whole; ++i)
                expectedFiles << QString("pe_%1.%2").arg(i).arg(suffix);
            for (int i = whole; i < count; ++i)
                expectedLines << QString("pe_%1.%2: %3").arg(whole).arg(suffix, kFull);
            EXPECT_EQ(written, expectedFiles);
            EXPECT_EQ(top, head + QString("Failed to export %1 images").arg(count - whole));
            EXPECT_EQ(lines, expectedLines);
        }
    }

    QString disk_;
    QStringList boxes_;
};

}  // namespace

// The viewer's export in each format: the older file of the name stays or the new one is whole,
// and "Save Fail" says why.
TEST_F(ExportDisk, ViewerExportInEveryFormat)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    Patient patient = storePatient("Li", 1);
    const QString imageId = patient.images.front().id;
    Image image;
    ASSERT_TRUE(patient.GetImage(imageId, image));
    image.SetOriginalMat(picture(1));
    if (image.StatusCount() == 0)
        image.AddStatus(SImageStatus());
    ASSERT_TRUE(patient.UpdateImage(&image));
    patient.SetCurrentImageId(imageId);
    QWidget page;
    DiagnoseInfo model;
    model.setService(service_.get());
    model.setPatient(&patient);
    DiagnoseTransfers transfers(&page, &model, service_.get(), &patients_);
    transfers.setPatient(&patient);
    for (const char *suffix : {"png", "jpg", "jpeg", "bmp", "dcm"}) {
        const QString target = disk_ + "/picture." + suffix;
        ImageExport::setSaveFileAsker(
            [target](QWidget *, const QString &, const QString &, const QString &, const QString &) { return target; });
        singleFileRoad(
            target, [&] { transfers.exportCurrentImage(); }, "Title: Save Succeed",
            QString("Title: Save Fail\n") + kFull);
    }
}

// The patient page's export of the chosen images in each format.
TEST_F(ExportDisk, PatientPageExportInEveryFormat)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    Patient patient;
    patient.surname = "Li";
    patient.name = "Ann";
    patient.sex = "1";
    ASSERT_EQ(service_->addPatient(patient), 1000);
    for (int i = 0; i < 3; ++i) {
        Image image;
        image.source = "Sensor";
        image.patientType = "Adult";
        image.toothLocation = "u1";
        image.imageTime = QString("2026-01-0%1 10:00:00").arg(i + 1);
        std::vector<SImageStatus> states;
        ASSERT_EQ(service_->addImage(patient.guid, &image, picture(i), cv::Mat(30, 40, CV_8UC1, cv::Scalar(9)), &states),
                  1000);
        patient.AppendImage(image);
    }
    patients_.AddPatient(patient);
    patients_.SetCurrentPatientGuid(patient.guid);
    // The placeholder thumbnails show until their pictures came.
    QDir(root_.path()).mkpath("images/Logo");
    ASSERT_TRUE(QFile::copy(QUILLON_PLACEHOLDER, root_.path() + "/images/Logo/toothDemo.png"));
    PatientInterfacePreview page(service_.get(), &patients_);
    page.resize(1000, 700);
    page.ReceiveLoadImages(patient, 1, 0, true);
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }, 15s));
    Doctor administrator;
    administrator.userType = 1;
    page.ReceiveUser(administrator);
    page.findChild<QPushButton *>("pushButton_select")->click();
    const QStringList ids = page.shownImageIds();
    ASSERT_EQ(ids.size(), 3);
    for (const QString &id : ids)
        page.preview(id)->findChild<QCheckBox *>("checkBox_select")->click();
    ASSERT_EQ(page.selectedIds().size(), 3);
    for (const char *format : {"PNG", "JPG", "JPEG", "BMP", "DCM"})
        batchRoad(
            format, 3,
            [&](const QString &folder) {
                page.ReceiveExportChoice(folder, "pe", format);
                ASSERT_TRUE(waitUntil([&] { return !page.runningBatch(); }, 60s));
            },
            "Tips: ");
}

// The diagnosis page's batch export of the chosen images (a series exported together).
TEST_F(ExportDisk, DiagnosisBatchExportInEveryFormat)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    // A patient and images the server holds: an export asks it whether they are still there.
    Patient patient;
    patient.surname = "Li";
    patient.name = "Ann";
    patient.sex = "1";
    ASSERT_EQ(service_->addPatient(patient), 1000);
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        Image image;
        image.source = "Sensor";
        image.patientType = "Adult";
        image.imageTime = QString("2026-01-0%1 10:00:00").arg(i + 1);
        std::vector<SImageStatus> states;
        ASSERT_EQ(service_->addImage(patient.guid, &image, picture(i), cv::Mat(30, 40, CV_8UC1, cv::Scalar(9)), &states),
                  1000);
        image.SetOriginalMat(picture(i));
        image.SetSmallMat(cv::Mat(20, 30, CV_8UC1, cv::Scalar(100)));
        image.smallImageLoaded = true;
        patient.AppendImage(image);
        ids << image.id;
    }
    DiagnoseInfo model;
    model.setService(service_.get());
    DiagnoseInterfacePreview list(&model, service_.get());
    list.initInterfacePreview(&patient);
    list.findChild<QPushButton *>("pushButton_mulChoice")->click();
    for (const QString &id : ids)
        list.preview(id)->findChild<QCheckBox *>("checkBox")->click();
    ASSERT_EQ(list.chosenIds(), ids);
    for (const char *format : {"PNG", "JPG", "JPEG", "BMP", "DCM"})
        batchRoad(
            format, 3,
            [&](const QString &folder) {
                list.ReceiveExportChoice(folder, "pe", format);
                ASSERT_TRUE(waitUntil([&] { return !list.runningBatch(); }, 60s));
            },
            "Tips: ");
}

// The report page's PDF export over an older file of the name.
TEST_F(ExportDisk, ReportPdfExport)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    Patient patient = storePatient("Li", 1);
    for (Image &image : patient.images)
        image.smallImageLoaded = true;
    patients_.UpdatePatient(patient);
    patients_.SetCurrentPatientGuid(patient.guid);
    Doctor doctor;
    doctor.name = "dr.test";
    ReportInterface report(service_.get(), &patients_, doctor);
    report.resize(812, 758);
    report.ReceiveInitReportInterface();
    const QString target = disk_ + "/report.pdf";
    ReportInterface::setFileAsker([target](QWidget *, const QString &, const QString &, const QString &) { return target; });
    singleFileRoad(
        target,
        [&] {
            // The export runs once the pages' clinic has come.
            report.ReceiveExport();
            EXPECT_TRUE(quillon::testing::waitUntil([&] { return !report.isPrinting(); }, std::chrono::seconds(30)));
        },
        "Generate PDF: Pdf file saved successfully",
        QString("Generate PDF: Pdf save failed, ") + kFull);
}
