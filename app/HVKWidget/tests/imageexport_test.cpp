/*
 * Checks how pictures leave the program: by file export in several formats and by a send to a
 * PACS. ExportTest stores a patient with one image and builds the thumbnail whose export and send
 * are under test. A thumbnail's export has two stages that tests wait for in turn: the server's
 * answer with the stored picture, then the write that ImageExport counts as pending. PacsTest adds
 * a free port and a folder for a storage receiver, so a file that arrives can be read back. Hooks
 * take the place of message boxes and, in most export tests, of the save dialog; they are cleared
 * after each test.
 */
#include <DicomTestSupport.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "FullMouthFixture.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/PacsUpload.h"
#include "HVKWidget/patientpreview.h"
#include "Landing/ShellMessage.h"
#include "Mask/AcqImageState.h"

using quillon::testing::freeLoopbackPort;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// A 16-bit picture with values from 1000 to 1000 + 100 * 11.
cv::Mat gradient()
{
    // CV_16UC1 has to match the quint16 used with at(). Index i fills row i / 4 and column i % 4,
    // so i = 7 puts 1700 at row 1, column 3.
    cv::Mat m(3, 4, CV_16UC1);
    for (int i = 0; i < 12; ++i)
        m.at<quint16>(i / 4, i % 4) = quint16(1000 + 100 * i);
    return m;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Doctor administrator()
{
    Doctor d;
    d.name = "dr.test";
    d.userType = 1;
    return d;
}

}  // namespace

// Keeps the folder, the messages and the stored patient that the export and PACS tests share.
// storeHuaLi() must run before thumbnail(), which takes the image id from it.
class ExportTest : public FullMouthFixture {
protected:
    void SetUp() override
    {
        FullMouthFixture::SetUp();
        ASSERT_TRUE(out_.isValid());
        // Keeps just the text of a message, without its title, and answers Ok so that nothing
        // blocks.
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &, const QString &text) {
            boxes << text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        // Both hooks outlive a test, while their lambdas refer to the fixture or to locals of the
        // finished test, so they are cleared before the next one starts.
        ShellMessage::setWatcher(nullptr);
        ImageExport::setSaveFileAsker(nullptr);
        FullMouthFixture::TearDown();
    }
    QString out(const QString &name) const { return out_.filePath(name); }

    // A stored patient Hua Li with one image, current in the cache as the thumbnails page has it.
    void storeHuaLi()
    {
        stored_.surname = "Li";
        stored_.name = "Hua";
        stored_.sex = "0";
        // 1000 is the service's code for success.
        ASSERT_EQ(service_->addPatient(stored_), 1000);
        storeImage(stored_.guid, "Sensor", 3);
        // Read back from the server, so that the cached patient carries the image under the id it
        // is stored with.
        stored_.images = listed(stored_.guid).images;
        patients_.AddPatient(stored_);
        patients_.SetCurrentPatientGuid(stored_.guid);
        imageId_ = stored_.images.front().id;
    }
    std::unique_ptr<PatientPreview> thumbnail()
    {
        // cv::Mat takes rows before columns, so this is a flat grey 30 wide and 20 high. It is the
        // thumbnail's own picture, not the one that gets exported.
        auto p = std::make_unique<PatientPreview>(service_.get(), &patients_, imageId_, "2026/01/01 10:00:00",
                                                  cv::Mat(20, 30, CV_8UC1, cv::Scalar(200)), "Sensor", "Adult",
                                                  "u1", "1", administrator());
        p->setHostKind("preview");
        return p;
    }
    // The thumbnail's export and send take the stored picture from the data server on a worker:
    // true once its answer came and was acted on.
    static bool answered(PatientPreview *p) { return waitUntil([p] { return !p->isAsking(); }, 30s); }

    QTemporaryDir out_;
    QStringList boxes;
    Patient stored_;
    QString imageId_;
};

TEST(ExportNames, FollowTheLanguageOrder)
{
    const QDateTime when(QDate(2026, 3, 5), QTime(7, 8, 9));
    struct Case {
        const char *language, *name, *surname, *expected;
    };
    // "CH" puts the surname first with nothing between; "EN" puts a blank between name and
    // surname. Without a surname no blank is left before the underscore.
    const Case cases[] = {
        {"CH", "Hua", "Li", "LiHua_20260305070809"},
        {"EN", "Hua", "Li", "Hua Li_20260305070809"},
        {"FR", "Hua", "", "Hua_20260305070809"},
    };
    for (const Case &c : cases) {
        Patient p;
        p.name = c.name;
        p.surname = c.surname;
        EXPECT_EQ(ImageExport::proposedName(c.language, p, when), c.expected) << c.language;
    }
}

// A name of 200 Han characters is cut at a character boundary so that the proposal, with the
// running number and suffix the callers add, still fits in a file name.
TEST(ExportNames, LongNamesAreCutToFitAFileName)
{
    const QDateTime when(QDate(2026, 3, 5), QTime(7, 8, 9));
    Patient p;
    p.surname = QString(100, QChar(0x674E));
    p.name = QString(100, QChar(0x534E));
    const QString proposed = ImageExport::proposedName("CH", p, when);
    ASSERT_TRUE(proposed.endsWith("_20260305070809"));
    // The time stamp with its underscore is 15 characters, so chopped(15) leaves the cut name. The
    // 224 bytes allowed for it hold 74 characters of 3 bytes, 222 in all; as the surname alone has
    // 100 characters, nothing of the given name remains.
    EXPECT_EQ(proposed.chopped(15), (p.surname + p.name).left(74));  // 255 - 15 - 16 bytes, 3 each
    QTemporaryDir dir;
    // The longer tail brings the file name to 222 + 15 + 11 = 248 bytes, below the 255 that common
    // file systems allow. Creating the files shows that it holds on this one.
    for (const QString &tail : {QString(".dcm"), QString("_12345.jpeg")}) {
        QFile file(dir.path() + "/" + proposed + tail);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    }
}

TEST_F(ExportTest, WritesBySuffix)
{
    Patient patient;
    patient.guid = "guid-7";
    patient.name = "Hua";
    Image image;
    image.id = "img-7";
    struct Case {
        const char *file;
        int depth;  // -1: the writer keeps the picture's depth
        double max;
    };
    // The writer stretches the values 1000 to 2100 over the whole range of the target: 0 to 65535
    // in PNG, 0 to 255 in JPEG and BMP.
    const Case cases[] = {{"a.png", CV_16U, 65535}, {"b.PNG", CV_16U, 65535}, {"c.jpg", CV_8U, 255}, {"d.bmp", CV_8U, 255}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(ImageExport::writeImage(gradient(), out(c.file), patient, image));
        // IMREAD_UNCHANGED keeps the file's own depth; the default flags would turn a 16-bit PNG
        // into 8 bits.
        const cv::Mat back = cv::imread(out(c.file).toStdString(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(back.empty());
        if (c.depth >= 0) {
            EXPECT_EQ(back.depth(), c.depth);
        }
        double lo = -1, hi = -1;
        // minMaxLoc() wants a single channel, so a picture read back with several is viewed as a
        // wider one with one channel.
        cv::minMaxLoc(back.reshape(1), &lo, &hi);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, c.max);
    }
    ASSERT_TRUE(ImageExport::writeImage(gradient(), out("e.dcm"), patient, image));
    QString dump;
    EXPECT_EQ(dicomtest::run("dcmdump", {out("e.dcm")}, &dump), 0) << dump.toStdString();
    // Tag (0010,0020) is the Patient ID; the export fills it with the guid, not with the name.
    EXPECT_EQ(dicomtest::attribute(out("e.dcm").toStdString(), 0x0010, 0x0020), "guid-7");
    // Nothing is left beside the targets.
    EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files).size(), 5);
}

TEST_F(ExportTest, ReplacesATargetOnlyWhenAskedNeverAFolderAndRefusesAnEmptyPicture)
{
    // File signatures tell a new picture from the old text: PNG and JPEG at the start, DICOM as
    // "DICM" after its 128-byte preamble.
    const QByteArray png("\x89PNG"), jpeg("\xFF\xD8");
    for (const auto existing : {ImageExport::Existing::Keep, ImageExport::Existing::Replace}) {
        const bool replace = existing == ImageExport::Existing::Replace;
        for (const char *suffix : {"png", "dcm", "jpg"}) {
            const QString name = QString(replace ? "replaced." : "kept.") + suffix;
            SCOPED_TRACE(name.toStdString());
            QFile f(out(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("mine");
            f.close();
            // The return value tells whether the target was written: false for the kept file, true
            // for the replaced one.
            EXPECT_EQ(ImageExport::writeImage(gradient(), out(name), Patient(), Image(), existing), replace);
            const QByteArray now = readAll(out(name));
            if (replace)
                EXPECT_TRUE(now.startsWith(png) || now.startsWith(jpeg) || now.mid(128, 4) == "DICM");
            else
                EXPECT_EQ(now, QByteArray("mine"));
        }
    }
    // 2 modes times 3 suffixes. Hidden files are counted as well, so a temporary file under a
    // dotted name would show up.
    EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files | QDir::Hidden).size(), 6) << "nothing is left beside them";
    ASSERT_TRUE(QDir().mkpath(out("folder.png")));
    // A folder of that name is refused even with Replace, and must still be a folder afterwards.
    EXPECT_FALSE(
        ImageExport::writeImage(gradient(), out("folder.png"), Patient(), Image(), ImageExport::Existing::Replace));
    EXPECT_TRUE(QFileInfo(out("folder.png")).isDir());
    // An empty picture is refused and leaves no file behind.
    EXPECT_FALSE(ImageExport::writeImage(cv::Mat(), out("empty.png"), Patient(), Image()));
    EXPECT_FALSE(QFile::exists(out("empty.png")));
}

TEST_F(ExportTest, ThumbnailExportProposesStoresAndWrites)
{
    storeHuaLi();
    SettingStore().UpdateLanguageSetting("EN");
    auto p = thumbnail();
    QString folder = out_.path();
    // Plays the host page: the thumbnail asks for the folder through a reference argument, and the
    // directly called lambda fills it before the emit returns.
    QObject::connect(p.get(), &PatientPreview::SendGetSelectPath, [&](QString &path) { path = folder; });
    QSignalSpy setPath(p.get(), &PatientPreview::SendSetSelectPath);
    QString proposed, selected, answer;
    // Takes the place of the save dialog: notes what is proposed and returns whatever answer holds
    // at that moment, so a step sets answer before it clicks. An empty answer counts as cancel.
    ImageExport::setSaveFileAsker([&](QWidget *, const QString &, const QString &prop, const QString &,
                                      const QString &sel) {
        proposed = prop;
        selected = sel;
        return answer;
    });

    // No stored format: DICOM is proposed; a cancel writes and says nothing.
    SettingStore().UpdateImageFormatSetting("");
    answer.clear();
    p->exportClicked();
    EXPECT_TRUE(proposed.startsWith(out_.path() + "/Hua Li_")) << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(".dcm"));
    EXPECT_EQ(selected, "*.dcm");
    EXPECT_TRUE(boxes.isEmpty());

    // A ".jpg" in the same folder: written, "JPG" stored, no folder change.
    answer = out("one.jpg");
    p->exportClicked();
    ASSERT_TRUE(answered(p.get()));
    // The server's answer is followed by the write, which goes on by itself; the message is looked
    // at once both have ended.
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.takeLast(), "Image saved successfully");
    EXPECT_TRUE(QFile::exists(out("one.jpg")));
    EXPECT_EQ(SettingStore().GetImageFormatSetting(), "JPG");
    // The file went into the folder the host already has, so the host is not told.
    EXPECT_EQ(setPath.count(), 0);

    // The next proposal follows; a file in another folder moves the host's folder there.
    QDir(out_.path()).mkdir("sub");
    answer = out("sub/two.png");
    p->exportClicked();
    // The format stored by the export before, JPG, decides this proposal, even though a PNG is
    // chosen now.
    EXPECT_TRUE(proposed.endsWith(".jpg"));
    ASSERT_TRUE(answered(p.get()));
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.takeLast(), "Image saved successfully");
    ASSERT_EQ(setPath.count(), 1);
    EXPECT_EQ(setPath.at(0).at(0).toString(), out("sub"));
    EXPECT_EQ(cv::imread(out("sub/two.png").toStdString(), cv::IMREAD_UNCHANGED).depth(), CV_16U);

    // An existing file chosen again: the dialog asked before, the file is replaced.
    {
        // The block closes the file, and so flushes it, before the export replaces it.
        QFile mine(out("one.jpg"));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mine.write("mine");
    }
    answer = out("one.jpg");
    p->exportClicked();
    ASSERT_TRUE(answered(p.get()));
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.takeLast(), "Image saved successfully");
    // The JPEG signature stands where the text was, so the content was replaced and not kept.
    EXPECT_TRUE(readAll(out("one.jpg")).startsWith("\xFF\xD8"));
}

// A name as the save dialog gives it, with the filter chosen there: the file it is written under.
TEST(ExportNames, TheSuffixInAnyCaseOrTheChosenFiltersNamesTheFormat)
{
    // An export suffix in the typed name wins over the filter and keeps its case. ".v2" is no such
    // suffix, so the filter's is added behind it; a trailing dot is not doubled. A filter with
    // several patterns gives its first, and an empty name, as after a cancel, stays empty.
    const struct {
        const char *chosen, *filter, *name;
    } cases[] = {
        {"/x/cap.png", "*.dcm", "/x/cap.png"},   {"/x/CAP.PNG", "*.png", "/x/CAP.PNG"},
        {"/x/cap.Dcm", "*.png", "/x/cap.Dcm"},   {"/x/cap", "*.dcm", "/x/cap.dcm"},
        {"/x/cap", "*.jpeg", "/x/cap.jpeg"},     {"/x/cap.", "*.bmp", "/x/cap.bmp"},
        {"/x/cap.v2", "*.jpg", "/x/cap.v2.jpg"}, {"/x/cap", "Images(*.png *.jpg *.jpeg *.bmp *.dcm)", "/x/cap.png"},
        {"", "*.png", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImageExport::exportName(c.chosen, c.filter), c.name) << c.chosen << " " << c.filter;
}

// A name typed in the save dialog without a suffix of an export format is the file of the chosen
// filter's suffix, and when that file exists the dialog asks before it is replaced: No keeps it,
// Yes names it.
TEST(ExportDialog, ANameTheFiltersSuffixIsAddedToAsksBeforeThatFileIsReplaced)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Without an asker the real dialog is opened.
    ImageExport::setSaveFileAsker(nullptr);
    for (const auto &[typed, written] : {std::pair{"cap", "cap.dcm"}, std::pair{"cap.v2", "cap.v2.dcm"}}) {
        const QString existing = folder.path() + "/" + written;
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
        file.close();
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(::testing::Message() << typed << (replace ? " replaced" : " kept"));
            QString question;
            bool entered = false;
            // askSaveFile() blocks in the dialog's own event loop, so a timer that fires inside
            // that loop has to play the user. Every 20 ms it looks at the active modal window and
            // does the next step.
            QTimer driver;
            // The name is captured as a QString of its own, since C++17 does not let a lambda
            // capture a structured binding.
            QObject::connect(&driver, &QTimer::timeout, [&, name = QString(typed)] {
                QWidget *modal = QApplication::activeModalWidget();
                // While the question is open it is the active modal window, over the file dialog;
                // the type of the window decides the step.
                if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                    question = box->text();
                    box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                    if (!entered) {
                        // "fileNameEdit" is the name field of Qt's own file dialog; a native one
                        // has no such child.
                        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                        ASSERT_NE(edit, nullptr);
                        edit->setText(name);
                        entered = true;
                        // Queued, so that this slot has returned before accept() opens the
                        // question. In a direct call the question's loop would run inside the
                        // slot, and the timer would not fire again to answer it.
                        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                    } else if (!question.isEmpty()) {
                        dialog->reject();  // No: the dialog stays open for another name
                    }
                }
            });
            driver.start(20);
            const QString chosen = ImageExport::askSaveFile(nullptr, "Save File", folder.path() + "/proposed.dcm",
                                                            ImageExport::saveFilter(), "*.dcm");
            driver.stop();
            EXPECT_TRUE(question.contains(written)) << question.toStdString();
            // Yes returns the path with the suffix added; No, followed by closing the dialog,
            // returns an empty one.
            EXPECT_EQ(chosen, replace ? existing : QString());
        }
        // askSaveFile() picks a name and writes nothing, so the old text is intact after both
        // answers.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "kept");
    }
}

// Every format, its suffix in lower, upper and mixed case or none at all: the thumbnail's export
// writes the file the dialog's answer and filter name, whole, in that format (PNG in 16 bits).
TEST_F(ExportTest, EveryFormatWhateverTheCaseOfItsSuffixOrNoneIsWrittenWhole)
{
    storeHuaLi();
    auto p = thumbnail();
    QObject::connect(p.get(), &PatientPreview::SendGetSelectPath, [&](QString &path) { path = out_.path(); });
    QString answer;
    ImageExport::setSaveFileAsker(
        [&](QWidget *, const QString &, const QString &, const QString &, const QString &) { return answer; });
    // Numbers the files, so that no two rounds share a target. At the end it is 5 formats times 4
    // spellings, which is 20.
    int n = 0;
    for (const QString format : {"png", "jpg", "jpeg", "bmp", "dcm"}) {
        const QString mixed = format.left(1).toUpper() + format.mid(1);
        QByteArray first;
        // The lower-case suffix comes first, because its file is what the later ones are compared
        // with.
        for (const QString &suffix : {format, format.toUpper(), mixed, QString()}) {
            const QString base = out(QString("cap%1").arg(n++));
            // With no suffix typed, the stored format's filter supplies it: the fourth round of
            // PNG answers "cap3" and must write "cap3.png".
            const QString written = suffix.isEmpty() ? base + "." + format : base + "." + suffix;
            SCOPED_TRACE(written.toStdString());
            // The filter the dialog opens with is the stored format's.
            SettingStore().UpdateImageFormatSetting(format.toUpper());
            answer = suffix.isEmpty() ? base : written;
            p->exportClicked();
            ASSERT_TRUE(answered(p.get()));
            ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
            ASSERT_FALSE(boxes.isEmpty());
            EXPECT_EQ(boxes.takeLast(), "Image saved successfully");
            ASSERT_TRUE(QFile::exists(written));
            // The bare name must not exist as a file next to the one with the suffix.
            EXPECT_FALSE(suffix.isEmpty() && QFile::exists(base));
            if (format == "dcm") {
                QString dump;
                EXPECT_EQ(dicomtest::run("dcmdump", {written}, &dump), 0) << dump.toStdString();
                EXPECT_EQ(dicomtest::attribute(written.toStdString(), 0x0010, 0x0020), stored_.guid.toStdString());
                // DICOM files are judged by dcmdump and the Patient ID; the depth, signature and
                // byte comparisons below are for the other formats.
                continue;
            }
            const cv::Mat back = cv::imread(QFile::encodeName(written).toStdString(), cv::IMREAD_UNCHANGED);
            ASSERT_FALSE(back.empty());
            EXPECT_EQ(back.depth(), format == "png" ? CV_16U : CV_8U);
            // The signature shows the format of the content, so a file with the right suffix but
            // another format inside fails.
            const char *magic = format == "png" ? "\x89PNG" : format == "bmp" ? "BM" : "\xFF\xD8";
            EXPECT_TRUE(readAll(written).startsWith(magic));
            // The same file as with the suffix in lower case.
            if (suffix == format)
                first = readAll(written);
            else
                EXPECT_EQ(readAll(written), first);
        }
    }
    EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files).size(), n) << "one file for each, nothing beside";
}

// A DICOM copy made on a worker (a batch export) while another is made elsewhere (a PACS send):
// each holds its own picture.
TEST_F(ExportTest, DicomCopiesMadeAtOnceEachHoldTheirOwnPicture)
{
    // One picture rises from left to right, the other from top to bottom. Both span 1000 to 2500,
    // so they differ in where the values lie and not in their range.
    cv::Mat across(16, 16, CV_16UC1), down(16, 16, CV_16UC1);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            across.at<quint16>(r, c) = quint16(1000 + 100 * c);
            down.at<quint16>(r, c) = quint16(1000 + 100 * r);
        }
    Patient patient;
    patient.guid = "p1";
    patient.name = "Hua";
    Image image;
    image.id = "1";
    // Makes a DICOM copy in memory and keeps its last 256 bytes, where the pixel data lies, so
    // that header fields which may change from copy to copy stay out of the comparison. A failed
    // copy gives an empty array and counts as wrong.
    const auto pixels = [&](const cv::Mat &picture) {
        QByteArray bytes;
        return ImageExport::dicomBytes(picture, patient, image, &bytes, nullptr) ? bytes.right(16 * 16) : QByteArray();
    };
    // Made one after the other, before the thread starts, as the reference for both sides.
    const QByteArray acrossPixels = pixels(across), downPixels = pixels(down);
    ASSERT_FALSE(acrossPixels.isEmpty());
    // If the two were alike, a swapped picture would go unseen.
    ASSERT_NE(acrossPixels, downPixels);
    // Mismatches are counted and checked once at the end; the counter is atomic because both
    // threads add to it.
    std::atomic<int> wrong{0};
    const auto make = [&](const cv::Mat &picture, const QByteArray &own) {
        for (int i = 0; i < 150; ++i)
            if (pixels(picture) != own)
                ++wrong;
    };
    // std::thread copies its arguments, so cref() is needed to pass them by reference. The join
    // below ends the thread while they still exist.
    std::thread worker(make, std::cref(down), std::cref(downPixels));
    // The same loop runs on this thread meanwhile, 150 copies on each side.
    make(across, acrossPixels);
    worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Adds a port and a folder for what arrives. The receiver is started by the tests that need one;
// in the others nothing is started on the port, and a send has to cope with that.
class PacsTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        port_ = freeLoopbackPort();
        ASSERT_TRUE(received_.isValid());
    }
    // Host, port and the receiver's title, in the order the PACS settings expect.
    QStringList storage(quint16 port) const { return {"127.0.0.1", QString::number(port), "STORE"}; }
    QStringList received() const { return QDir(received_.path()).entryList(QDir::Files); }

    quint16 port_ = 0;
    QTemporaryDir received_;
    // Declared after the folder, so it is destroyed before the folder it writes into.
    dicomtest::Peer storescp_;
};

TEST_F(PacsTest, ThumbnailUploadArrivesAndAWrongPortFails)
{
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port_)}, port_));
    storeHuaLi();
    auto p = thumbnail();
    // The third entry of the second list is the own title, without which a send is refused; the
    // last list holds the expected seconds.
    p->setPacsSettings(storage(port_), {"127.0.0.1", "104", "QUILLON"}, {"10"});
    QSignalSpy over(p->pacsUpload(), &PacsUpload::uploadOver);
    // A second request while the picture is on its way, and one while the store runs (asked as
    // the store's progress starts), start nothing and are told to wait.
    QStringList whileStoring;
    // The flag lets the nested request be made the first time SendSetText comes and ignores later
    // ones.
    bool storing = false;
    QObject::connect(p->pacsUpload(), &PacsUpload::SendSetText, p.get(), [&] {
        if (storing)
            return;
        storing = true;
        EXPECT_FALSE(p->pacsUpload()->isIdle());
        // Remembers the number of messages, so that mid(before) keeps just those the nested
        // request adds.
        const int before = boxes.size();
        p->UploadToPACS();
        whileStoring = boxes.mid(before);
    });
    p->UploadToPACS();
    EXPECT_TRUE(p->isAsking());
    const int shown = boxes.size();
    p->UploadToPACS();
    ASSERT_EQ(boxes.size(), shown + 1);
    EXPECT_EQ(boxes.takeLast(), "Saving, please wait");
    // wait() runs the event loop, in which the picture arrives, the store runs and the nested
    // request above is made.
    ASSERT_TRUE(over.wait(quillon::testing::scaledMs(20000)));
    EXPECT_TRUE(storing);
    EXPECT_EQ(whileStoring, QStringList{"Saving, please wait"});
    // Takes out the nested request's message, so that the outcome is the last one left.
    boxes.removeOne("Saving, please wait");
    EXPECT_EQ(over.at(0).at(0).toInt(), 0);
    EXPECT_EQ(boxes.takeLast(), "Saved successfully");
    EXPECT_TRUE(p->pacsUpload()->isIdle());
    // Three requests, one file: the two that were told to wait sent nothing.
    ASSERT_EQ(received().size(), 1);
    EXPECT_EQ(dicomtest::attribute((received_.path() + "/" + received().at(0)).toStdString(), 0x0010, 0x0020),
              stored_.guid.toStdString());
    EXPECT_EQ(p->pacsUpload()->progressWindow(), nullptr);

    p->setPacsSettings(storage(freeLoopbackPort()), {"127.0.0.1", "104", "QUILLON"}, {"10"});
    p->UploadToPACS();
    ASSERT_TRUE(over.wait(quillon::testing::scaledMs(20000)));
    // 0 means stored and a negative value means failed; here the settings point to a port without
    // a receiver.
    EXPECT_LT(over.at(1).at(0).toInt(), 0);
    EXPECT_EQ(boxes.takeLast(), "Failed to save, please check the PACS system");
}

// The thumbnail built anew (a list landing) while its send's picture is on its way: the picture
// is sent all the same and the outcome told over the window it was in.
TEST_F(PacsTest, ThumbnailGoneWhileItsPictureIsOnItsWayIsSentAndTold)
{
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port_)}, port_));
    storeHuaLi();
    QWidget window;
    // Ownership passes from the unique_ptr to the window, and the test then deletes the thumbnail
    // by hand. Qt takes a deleted child out of its parent, so the window does not delete it again.
    PatientPreview *p = thumbnail().release();
    p->setParent(&window);
    p->setPacsSettings(storage(port_), {"127.0.0.1", "104", "QUILLON"}, {"10"});
    p->UploadToPACS();
    // Makes sure the picture is still on its way when the thumbnail goes.
    ASSERT_TRUE(p->isAsking());
    delete p;
    // The message is what can be waited for, since the thumbnail is no longer there to ask.
    ASSERT_TRUE(waitUntil([&] { return boxes.contains("Saved successfully"); }, 30s)) << boxes.join(" | ").toStdString();
    EXPECT_EQ(boxes, QStringList{"Saved successfully"});
    ASSERT_EQ(received().size(), 1);
    EXPECT_EQ(dicomtest::attribute((received_.path() + "/" + received().at(0)).toStdString(), 0x0010, 0x0020),
              stored_.guid.toStdString());
}

// The thumbnail's second send asks first, and the user may answer long after the server was asked:
// an image deleted elsewhere while that question was open (no notice heard) is not sent, whether
// the thumbnail stayed or was built anew meanwhile (its window's road sends then).
TEST_F(PacsTest, TheThumbnailsSendAgainAsksTheServerAfterItsQuestion)
{
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port_)}, port_));
    storeHuaLi();
    const QString kAgain = "The image has been uploaded successfully, do you want to upload it again";
    const QString kGone = "The copy could not be made: This image was deleted on another workstation";
    const struct {
        const char *name;
        bool thumbnailGone;  // while its second send's picture is on its way
    } rows[] = {{"the thumbnail stays", false}, {"the thumbnail built anew", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Both rows count messages and files from zero, so what the row before left is cleared.
        boxes.clear();
        for (const QString &f : received())
            QFile::remove(received_.filePath(f));
        if (row.thumbnailGone) {  // an image of its own: the first row's is deleted
            // thumbnail() and the watcher both read imageId_, so they follow the new image; the
            // cache is then updated to know it.
            imageId_ = storeImage(stored_.guid, "Sensor", 4).id;
            stored_.images = listed(stored_.guid).images;
            patients_.UpdatePatient(stored_);
        }
        QWidget window;
        PatientPreview *p = thumbnail().release();
        p->setParent(&window);
        p->setPacsSettings(storage(port_), {"127.0.0.1", "104", "QUILLON"}, {"10"});
        QSignalSpy over(p->pacsUpload(), &PacsUpload::uploadOver);
        p->UploadToPACS();
        ASSERT_TRUE(over.wait(quillon::testing::scaledMs(20000)));
        ASSERT_EQ(boxes, QStringList{"Saved successfully"});
        ASSERT_EQ(received().size(), 1);
        boxes.clear();
        // Plays the user: when the question appears, the image is deleted through a second
        // service, and after that Yes is returned. The send can therefore learn of the deletion
        // only if it asks the server after the question.
        ShellMessage::setWatcher([&](QMessageBox::Icon, const QString &, const QString &text) {
            boxes << text;
            if (text != kAgain)
                return QMessageBox::Ok;
            // A cache and a service of its own act as the other workstation, so the delete does
            // not pass through the cache this thumbnail uses.
            Patients elsewhere;
            Service other(&elsewhere);
            other.doctor.name = "dr.other";
            EXPECT_EQ(other.deleteImage(imageId_), 1000);
            return QMessageBox::Yes;
        });
        p->UploadToPACS();
        if (row.thumbnailGone) {
            ASSERT_TRUE(p->isAsking());
            delete p;
        }
        // Two messages are expected, the question and the refusal; the number of received files
        // stays at the one from the first send.
        ASSERT_TRUE(waitUntil([&] { return boxes.size() == 2; }, 30s)) << boxes.join(" | ").toStdString();
        EXPECT_EQ(boxes, (QStringList{kAgain, kGone}));
        EXPECT_EQ(received().size(), 1) << "nothing sent after the first";
        // The watcher that deletes is taken out here, so the next row starts with one that just
        // records and answers Ok.
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &, const QString &text) {
            boxes << text;
            return QMessageBox::Ok;
        });
        // In the other row the thumbnail was deleted above, and deleting it twice would be
        // undefined behaviour.
        if (!row.thumbnailGone)
            delete p;
    }
}

TEST_F(PacsTest, RefusesBeforeAnyJobWithoutOwnTitleOrWhileBusy)
{
    QWidget owner;
    PacsUpload road(&owner);
    bool prepared = false;
    // Supplies the picture for a send; the flag shows whether it was called.
    const PacsUpload::Prepare ready = [&](PacsCopy *copy, QString *) {
        prepared = true;
        copy->image.SetOriginalMat(gradient());
        return true;
    };
    // The own title is empty, which ends the send before a progress window or a generated file
    // exists.
    road.setTarget(PacsTarget::fromSettings(storage(port_), {"127.0.0.1", "104", ""}, {"3"}));
    EXPECT_EQ(road.upload(ready), PacsUpload::Failed);
    EXPECT_EQ(boxes.takeLast(), "Failed to save, please check the PACS system");
    EXPECT_EQ(road.progressWindow(), nullptr);
    EXPECT_FALSE(QFile::exists(PacsUpload::generatedFile()));

    // A second request while the first is being prepared.
    road.setTarget(PacsTarget::fromSettings(storage(port_), {"", "", "OWN"}, {"3"}));
    PacsUpload::Outcome inner = PacsUpload::Started;
    // Asks for a second send from inside the preparation of the first, when the road must count as
    // busy. It then returns false without giving a reason, so the outer send fails with the
    // default text.
    const PacsUpload::Prepare nested = [&](PacsCopy *, QString *) {
        inner = road.upload(ready);
        return false;
    };
    prepared = false;
    EXPECT_EQ(road.upload(nested), PacsUpload::Failed);
    EXPECT_EQ(inner, PacsUpload::Busy);
    // The refused request did not get as far as its own preparation.
    EXPECT_FALSE(prepared);
    // The inner refusal is told first, then the failure of the outer send.
    EXPECT_EQ(boxes, QStringList({"Saving, please wait",
                                  "The copy could not be made: The original picture could not be loaded"}));
    EXPECT_TRUE(road.isIdle());
}

// The stored picture cannot be had (the data server gone): the thumbnail's send says so and
// blames no PACS; nothing reaches the PACS.
TEST_F(PacsTest, ThumbnailWhosePictureCannotBeHadIsToldWithoutBlamingThePacs)
{
    ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port_)}, port_));
    storeHuaLi();
    auto p = thumbnail();
    p->setPacsSettings(storage(port_), {"127.0.0.1", "104", "QUILLON"}, {"10"});
    // Stopped this late because storing the patient and the image needs the server.
    ASSERT_TRUE(server_->stop());
    p->UploadToPACS();
    ASSERT_TRUE(answered(p.get()));
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    const QString told = "The copy could not be made: The original picture could not be loaded";
    // The whole list is compared, so an additional message about the PACS would fail here.
    EXPECT_EQ(boxes, QStringList{told});
    EXPECT_EQ(p->pacsUpload()->failureText(), told);
    EXPECT_TRUE(p->pacsUpload()->isIdle());
    EXPECT_TRUE(received().isEmpty());
}

TEST_F(PacsTest, ProgressAdvancesOverTheExpectedSeconds)
{
    struct Case {
        QStringList time;
        QList<int> expected;
    };
    // A step is 100 divided by the seconds, in whole numbers: 3 gives 33, 66, 99 and then 100; 7
    // gives 14 up to 98 and then 100. "0" and "x" are no usable times and count as 3. A further
    // tick stays at 100.
    const Case cases[] = {
        {{"3"}, {0, 33, 66, 99, 100}},
        {{"0"}, {0, 33, 66, 99, 100}},
        {{"x"}, {0, 33, 66, 99, 100}},
        {{"7"}, {0, 14, 28, 42, 56, 70, 84, 98, 100, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time.join("").toStdString());
        QWidget owner;
        PacsUpload road(&owner);
        road.setTarget(PacsTarget::fromSettings(storage(port_), {"", "", "OWN"}, c.time));
        QSignalSpy values(&road, &PacsUpload::SendSetprogressBarValue);
        QSignalSpy over(&road, &PacsUpload::uploadOver);
        ASSERT_EQ(road.upload([](PacsCopy *copy, QString *) {
            copy->image.SetOriginalMat(gradient());
            return true;
        }),
                  PacsUpload::Started);
        // Shown once the copy, made on a worker, is on its way.
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return road.progressWindow() != nullptr; },
                                                std::chrono::seconds(20)));
        // Calls the timer's slot by hand instead of waiting for real seconds. The first value, 0,
        // comes from the start of the send, so there is one tick fewer than there are values.
        for (int i = 1; i < c.expected.size(); ++i)
            road.processBar_TimerTimeOut();
        QList<int> got;
        for (const QList<QVariant> &v : values)
            got << v.at(0).toInt();
        EXPECT_EQ(got, c.expected);
        ASSERT_TRUE(over.wait(20000));  // nothing listens on the port
        EXPECT_EQ(road.progressWindow(), nullptr);
    }
}

TEST(PacsCommand, NamesToolFileAndTitles)
{
    const PacsTarget t = PacsTarget::fromSettings({"10.0.0.5", "4242", "STORE"}, {"", "", "OWN"}, {});
    // The called title goes to -aec and the own one to -aet. The path is quoted, so blanks in it
    // would not split it, and the line ends with a newline.
    EXPECT_EQ(PacsUpload::storageCommand(t, "/d/generate.dcm"),
              "storescu.exe 10.0.0.5 4242 \"/d/generate.dcm\" -aec \"STORE\" -aet \"OWN\"\n");
    const PacsParameter p = PacsUpload::pacsParameter(t);
    EXPECT_EQ(p.callingAETitle, "OWN");
    EXPECT_EQ(p.calledAETitle, "STORE");
    EXPECT_EQ(p.peerHost, "10.0.0.5");
    EXPECT_EQ(p.peerPort, 4242);
    // Settings without a time give 3 seconds.
    EXPECT_EQ(t.seconds, 3);
}

TEST_F(ExportTest, MenuExportAndUploadEntriesAreLiveAndExport)
{
    storeHuaLi();
    SettingStore().WriteDefaultDICOM();
    // With this storage setting the upload entry is expected among the enabled ones.
    ASSERT_TRUE(SettingStore().UpdateDICOMStorageSetting({"1"}));
    auto p = thumbnail();
    QObject::connect(p.get(), &PatientPreview::SendGetSelectPath, [&](QString &path) { path = out_.path(); });
    ImageExport::setSaveFileAsker([&](QWidget *, const QString &, const QString &, const QString &,
                                      const QString &) { return out("menu.bmp"); });
    QStringList entries;
    // Scheduled before the menu is requested, because that call returns after the menu has closed;
    // the timer fires in the menu's own event loop.
    QTimer::singleShot(50, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // Without a menu the list stays empty and the comparison below fails.
        if (!menu)
            return;
        QAction *exportAction = nullptr;
        for (QAction *a : menu->actions()) {
            // Disabled entries are left out, so the list holds the usable ones in menu order.
            if (a->isEnabled())
                entries << a->objectName();
            if (a->objectName() == "Export")
                exportAction = a;
        }
        // Closed first, so that the export does not start under an open popup; the action was
        // looked up before and is triggered directly.
        menu->close();
        if (exportAction)
            exportAction->trigger();
    });
    p->on_PatientPreview_customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(entries, (QStringList{"Print", "Export", "Delete", "Information", "Upload to PACS"}));
    ASSERT_TRUE(answered(p.get()));
    ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(QFile::exists(out("menu.bmp")));
    EXPECT_EQ(boxes, QStringList{"Image saved successfully"});
}
