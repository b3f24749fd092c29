// The acquisition page's PACS tools against DCMTK's worklist and storage peers on loopback.
#include "AcquisitionFixture.h"
#include <quillon/testing/ProgramWait.h>

#include <DicomTestSupport.h>
#include <quillon/testing/TestSupport.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTextCodec>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "Global/Global.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/PacsUpload.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Landing/ShellMessage.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/PatientInterfacePreview.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnosePreview.h"
#include "HVKWidget/patientpreview.h"
#include "Records/Patients.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/WebsocketClient.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"

using namespace dicomtest;
using quillon::testing::freeLoopbackPort;

namespace {

constexpr int kPacsWaitMs = 20000;

QString orthancProgram()
{
    const QString found = quillon::testing::findSystemProgram("Orthanc");
    return found.isEmpty() ? QStandardPaths::findExecutable("Orthanc", {"/usr/sbin"}) : found;
}

// A GET on a loopback REST interface; an empty document when nothing came.
QJsonDocument getJson(const QString &url)
{
    QNetworkAccessManager net;
    QNetworkReply *reply = net.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(quillon::testing::scaledMs(10000), &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return QJsonDocument::fromJson(body);
}

class AcquisitionPacs : public AcquisitionFixture
{
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        ASSERT_TRUE(worklistDir.isValid() && out.isValid());
        ini("HVKOEM.ini", "Logo/logo", "0");
        SettingStore store;
        store.WriteDefaultDICOM();
        ASSERT_TRUE(store.UpdateDICOMStorageSetting({"1"}));
        answerer.start();
    }
    void ini(const QString &file, const QString &key, const QString &value)
    {
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // never under a write still pending
        QSettings s(root.path() + "/Config/" + file, QSettings::IniFormat);
        s.setValue(key, value);
    }
    void addresses(quint16 worklistPort, quint16 storePort, const QString &pacsTime = "3")
    {
        SettingStore store;
        ASSERT_TRUE(store.UpdateDICOMWorklistSetting({"127.0.0.1", QString::number(worklistPort), "WLM"}));
        ASSERT_TRUE(store.UpdateDICOMStorageHostSetting({"127.0.0.1", QString::number(storePort), "STORE"}));
        ASSERT_TRUE(store.UpdateDICOMLocalHostSetting({"127.0.0.1", "104", "QUILLON"}));
        ASSERT_TRUE(store.UpdatePACSTimeSetting({pacsTime, "3", "30"}));
    }
    // The server started and the page shown with one picture the data server has stored: its thumbnail.
    void showStoredPicture(PatientCollectionPreview **preview)
    {
        startServer();
        showPage(service.get(), patientGuid);
        page->setStorage("0");  // the data server stores it
        page->GetImage(patientGuid, picture16(), "Kovo", 0.03f, "2026-12-17 08:00:00", false);
        ASSERT_EQ(page->strip().size(), 1);
        *preview = page->strip().first();
        ASSERT_TRUE(waitFor([&] { return (*preview)->isSaved && !page->savesPending(); })) << "stored";
    }
    // A storescp keeping what it receives in out, on a port of its own, as the PACS the settings name.
    void startStore(Peer &scp)
    {
        const quint16 storePort = freeLoopbackPort();
        ASSERT_TRUE(scp.start("storescp", {"-od", out.path(), QString::number(storePort)}, storePort));
        addresses(freeLoopbackPort(), storePort);
    }
    // The page with the patient "patient-1" open; the program knows its record unless told not to.
    void make(const QString &language = "EN", bool known = true)
    {
        ini("HVKSetting.ini", "BaseSetting/Language", language);
        if (known) {
            Patient open;
            open.guid = "patient-1";
            open.surname = QString::fromUtf8("\u738B");
            open.name = QString::fromUtf8("\u5C0F\u660E");
            open.sex = "1";
            open.birthday = "1980-01-02";
            patients.AddPatient(open);
        }
        showPage(nullptr, "patient-1");
    }
    // DCMTK's peers may answer slowly on a loaded machine.
    static bool waitFor(const std::function<bool()> &condition, int ms = kPacsWaitMs)
    {
        return AcquisitionFixture::waitFor(condition, quillon::testing::scaledMs(ms));
    }
    // Boxes are recorded by their text alone.
    QString describe(CustomizeQMessageBox *box) const override
    {
        return box->findChild<QLabel *>("label_text")->text();
    }
    // One worklist file; a character set (and the name's bytes in it) when given.
    void writeWorklist(const std::string &sex, const std::string &charset = {}, const std::string &name = "Li^Lei",
                       const std::string &id = "P007")
    {
        const std::string dump = (charset.empty() ? std::string() : "(0008,0005) CS [" + charset + "]\n") +
                                 "(0008,0020) DA [20261217]\n(0008,0030) TM [083000]\n(0008,0050) SH [ACC7]\n"
                                 "(0010,0010) PN [" + name + "]\n(0010,0020) LO [" + id + "]\n(0010,0030) DA [19800101]\n"
                                 "(0010,0040) CS [" + sex + "]\n"
                                 "(0040,0100) SQ (Sequence with undefined length #=1)\n"
                                 "  (fffe,e000) na (Item with undefined length #=1)\n"
                                 "    (0008,0060) CS [IO]\n    (0040,0001) AE [QUILLON]\n"
                                 "    (0040,0002) DA [20261217]\n    (0040,0003) TM [101000]\n"
                                 "    (0040,0006) PN [Doctor]\n    (0040,0007) LO [Intraoral X-ray]\n"
                                 "    (0040,0009) SH [SPS7]\n    (0040,0010) SH [Station]\n"
                                 "    (0040,0011) SH [Room]\n"
                                 "  (fffe,e00d) na (ItemDelimitationItem)\n"
                                 "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                                 "(0020,000d) UI [1.2.826.0.1.3680043.9999.7]\n"
                                 "(0032,1060) LO [Intraoral]\n(0040,1001) SH [RP7]\n(0040,1003) SH [LOW]\n"
                                 "(0008,0090) PN [Referrer]\n";
        const QString folder = worklistDir.path() + "/WLM";
        QDir().mkpath(folder);
        const QString base = folder + "/" + QString::fromStdString(id);
        writeFile((base + ".dump").toStdString(), Bytes(dump.begin(), dump.end()));
        QString output;
        ASSERT_EQ(run("dump2dcm", {base + ".dump", base + ".wl"}, &output), 0) << output.toStdString();
        QFile::remove(base + ".dump");
        QFile lock(folder + "/lockfile");
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    static cv::Mat picture16()
    {
        cv::Mat m(60, 80, CV_16UC1);
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.cols; ++c)
                m.at<quint16>(r, c) = quint16(300 + 20 * r + 9 * c);
        return m;
    }
    void images(int n)
    {
        for (int i = 0; i < n; ++i)
            page->GetImage("patient-1", picture16(), "Kovo", 0.03f, "2026-12-17 08:00:00", false);
    }
    // The question before copies stored for another patient go under a worklist entry's identity.
    static QString otherPatient(const QString &entry, const QString &stored, int images = 1)
    {
        return images == 1 ? QString("The worklist entry is for %1, but the image is stored for %2. Send it to the "
                                     "PACS as %1?")
                                 .arg(entry, stored)
                           : QString("The worklist entry is for %1, but %3 images are stored for %2. Send them to "
                                     "the PACS as %1?")
                                 .arg(entry, stored)
                                 .arg(images);
    }
    // The entry Li^Lei (P007) and the open patient, as the question names them.
    static QString otherThanOpen(int images = 1)
    {
        return otherPatient("Lei Li (P007)", QString::fromUtf8("\u5C0F\u660E \u738B"), images);
    }
    // Waits for the end of the store chain: its last box after any question.
    static bool chainEnded(const QStringList &boxes)
    {
        return !boxes.isEmpty() && (boxes.last() == "Saved successfully" ||
                                    boxes.last().startsWith("Failed to save, please check the PACS system") ||
                                    boxes.last().startsWith("The copy could not be made: "));
    }
    QComboBox *worklistCombo() const { return page->findChild<QComboBox *>("comboBox_worklist"); }
    QString field(const char *name) const { return page->findChild<QLineEdit *>(name)->text(); }
    QStringList stored() const { return QDir(out.path()).entryList(QDir::Files); }
    void query()
    {
        page->on_pushButton_Search_clicked();
        ASSERT_TRUE(waitFor([&] { return worklistCombo()->count() > 0 || !seen.isEmpty(); }));
    }

    QTemporaryDir worklistDir, out;
};

// Another workstation (its own client on the same server) stores the image's first state turned.
void storeTurnElsewhere(const QString &patientGuid, const QString &imageId, int rotate)
{
    Patients elsewhere;
    Service other(&elsewhere);
    other.doctor.name = "dr.other";
    Patient listed;
    listed.guid = patientGuid;
    int total = 0;
    ASSERT_EQ(other.queryImageByPage(&listed, 1, 10, &total, "", "", "", "", "", "", ""), 1000);
    Image image;
    ASSERT_TRUE(listed.GetImage(imageId, image));
    SImageStatus state = image.StatusAt(0);
    state.rotate = rotate;
    ASSERT_EQ(other.updataProInformation(&state, patientGuid, imageId), 1000);
}

}  // namespace

TEST_F(AcquisitionPacs, MissingAddressesAskForConfiguration)
{
    make();
    page->on_pushButton_Search_clicked();
    EXPECT_EQ(seen, QStringList{"Please configure PACS system parameters"});
    // Idle again: a second press asks the same, not "Querying, please wait".
    page->on_pushButton_Search_clicked();
    EXPECT_EQ(seen.last(), "Please configure PACS system parameters");
}

TEST_F(AcquisitionPacs, FailedQuerySaysSo)
{
    addresses(freeLoopbackPort(), freeLoopbackPort());
    make();
    query();
    EXPECT_EQ(seen, QStringList{"Query failed, please check the PACS system"});
    EXPECT_EQ(worklistCombo()->count(), 0);
}

TEST_F(AcquisitionPacs, WorklistFillsTheComboAndThePatientFields)
{
    const struct
    {
        const char *language, *sex, *shown;
    } cases[] = {{"CH", "F", "\u5973"}, {"CH", "m", "\u7537"}, {"EN", "f", "f"}, {"EN", "", "O"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.sex);
        writeWorklist(c.sex);
        const quint16 port = freeLoopbackPort();
        Peer wlm;
        ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-dfp", worklistDir.path(), QString::number(port)}, port)) << wlm.output().toStdString();
        addresses(port, freeLoopbackPort());
        seen.clear();
        make(c.language);
        query();
        ASSERT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
        ASSERT_EQ(worklistCombo()->count(), 1);
        // The name's components, family name first in Chinese (run together only in Han characters).
        const QString shown = QString(c.language) == "CH" ? "Li Lei" : "Lei Li";
        EXPECT_EQ(worklistCombo()->itemText(0), shown);
        worklistCombo()->setCurrentIndex(-1);
        worklistCombo()->setCurrentIndex(0);
        EXPECT_EQ(field("lineEdit_name"), shown);
        EXPECT_EQ(field("lineEdit_id"), "P007");
        EXPECT_EQ(field("lineEdit_AccessionNumber"), "ACC7");
        EXPECT_EQ(field("lineEdit_birthday"), "19800101");
        EXPECT_EQ(page->findChild<QLabel *>("label_sex")->text(), QString::fromUtf8(c.shown));
        page.reset();
    }
}

// Names in GB18030 and in UTF-8, each entry naming its character set, on a workstation whose own
// code page is GB18030: both read right, and so does an entry that names none, by the setting
// (the local code page). The copy stored with the GB18030 entry's patient carries the name in
// UTF-8, named as such.
TEST_F(AcquisitionPacs, WorklistNamesAreReadByTheirOwnCharacterSet)
{
    const std::string gb = "\xCD\xF5^\xD0\xA1\xC3\xF7", utf8 = "\xE6\x9D\x8E^\xE9\x9B\xB7";  // 王^小明, 李^雷
    writeWorklist("M", "GB18030", gb, "P008");
    writeWorklist("F", "ISO_IR 192", utf8, "P009");
    writeWorklist("M", "", "\xD5\xC5^\xC8\xFD", "P010");  // 张^三 in the local code page
    QTextCodec *const local = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("GB18030"));
    const auto restore = qScopeGuard([local] { QTextCodec::setCodecForLocale(local); });
    ASSERT_EQ(SettingStore().GetFontFormSetting(), "0");  // the local code page
    const quint16 wlPort = freeLoopbackPort(), storePort = freeLoopbackPort();
    Peer wlm, scp;
    ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-csk", "-dfp", worklistDir.path(), QString::number(wlPort)}, wlPort))
        << wlm.output().toStdString();
    ASSERT_TRUE(scp.start("storescp", {"-od", out.path(), QString::number(storePort)}, storePort));
    addresses(wlPort, storePort);
    ASSERT_TRUE(SettingStore().UpdateDICOMUploadMethodSetting("0"));
    make("CH");
    // The open patient is the entry's own: born on the day the entry gives.
    Patient open;
    ASSERT_TRUE(patients.GetPatient("patient-1", open));
    open.birthday = "1980-01-01";
    ASSERT_TRUE(patients.UpdatePatient(open));
    query();
    ASSERT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
    ASSERT_EQ(worklistCombo()->count(), 3);
    QStringList names {worklistCombo()->itemText(0), worklistCombo()->itemText(1), worklistCombo()->itemText(2)};
    names.sort();
    QStringList expected {QString::fromUtf8("\u738B\u5C0F\u660E"), QString::fromUtf8("\u674E\u96F7"),
                          QString::fromUtf8("\u5F20\u4E09")};
    expected.sort();
    EXPECT_EQ(names, expected);

    const int gbIndex = worklistCombo()->findText(QString::fromUtf8("\u738B\u5C0F\u660E"));
    ASSERT_GE(gbIndex, 0);
    worklistCombo()->setCurrentIndex(gbIndex);
    EXPECT_EQ(field("lineEdit_name"), QString::fromUtf8("\u738B\u5C0F\u660E"));
    EXPECT_EQ(field("lineEdit_id"), "P008");

    images(1);
    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 60000));
    EXPECT_EQ(seen, QStringList{"Saved successfully"});
    ASSERT_EQ(stored().size(), 1);
    const std::string copy = (out.path() + "/" + stored().first()).toStdString();
    EXPECT_EQ(attribute(copy, 0x0008, 0x0005), "ISO_IR 192");
    EXPECT_EQ(attribute(copy, 0x0010, 0x0010), "\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x98\x8E");
    EXPECT_EQ(attribute(copy, 0x0010, 0x0020), "P008");
}

TEST_F(AcquisitionPacs, EveryThumbnailIsStoredOnceWithTheWorklistPatient)
{
    writeWorklist("F");
    const quint16 wlPort = freeLoopbackPort(), storePort = freeLoopbackPort();
    Peer wlm, scp;
    ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-dfp", worklistDir.path(), QString::number(wlPort)}, wlPort));
    ASSERT_TRUE(scp.start("storescp", {"-od", out.path(), QString::number(storePort)}, storePort));
    addresses(wlPort, storePort);
    make();
    query();
    ASSERT_EQ(worklistCombo()->currentIndex(), 0);

    // An empty strip has nothing to send.
    page->on_pushButton_savePacs_clicked();
    EXPECT_EQ(seen, QStringList{"Please select the image to send"});
    seen.clear();

    images(2);
    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(waitFor([&] { return chainEnded(seen); }, 60000));
    // The entry is another patient's than the open one's, whose images they are: asked once, Yes.
    EXPECT_EQ(seen, (QStringList{otherThanOpen(2), "Saved successfully"}));
    ASSERT_EQ(stored().size(), 2);
    for (const QString &f : stored()) {
        const std::string p = (out.path() + "/" + f).toStdString();
        EXPECT_EQ(attribute(p, 0x0010, 0x0010), "Li^Lei");
        EXPECT_EQ(attribute(p, 0x0010, 0x0020), "P007");
        EXPECT_EQ(attribute(p, 0x0008, 0x0050), "ACC7");
    }
    EXPECT_TRUE(page->strip().isEmpty()) << "stored thumbnails are closed";
}

// Without a worklist entry the copy names the open patient; with no patient known nothing is sent.
TEST_F(AcquisitionPacs, UploadWithoutAWorklistEntryNamesTheOpenPatient)
{
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "open patient known" : "no patient known");
        seen.clear();
        make("EN", known);
        images(1);
        page->on_pushButton_savePacs_clicked();
        ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 60000));
        if (known) {
            EXPECT_EQ(seen, QStringList{"Saved successfully"});
            ASSERT_EQ(stored().size(), 1);
            const std::string copy = (out.path() + "/" + stored().first()).toStdString();
            EXPECT_EQ(attribute(copy, 0x0010, 0x0010), "\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x98\x8E");
            EXPECT_EQ(attribute(copy, 0x0010, 0x0020), "patient-1");
            EXPECT_EQ(attribute(copy, 0x0010, 0x0040), "F");
            EXPECT_EQ(attribute(copy, 0x0010, 0x0030), "19800102");
        } else {
            EXPECT_EQ(seen, QStringList{"The image has no patient to be sent for: open a patient or choose a worklist entry"});
            EXPECT_EQ(page->strip().size(), 1) << "the thumbnail stays";
            EXPECT_EQ(stored().size(), 1) << "nothing more sent";
        }
        page.reset();
        patients.RemovePatient("patient-1");
    }
}

TEST_F(AcquisitionPacs, StoppedPeerCountsItsFailuresAndKeepsTheThumbnails)
{
    const quint16 storePort = freeLoopbackPort();
    addresses(freeLoopbackPort(), storePort);
    make();
    images(3);
    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 60000));
    EXPECT_EQ(seen, QStringList{"Failed to save, please check the PACS system"});
    EXPECT_EQ(page->strip().size(), 3);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(AcquisitionPacs, ProgressBarStepsByTheExpectedSeconds)
{
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    ASSERT_TRUE(SettingStore().UpdateDICOMUploadMethodSetting("0"));
    make();
    images(1);
    auto *bar = page->findChild<QProgressBar *>("progressBar_PACS");
    auto *timer = page->findChild<QTimer *>("pacsProgressTimer");
    ASSERT_TRUE(bar && timer);
    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(timer->isActive());
    timer->stop(); // the steps are driven here; the store's result waits in the event queue
    QList<int> values;
    for (int i = 0; i < 4; ++i) {
        page->processBar_TimerTimeOut();
        values << bar->value();
    }
    EXPECT_EQ(values, (QList<int>{33, 66, 99, 100}));
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 60000));
    EXPECT_EQ(seen, QStringList{"Saved successfully"});
    EXPECT_FALSE(page->findChild<QWidget *>("widget_progressBar")->isVisible());
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(AcquisitionPacs, BothStoresCloseOnlyThumbnailsTheDataServerHasSaved)
{
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    ASSERT_TRUE(SettingStore().UpdateDICOMStorageSetting({"2"}));
    make();
    page->ReceiveServiceDisConnect(false);  // the data server is away: new thumbnails wait to be saved
    images(2);
    ASSERT_EQ(page->strip().size(), 2);
    ASSERT_TRUE(waitFor([&] { return page->pendingSaves.size() == 2; }));
    // The data server took the first one before it went away.
    PatientCollectionPreview *savedOne = page->strip().at(0);
    PatientCollectionPreview *unsavedOne = page->strip().at(1);
    savedOne->setSaved(true);
    page->pendingSaves.removeOne(savedOne);

    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 60000));
    EXPECT_EQ(seen, QStringList{"Saved successfully"});
    EXPECT_EQ(stored().size(), 2);
    ASSERT_EQ(page->strip().size(), 1);
    EXPECT_EQ(page->strip().first(), unsavedOne);
    EXPECT_EQ(page->pendingSaves, QList<PatientCollectionPreview *>{unsavedOne});

    // The next Upload sends the new image only: the one the PACS holds is not sent twice.
    images(1);
    seen.clear();
    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 60000));
    EXPECT_EQ(seen, QStringList{"Saved successfully"});
    EXPECT_EQ(stored().size(), 3);
    EXPECT_EQ(page->strip().size(), 2);
}

TEST_F(AcquisitionPacs, ShownImageStoredBeforeIsSentAgainOnlyWhenTheUserSaysSo)
{
    writeWorklist("F");
    const quint16 wlPort = freeLoopbackPort(), storePort = freeLoopbackPort();
    Peer wlm, scp;
    ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-dfp", worklistDir.path(), QString::number(wlPort)}, wlPort));
    ASSERT_TRUE(scp.start("storescp", {"-od", out.path(), QString::number(storePort)}, storePort));
    addresses(wlPort, storePort);
    SettingStore store;
    ASSERT_TRUE(store.UpdateDICOMUploadMethodSetting("0"));
    ASSERT_TRUE(store.UpdateDICOMStorageSetting({"2"}));  // the stored thumbnail stays: it is not on the data server
    make();
    page->ReceiveServiceDisConnect(false);
    query();
    images(1);
    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(waitFor([&] { return chainEnded(seen); }, 60000));
    ASSERT_EQ(seen, (QStringList{otherThanOpen(), "Saved successfully"}));
    ASSERT_EQ(stored().size(), 1);
    ASSERT_EQ(page->strip().size(), 1);

    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    ShellMessage::setWatcher([&](QMessageBox::Icon, const QString &, const QString &text) {
        asked << text;
        return text == otherThanOpen() ? QMessageBox::Yes : answer;
    });
    seen.clear();
    page->on_pushButton_savePacs_clicked();
    EXPECT_EQ(asked, (QStringList{otherThanOpen(),
                                  "The image has been uploaded successfully, do you want to upload it again"}));
    QTest::qWait(300);  // nothing may follow
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
    EXPECT_EQ(stored().size(), 1);

    answer = QMessageBox::Yes;
    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 60000));
    EXPECT_EQ(seen, QStringList{"Saved successfully"});
    EXPECT_EQ(stored().size(), 1) << "sent again unchanged, the same instance";
    ShellMessage::setWatcher(nullptr);
}

// A peer that keeps the copy and loses its answer: the failure is told and the thumbnail stays;
// the second Upload stores the same instance, in the study the worklist entry names when one is
// chosen, else in the copy's own.
TEST_F(AcquisitionPacs, RetryAfterALostAnswerStoresTheSameInstance)
{
    writeWorklist("F");
    const std::string scheduled = "1.2.826.0.1.3680043.9999.7";
    for (const bool withEntry : {false, true}) {
        SCOPED_TRACE(withEntry ? "worklist entry chosen" : "no worklist entry");
        QTemporaryDir kept;
        const quint16 wlPort = freeLoopbackPort(), storePort = freeLoopbackPort();
        Peer wlm, peer;
        ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-dfp", worklistDir.path(), QString::number(wlPort)}, wlPort));
        ASSERT_TRUE(peer.start(lostAnswerScp(), {QString::number(storePort), kept.path(), "1"}, storePort))
            << peer.output().toStdString();
        addresses(wlPort, storePort);
        seen.clear();
        make();
        if (withEntry) {
            query();
            ASSERT_EQ(worklistCombo()->currentIndex(), 0);
        }
        images(1);
        // Under the entry the images of the open patient go only on the user's word.
        const QStringList asked = withEntry ? QStringList{otherThanOpen()} : QStringList();
        seen.clear();
        page->on_pushButton_savePacs_clicked();
        ASSERT_TRUE(waitFor([&] { return chainEnded(seen); }, 60000));
        EXPECT_EQ(seen, asked + QStringList{"Failed to save, please check the PACS system"});
        EXPECT_EQ(page->strip().size(), 1) << "not told stored: kept";

        seen.clear();
        page->on_pushButton_savePacs_clicked();
        ASSERT_TRUE(waitFor([&] { return chainEnded(seen); }, 60000));
        EXPECT_EQ(seen, asked + QStringList{"Saved successfully"});
        EXPECT_TRUE(page->strip().isEmpty());

        const std::vector<Uids> got = uidsInFolder(kept.path());
        ASSERT_EQ(got.size(), 2u) << "both copies reached the peer";
        EXPECT_EQ(got[0], got[1]) << "one instance";
        if (withEntry)
            EXPECT_EQ(got[0].study, scheduled);
        else
            EXPECT_EQ(got[0].study.rfind("1.2.276.0.7230010.3.1.2.", 0), 0u) << got[0].study;
        EXPECT_EQ(attribute((kept.path() + "/1.dcm").toStdString(), 0x0010, 0x0020), withEntry ? "P007" : "patient-1");
        page.reset();
        patients.RemovePatient("patient-1");
    }
}

// The copies made for a worklist entry are filed at the PACS in the study the entry schedules.
TEST_F(AcquisitionPacs, CopiesForAWorklistEntryJoinItsStudyAtOrthanc)
{
    const QString orthanc = orthancProgram();
    if (orthanc.isEmpty())
        GTEST_SKIP() << "Orthanc is not installed";
    writeWorklist("F");
    QTemporaryDir orthancDir;
    const quint16 wlPort = freeLoopbackPort(), storePort = freeLoopbackPort(), restPort = freeLoopbackPort();
    const std::string json =
        QStringLiteral(R"({"Name":"QuillonTest","StorageDirectory":"%1/storage","IndexDirectory":"%1/index",
            "HttpServerEnabled":true,"HttpPort":%3,"RemoteAccessAllowed":false,"AuthenticationEnabled":false,
            "DicomServerEnabled":true,"DicomAet":"STORE","DicomPort":%2,"DicomCheckCalledAet":false,
            "DicomAlwaysAllowStore":true})")
            .arg(orthancDir.path())
            .arg(storePort)
            .arg(restPort)
            .toStdString();
    writeFile((orthancDir.path() + "/orthanc.json").toStdString(), Bytes(json.begin(), json.end()));
    Peer wlm, archive;
    ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-dfp", worklistDir.path(), QString::number(wlPort)}, wlPort));
    ASSERT_TRUE(archive.start(orthanc, {orthancDir.path() + "/orthanc.json"}, storePort)) << archive.output().toStdString();
    const auto rest = [restPort](const QString &path) {
        return getJson(QStringLiteral("http://127.0.0.1:%1%2").arg(restPort).arg(path));
    };
    ASSERT_TRUE(waitFor([&] { return rest("/system").isObject(); }));
    addresses(wlPort, storePort);
    make();
    query();
    ASSERT_EQ(worklistCombo()->currentIndex(), 0);
    images(2);
    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(waitFor([&] { return chainEnded(seen); }, 60000));
    EXPECT_EQ(seen, (QStringList{otherThanOpen(2), "Saved successfully"}));

    const QJsonArray studies = rest("/studies").array();
    ASSERT_EQ(studies.size(), 1);
    const QJsonObject study = rest("/studies/" + studies.at(0).toString()).object();
    EXPECT_EQ(study.value("MainDicomTags").toObject().value("StudyInstanceUID").toString(), "1.2.826.0.1.3680043.9999.7");
    EXPECT_EQ(study.value("PatientMainDicomTags").toObject().value("PatientID").toString(), "P007");
    EXPECT_EQ(rest("/studies/" + studies.at(0).toString() + "/instances").array().size(), 2);
}

// The open patient's image and the worklist entry of another patient, Ada Wolf (WL71): Upload asks,
// naming both, and sends nothing of it on No; on Yes the copy goes under the entry's identity and
// joins its study. With every thumbnail sent, an image stored for Ada herself goes unasked.
TEST_F(AcquisitionPacs, AWorklistEntryOfAnotherPatientIsAskedAboutAndNoSendsNothing)
{
    writeWorklist("F", {}, "Wolf^Ada", "WL71");
    Patient ada;
    ada.guid = "patient-2";
    ada.surname = "Wolf";
    ada.name = "Ada";
    patients.AddPatient(ada);
    const QString question = otherPatient("Ada Wolf (WL71)", QString::fromUtf8("\u5C0F\u660E \u738B"));
    onBox = [&] { answerYes = seen.last() != question; };
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "every thumbnail" : "the shown image");
        QTemporaryDir received;
        const quint16 wlPort = freeLoopbackPort(), storePort = freeLoopbackPort();
        Peer wlm, scp;
        ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-dfp", worklistDir.path(), QString::number(wlPort)}, wlPort));
        ASSERT_TRUE(scp.start("storescp", {"-od", received.path(), QString::number(storePort)}, storePort));
        addresses(wlPort, storePort);
        ASSERT_TRUE(SettingStore().UpdateDICOMUploadMethodSetting(all ? "1" : "0"));
        seen.clear();
        make();
        query();
        ASSERT_EQ(worklistCombo()->currentIndex(), 0);
        images(1);
        if (all)
            page->GetImage("patient-2", picture16(), "Kovo", 0.03f, "2026-12-17 08:01:00", false);
        const auto files = [&] { return QDir(received.path()).entryList(QDir::Files); };
        auto *bar = page->findChild<QWidget *>("widget_progressBar");

        page->on_pushButton_savePacs_clicked();
        if (!all) {
            // No: nothing is sent, nothing more is said, the image stays.
            EXPECT_EQ(seen, QStringList{question});
            EXPECT_FALSE(bar->isVisible()) << "no store started";
            EXPECT_TRUE(files().isEmpty());
            EXPECT_EQ(page->strip().size(), 1);
            // Yes: under the entry's identity, as asked.
            onBox = [&] { answerYes = true; };
            seen.clear();
            page->on_pushButton_savePacs_clicked();
            onBox = [&] { answerYes = seen.last() != question; };
        }
        ASSERT_TRUE(waitFor([&] { return chainEnded(seen); }, 60000));
        EXPECT_EQ(seen, (QStringList{question, "Saved successfully"}));
        ASSERT_EQ(files().size(), 1);
        const std::string copy = (received.path() + "/" + files().first()).toStdString();
        EXPECT_EQ(attribute(copy, 0x0010, 0x0010), "Wolf^Ada");
        EXPECT_EQ(attribute(copy, 0x0010, 0x0020), "WL71");
        EXPECT_EQ(attribute(copy, 0x0020, 0x000D), "1.2.826.0.1.3680043.9999.7");
        // Every thumbnail: Ada's own went, the open patient's stays.
        ASSERT_EQ(page->strip().size(), all ? 1 : 0);
        if (all) {
            EXPECT_EQ(page->strip().first()->patientId, "patient-1");
        }
        page.reset();
        patients.RemovePatient("patient-1");
    }
}

// Pictures taken with no patient open belong to nobody yet: the worklist entry is theirs, and they
// go under it unasked.
TEST_F(AcquisitionPacs, PicturesOfNoPatientGoUnderTheWorklistEntryUnasked)
{
    writeWorklist("F");
    const quint16 wlPort = freeLoopbackPort(), storePort = freeLoopbackPort();
    Peer wlm, scp;
    ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-dfp", worklistDir.path(), QString::number(wlPort)}, wlPort));
    ASSERT_TRUE(scp.start("storescp", {"-od", out.path(), QString::number(storePort)}, storePort));
    addresses(wlPort, storePort);
    ini("HVKSetting.ini", "BaseSetting/Language", "EN");
    showPage(nullptr, QString());
    query();
    ASSERT_EQ(worklistCombo()->currentIndex(), 0);
    page->GetImage(QString(), picture16(), "Kovo", 0.03f, "2026-12-17 08:00:00", false);
    ASSERT_EQ(page->strip().size(), 1);
    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(waitFor([&] { return chainEnded(seen); }, 60000));
    EXPECT_EQ(seen, QStringList{"Saved successfully"});
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(attribute((out.path() + "/" + stored().first()).toStdString(), 0x0010, 0x0020), "P007");
}

// The program's DICOM folder on a full disk: the upload says why the copy could not be made, and
// nothing is sent.
TEST_F(AcquisitionPacs, AFullDicomFolderIsToldWithTheLocalReason)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    make();
    images(1);
    quillon::testing::SmallDisk disk(root.path() + "/DICOM", 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    ASSERT_TRUE(quillon::testing::fillDisk(root.path() + "/DICOM/filler"));
    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(waitFor([&] { return chainEnded(seen); }));
    EXPECT_EQ(seen, QStringList{"The copy could not be made: No space left on device"});
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(page->strip().size(), 1) << "kept to be sent again";
}

TEST_F(AcquisitionPacs, PeerStoppedHalfwayKeepsTheThumbnailsItDidNotStore)
{
    const QString orthanc = orthancProgram();
    if (orthanc.isEmpty())
        GTEST_SKIP() << "Orthanc is not installed";
    QTemporaryDir orthancDir;
    const quint16 storePort = freeLoopbackPort();
    const std::string json =
        QStringLiteral(R"({"Name":"QuillonTest","StorageDirectory":"%1/storage","IndexDirectory":"%1/index",
            "HttpServerEnabled":false,"DicomServerEnabled":true,"DicomAet":"STORE","DicomPort":%2,
            "DicomCheckCalledAet":false,"RemoteAccessAllowed":false,"DicomAlwaysAllowStore":true})")
            .arg(orthancDir.path())
            .arg(storePort)
            .toStdString();
    writeFile((orthancDir.path() + "/orthanc.json").toStdString(), Bytes(json.begin(), json.end()));
    Peer peer;
    ASSERT_TRUE(peer.start(orthanc, {orthancDir.path() + "/orthanc.json"}, storePort)) << peer.output().toStdString();
    addresses(freeLoopbackPort(), storePort, "10");
    make();
    images(3);
    const auto storedByPeer = [&] {
        int files = 0;
        QDirIterator it(orthancDir.path() + "/storage", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++files;
        }
        return files;
    };
    page->on_pushButton_savePacs_clicked();
    // The peer goes as soon as it holds the first picture.
    ASSERT_TRUE(waitFor([&] { return storedByPeer() >= 1; }, 60000));
    peer.stop();
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 60000));
    EXPECT_EQ(seen, QStringList{"Failed to save, please check the PACS system"});
    // What the peer holds left the strip; the rest stays to be sent again.
    const int held = storedByPeer();
    EXPECT_GE(held, 1);
    EXPECT_LE(held, 2);
    EXPECT_EQ(page->strip().size(), 3 - held);
}

// Of every thumbnail sent, one refused by the PACS and one whose picture has not come yet: the end
// box names both reasons, the local one not hidden behind the PACS's; both stay in the strip.
TEST_F(AcquisitionPacs, ChainEndTellsEveryReasonOfItsFailedImages)
{
    const quint16 storePort = freeLoopbackPort();
    Peer refusing;
    // A folder it cannot keep files in: it answers every store "out of resources".
    ASSERT_TRUE(refusing.start(lostAnswerScp(), {QString::number(storePort), out.path() + "/none", "0"}, storePort))
        << refusing.output().toStdString();
    addresses(freeLoopbackPort(), storePort);
    make();
    images(1);
    page->GetImagePre("patient-1", "Kovo");
    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(waitFor([&] { return chainEnded(seen); }, 60000));
    EXPECT_EQ(seen, QStringList{"Failed to save, please check the PACS system\n"
                                "The copy could not be made: The original picture could not be loaded"});
    EXPECT_EQ(page->strip().size(), 2);
}

// A thumbnail closed while the chain sends the one before it is not sent, and the end box says so
// rather than blaming the PACS.
TEST_F(AcquisitionPacs, ThumbnailClosedDuringTheChainIsToldAsClosed)
{
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    make();
    images(3);
    ASSERT_EQ(page->strip().size(), 3);
    const QString closed = page->strip().at(2)->itemId;
    page->on_pushButton_savePacs_clicked();
    page->CloseItem(closed);
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 60000));
    EXPECT_EQ(seen, QStringList{"An image was closed before it was sent"});
    EXPECT_EQ(stored().size(), 2);
}

// A patient or a stored picture deleted on another workstation while the picture is in the strip,
// no notice heard here: Upload asks the server and sends nothing the server no longer holds. A
// server answering the question with an error page or a reply about another record has not said
// the picture is gone: it goes, as with no answer.
TEST_F(AcquisitionPacs, APictureOfAPatientDeletedElsewhereIsNotSent)
{
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    enum class Deleted { Nothing, Patient, Image };
    const struct {
        const char *name;
        Deleted deleted;
        QStringList boxes;
        int stored;
        const char *faultPath = nullptr;  // the question on this path gets the fault's answer
        QJsonObject fault = {};
    } cases[] = {
        {"patient deleted elsewhere", Deleted::Patient, {"The patient no longer exists on the data server"}, 0},
        {"picture deleted elsewhere", Deleted::Image, {"This image was deleted on another workstation"}, 0},
        {"the server holds both", Deleted::Nothing, {"Saved successfully"}, 1},
        {"the patient asked about answered by an error page", Deleted::Nothing, {"Saved successfully"}, 1, "/patient/query/id",
         {{"kind", "status"}, {"code", 502}}},
        {"the patient asked about answered with another patient", Deleted::Nothing, {"Saved successfully"}, 1,
         "/patient/query/id",
         {{"kind", "reply"}, {"reply", QJsonObject{{"code", 1000}, {"data", QJsonObject{{"id", "987654"}}}}}}},
        {"the image list answered with images without ids", Deleted::Nothing, {"Saved successfully"}, 1, "/image/queryByPage2",
         {{"kind", "reply"},
          {"reply", QJsonObject{{"code", 1000},
                                {"data", QJsonObject{{"total", 1}, {"list", QJsonArray{QJsonObject{{"name", "x"}}}}}}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        PatientCollectionPreview *preview = nullptr;
        ASSERT_NO_FATAL_FAILURE(showStoredPicture(&preview));
        Patients elsewhere;
        Service other(&elsewhere);
        other.doctor.name = "dr.other";
        if (c.deleted == Deleted::Patient) {
            ASSERT_EQ(other.deletePatient(patientGuid), 1000);
        }
        if (c.deleted == Deleted::Image) {
            ASSERT_EQ(other.deleteImage(preview->getServerImageId()), 1000);
        }
        if (c.faultPath) {
            QJsonObject fault = c.fault;
            fault.insert("path", c.faultPath);
            server->hook("/test/fault", fault);
        }
        const int before = stored().size();
        page->on_pushButton_savePacs_clicked();
        ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 60000));
        EXPECT_EQ(seen, c.boxes);
        EXPECT_EQ(stored().size() - before, c.stored);
        if (c.faultPath)
            server->hook("/test/clear");
        if (c.deleted != Deleted::Nothing) {
            // The next press still knows: nothing goes.
            seen.clear();
            page->on_pushButton_savePacs_clicked();
            ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
            EXPECT_EQ(seen, c.boxes);
            EXPECT_EQ(stored().size(), before);
            EXPECT_EQ(page->strip().size(), 1) << "the thumbnail stays";
        }
        page.reset();
        patients.RemovePatient(patientGuid);
    }
}

// A data server that leaves the check of Upload unanswered (its requests held): every picture
// goes after one of the check's waits, not after one wait per picture.
TEST_F(AcquisitionPacs, AServerLeavingTheCheckUnansweredHoldsUploadForOneWaitOnly)
{
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    ASSERT_TRUE(SettingStore().UpdateDICOMUploadMethodSetting("1"));  // every thumbnail
    startServer();
    showPage(service.get(), patientGuid);
    page->setStorage("0");  // the data server stores them
    for (int k = 0; k < 3; ++k)
        page->GetImage(patientGuid, picture16(), "Kovo", 0.03f, QString("2026-12-17 08:0%1:00").arg(k), false);
    ASSERT_EQ(page->strip().size(), 3);
    ASSERT_TRUE(waitFor([&] {
        const auto strip = page->strip();
        return std::all_of(strip.begin(), strip.end(), [](const PatientCollectionPreview *p) { return p->isSaved; }) &&
               !page->savesPending();
    })) << "stored";
    const quillon::testing::ShortenedWait shortWait{"QUILLON_HTTP_REQUEST_WAIT_MS", 1000};
    server->hook("/test/fault", {{"kind", "silent"}, {"path", "/patient/query/id"}, {"times", -1}});
    const auto held = [&] {
        int n = 0;
        for (const QJsonObject &request : server->received("/patient/query/id"))
            n += request.value("code").toInt() == -1;
        return n;
    };
    const int heldBefore = held();
    seen.clear();
    page->on_pushButton_savePacs_clicked();
    ASSERT_TRUE(waitFor([&] { return chainEnded(seen); }, 60000));
    EXPECT_EQ(seen, QStringList{"Saved successfully"});
    EXPECT_EQ(stored().size(), 3);
    EXPECT_EQ(held() - heldBefore, 1) << "the unanswered check asked once a picture";
    server->hook("/test/release");
    server->hook("/test/clear");
    page.reset();
    patients.RemovePatient(patientGuid);
}

// Every batch by which pictures leave (the patient page's export, the diagnosis page's export,
// Upload of the whole strip) asks the server about their patient once, not once a picture, and
// after a check the server left without a word asks nothing more: a held check costs one wait,
// whatever the batch's size. What the server says is gone still does not leave, with its reason.
// The requests counted are the check's; the pictures counted are the files written and the
// instances the PACS stored.
TEST_F(AcquisitionPacs, ABatchAsksAboutItsPatientOnceAndNotAgainAfterNoWord)
{
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    ASSERT_TRUE(SettingStore().UpdateDICOMUploadMethodSetting("1"));  // every thumbnail
    // DiagnosisAdd: the diagnosis page's Add of the chosen pictures, which fetches their originals.
    enum class Road { PatientPageExport, DiagnosisExport, StripUpload, DiagnosisAdd };
    // DeletedWhileFetched: the last picture is deleted elsewhere, the notice heard, while its
    // original is on its way.
    // HeldList: the check's patient is answered, its image list held. DownloadErrorPage: the
    // originals' GETs are answered with an error page, their fall-back answers; FallBackErrorPage:
    // the first and last pictures' files are gone (their GETs a 404), the fall-back answers with an
    // error page and the middle picture's GET answers. DownloadErrorAfterTheFirst: the first
    // original's GET answers, the later ones get an error page, their fall-back answers.
    enum class Server {
        HeldCheck, HeldList, SlowAnswers, OneDeleted, ErrorPage, HeldDownloads, DownloadErrorPage, FallBackErrorPage,
        DownloadErrorAfterTheFirst, DeletedWhileFetched
    };
    const char *kImageGone = "This image was deleted on another workstation";
    const struct {
        const char *name;
        Road road;
        Server server;
        int patientAsks, listAsks;  // the check's requests the server saw
        int downloads = 0;          // the originals' downloads the server held or failed
        int fallBacks = -1;         // the "/images/base64" requests the server saw (-1: not counted)
    } rows[] = {
        {"patient page export, check held", Road::PatientPageExport, Server::HeldCheck, 1, 0},
        {"patient page export, image list held", Road::PatientPageExport, Server::HeldList, 1, 1},
        {"patient page export, slow answers", Road::PatientPageExport, Server::SlowAnswers, 1, 1},
        {"patient page export, one deleted", Road::PatientPageExport, Server::OneDeleted, 1, 1},
        {"patient page export, error page", Road::PatientPageExport, Server::ErrorPage, 1, 0},
        {"patient page export, downloads held", Road::PatientPageExport, Server::HeldDownloads, 1, 1, 1, 3},
        {"patient page export, downloads error page", Road::PatientPageExport, Server::DownloadErrorPage, 1, 1, 1, 3},
        {"patient page export, fall-back error page", Road::PatientPageExport, Server::FallBackErrorPage, 1, 1, 0, 1},
        {"patient page export, download error page after the first", Road::PatientPageExport, Server::DownloadErrorAfterTheFirst, 1, 1, 1, 2},
        {"patient page export, deleted while fetched", Road::PatientPageExport, Server::DeletedWhileFetched, 2, 2},
        {"diagnosis export, check held", Road::DiagnosisExport, Server::HeldCheck, 1, 0},
        {"diagnosis export, slow answers", Road::DiagnosisExport, Server::SlowAnswers, 1, 1},
        {"diagnosis export, one deleted", Road::DiagnosisExport, Server::OneDeleted, 1, 1},
        {"diagnosis export, error page", Road::DiagnosisExport, Server::ErrorPage, 1, 0},
        {"diagnosis export, downloads held", Road::DiagnosisExport, Server::HeldDownloads, 1, 1, 1, 3},
        {"diagnosis export, downloads error page", Road::DiagnosisExport, Server::DownloadErrorPage, 1, 1, 1, 3},
        {"diagnosis export, fall-back error page", Road::DiagnosisExport, Server::FallBackErrorPage, 1, 1, 0, 1},
        {"diagnosis export, download error page after the first", Road::DiagnosisExport, Server::DownloadErrorAfterTheFirst, 1, 1, 1, 2},
        {"diagnosis export, deleted while fetched", Road::DiagnosisExport, Server::DeletedWhileFetched, 2, 2},
        {"diagnosis add, downloads held", Road::DiagnosisAdd, Server::HeldDownloads, 0, 0, 1, 3},
        {"diagnosis add, downloads error page", Road::DiagnosisAdd, Server::DownloadErrorPage, 0, 0, 1, 3},
        {"diagnosis add, fall-back error page", Road::DiagnosisAdd, Server::FallBackErrorPage, 0, 0, 0, 1},
        {"diagnosis add, download error page after the first", Road::DiagnosisAdd, Server::DownloadErrorAfterTheFirst, 0, 0, 1, 2},
        {"strip upload, check held", Road::StripUpload, Server::HeldCheck, 1, 0},
        {"strip upload, image list held", Road::StripUpload, Server::HeldList, 1, 1},
        {"strip upload, slow answers", Road::StripUpload, Server::SlowAnswers, 1, 1},
        // The box that names the picture left out was answered: the rest are asked about again.
        {"strip upload, one deleted", Road::StripUpload, Server::OneDeleted, 2, 2},
        {"strip upload, error page", Road::StripUpload, Server::ErrorPage, 1, 0},
    };
    constexpr int kPictures = 3;
    QTemporaryDir exports;
    int n = 0;
    auto run = [&](const auto &row) {
        SCOPED_TRACE(row.name);
        seen.clear();
        startServer();
        showPage(service.get(), patientGuid);
        page->setStorage("0");  // the data server stores them
        for (int k = 0; k < kPictures; ++k)
            page->GetImage(patientGuid, picture16(), "Kovo", 0.03f, QString("2026-12-17 08:0%1:00").arg(k), false);
        ASSERT_EQ(page->strip().size(), kPictures);
        ASSERT_TRUE(waitFor([&] {
            const auto strip = page->strip();
            return std::all_of(strip.begin(), strip.end(), [](const PatientCollectionPreview *p) { return p->isSaved; }) &&
                   !page->savesPending();
        })) << "stored";
        // The pictures as the patient page lists them (its placeholder thumbnails show until they came).
        QDir(root.path()).mkpath("images/Logo");
        QFile::copy(QUILLON_PLACEHOLDER, root.path() + "/images/Logo/toothDemo.png");
        ASSERT_TRUE(QFile::exists(root.path() + "/images/Logo/toothDemo.png"));
        PatientInterfacePreview patientPage(service.get(), &patients);
        Patient listed;
        ASSERT_TRUE(patients.GetPatient(patientGuid, &listed));
        patients.SetCurrentPatientGuid(patientGuid);
        patientPage.ReceiveLoadImages(listed, 1, 0, true);
        ASSERT_TRUE(waitFor([&] { return !patientPage.imagesLoading(); }));
        ASSERT_TRUE(patients.GetPatient(patientGuid, &listed));
        ASSERT_EQ(patientPage.shownImageIds().size(), kPictures);
        // Their originals are fetched for the export, as for pictures listed on another workstation.
        for (Image &image : listed.images) {
            ASSERT_FALSE(image.originalImageUrl.isEmpty());
            image.SetOriginalMat(cv::Mat());
            patients.UpdatePatientImage(patientGuid, image);
        }
        const QStringList ids = patientPage.shownImageIds();
        const QString deleted = ids.at(1);
        Image last;  // the picture each batch takes last
        ASSERT_TRUE(listed.GetImage(ids.last(), &last));
        if (row.server == Server::OneDeleted) {
            Patients elsewhere;
            Service other(&elsewhere);
            other.doctor.name = "dr.other";
            ASSERT_EQ(other.deleteImage(deleted), 1000);
        }
        // The diagnosis page of the same images.
        Patient diagnosed = listed;
        DiagnoseInfo model;
        model.setService(service.get());
        DiagnoseInterfacePreview diagnosis(&model, service.get());
        for (Image &image : diagnosed.images) {
            image.SetSmallMat(cv::Mat(20, 30, CV_8UC1, cv::Scalar(100)));
            image.smallImageLoaded = true;
        }
        if (row.road == Road::DiagnosisExport || row.road == Road::DiagnosisAdd) {
            diagnosis.initInterfacePreview(&diagnosed);
            diagnosis.findChild<QPushButton *>("pushButton_mulChoice")->click();
            for (const QString &id : ids)
                diagnosis.preview(id)->findChild<QCheckBox *>("checkBox")->click();
            ASSERT_EQ(diagnosis.chosenIds().size(), kPictures);
        }
        if (row.road == Road::PatientPageExport) {
            Doctor administrator;
            administrator.userType = 1;
            patientPage.ReceiveUser(administrator);
            patientPage.findChild<QPushButton *>("pushButton_select")->click();
            for (const QString &id : ids)
                patientPage.preview(id)->findChild<QCheckBox *>("checkBox_select")->click();
            ASSERT_EQ(patientPage.selectedIds().size(), kPictures);
        }
        const auto asks = [&](const char *path) { return server->received(path).size(); };
        const int patientBefore = asks("/patient/query/id"), listBefore = asks("/image/queryByPage2"),
                  fallBackBefore = asks("/images/base64");
        // Held: the check's first request runs out of a shortened wait; slow: each answer comes
        // within the usual wait, late enough that a check per picture would be seen.
        std::unique_ptr<quillon::testing::ShortenedWait> shortWait, downloadWait;
        switch (row.server) {
        case Server::HeldCheck:
        case Server::HeldList:
            shortWait = std::make_unique<quillon::testing::ShortenedWait>("QUILLON_HTTP_REQUEST_WAIT_MS", 1000);
            server->hook("/test/fault", {{"kind", "silent"},
                                         {"path", row.server == Server::HeldCheck ? "/patient/query/id" : "/image/queryByPage2"},
                                         {"times", -1}});
            break;
        case Server::SlowAnswers:
            server->hook("/test/fault", {{"kind", "delay"}, {"delayMs", 300}, {"times", -1}});
            break;
        case Server::ErrorPage:
            server->hook("/test/fault", {{"kind", "status"}, {"path", "/patient/query/id"}, {"code", 500}, {"times", -1}});
            break;
        case Server::HeldDownloads:
            // The originals' downloads run out of a shortened wait; their fall-back is answered.
            downloadWait = std::make_unique<quillon::testing::ShortenedWait>("QUILLON_HTTP_DOWNLOAD_WAIT_MS", 1000);
            server->hook("/test/fault", {{"kind", "silent"}, {"path", "/files/"}, {"times", -1}});
            break;
        case Server::DownloadErrorPage:
            server->hook("/test/fault", {{"kind", "status"}, {"path", "/files/"}, {"code", 500}, {"times", -1}});
            break;
        case Server::FallBackErrorPage:
            for (const QString &id : {ids.first(), ids.last()}) {
                Image image;
                ASSERT_TRUE(listed.GetImage(id, &image));
                ASSERT_TRUE(QFile::remove(data.path() + QUrl(image.originalImageUrl).path()))
                    << image.originalImageUrl.toStdString();
            }
            server->hook("/test/fault", {{"kind", "status"}, {"path", "/images/base64"}, {"code", 500}, {"times", -1}});
            break;
        case Server::DownloadErrorAfterTheFirst:
            server->hook("/test/fault", {{"kind", "status"}, {"path", "/files/"}, {"code", 500}, {"after", 1}, {"times", -1}});
            break;
        case Server::DeletedWhileFetched:
            server->hook("/test/fault", {{"kind", "delay"},
                                         {"path", QUrl(last.originalImageUrl).path()},
                                         {"delayMs", 600000}});
            break;
        case Server::OneDeleted:
            break;
        }
        const bool oneGone = row.server == Server::OneDeleted;
        const QString folder = exports.path() + QString("/batch%1").arg(++n);
        const int sentBefore = stored().size();
        switch (row.road) {
        case Road::PatientPageExport:
            patientPage.ReceiveExportChoice(folder, "pe", "PNG");
            break;
        case Road::DiagnosisExport:
            diagnosis.ReceiveExportChoice(folder, "pe", "PNG");
            break;
        case Road::DiagnosisAdd:
            diagnosis.on_pushButton_mulAdd_clicked();
            break;
        case Road::StripUpload:
            page->on_pushButton_savePacs_clicked();
            break;
        }
        if (row.server == Server::DeletedWhileFetched) {
            ASSERT_TRUE(waitFor([&] { return !server->hook("/test/delayed").toArray().isEmpty(); }));
            Patients elsewhere;
            Service other(&elsewhere);
            other.doctor.name = "dr.other";
            ASSERT_EQ(other.deleteImage(last.id), 1000);
            service->changeNotices()->relay("deleteImageLogic", patientGuid);
            server->hook("/test/release");
        }
        if (row.road == Road::StripUpload) {
            // Upload leaves out what is gone, naming it, and sends the rest.
            ASSERT_TRUE(waitFor([&] { return chainEnded(seen); }, 60000)) << seen.join(" / ").toStdString();
            EXPECT_EQ(seen, (oneGone ? QStringList{kImageGone, "Saved successfully"} : QStringList{"Saved successfully"}));
            EXPECT_EQ(stored().size() - sentBefore, oneGone ? kPictures - 1 : kPictures);
        } else if (row.road == Road::DiagnosisAdd) {
            // The originals that came are kept for the page; the missing ones are told.
            ASSERT_TRUE(waitFor([&] { return !diagnosis.runningBatch(); }, 60000));
            QStringList kept;
            for (const QString &id : ids) {
                Image image;
                if (diagnosed.GetImage(id, image) && !image.GetOriginalMat().empty())
                    kept << id;
            }
            const bool missing = row.server == Server::FallBackErrorPage;
            EXPECT_EQ(kept, missing ? QStringList{ids.at(1)} : ids);
            EXPECT_EQ(seen, missing ? QStringList{"Failed to load 2 images"} : QStringList());
        } else {
            ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 60000));
            const QStringList written = QDir(folder).entryList(QDir::Files, QDir::Name);
            if (row.server == Server::DeletedWhileFetched) {
                EXPECT_EQ(written, (QStringList{"pe_0.png", "pe_1.png"}));
                ASSERT_EQ(seen.size(), 1);
                EXPECT_TRUE(seen.first().startsWith("Failed to export 1 images\npe_2.png")) << seen.first().toStdString();
                EXPECT_TRUE(seen.first().endsWith(kImageGone)) << seen.first().toStdString();
            } else if (row.server == Server::FallBackErrorPage) {
                EXPECT_EQ(written, QStringList{"pe_0.png"});
                ASSERT_EQ(seen.size(), 1);
                EXPECT_TRUE(seen.first().startsWith("Failed to export 2 images\npe_0.png")) << seen.first().toStdString();
                EXPECT_EQ(seen.first().count("The original picture could not be loaded"), 2) << seen.first().toStdString();
            } else if (oneGone) {
                EXPECT_EQ(written, (QStringList{"pe_0.png", "pe_1.png"}));
                ASSERT_EQ(seen.size(), 1);
                EXPECT_TRUE(seen.first().startsWith("Failed to export 1 images\npe_1.png")) << seen.first().toStdString();
                EXPECT_TRUE(seen.first().endsWith(kImageGone)) << seen.first().toStdString();
            } else {
                EXPECT_EQ(written, (QStringList{"pe_0.png", "pe_1.png", "pe_2.png"}));
                EXPECT_EQ(seen, QStringList{"Export successfully"});
            }
        }
        EXPECT_EQ(asks("/patient/query/id") - patientBefore, row.patientAsks);
        EXPECT_EQ(asks("/image/queryByPage2") - listBefore, row.listAsks);
        if (row.road != Road::StripUpload) {
            int held = 0;
            for (const QJsonValue &r : server->hook("/test/received").toArray()) {
                const QString path = r.toObject().value("path").toString();
                const int code = r.toObject().value("code").toInt();
                held += (code == -1 || code >= 500) &&
                        std::any_of(listed.images.begin(), listed.images.end(), [&](const Image &image) {
                            return !path.isEmpty() && image.originalImageUrl.endsWith(path);
                        });
            }
            EXPECT_EQ(held, row.downloads) << "originals' downloads left unanswered or failed";
            if (row.fallBacks >= 0) {
                EXPECT_EQ(asks("/images/base64") - fallBackBefore, row.fallBacks);
            }
        }
        shortWait.reset();
        downloadWait.reset();
        server->hook("/test/release");
        server->hook("/test/clear");
    };
    for (const auto &row : rows) {
        run(row);
        page.reset();
        patients.RemovePatient(patientGuid);
    }
}

// Upload of a strip holding pictures of two patients, what the server no longer holds deleted on
// another workstation with no notice heard here: only those pictures stay back, the reasons said once
// each, the rest go under their own patients. Each patient is asked about once a check.
TEST_F(AcquisitionPacs, UploadLeavesOutOnlyWhatTheServerNoLongerHoldsAndSendsTheRest)
{
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    ASSERT_TRUE(SettingStore().UpdateDICOMUploadMethodSetting("1"));  // every thumbnail
    const QString kImageGone = "This image was deleted on another workstation";
    const QString kPatientGone = "The patient no longer exists on the data server";
    enum Gone { AnnsSecondImage = 1, Bo = 2, Ann = 4 };
    const struct {
        const char *name;
        int gone;
        QStringList told;
        QStringList sentFor;  // the patient names of the instances the PACS stored
    } rows[] = {
        {"an image of one patient", AnnsSecondImage, {kImageGone, "Saved successfully"}, {"Berg^Bo", "Lind^Ann"}},
        {"the other patient", Bo, {kPatientGone, "Saved successfully"}, {"Lind^Ann", "Lind^Ann"}},
        {"an image of one and the other patient", AnnsSecondImage | Bo,
         {kImageGone + "\n" + kPatientGone, "Saved successfully"}, {"Lind^Ann"}},
        {"both patients", Ann | Bo, {kPatientGone}, {}},
    };
    auto run = [&](const auto &row) {
        SCOPED_TRACE(row.name);
        for (const QString &f : stored())
            QFile::remove(out.path() + "/" + f);
        seen.clear();
        startServer();
        Patient bo;
        bo.surname = "Berg";
        bo.name = "Bo";
        bo.sex = "1";
        ASSERT_EQ(service->addPatient(bo), 1000);
        patients.AddPatient(bo);
        showPage(service.get(), patientGuid);
        page->setStorage("0");  // the data server stores them
        for (const QString &owner : {patientGuid, patientGuid, bo.guid})
            page->GetImage(owner, picture16(), "Kovo", 0.03f, "2026-12-17 08:00:00", false);
        ASSERT_EQ(page->strip().size(), 3);
        ASSERT_TRUE(waitFor([&] {
            const auto strip = page->strip();
            return std::all_of(strip.begin(), strip.end(), [](const PatientCollectionPreview *p) { return p->isSaved; }) &&
                   !page->savesPending();
        })) << "stored";
        Patients elsewhere;
        Service other(&elsewhere);
        other.doctor.name = "dr.other";
        if (row.gone & AnnsSecondImage) {
            ASSERT_EQ(other.deleteImage(page->strip().at(1)->getServerImageId()), 1000);
        }
        if (row.gone & Bo) {
            ASSERT_EQ(other.deletePatient(bo.guid), 1000);
        }
        if (row.gone & Ann) {
            ASSERT_EQ(other.deletePatient(patientGuid), 1000);
        }
        const auto asksFor = [&](const QString &guid) {
            int n = 0;
            for (const QJsonObject &request : server->received("/patient/query/id"))
                n += request.value("body").toObject().value("id").toVariant().toString() == guid;
            return n;
        };
        page->on_pushButton_savePacs_clicked();
        ASSERT_TRUE(waitFor([&] { return chainEnded(seen) || seen == QStringList{kPatientGone}; }, 60000))
            << seen.join(" / ").toStdString();
        ASSERT_TRUE(waitFor([&] { return page->pacsIdle(); }));
        EXPECT_EQ(seen, row.told);
        QStringList sentFor;
        for (const QString &f : stored())
            sentFor << QString::fromStdString(attribute((out.path() + "/" + f).toStdString(), 0x0010, 0x0010));
        sentFor.sort();
        EXPECT_EQ(sentFor, row.sentFor);
        // Asked once before the send and once after the box that named what stays back.
        EXPECT_EQ(asksFor(patientGuid), (row.gone & Ann) ? 1 : 2);
        EXPECT_EQ(asksFor(bo.guid), (row.gone & Bo) ? 1 : 2);
    };
    for (const auto &row : rows) {
        run(row);
        page.reset();
        patients.RemovePatient(patientGuid);
    }
}

// Calls back when its widget is shown.
class OnShow : public QObject
{
public:
    OnShow(QWidget *widget, std::function<void()> call) : widget_(widget), call_(std::move(call))
    {
        widget_->installEventFilter(this);
    }
    ~OnShow() override
    {
        if (widget_)
            widget_->removeEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            call_();
        return false;
    }

private:
    QPointer<QWidget> widget_;
    std::function<void()> call_;
};

// A deletion elsewhere whose notice is heard once the chain has begun (the server asked, the
// progress shown): the deleted patient's pictures still to go are asked about again and left out
// with the reason; the other patient's go.
TEST_F(AcquisitionPacs, ADeletionHeardWhileTheChainRunsLeavesOutWhatIsGone)
{
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    ASSERT_TRUE(SettingStore().UpdateDICOMUploadMethodSetting("1"));  // every thumbnail
    const QString kImageGone = "This image was deleted on another workstation";
    const QString kPatientGone = "The patient no longer exists on the data server";
    enum class Deleted { BosPatient, BosImage, Ann };
    const struct {
        const char *name;
        Deleted deleted;
        QStringList told;
        QStringList sentFor;
        bool firstClosed = false;  // the first thumbnail closed as well
    } rows[] = {
        {"the second patient", Deleted::BosPatient, {kPatientGone, "Saved successfully"}, {"Lind^Ann"}},
        {"the second patient's image", Deleted::BosImage, {kImageGone, "Saved successfully"}, {"Lind^Ann"}},
        {"every patient", Deleted::Ann, {kPatientGone}, {}},
        {"the second patient, the first thumbnail closed", Deleted::BosPatient,
         {kPatientGone, "An image was closed before it was sent"}, {}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString &f : stored())
            QFile::remove(out.path() + "/" + f);
        seen.clear();
        startServer();
        Patient bo;
        bo.surname = "Berg";
        bo.name = "Bo";
        bo.sex = "1";
        ASSERT_EQ(service->addPatient(bo), 1000);
        patients.AddPatient(bo);
        showPage(service.get(), patientGuid);
        page->setStorage("0");
        for (const QString &owner : {patientGuid, bo.guid})
            page->GetImage(owner, picture16(), "Kovo", 0.03f, "2026-12-17 08:00:00", false);
        ASSERT_EQ(page->strip().size(), 2);
        ASSERT_TRUE(waitFor([&] {
            const auto strip = page->strip();
            return std::all_of(strip.begin(), strip.end(), [](const PatientCollectionPreview *p) { return p->isSaved; }) &&
                   !page->savesPending();
        })) << "stored";
        // Everyone but Ann goes when Ann alone is asked about: the strip then holds only her.
        const QString gonePatient = row.deleted == Deleted::Ann ? patientGuid : bo.guid;
        const QString goneImage = page->strip().at(1)->getServerImageId();
        if (row.deleted == Deleted::Ann)
            page->CloseItem(page->strip().at(1)->itemId);
        // The chain's progress appears once the server was asked and before the first picture goes.
        QWidget *progress = page->findChild<QWidget *>("widget_progressBar");
        ASSERT_TRUE(progress);
        bool deleted = false;
        OnShow onShow(progress, [&] {
            if (deleted)
                return;
            deleted = true;
            if (row.firstClosed)
                page->CloseItem(page->strip().at(0)->itemId);
            Patients elsewhere;
            Service other(&elsewhere);
            other.doctor.name = "dr.other";
            if (row.deleted == Deleted::BosImage) {
                EXPECT_EQ(other.deleteImage(goneImage), 1000);
                service->changeNotices()->relay("deleteImageLogic", bo.guid);
            } else {
                EXPECT_EQ(other.deletePatient(gonePatient), 1000);
                service->changeNotices()->relay("deletePatientLogic", gonePatient);
            }
        });
        page->on_pushButton_savePacs_clicked();
        ASSERT_TRUE(waitFor([&] { return chainEnded(seen) || seen == row.told; }, 60000))
            << seen.join(" / ").toStdString();
        ASSERT_TRUE(waitFor([&] { return page->pacsIdle(); }));
        EXPECT_TRUE(deleted);
        EXPECT_EQ(seen, row.told);
        QStringList sentFor;
        for (const QString &f : stored())
            sentFor << QString::fromStdString(attribute((out.path() + "/" + f).toStdString(), 0x0010, 0x0010));
        EXPECT_EQ(sentFor, row.sentFor);
        page.reset();
        patients.RemovePatient(patientGuid);
        patients.RemovePatient(bo.guid);
    }
}

// A question of Upload answered by a person may come long after the server was asked: what is to
// go is asked about again after it, and a picture or patient deleted elsewhere meanwhile (no
// notice heard) is not sent. A server that still holds both gets it sent.
TEST_F(AcquisitionPacs, AQuestionAnsweredLateHasTheServerAskedAgainBeforeAnythingGoes)
{
    // A worklist entry of another patient than the picture's: Upload asks before sending.
    writeWorklist("F");
    const quint16 wlPort = freeLoopbackPort(), storePort = freeLoopbackPort();
    Peer wlm, scp;
    ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-dfp", worklistDir.path(), QString::number(wlPort)}, wlPort));
    ASSERT_TRUE(scp.start("storescp", {"-od", out.path(), QString::number(storePort)}, storePort));
    addresses(wlPort, storePort);
    enum class Meanwhile { Nothing, ImageDeleted, PatientDeleted };
    const struct {
        const char *name;
        Meanwhile meanwhile;
        const char *told;
        int sent;
        // The first check got no word from the server (held); the deletion's notice is heard
        // while the question is open.
        bool heldThenHeard = false;
    } rows[] = {
        {"nothing changed", Meanwhile::Nothing, "Saved successfully", 1},
        {"image deleted while the question was open", Meanwhile::ImageDeleted,
         "This image was deleted on another workstation", 0},
        {"patient deleted while the question was open", Meanwhile::PatientDeleted,
         "The patient no longer exists on the data server", 0},
        {"no word first, the patient's deletion heard while the question was open", Meanwhile::PatientDeleted,
         "The patient no longer exists on the data server", 0, true},
        {"no word first, an image deletion heard while the question was open", Meanwhile::ImageDeleted,
         "This image was deleted on another workstation", 0, true},
    };
    auto run = [&](const auto &row) {
        SCOPED_TRACE(row.name);
        for (const QString &f : stored())
            QFile::remove(out.path() + "/" + f);
        seen.clear();
        PatientCollectionPreview *preview = nullptr;
        ASSERT_NO_FATAL_FAILURE(showStoredPicture(&preview));
        ASSERT_NO_FATAL_FAILURE(query());
        ASSERT_TRUE(seen.isEmpty()) << seen.join(" / ").toStdString();
        const QString imageId = preview->getServerImageId();
        std::unique_ptr<quillon::testing::ShortenedWait> shortWait;
        if (row.heldThenHeard) {
            shortWait = std::make_unique<quillon::testing::ShortenedWait>("QUILLON_HTTP_REQUEST_WAIT_MS", 1000);
            server->hook("/test/fault", {{"kind", "silent"}, {"path", "/patient/query/id"}, {"times", 1}});
        }
        onBox = [&] {
            if (seen.size() != 1)
                return;
            if (row.heldThenHeard) {
                shortWait.reset();
                service->changeNotices()->relay(row.meanwhile == Meanwhile::PatientDeleted ? "deletePatientLogic"
                                                                                           : "deleteImageLogic",
                                                patientGuid);
            }
            Patients elsewhere;
            Service other(&elsewhere);
            other.doctor.name = "dr.other";
            if (row.meanwhile == Meanwhile::ImageDeleted) {
                EXPECT_EQ(other.deleteImage(imageId), 1000);
            } else if (row.meanwhile == Meanwhile::PatientDeleted) {
                EXPECT_EQ(other.deletePatient(patientGuid), 1000);
            }
        };
        answerYes = true;
        const int asksBefore = server->received("/patient/query/id").size();
        page->on_pushButton_savePacs_clicked();
        ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }, 60000)) << seen.join(" / ").toStdString();
        EXPECT_TRUE(seen.first().contains("Lind")) << "the question names the picture's patient: "
                                                   << seen.first().toStdString();
        EXPECT_EQ(seen.last(), row.told);
        EXPECT_EQ(stored().size(), row.sent);
        EXPECT_EQ(server->received("/patient/query/id").size() - asksBefore, 2) << "before and after the question";
    };
    for (const auto &row : rows) {
        run(row);
        onBox = nullptr;
        page.reset();
        patients.RemovePatient(patientGuid);
    }
}

// The question about sending a copy again may be answered long after the road asked the server
// (the patient page's thumbnails): the server is asked once more after it, and a picture deleted
// elsewhere meanwhile is not sent.
TEST_F(AcquisitionPacs, TheSendAgainQuestionAnsweredLateHasTheServerAskedBeforeTheCopyGoes)
{
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    const QString kAgain = "The image has been uploaded successfully, do you want to upload it again";
    const struct {
        const char *name;
        bool deleted;
        const char *told;
    } rows[] = {
        {"nothing changed", false, "Saved successfully"},
        {"image deleted while the question was open", true,
         "The copy could not be made: This image was deleted on another workstation"},
    };
    auto run = [&](const auto &row) {
        SCOPED_TRACE(row.name);
        seen.clear();
        PatientCollectionPreview *preview = nullptr;
        ASSERT_NO_FATAL_FAILURE(showStoredPicture(&preview));
        Patient owner;
        ASSERT_TRUE(patients.GetPatient(patientGuid, &owner));
        PacsCopy copy;
        copy.patient = owner;
        ASSERT_TRUE(owner.GetImage(preview->getServerImageId(), &copy.image));
        copy.image.SetOriginalMat(picture16());
        PacsUpload upload(page.get());
        upload.setTarget(PacsTarget::stored());
        upload.setAskBeforeSendingAgain(true);
        upload.setAskServerAfterQuestion(service.get());
        const auto send = [&] {
            return upload.upload([&copy](PacsCopy *made, QString *) {
                *made = copy;
                return true;
            });
        };
        ASSERT_EQ(send(), PacsUpload::Started);
        ASSERT_TRUE(waitFor([&] { return upload.isIdle() && !seen.isEmpty(); }, 60000));
        ASSERT_EQ(seen, QStringList{"Saved successfully"});
        seen.clear();
        onBox = [&] {
            if (!row.deleted || seen.last() != kAgain)
                return;
            Patients elsewhere;
            Service other(&elsewhere);
            other.doctor.name = "dr.other";
            EXPECT_EQ(other.deleteImage(copy.image.id), 1000);
        };
        answerYes = true;
        const int asksBefore = server->received("/patient/query/id").size();
        EXPECT_EQ(send(), PacsUpload::Started);
        ASSERT_TRUE(waitFor([&] { return upload.isIdle() && seen.size() == 2; }, 60000))
            << seen.join(" / ").toStdString();
        EXPECT_EQ(seen, (QStringList{kAgain, row.told}));
        EXPECT_EQ(server->received("/patient/query/id").size() - asksBefore, 1) << "asked after the question";
    };
    for (const auto &row : rows) {
        run(row);
        onBox = nullptr;
        page.reset();
        patients.RemovePatient(patientGuid);
    }
}

// Both roads by which a strip picture leaves (its export to a file, Upload to the PACS) ask the
// server about its patient and stored image first, no notice heard here: what the server says is
// gone does not leave; a server that says nothing (stopped, slow past the request wait, an error
// page) lets it go, as the PACS and the disk do not need the data server.
TEST_F(AcquisitionPacs, AStripPictureLeavesByNoRoadWhenTheServerSaysItIsGone)
{
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    enum class Road { Export, Pacs };
    enum class Server { Holds, PatientDeleted, ImageDeleted, Stopped, SlowPastTheWait, ErrorPage };
    const char *kPatientGone = "The patient no longer exists on the data server";
    const char *kImageGone = "This image was deleted on another workstation";
    const struct {
        const char *name;
        Road road;
        Server server;
        const char *gone;  // the reason told, or none: the picture left
    } rows[] = {
        {"export, the server holds both", Road::Export, Server::Holds, nullptr},
        {"export, patient deleted elsewhere", Road::Export, Server::PatientDeleted, kPatientGone},
        {"export, image deleted elsewhere", Road::Export, Server::ImageDeleted, kImageGone},
        {"export, server stopped", Road::Export, Server::Stopped, nullptr},
        {"export, server slow past the wait", Road::Export, Server::SlowPastTheWait, nullptr},
        {"export, an error page", Road::Export, Server::ErrorPage, nullptr},
        {"upload, patient deleted elsewhere", Road::Pacs, Server::PatientDeleted, kPatientGone},
        {"upload, image deleted elsewhere", Road::Pacs, Server::ImageDeleted, kImageGone},
        {"upload, server stopped", Road::Pacs, Server::Stopped, nullptr},
        {"upload, server slow past the wait", Road::Pacs, Server::SlowPastTheWait, nullptr},
    };
    QTemporaryDir exports;
    int n = 0;
    auto run = [&](const auto &row) {
        SCOPED_TRACE(row.name);
        seen.clear();
        PatientCollectionPreview *preview = nullptr;
        ASSERT_NO_FATAL_FAILURE(showStoredPicture(&preview));
        Patients elsewhere;
        Service other(&elsewhere);
        other.doctor.name = "dr.other";
        switch (row.server) {
        case Server::PatientDeleted:
            ASSERT_EQ(other.deletePatient(patientGuid), 1000);
            break;
        case Server::ImageDeleted:
            ASSERT_EQ(other.deleteImage(preview->getServerImageId()), 1000);
            break;
        case Server::Stopped:
            ASSERT_TRUE(server->stop());
            break;
        case Server::SlowPastTheWait:
            server->hook("/test/fault", QJsonObject{{"path", "/patient/query/id"}, {"kind", "delay"}, {"delayMs", 600000}});
            break;
        case Server::ErrorPage:
            server->hook("/test/fault", QJsonObject{{"path", "/patient/query/id"}, {"kind", "status"}, {"code", 500}});
            break;
        case Server::Holds:
            break;
        }
        // Only the question of the slow row is meant to run out of its wait.
        std::unique_ptr<quillon::testing::ScopedVariable> wait;
        if (row.server == Server::SlowPastTheWait)
            wait = std::make_unique<quillon::testing::ScopedVariable>(
                "QUILLON_HTTP_REQUEST_WAIT_MS", QByteArray::number(quillon::testing::scaledMs(1500)));
        const int before = stored().size();
        const QString file = exports.path() + QString("/export%1.png").arg(++n);
        if (row.road == Road::Export) {
            ImageExport::setSaveFileAsker(
                [file](QWidget *, const QString &, const QString &, const QString &, const QString &) { return file; });
            preview->exportClicked();
        } else {
            page->on_pushButton_savePacs_clicked();
        }
        ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 60000));
        ImageExport::setSaveFileAsker(nullptr);
        wait.reset();
        if (row.server == Server::SlowPastTheWait)
            server->hook("/test/release");
        const QString told = row.road == Road::Export
                                 ? (row.gone ? QString("Failed to save image\n") + row.gone : "Image saved successfully")
                                 : (row.gone ? QString(row.gone) : "Saved successfully");
        EXPECT_EQ(seen, QStringList{told});
        if (row.road == Road::Export) {
            EXPECT_EQ(QFile::exists(file), !row.gone) << "written";
            EXPECT_EQ(stored().size(), before);
        } else {
            EXPECT_EQ(stored().size() - before, row.gone ? 0 : 1);
        }
    };
    for (const auto &row : rows) {
        run(row);
        page.reset();
        patients.RemovePatient(patientGuid);
    }
}

// The image stored from the strip, then turned on another workstation: Upload sends it as the
// server holds it, asking first only over a turn here the server has not taken (No sends
// nothing). The copy's rows and columns tell its turn.
TEST_F(AcquisitionPacs, AnImageTurnedElsewhereIsSentAsStoredOrAskedAbout)
{
    const QString kAsk = "This image was changed on another workstation. Send it as shown here?";
    Peer scp;
    ASSERT_NO_FATAL_FAILURE(startStore(scp));
    const struct {
        const char *name;
        bool turnHere;         // turned a quarter here first
        bool hereRefused;      // ... and the server refused that turn
        int turnElsewhere;     // the turn another workstation stores then (-1 none)
        bool yes;
        QStringList boxes;
        const char *rows;      // of the copy at the PACS ("" none sent)
    } cases[] = {
        // The picture comes stored a three-quarter turn (80 rows); a quarter here turns it to 0 (60).
        {"turned elsewhere", false, false, 180, true, {"Saved successfully"}, "60"},
        {"turned here and stored, nothing elsewhere", true, false, -1, true, {"Saved successfully"}, "60"},
        {"turned elsewhere over a refused turn here, Yes", true, true, 90, true, {kAsk, "Saved successfully"}, "60"},
        {"turned elsewhere over a refused turn here, No", true, true, 90, false, {kAsk}, ""},
    };
    // A row's failed assertion ends that row only.
    auto run = [&](const auto &c) {
        SCOPED_TRACE(c.name);
        for (const QString &f : stored())
            QFile::remove(out.path() + "/" + f);
        seen.clear();
        answerYes = c.yes;
        PatientCollectionPreview *preview = nullptr;
        ASSERT_NO_FATAL_FAILURE(showStoredPicture(&preview));
        const QString imageId = preview->getServerImageId();
        ASSERT_FALSE(imageId.isEmpty());
        if (c.turnHere) {
            if (c.hereRefused)
                server->hook("/test/fault", {{"kind", "code"}, {"path", "/processing/update"}, {"code", 700}});
            page->on_pushButton_left_clicked();
            ASSERT_TRUE(waitFor([&] { return !page->savesPending(); }));
            server->hook("/test/clear");
        }
        if (c.turnElsewhere >= 0) {
            ASSERT_NO_FATAL_FAILURE(storeTurnElsewhere(patientGuid, imageId, c.turnElsewhere));
        }
        page->on_pushButton_savePacs_clicked();
        ASSERT_TRUE(waitFor([&] { return seen.size() == c.boxes.size() && page->pacsIdle(); }, 60000)) << seen.join(" | ").toStdString();
        EXPECT_EQ(seen, c.boxes);
        if (*c.rows) {
            ASSERT_EQ(stored().size(), 1);
            EXPECT_EQ(attribute((out.path() + "/" + stored().first()).toStdString(), 0x0028, 0x0010), c.rows);
        } else {
            EXPECT_TRUE(stored().isEmpty()) << "nothing sent";
        }
        page.reset();
        patients.RemovePatient(patientGuid);
    };
    for (const auto &c : cases)
        run(c);
}

// The image stored from the strip (a three-quarter turn, 80 rows shown), maybe turned on another
// workstation, then turned here: the turn goes onto what the server holds, and the strip follows
// it. The shown picture's rows tell its turn (0 and 180: 60 rows; 90 and 270: 80).
TEST_F(AcquisitionPacs, ATurnHereGoesOntoTheStateStoredElsewhereAndTheStripFollows)
{
    const struct {
        const char *name;
        int turnElsewhere;  // the turn another workstation stores first (-1 none)
        int lefts;          // quarter turns pressed here, one after another
        bool slowServer;    // the server holds its state answer for seconds
        int stored;         // the turn the server holds at the end
        int rows;           // of the strip's picture then
        bool duringAnswer = false;  // turned elsewhere after the question was handled, its notice heard
        const char *questionFault = nullptr;  // the server's fault in answering the question
    } cases[] = {
        {"nothing elsewhere", -1, 1, false, 0, 60},
        {"turned elsewhere", 180, 1, false, 270, 80},
        {"turned elsewhere, two turns here before an answer", 180, 2, false, 0, 60},
        {"turned elsewhere, the server slow to answer", 180, 1, true, 270, 80},
        {"turned elsewhere while the answer is held, notice heard", 180, 1, false, 270, 80, true},
        // What the server holds is not known: nothing is sent over it, the turn stays shown here.
        {"turned elsewhere, the question answered with an error page", 180, 1, false, 180, 60, false, "status"},
        {"turned elsewhere, the question answered with no JSON", 180, 1, false, 180, 60, false, "nonjson"},
    };
    auto storedTurn = [&](const QString &imageId) {
        Patients elsewhere;
        Service other(&elsewhere);
        Patient listed;
        listed.guid = patientGuid;
        int total = 0;
        Image image;
        if (other.queryImageByPage(&listed, 1, 10, &total, "", "", "", "", "", "", "") != 1000 ||
            !listed.GetImage(imageId, image))
            return -1;
        return image.StatusAt(0).rotate;
    };
    auto run = [&](const auto &c) {
        SCOPED_TRACE(c.name);
        seen.clear();
        PatientCollectionPreview *preview = nullptr;
        ASSERT_NO_FATAL_FAILURE(showStoredPicture(&preview));
        const QString imageId = preview->getServerImageId();
        ASSERT_FALSE(imageId.isEmpty());
        ASSERT_EQ(storedTurn(imageId), 270);
        page->ReceivePatientCollectionPreview_clicked(preview->itemId);
        std::unique_ptr<WebsocketClient> socket;
        if (c.duringAnswer) {
            socket = std::make_unique<WebsocketClient>(12, service.get());
            ASSERT_TRUE(waitFor([&] { return socket->connected; }));
            server->hook("/test/fault", {{"kind", "hold"}, {"path", "/processing/query"}, {"delayMs", 600000}, {"times", 1}});
            page->on_pushButton_left_clicked();
            ASSERT_TRUE(waitFor([&] { return !server->hook("/test/delayed").toArray().isEmpty(); }));
            const quint64 before = service->changeNotices()->changeCounts()->of(patientGuid);
            ASSERT_NO_FATAL_FAILURE(storeTurnElsewhere(patientGuid, imageId, c.turnElsewhere));
            ASSERT_TRUE(waitFor([&] { return service->changeNotices()->changeCounts()->of(patientGuid) > before; }));
            server->hook("/test/release");
        } else if (c.turnElsewhere >= 0) {
            ASSERT_NO_FATAL_FAILURE(storeTurnElsewhere(patientGuid, imageId, c.turnElsewhere));
        }
        if (c.slowServer)
            server->hook("/test/fault", {{"kind", "delay"}, {"path", "/processing/query"}, {"delayMs", 5000}, {"times", 1}});
        if (c.questionFault)
            server->hook("/test/fault", {{"kind", c.questionFault}, {"path", "/processing/query"}, {"code", 500}, {"times", 1}});
        for (int i = c.duringAnswer ? 1 : 0; i < c.lefts; ++i)
            page->on_pushButton_left_clicked();
        if (c.slowServer) {
            // The page goes on while the server holds its answer: the turn shown at once.
            EXPECT_TRUE(page->savesPending());
            EXPECT_EQ(preview->initImg.rows, 60);
        }
        ASSERT_TRUE(waitFor([&] { return !page->savesPending(); }, 30000));
        server->hook("/test/clear");
        EXPECT_EQ(storedTurn(imageId), c.stored);
        EXPECT_EQ(preview->initImg.rows, c.rows);
        EXPECT_TRUE(seen.isEmpty()) << seen.join(" | ").toStdString();
        if (socket)
            socket->closeClient();
        page.reset();
        patients.RemovePatient(patientGuid);
    };
    for (const auto &c : cases)
        run(c);
}
