// The main road through the whole program: a real login in the main window against the data-server
// stand-in, the patient chosen in the list, an image taken from a simulated Kovo device found on a
// loopback segment or from a Tarn sensor (the simulated E4 panel through the SDK core, its panel
// driver and calibration module, corrected by templates the module made from the panel's dark and
// flat fields and downloaded as the sensor's correction package, a stick's gain of zeros refused),
// saved (the data server's copy read back), opened on the diagnosis page, and stored on a PACS with
// the patient of a worklist entry; what the PACS holds is read back.
// With QUILLON_ROAD_SHOTS set to a folder, each step leaves a picture of the window there.
#include "../../Wifi/tests/KovoSimProcess.h"

#include <DicomTestSupport.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <dcmtk/dcmdata/dctk.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include "Diagnose/DiagnoseInterface.h"
#include "Mask/ElidedLabel.h"
#include "FieldTemplates.h"
#include "ObjectStoreServer.h"
#include "TarnControlMode.h"
#include "TarnControlModeDLL.h"
#include "TemplateFiles.h"
#include "TobrinAccess.h"
#include "ZipWriter.h"
#include "brixImage.h"
#include "processing/ArrivalProcessing.h"
#include "Setting/SettingStore.h"
#include "Diagnose/DiagnoseInterfaceView.h"
#include "Diagnose/DiagnoseTransfers.h"
#include "FullMouth/FullMouthType.h"
#include "HVKWidget/PacsUpload.h"
#include "HVKWidget/PatientView.h"
#include "HVKWidget/patientpreview.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/CustomizeQMessageBox.h"
#include "PatientPageFixture.h"
#include "Records/Clinic.h"
#include "e4sim/E4Sim.h"

using namespace dicomtest;
using quillon::testing::freeLoopbackPort;

namespace {

constexpr int kKovoRow = 0, kSensorRow = 1;

// The CPU time so far of the whole process and of the calling thread, in milliseconds.
std::pair<double, double> processAndThreadCpuMs()
{
    const auto ms = [](clockid_t clock) {
        timespec t {};
        ::clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    return {ms(CLOCK_PROCESS_CPUTIME_ID), ms(CLOCK_THREAD_CPUTIME_ID)};
}

bool until(const std::function<bool()> &done, int ms = 10000)
{
    return quillon::testing::waitUntil(done, std::chrono::milliseconds(ms));
}

// "127.a.b" with a in 2..29: apart from the other tests' segments.
QString ownSegment()
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QStringLiteral("127.%1.%2").arg(2 + pid % 28).arg((pid / 28) % 250 + 1);
}

cv::Mat kovoPicture()
{
    // A Kovo sensor's size.
    cv::Mat m(1500, 1000, CV_16UC1);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            m.at<quint16>(r, c) = quint16(200 + 30 * r + 15 * c);
    return m;
}

QByteArray png16()
{
    std::vector<uchar> out;
    cv::imencode(".png", kovoPicture(), out);
    return QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()));
}

// The PACS copy of a picture: one 8-bit sample per pixel, the picture's range stretched
// to 0..255, and the pixel spacing of the device's factor. Pixels may differ by one (rounding).
void expectPacsCopy(const std::string &path, const cv::Mat &shown, const std::string &spacing)
{
    cv::Mat picture;
    shown.convertTo(picture, CV_64F);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good()) << path;
    DcmDataset *ds = file.getDataset();
    const struct {
        DcmTagKey key;
        std::string want;
    } tags[] = {
        {DCM_Rows, std::to_string(picture.rows)},
        {DCM_Columns, std::to_string(picture.cols)},
        {DCM_SamplesPerPixel, "1"},
        {DCM_BitsAllocated, "8"},
        {DCM_BitsStored, "8"},
        {DCM_PixelSpacing, spacing + "\\" + spacing},
    };
    for (const auto &t : tags) {
        OFString value;
        ds->findAndGetOFStringArray(t.key, value);
        EXPECT_EQ(value.c_str(), t.want) << DcmTag(t.key).getTagName();
    }
    OFString spacingText;
    ds->findAndGetOFString(DCM_PixelSpacing, spacingText);
    const double mm = QString(spacingText.c_str()).toDouble();
    EXPECT_TRUE(std::isfinite(mm) && mm > 0) << spacingText;

    const Uint8 *pixels = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(ds->findAndGetUint8Array(DCM_PixelData, pixels, &count).good());
    ASSERT_GE(count, picture.total());
    double low = 0, high = 0;
    cv::minMaxLoc(picture, &low, &high);
    int worst = 0;
    for (int r = 0; r < picture.rows; ++r)
        for (int c = 0; c < picture.cols; ++c) {
            const double want = (picture.at<double>(r, c) - low) * 255.0 / (high - low);
            worst = std::max(worst, int(std::ceil(std::abs(pixels[r * picture.cols + c] - want))));
        }
    EXPECT_LE(worst, 1);
}

QString orthancProgram()
{
    const QString found = quillon::testing::findSystemProgram("Orthanc");
    return found.isEmpty() ? QStandardPaths::findExecutable("Orthanc", {"/usr/sbin"}) : found;
}

// A GET on a loopback REST interface.
QByteArray getBody(const QString &url)
{
    QNetworkAccessManager net;
    QNetworkReply *reply = net.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

QJsonDocument getJson(const QString &url) { return QJsonDocument::fromJson(getBody(url)); }

Bytes toBytes(const QByteArray &data) { return Bytes(data.begin(), data.end()); }

namespace ft = fieldtemplates;

// Whether a Tarn control reported state.
bool sawState(const QSignalSpy &spy, int state)
{
    return std::any_of(spy.begin(), spy.end(), [state](const QList<QVariant> &a) { return a.at(0).toInt() == state; });
}

// The PF sensor's gain and defect templates, made by the calibration module from a field-mode panel's
// dark and flat frames in a session of the correction tool on the real chain; made once in a process.
struct FieldCorrection {
    QString gainFile, defectFile;
    ft::Templates templates;
};
const FieldCorrection *fieldCorrection()
{
    static QTemporaryDir dir;
    static FieldCorrection made;
    static bool tried = false;
    if (tried)
        return made.gainFile.isEmpty() ? nullptr : &made;
    tried = true;

    std::string error;
    const std::unique_ptr<e4sim::E4Sim> sim = e4sim::StartSensor(146, "PF0000146", 0, error);
    EXPECT_TRUE(sim) << error;
    if (!sim)
        return nullptr;
    qputenv("QUILLON_OBJECTSTORE_CONFIG", (dir.path() + "/none.ini").toLocal8Bit());  // no package source
    const QString root = dir.path() + "/tool", workRoot = root + "/sensorConfig/work_dir";
    const QString serialFolder = workRoot + "/PF0000146";
    QDir().mkpath(workRoot);
    EXPECT_TRUE(PatientInterfaceAcquisition::copyDirectory(TARN_DEFAULTS_DIR "/sensorConfig/work_dirCopy/Vexor0002X",
                                                           workRoot + "/Vexor0002X", true));
    ft::pointModelFolders({workRoot + "/Vexor0002X"}, quint16(sim->CommandPort()));
    {
        TarnControlMode control("1", root, 200);
        QSignalSpy spy(&control, &TarnControlMode::sig_TarnState);
        control.start();
        if (until([&] { return sawState(spy, 2); }, 40000)) {
            ft::makeTemplates(TobrinAccess::current(), *sim, [&] { return ft::templateFrames(serialFolder); });
        } else {
            ADD_FAILURE() << "the correction tool found no sensor";
        }
        control.stop(true);
    }
    sim->Stop();
    qunsetenv("QUILLON_OBJECTSTORE_CONFIG");
    std::string why;
    const QString folder = serialFolder + "/Correct/Default";
    if (::testing::Test::HasFatalFailure() || !ft::loadTemplates(folder, sim->Geom(), made.templates, why)) {
        ADD_FAILURE() << why;
        return nullptr;
    }
    made.gainFile = folder + "/gain_1300x1800.gn";
    made.defectFile = folder + "/defect_1300x1800.dft";
    return &made;
}

QByteArray fileContent(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

enum class Archive { Orthanc, StoreScp };
enum class Leg { Kovo, Tarn };  // the device road: a Kovo device, or a Tarn sensor on the detector SDK
struct Road {
    Leg leg;
    Archive archive;
};

class MainRoad : public PatientPage, public ::testing::WithParamInterface<Road>
{
protected:
    void SetUp() override
    {
        PatientPage::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(worklistDir.isValid() && out.isValid());
        seg = ownSegment();
        QDir().mkpath(root_.path() + "/Config");
        QSettings(root_.path() + "/Config/HVKOEM.ini", QSettings::IniFormat).setValue("Logo/logo", "0");

        // The Kovo link: searched for on the WLAN, on the segment of IP0.
        const QString wifiDir = root_.path() + "/Wifi/wifi/win10";
        QDir().mkpath(wifiDir);
        {
            QSettings s(wifiDir + "/setting.ini", QSettings::IniFormat);
            s.setValue("WIFI/enable", 1);
            s.setValue("WIFI/wirednetwork", 2);
            QSettings ips(wifiDir + "/IPsetting.ini", QSettings::IniFormat);
            ips.setValue("NetworkIPs/IP0", seg + ".1");
        }
        QFile f(root_.path() + "/adapters.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"error", false},
                                          {"adapters", QJsonArray{QJsonObject{{"name", "eth0"},
                                                                              {"kind", "ethernet"},
                                                                              {"mac", "00-11-22-33-44-55"},
                                                                              {"addresses", QJsonArray{seg + ".1"}}}}}})
                    .toJson());
        f.close();
        qputenv("QUILLON_FAKE_ADAPTERS", f.fileName().toLocal8Bit());

        SettingStore store;
        ASSERT_TRUE(store.UpdateOpenWifiSetting(1));
        ASSERT_TRUE(store.UpdateConnectTimeSetting(15));  // a loaded machine answers slowly
        store.WriteDefaultDICOM();
        ASSERT_TRUE(store.UpdateDICOMStorageSetting({"2"}));

        answerer.setInterval(10);
        QObject::connect(&answerer, &QTimer::timeout, [this] { answerBoxes(); });
        answerer.start();
        // Pictures show the English texts.
        if (!qEnvironmentVariableIsEmpty("QUILLON_ROAD_SHOTS") && english.load(QUILLON_QM_DIR "/Translate_EN.qm"))
            qApp->installTranslator(&english);
    }
    void TearDown() override
    {
        qApp->removeTranslator(&english);
        answerer.stop();
        PatientPage::TearDown();
        if (sensor)
            sensor->Stop();
        qunsetenv("QUILLON_FAKE_ADAPTERS");
        qunsetenv("QUILLON_MODULE_PATH");
        qunsetenv("QUILLON_NET_BROADCAST");
    }

    // A PF sensor on the simulated E4 panel in its field mode, reached through the SDK core of the
    // program folder and the model work folders the program ships; its correction package, the
    // templates made from the panel's fields, is served on the object store the Tarn road downloads
    // from.
    void plugTarnSensor()
    {
        qputenv("QUILLON_MODULE_PATH", QUILLON_TEST_BIN_DIR);
        correction = fieldCorrection();
        ASSERT_TRUE(correction);
        writeZip(packages.root() + "/dir/client/59/PF0000146.zip",
                 {{"gain_1300x1800.gn", fileContent(correction->gainFile)},
                  {"defect_1300x1800.dft", fileContent(correction->defectFile)}});
        ASSERT_TRUE(packages.start(QStringList(), false));
        std::string error;
        sensor = e4sim::StartSensor(146, "PF0000146", 0, error);
        ASSERT_TRUE(sensor) << error;
        ASSERT_EQ(sensor->Control("dose " + std::to_string(ft::ImageDose)), "ok");
        const QString config = root_.path() + "/sensorConfig";
        ASSERT_TRUE(PatientInterfaceAcquisition::copyDirectory(TARN_DEFAULTS_DIR "/sensorConfig", config, true));
        ft::pointModelFolders({config + "/Sensor/Vexor0002X", config + "/work_dirCopy/Vexor0002X"},
                              quint16(sensor->CommandPort()));
        ASSERT_FALSE(HasFatalFailure());
        QSettings text(config + "/Sensor/text.ini", QSettings::IniFormat);
        text.setValue("Setting/plut", "2");
        text.setValue("Setting/download", "1");
        text.setValue("Setting/downloadBase1", packages.address());
        SettingStore store;
        store.GetSensorTimeSetting();
        ASSERT_TRUE(store.UpdateSensorTimeSetting({"50", "100"}));
    }

    // Program message boxes are recorded by their text and answered with Yes.
    void answerBoxes()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<CustomizeQMessageBox *>(w);
            if (!box || !box->isVisible() || box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            seen << box->findChild<QLabel *>("label_text")->text();
            box->on_pushButton_yes_clicked();
        }
    }

    // The worklist entry: its character set (none when empty) and its patient name in that set.
    void writeWorklist(const std::string &charset, const std::string &name)
    {
        const std::string dump = (charset.empty() ? std::string() : "(0008,0005) CS [" + charset + "]\n") +
                                 "(0008,0020) DA [20261217]\n(0008,0030) TM [083000]\n(0008,0050) SH [ACC31]\n"
                                 "(0010,0010) PN [" + name + "]\n(0010,0020) LO [P031]\n(0010,0030) DA [19800101]\n"
                                 "(0010,0040) CS [F]\n"
                                 "(0040,0100) SQ (Sequence with undefined length #=1)\n"
                                 "  (fffe,e000) na (Item with undefined length #=1)\n"
                                 "    (0008,0060) CS [IO]\n    (0040,0001) AE [QUILLON]\n"
                                 "    (0040,0002) DA [20261217]\n    (0040,0003) TM [101000]\n"
                                 "    (0040,0006) PN [Doctor]\n    (0040,0007) LO [Intraoral X-ray]\n"
                                 "    (0040,0009) SH [SPS31]\n    (0040,0010) SH [Station]\n"
                                 "    (0040,0011) SH [Room]\n"
                                 "  (fffe,e00d) na (ItemDelimitationItem)\n"
                                 "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                                 "(0020,000d) UI [1.2.826.0.1.3680043.9999.31]\n"
                                 "(0032,1060) LO [Intraoral]\n(0040,1001) SH [RP31]\n(0040,1003) SH [LOW]\n"
                                 "(0008,0090) PN [Referrer]\n";
        const QString folder = worklistDir.path() + "/WLM";
        QDir().mkpath(folder);
        writeFile((folder + "/e.dump").toStdString(), Bytes(dump.begin(), dump.end()));
        QString output;
        ASSERT_EQ(run("dump2dcm", {folder + "/e.dump", folder + "/e.wl"}, &output), 0) << output.toStdString();
        QFile::remove(folder + "/e.dump");
        QFile lock(folder + "/lockfile");
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }

    // Orthanc with its DICOM port and its REST interface on loopback.
    bool startOrthanc(quint16 dicomPort)
    {
        const QString program = orthancProgram();
        if (program.isEmpty())
            return false;
        restPort = freeLoopbackPort();
        const std::string json =
            QStringLiteral(R"({"Name":"QuillonRoad","StorageDirectory":"%1/storage","IndexDirectory":"%1/index",
                "HttpServerEnabled":true,"HttpPort":%3,"RemoteAccessAllowed":false,"AuthenticationEnabled":false,
                "DicomServerEnabled":true,"DicomAet":"STORE","DicomPort":%2,"DicomCheckCalledAet":false,
                "DicomAlwaysAllowStore":true})")
                .arg(out.path())
                .arg(dicomPort)
                .arg(restPort)
                .toStdString();
        writeFile((out.path() + "/orthanc.json").toStdString(), Bytes(json.begin(), json.end()));
        const bool started = archive.start(program, {out.path() + "/orthanc.json"}, dicomPort);
        EXPECT_TRUE(started) << archive.output().toStdString();
        return started && until([&] { return getJson(rest("/system")).isObject(); });
    }
    QString rest(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(restPort).arg(path); }

    void shot(const QString &name, QWidget *window = nullptr)
    {
        const QString folder = qEnvironmentVariable("QUILLON_ROAD_SHOTS");
        if (folder.isEmpty())
            return;
        QTest::qWait(200);
        QDir().mkpath(folder);
        (window ? window : main_)->grab().save(folder + "/" + name + ".png");
    }

    // A user's double click on a widget: two presses and releases in a row.
    static void doubleClick(QWidget *w)
    {
        const QPoint at = w->rect().center();
        for (int i = 0; i < 2; ++i) {
            QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
        }
    }
    static void clickRow(QTableView *table, int row)
    {
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }

    QString seg;
    std::unique_ptr<e4sim::E4Sim> sensor;
    const FieldCorrection *correction = nullptr;
    ObjectStoreServer packages;
    QTemporaryDir worklistDir, out;
    Peer archive;
    quint16 restPort = 0;
    QTimer answerer;
    QStringList seen;
    QTranslator english;
};

TEST_P(MainRoad, ImageIsSavedOpenedAndStoredOnThePacs)
{
    const bool orthanc = GetParam().archive == Archive::Orthanc;
    const bool kovo = GetParam().leg == Leg::Kovo;
    const QString tag = QString(kovo ? "kovo-" : "tarn-") + (orthanc ? "orthanc" : "storescp");
    if (orthanc && orthancProgram().isEmpty())
        GTEST_SKIP() << "Orthanc is not installed";

    // The data server holds the administrator and two patients; the worklist names the second.
    Patient other;
    other.surname = "Berg";
    other.name = "Ola";
    other.sex = "0";
    ASSERT_EQ(client_.addPatient(other), 1000);
    Patient ann;
    ann.surname = "Lind";
    ann.name = "Ann";
    ann.sex = "1";
    ASSERT_EQ(client_.addPatient(ann), 1000);

    // The Orthanc legs store a patient named in Chinese, from a worklist entry in GB18030 (Kovo) or
    // in UTF-8 (Tarn), for a clinic with a 200-character Chinese name; the others an ASCII patient.
    const std::string patientName = orthanc ? "\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x98\x8E" : "Lind^Ann";  // 王^小明
    if (!orthanc)
        writeWorklist("", patientName);
    else if (kovo)
        writeWorklist("GB18030", "\xCD\xF5^\xD0\xA1\xC3\xF7");
    else
        writeWorklist("ISO_IR 192", patientName);
    ASSERT_FALSE(HasFatalFailure());
    Clinic clinic;
    for (int i = 0; i < 200; ++i)
        clinic.clinicName += QChar(0x53E3 + i % 40);
    if (orthanc) {
        ASSERT_EQ(client_.updateClinic(clinic), 1000);
    }
    const quint16 wlPort = freeLoopbackPort(), storePort = freeLoopbackPort();
    Peer wlm, scp;
    ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-csk", "-dfp", worklistDir.path(), QString::number(wlPort)}, wlPort))
        << wlm.output().toStdString();
    if (orthanc)
        ASSERT_TRUE(startOrthanc(storePort));
    else
        ASSERT_TRUE(scp.start("storescp", {"-od", out.path(), QString::number(storePort)}, storePort))
            << scp.output().toStdString();
    SettingStore store;
    ASSERT_TRUE(store.UpdateDICOMWorklistSetting({"127.0.0.1", QString::number(wlPort), "WLM"}));
    ASSERT_TRUE(store.UpdateDICOMStorageHostSetting({"127.0.0.1", QString::number(storePort), "STORE"}));
    ASSERT_TRUE(store.UpdateDICOMLocalHostSetting({"127.0.0.1", "104", "QUILLON"}));
    ASSERT_TRUE(store.UpdatePACSTimeSetting({"10", "3", "30"}));

    Sim sim(seg + ".5", "factor 0.0375\nopendelay 300\n", {png16()});
    ASSERT_TRUE(sim.ok());
    if (!kovo)
        plugTarnSensor();
    ASSERT_FALSE(HasFatalFailure());

    // Log in through the login dialog.
    startMain();
    main_->resize(1400, 860);
    main_->show();
    Landing *landing = main_->landing();
    child<QComboBox>(landing, "comboBox_username")->setEditText("Admin");
    child<QLineEdit>(landing, "lineEdit_password")->setText("pw");
    shot("01-login-" + tag, landing);
    child<QPushButton>(landing, "pushButton_landing")->click();
    ASSERT_TRUE(until([&] { return main_->initialised(); }));
    page = main_->patientInterface();
    info = page->information();
    model = info->model();
    ASSERT_TRUE(until([&] { return model->rowCount() == 2; }));

    // Choose the Lind patient in the list.
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (idAt(r) == ann.guid)
            row = r;
    ASSERT_GE(row, 0);
    clickRow(child<QTableView>(info, "tableView"), row);
    ASSERT_EQ(main_->patients()->GetCurrentPatientGuid(), ann.guid);
    shot("02-patient-" + tag);

    // The acquisition page finds the device (on the segment, or by the sensor's search); the user
    // picks its row and collects.
    child<QPushButton>(page, "pushButton_patient_acquisition")->click();
    PatientInterfaceAcquisition *acq = page->acquisition();
    ASSERT_EQ(acq->currentPatientId(), ann.guid);
    clickRow(child<QTableView>(acq, "tableView"), kovo ? kKovoRow : kSensorRow);
    auto *collect = child<QPushButton>(acq, "pushButton_collection");
    QElapsedTimer exposed;
    std::pair<double, double> cpuAtExposure;
    if (kovo) {
        ASSERT_TRUE(until([&] { return acq->kovoDeviceList().contains(seg + ".5"); }, 40000));
        ASSERT_TRUE(until([&] { return acq->currentKovoState() == "Ready" && collect->text() == "Open"; }));
        shot("03-device-" + tag);
        collect->click();
    } else {
        ASSERT_TRUE(acq->tarnControlObject());
        QSignalSpy states(acq->tarnControlObject(), &TarnControlModeDLL::sig_TarnState);
        collect->click();
        auto *sensors = child<QComboBox>(acq, "comboBox_sensor");
        ASSERT_TRUE(until([&] { return sensors->count() > 0; }, 60000));
        // The correction package was downloaded and loaded.
        ASSERT_TRUE(until([&] { return sawState(states, 11); }, 30000));
        // A stick whose gain template is whole but all zeros (written never, or read off a failing
        // drive): the import through the settings' "Load correction file" is refused with its
        // reason, and the downloaded templates stay in force.
        QTemporaryDir stickDir;
        const QString stick = stickDir.path();
        writeFile((stick + "/gain_1300x1800.gn").toStdString(),
                  toBytes(templatefiles::faulty(templatefiles::Kind::Gain, templatefiles::Fault::ZeroGain, 1300, 1800)));
        ASSERT_TRUE(QFile::copy(correction->defectFile, stick + "/defect_1300x1800.dft"));
        PatientInterfaceAcquisition::setPathAsker([&](QWidget *, const QString &, const QString &, const QString &) {
            return stick;
        });
        seen.clear();
        acq->receiveLoadCorFileSlot("sensor");
        PatientInterfaceAcquisition::setPathAsker(nullptr);
        EXPECT_TRUE(until([&] { return !seen.isEmpty(); }));
        // The first line is the state table's (translated with the English catalogue for pictures).
        const QStringList lines = seen.join(" / ").split('\n');
        EXPECT_EQ(lines.size(), 2) << seen.join(" / ").toStdString();
        EXPECT_EQ(lines.last().toStdString(),
                  "gain_1300x1800.gn cannot correct an image: 2340000 of its 2340000 pixels are at or below its base 100");
        if (!seen.isEmpty() && !qEnvironmentVariableIsEmpty("QUILLON_ROAD_SHOTS") &&
            QGuiApplication::platformName() == "xcb") {
            // The same box once more, left open for its picture.
            answerer.stop();
            auto *box = new CustomizeQMessageBox(acq, "Tips", seen.first(), 0, "Acquisition", TCPCLI_QUERY);
            box->setConfirmText("OK");
            box->show();
            QTest::qWait(600);
            QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("QUILLON_ROAD_SHOTS") +
                                                                "/tarn-import-refused-zero-gain.png");
            delete box;
            answerer.start();
        }
        seen.clear();
        shot("03-device-" + tag);
        exposed.start();
        cpuAtExposure = processAndThreadCpuMs();
        ASSERT_EQ(sensor->Control("aed"), "ok");
    }
    ASSERT_TRUE(until([&] { return !acq->strip().isEmpty(); }, 30000));
    if (!kovo) {
        // The exposure's way to its finished thumbnail, as a figure (the panel's read-out included).
        ASSERT_TRUE(until([&] { return !acq->strip().first()->initImg.empty(); }, 30000));
        std::printf("exposure to thumbnail: %lld ms\n", exposed.elapsed());
        // The CPU time the window took (the simulator's threads included), and the GUI thread's.
        const auto [process, gui] = processAndThreadCpuMs();
        std::printf("exposure to thumbnail, CPU: %.0f ms of the process, %.0f ms of the GUI thread\n",
                    process - cpuAtExposure.first, gui - cpuAtExposure.second);
        RecordProperty("exposureToThumbnailProcessCpuMs", int(process - cpuAtExposure.first));
        RecordProperty("exposureToThumbnailGuiCpuMs", int(gui - cpuAtExposure.second));
        RecordProperty("exposureToThumbnailMs", int(exposed.elapsed()));
    }

    // The image arrives, its thumbnail stays in the strip and the data server holds it.
    ASSERT_TRUE(until([&] { return acq->strip().size() == 1 && !acq->strip().first()->getServerImageId().isEmpty(); },
                      30000));
    const QString savedId = acq->strip().first()->getServerImageId();
    // The page shows (and stores) a Kovo picture turned by 270 degrees; the sensor's is 1300 x 1800.
    const cv::Mat shown = acq->strip().first()->initImg.clone();
    if (kovo) {
        EXPECT_EQ(shown.cols, kovoPicture().rows);
        EXPECT_EQ(shown.rows, kovoPicture().cols);
    } else {
        EXPECT_EQ(std::minmax(shown.cols, shown.rows), std::minmax(1300, 1800));
        // The sensor's image came corrected: the offset, gain and defect formula on the panel's raw
        // frames, then the library's two steps (the second masks the first's corners).
        const cv::Mat wanted =
            brix_NormSensorImg(ft::correctedExposure(sensor->Geom(), ft::lastFrame(*sensor), correction->templates));
        int level = 0;
        brix_InitSensorImg(wanted, level);
        const cv::Mat received = acq->tarnControlObject()->getTarnData().normImage;
        ASSERT_EQ(received.size(), wanted.size());
        EXPECT_EQ(cv::countNonZero(received != wanted), 0);
        // The thumbnail is the arrival processing of that image, pixel for pixel.
        SettingStore settings;
        ArrivalSettings arrival;
        arrival.source = "Sensor";
        arrival.regions = acq->strip().first()->regions;
        arrival.enhance = settings.GetEnhanceSetting();
        arrival.correction = settings.GetImageCorrectionSetting();
        OstraDecoder ostra;
        const ArrivalResult own = processArrival(wanted.clone(), arrival, -1, ostra);
        ASSERT_EQ(own.initImg.size(), shown.size());
        EXPECT_EQ(cv::countNonZero(own.initImg != shown), 0);
        EXPECT_EQ(acq->strip().first()->nLuminance, std::clamp(own.level, 2, 99));  // the dose bar's bounds
    }
    Patient held;
    held.guid = ann.guid;
    int total = 0;
    ASSERT_EQ(client_.queryImageByPage(&held, 1, 20, &total, "", "", "", "", "", "", ""), 1000);
    ASSERT_EQ(held.images.size(), 1u);
    EXPECT_EQ(held.images.front().id, savedId);
    EXPECT_EQ(held.images.front().source, kovo ? "Kovo" : "Sensor");
    if (!kovo) {
        // The data server holds the sensor's picture as corrected: the offset, gain and defect
        // formula on the panel's raw frames and the library's two steps, pixel for pixel.
        const QByteArray png = getBody(held.images.front().originalImageUrl);
        const cv::Mat stored = cv::imdecode(cv::Mat(1, png.size(), CV_8UC1, const_cast<char *>(png.constData())),
                                            cv::IMREAD_UNCHANGED);
        const cv::Mat wanted =
            brix_NormSensorImg(ft::correctedExposure(sensor->Geom(), ft::lastFrame(*sensor), correction->templates));
        int level = 0;
        brix_InitSensorImg(wanted, level);
        ASSERT_EQ(stored.type(), CV_16UC1) << held.images.front().originalImageUrl.toStdString();
        ASSERT_EQ(stored.size(), wanted.size());
        EXPECT_EQ(cv::countNonZero(stored != wanted), 0);
        cv::Scalar mean, spread;
        cv::meanStdDev(stored, mean, spread);
        EXPECT_GT(spread[0], 0.0) << "a picture, not a blank";
    }
    if (kovo) {
        ASSERT_TRUE(until([&] { return acq->currentKovoState() == "Ready" && collect->text() == "Open"; }));
        EXPECT_TRUE(until([&] { return sim.count("recv 040000000400000000000000") == 1; })) << "image acknowledged";
    }
    shot("04-image-" + tag);

    // A double click on the shown image opens it on the diagnosis page.
    auto *view = child<PatientView>(acq, "labelAcqImage");
    doubleClick(view);
    ASSERT_TRUE(until([&] { return main_->currentPage() == "diagnose"; }));
    EXPECT_EQ(main_->diagnoseInterface()->getCurrentPatientId(), savedId);
    // The view opens once the stored picture came from the data server.
    until([&] { return !main_->diagnoseInterface()->imageArea()->openedIds().isEmpty(); });
    EXPECT_EQ(main_->diagnoseInterface()->imageArea()->openedIds(), QStringList{savedId});
    // The picture every road sends of the image: the stored original with its state, as the viewer
    // exports it.
    Image opened;
    ASSERT_TRUE(main_->diagnoseInterface()->shownPatient().GetImage(savedId, opened));
    const cv::Mat exported = opened.getExportImage();
    ASSERT_EQ(exported.size(), shown.size());
    shot("05-diagnosis-" + tag);

    // Back on the acquisition page: the worklist entry is chosen and "Upload" stores the image.
    main_->findChild<QPushButton *>("pushButton_patient")->click();
    ASSERT_TRUE(acq->isVisible());
    child<QPushButton>(acq, "pushButton_Search")->click();
    auto *worklist = child<QComboBox>(acq, "comboBox_worklist");
    ASSERT_TRUE(until([&] { return worklist->count() > 0 || !seen.isEmpty(); }, 20000));
    ASSERT_EQ(worklist->count(), 1) << seen.join("; ").toStdString();
    worklist->setCurrentIndex(0);
    EXPECT_EQ(child<QLineEdit>(acq, "lineEdit_id")->text(), "P031");
    shot("06-worklist-" + tag);
    auto *upload = child<QPushButton>(acq, "pushButton_savePacs");
    ASSERT_EQ(upload->text(), "Upload");
    seen.clear();
    boxes_.clear();
    answer_ = QMessageBox::Yes;
    upload->click();
    ASSERT_TRUE(until([&] { return !seen.isEmpty(); }, 60000));
    EXPECT_EQ(seen, QStringList{"Saved successfully"});
    // The Orthanc legs' entry is another patient's than Ann Lind's, whose image it is: asked first
    // (and answered Yes); the others' entry names her.
    if (orthanc) {
        ASSERT_EQ(boxes_.size(), 1);
        EXPECT_TRUE(boxes_.first().startsWith("Tips|The worklist entry is for ") && boxes_.first().contains("(P031)") &&
                    boxes_.first().contains("stored for Ann Lind"))
            << boxes_.first().toStdString();
    } else {
        EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
    }
    EXPECT_TRUE(acq->strip().isEmpty()) << "stored and saved on the data server: closed";
    shot("07-stored-" + tag);

    // The PACS holds one instance: the worklist's patient and the picture as stored.
    std::string pacsCopy;
    if (orthanc) {
        const QJsonArray instances = getJson(rest("/instances")).array();
        ASSERT_EQ(instances.size(), 1);
        const QString instance = rest("/instances/" + instances.at(0).toString());
        pacsCopy = (out.path() + "/pacsCopy.dcm").toStdString();
        writeFile(pacsCopy, toBytes(getBody(instance + "/file")));
        // The PACS reads the names back as they were given; the clinic's cut to what its attribute holds.
        const QJsonObject tags = getJson(instance + "/simplified-tags").object();
        EXPECT_EQ(tags.value("PatientName").toString(), QString::fromUtf8(patientName.c_str()));
        EXPECT_EQ(tags.value("InstitutionName").toString(), clinic.clinicName.left(21));
        EXPECT_EQ(tags.value("SpecificCharacterSet").toString(), "ISO_IR 192");
    } else {
        const QStringList files = QDir(out.path()).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        pacsCopy = (out.path() + "/" + files.first()).toStdString();
    }
    EXPECT_EQ(attribute(pacsCopy, 0x0010, 0x0020), "P031");
    EXPECT_EQ(attribute(pacsCopy, 0x0008, 0x0050), "ACC31");
    EXPECT_EQ(attribute(pacsCopy, 0x0010, 0x0010), patientName);
    expectPacsCopy(pacsCopy, exported, kovo ? "0.0375" : "0.02");
    // The copy conforms to its class: the validator finds no error in it.
    QString verdict;
    run("dciodvfy", {QString::fromStdString(pacsCopy)}, &verdict);
    EXPECT_TRUE(verdict.contains("IntraoralImageForPresentation")) << verdict.toStdString();
    for (const QString &line : verdict.split('\n'))
        EXPECT_FALSE(line.startsWith("Error")) << line.toStdString();
}

// The Tarn road as a new user meets it on the run road: a sensor without correction files, which
// exposes by itself at a flat field with the trigger mode of its exposures (free sync). The status
// line says its images are not corrected and names the files; the gain calibration made with the
// patient chosen makes the template and leaves the patient's record, the strip and the data
// server without any of its exposures. With QUILLON_ROAD_SHOTS on a display, the window and the
// result box are pictured there.
TEST_F(MainRoad, NewTarnSensorIsNamedUncorrectedAndItsCalibrationStaysOutOfThePatientRecord)
{
    Patient ann;
    ann.surname = "Lind";
    ann.name = "Ann";
    ann.sex = "1";
    ASSERT_EQ(client_.addPatient(ann), 1000);
    qputenv("QUILLON_MODULE_PATH", QUILLON_TEST_BIN_DIR);
    std::string error;
    sensor = e4sim::StartSensor(146, "PF0000146", 2500, error);
    ASSERT_TRUE(sensor) << error;
    ASSERT_EQ(sensor->Control("dose 10000"), "ok");
    ASSERT_EQ(sensor->Control("set dr 58 05"), "ok");
    const QString config = root_.path() + "/sensorConfig";
    ASSERT_TRUE(PatientInterfaceAcquisition::copyDirectory(TARN_DEFAULTS_DIR "/sensorConfig", config, true));
    ft::pointModelFolders({config + "/Sensor/Vexor0002X", config + "/work_dirCopy/Vexor0002X"},
                          quint16(sensor->CommandPort()));
    ASSERT_FALSE(HasFatalFailure());
    QSettings(config + "/Sensor/text.ini", QSettings::IniFormat).setValue("Setting/plut", "2");
    SettingStore store;
    store.GetSensorTimeSetting();
    ASSERT_TRUE(store.UpdateSensorTimeSetting({"50", "100"}));

    startMain();
    main_->resize(1400, 860);
    main_->show();
    Landing *landing = main_->landing();
    child<QComboBox>(landing, "comboBox_username")->setEditText("Admin");
    child<QLineEdit>(landing, "lineEdit_password")->setText("pw");
    child<QPushButton>(landing, "pushButton_landing")->click();
    ASSERT_TRUE(until([&] { return main_->initialised(); }));
    page = main_->patientInterface();
    info = page->information();
    model = info->model();
    ASSERT_TRUE(until([&] { return model->rowCount() == 1; }));
    clickRow(child<QTableView>(info, "tableView"), 0);
    ASSERT_EQ(main_->patients()->GetCurrentPatientGuid(), ann.guid);
    child<QPushButton>(page, "pushButton_patient_acquisition")->click();
    PatientInterfaceAcquisition *acq = page->acquisition();
    clickRow(child<QTableView>(acq, "tableView"), kSensorRow);
    child<QPushButton>(acq, "pushButton_collection")->click();

    auto *status = main_->findChild<ElidedLabel *>("label_sensorState");
    ASSERT_TRUE(status);
    ASSERT_TRUE(until([&] { return status->text().contains("No correction files"); }, 60000))
        << status->text().toStdString();
    EXPECT_EQ(status->text().trimmed().toStdString(),
              "PF0000146,No correction files: images are not corrected. Import a folder holding gain_1300x1800.gn "
              "and defect_1300x1800.dft (Setting, Device Management, Load correction file).");
    shot("tarn-uncorrected-status");

    // An import from a folder without both files names them and what it missed.
    const QString stick = out.path() + "/stick";
    QDir().mkpath(stick);
    QFile only(stick + "/gain_1300x1800.gn");
    ASSERT_TRUE(only.open(QIODevice::WriteOnly));
    only.close();
    PatientInterfaceAcquisition::setPathAsker([&](QWidget *, const QString &, const QString &, const QString &) { return stick; });
    seen.clear();
    acq->receiveLoadCorFileSlot("sensor");
    ASSERT_TRUE(until([&] { return !seen.isEmpty(); }));
    PatientInterfaceAcquisition::setPathAsker(nullptr);
    // The first line is the state table's (translated with the English catalogue).
    const QStringList lines = seen.first().split('\n');
    ASSERT_EQ(lines.size(), 2) << seen.first().toStdString();
    EXPECT_EQ(lines[1].toStdString(), "Needed: gain_1300x1800.gn and defect_1300x1800.dft");
    if (!qEnvironmentVariableIsEmpty("QUILLON_ROAD_SHOTS") && QGuiApplication::platformName() == "xcb") {
        // The same box once more, left open for its picture.
        answerer.stop();
        auto *box = new CustomizeQMessageBox(acq, "Tips", seen.first(), 0, "Acquisition", TCPCLI_QUERY);
        box->setConfirmText("OK");
        box->show();
        QTest::qWait(600);
        QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("QUILLON_ROAD_SHOTS") +
                                                            "/tarn-import-failure.png");
        delete box;
        answerer.start();
    }

    // The gain calibration, as "Make calibration file" asks for it.
    // Images reaching the page while the calibration runs, and after it; the sensor's exposures
    // before it are the patient's.
    const int before = acq->strip().size();
    int during = 0, after = 0;
    TarnControlModeDLL *control = acq->tarnControlObject();
    QObject::connect(control, &TarnControlModeDLL::sig_TarnState, [&](int state) {
        if (state == 3)
            ++(control->gainDialog() ? during : after);
    });
    acq->slot_SendMakeGain();
    QWidget *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "gainCalibration" && w->isVisible())
            dialog = w;
    ASSERT_TRUE(dialog);
    auto *accept = child<QPushButton>(dialog, "pushButton_Accept");
    auto *generate = child<QPushButton>(dialog, "pushButton_generate");
    QString result;
    QTimer resultAnswer;
    QObject::connect(&resultAnswer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "gainCalibrationResult" || !w->isVisible() || !result.isEmpty())
                continue;
            result = w->findChild<QLabel *>("label_text")->text();
            const QString folder = qEnvironmentVariable("QUILLON_ROAD_SHOTS");
            if (!folder.isEmpty() && QGuiApplication::platformName() == "xcb") {
                QTest::qWait(300);
                QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/tarn-gain-result.png");
            }
            QTest::mouseClick(child<QPushButton>(w, "pushButton_yes"), Qt::LeftButton);
        }
    });
    resultAnswer.start(50);
    QTest::mouseClick(child<QPushButton>(dialog, "pushButton_Start"), Qt::LeftButton);
    bool shown = false;
    ASSERT_TRUE(until(
        [&] {
            if (!acq->tarnControlObject()->gainDialog())
                return true;
            if (!accept->isHidden()) {
                if (!shown && !qEnvironmentVariableIsEmpty("QUILLON_ROAD_SHOTS") &&
                    QGuiApplication::platformName() == "xcb") {
                    QTest::qWait(300);
                    QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("QUILLON_ROAD_SHOTS") +
                                                                        "/tarn-gain-dialog.png");
                    shown = true;
                }
                QTest::mouseClick(accept, Qt::LeftButton);
            }
            if (!generate->isHidden())
                QTest::mouseClick(generate, Qt::LeftButton);
            return false;
        },
        90000));
    EXPECT_EQ(result, "Calibration successful");
    EXPECT_TRUE(QFileInfo::exists(config + "/Sensor/PF0000146/Correct/Default/gain_1300x1800.gn"));
    // Exposures after the dialog closed are the patient's images again; none before.
    EXPECT_EQ(during, 0);
    EXPECT_EQ(acq->strip().size(), before + after);
    Patient held;
    held.guid = ann.guid;
    int total = 0;
    ASSERT_EQ(client_.queryImageByPage(&held, 1, 20, &total, "", "", "", "", "", "", ""), 1000);
    EXPECT_LE(int(held.images.size()), before + after) << "calibration exposures stored for the patient";
}

// One unchanged image sent to the PACS from the acquisition row, from the viewer and from its
// stored-image thumbnail, the roads taking turns first: one instance in one study at Orthanc, and
// every send after the first asks first (answered Yes). The copy is the picture as stored.
TEST_F(MainRoad, TheSameImageFromEveryRoadIsOneInstanceAtThePacs)
{
    if (orthancProgram().isEmpty())
        GTEST_SKIP() << "Orthanc is not installed";
    Patient ann;
    ann.surname = "Lind";
    ann.name = "Ann";
    ann.sex = "1";
    ASSERT_EQ(client_.addPatient(ann), 1000);
    // The image browser's stand-in picture until a thumbnail has come.
    QDir().mkpath(root_.path() + "/images/Logo");
    QFile::copy(quillon::testing::binDir() + "/images/Logo/toothDemo.png", root_.path() + "/images/Logo/toothDemo.png");
    const quint16 storePort = freeLoopbackPort();
    ASSERT_TRUE(startOrthanc(storePort));
    SettingStore store;
    ASSERT_TRUE(store.UpdateDICOMStorageHostSetting({"127.0.0.1", QString::number(storePort), "STORE"}));
    ASSERT_TRUE(store.UpdateDICOMLocalHostSetting({"127.0.0.1", "104", "QUILLON"}));
    ASSERT_TRUE(store.UpdatePACSTimeSetting({"10", "3", "30"}));
    ASSERT_TRUE(store.UpdateDICOMUploadMethodSetting("0"));
    start();
    main_->resize(1400, 860);
    main_->show();
    ASSERT_TRUE(until([&] { return model->rowCount() == 1; }));
    clickRow(child<QTableView>(info, "tableView"), 0);
    ASSERT_EQ(main_->patients()->GetCurrentPatientGuid(), ann.guid);
    child<QPushButton>(page, "pushButton_patient_acquisition")->click();
    PatientInterfaceAcquisition *acq = page->acquisition();
    answer_ = QMessageBox::Yes;
    const QString again = "Tips|The image has been uploaded successfully, do you want to upload it again";

    enum Road { Row, Viewer, Thumbnail };
    const char *names[] = {"row", "viewer", "thumbnail"};
    const std::vector<std::vector<Road>> orders = {{Row, Viewer, Thumbnail}, {Viewer, Thumbnail, Row}, {Thumbnail, Row, Viewer}};
    QStringList sent;  // the instances of the images before
    for (size_t k = 0; k < orders.size(); ++k) {
        SCOPED_TRACE(names[orders[k].front()]);
        // A new image of the patient, stored on the data server and listed among her images.
        cv::Mat picture = kovoPicture();
        picture += cv::Scalar(double(100 * k));
        acq->GetImage(ann.guid, picture, "Kovo", 0.0375f,
                      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), false);
        ASSERT_TRUE(until([&] { return acq->strip().size() == 1 && !acq->strip().first()->getServerImageId().isEmpty(); },
                          30000));
        const QString id = acq->strip().first()->getServerImageId();
        // Its stored-image thumbnail, once the image browser's list has come (a list landing later
        // would build the thumbnails anew).
        const auto thumbnail = [&]() -> PatientPreview * {
            main_->findChild<QPushButton *>("pushButton_patient")->click();
            child<QPushButton>(page, "pushButton_patient_preview")->click();
            PatientPreview *shown = nullptr;
            EXPECT_TRUE(until(
                [&] {
                    return !page->preview()->imagesLoading() && (shown = page->preview()->preview(id)) != nullptr;
                },
                30000))
                << page->preview()->shownImageIds().join(" ").toStdString() << " / " << id.toStdString();
            return shown;
        };

        for (size_t turn = 0; turn < orders[k].size(); ++turn) {
            SCOPED_TRACE(names[orders[k][turn]]);
            seen.clear();
            boxes_.clear();
            switch (orders[k][turn]) {
            case Row:
                main_->findChild<QPushButton *>("pushButton_patient")->click();
                child<QPushButton>(page, "pushButton_patient_acquisition")->click();
                ASSERT_TRUE(acq->isVisible());
                child<QPushButton>(acq, "pushButton_savePacs")->click();
                ASSERT_TRUE(until([&] { return !seen.isEmpty(); }, 60000));
                EXPECT_EQ(seen, QStringList{"Saved successfully"});
                EXPECT_TRUE(acq->strip().isEmpty()) << "stored and saved on the data server: closed";
                break;
            case Viewer: {
                // Opened from its thumbnail.
                PatientPreview *shown = thumbnail();
                ASSERT_TRUE(shown);
                QTest::mouseDClick(shown, Qt::LeftButton);
                ASSERT_TRUE(until([&] { return main_->currentPage() == "diagnose"; }));
                ASSERT_TRUE(until([&] { return main_->diagnoseInterface()->imageArea()->openedIds().contains(id); }));
                PacsUpload *road = main_->diagnoseInterface()->transfers()->pacs();
                QSignalSpy over(road, &PacsUpload::uploadOver);
                EXPECT_EQ(main_->diagnoseInterface()->transfers()->uploadToPacs(), PacsUpload::Started);
                ASSERT_TRUE(until([&] { return !over.isEmpty(); }, 60000));
                EXPECT_EQ(boxes_.takeLast(), "Tips|Saved successfully");
                break;
            }
            case Thumbnail: {
                PatientPreview *shown = thumbnail();
                ASSERT_TRUE(shown);
                // The outcome as the user hears it: a list landing meanwhile may build the
                // thumbnail anew, and the box comes all the same.
                shown->UploadToPACS();
                ASSERT_TRUE(until([&] { return boxes_.contains("Tips|Saved successfully"); }, 60000))
                    << boxes_.join("; ").toStdString();
                EXPECT_EQ(boxes_.takeLast(), "Tips|Saved successfully");
                break;
            }
            }
            EXPECT_EQ(boxes_, turn == 0 ? QStringList() : QStringList{again});
            EXPECT_EQ(getJson(rest("/instances")).array().size(), int(k + 1)) << "one instance of the image";
            EXPECT_EQ(getJson(rest("/studies")).array().size(), int(k + 1)) << "in one study";
        }

        // Judged by the outside tools: the class's validator finds no error, and the copy is the
        // picture as stored (the viewer has it open).
        QString instance;
        for (const QJsonValue &v : getJson(rest("/instances")).array())
            if (!sent.contains(v.toString()))
                instance = v.toString();
        ASSERT_FALSE(instance.isEmpty());
        sent << instance;
        const std::string copy = (out.path() + "/copy.dcm").toStdString();
        writeFile(copy, toBytes(getBody(rest("/instances/" + instance + "/file"))));
        QString verdict;
        run("dciodvfy", {QString::fromStdString(copy)}, &verdict);
        for (const QString &line : verdict.split('\n'))
            EXPECT_FALSE(line.startsWith("Error")) << line.toStdString();
        QString dump;
        ASSERT_EQ(run("dcmdump", {QString::fromStdString(copy)}, &dump), 0);
        EXPECT_TRUE(dump.contains("(0010,0020) LO [" + ann.guid + "]")) << dump.toStdString();
        Image stored;
        ASSERT_TRUE(main_->diagnoseInterface()->shownPatient().GetImage(id, stored));
        expectPacsCopy(copy, stored.getExportImage(), "0.0375");
    }
}

// Ann Lind's image is sent from the acquisition row under the worklist entry of her own (P031, in
// its scheduled study), then from the viewer and from its stored-image thumbnail: each asks first
// (answered Yes) and sends it under the entry's patient and study again. Orthanc holds one
// instance, under one patient. The other way round, an image sent from the viewer (under her own
// ID) and then from the row for the entry is asked about, naming both, and No sends nothing.
TEST_F(MainRoad, AnImageSentForAWorklistEntryIsOneInstanceUnderOnePatientFromEveryRoad)
{
    if (orthancProgram().isEmpty())
        GTEST_SKIP() << "Orthanc is not installed";
    Patient ann;
    ann.surname = "Lind";
    ann.name = "Ann";
    ann.sex = "1";
    ASSERT_EQ(client_.addPatient(ann), 1000);
    QDir().mkpath(root_.path() + "/images/Logo");
    QFile::copy(quillon::testing::binDir() + "/images/Logo/toothDemo.png", root_.path() + "/images/Logo/toothDemo.png");
    writeWorklist("", "Lind^Ann");
    ASSERT_FALSE(HasFatalFailure());
    const quint16 wlPort = freeLoopbackPort(), storePort = freeLoopbackPort();
    Peer wlm;
    ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-dfp", worklistDir.path(), QString::number(wlPort)}, wlPort))
        << wlm.output().toStdString();
    ASSERT_TRUE(startOrthanc(storePort));
    SettingStore store;
    ASSERT_TRUE(store.UpdateDICOMWorklistSetting({"127.0.0.1", QString::number(wlPort), "WLM"}));
    ASSERT_TRUE(store.UpdateDICOMStorageHostSetting({"127.0.0.1", QString::number(storePort), "STORE"}));
    ASSERT_TRUE(store.UpdateDICOMLocalHostSetting({"127.0.0.1", "104", "QUILLON"}));
    ASSERT_TRUE(store.UpdatePACSTimeSetting({"10", "3", "30"}));
    ASSERT_TRUE(store.UpdateDICOMUploadMethodSetting("0"));
    start();
    main_->resize(1400, 860);
    main_->show();
    ASSERT_TRUE(until([&] { return model->rowCount() == 1; }));
    clickRow(child<QTableView>(info, "tableView"), 0);
    child<QPushButton>(page, "pushButton_patient_acquisition")->click();
    PatientInterfaceAcquisition *acq = page->acquisition();
    answer_ = QMessageBox::Yes;
    acq->GetImage(ann.guid, kovoPicture(), "Kovo", 0.0375f,
                  QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), false);
    ASSERT_TRUE(until([&] { return acq->strip().size() == 1 && !acq->strip().first()->getServerImageId().isEmpty(); },
                      30000));
    const QString id = acq->strip().first()->getServerImageId();
    child<QPushButton>(acq, "pushButton_Search")->click();
    auto *worklist = child<QComboBox>(acq, "comboBox_worklist");
    ASSERT_TRUE(until([&] { return worklist->count() > 0 || !seen.isEmpty(); }, 20000));
    ASSERT_EQ(worklist->count(), 1) << seen.join("; ").toStdString();
    seen.clear();
    boxes_.clear();
    child<QPushButton>(acq, "pushButton_savePacs")->click();
    ASSERT_TRUE(until([&] { return !seen.isEmpty(); }, 60000));
    EXPECT_EQ(seen, QStringList{"Saved successfully"});
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString() << ": her own entry is not asked about";
    // Where Orthanc holds the image: its instances, and the patient IDs they are under.
    const auto held = [&] {
        QStringList ids;
        for (const QJsonValue &p : getJson(rest("/patients?expand")).array())
            ids << p.toObject().value("MainDicomTags").toObject().value("PatientID").toString();
        ids.sort();
        return (QString::number(getJson(rest("/instances")).array().size()) + " instance(s) under " + ids.join(", "))
            .toStdString();
    };
    ASSERT_EQ(held(), "1 instance(s) under P031");
    const QString study = getJson(rest("/studies?expand")).array().at(0).toObject().value("MainDicomTags").toObject()
                              .value("StudyInstanceUID").toString();
    EXPECT_EQ(study, "1.2.826.0.1.3680043.9999.31") << "the entry's study";

    const auto thumbnail = [&](const QString &which) -> PatientPreview * {
        main_->findChild<QPushButton *>("pushButton_patient")->click();
        child<QPushButton>(page, "pushButton_patient_preview")->click();
        PatientPreview *shown = nullptr;
        EXPECT_TRUE(until(
            [&] { return !page->preview()->imagesLoading() && (shown = page->preview()->preview(which)) != nullptr; },
            30000))
            << page->preview()->shownImageIds().join(" ").toStdString() << " / " << which.toStdString();
        return shown;
    };
    const auto fromViewer = [&](PatientPreview *shown, const QString &which) {
        QTest::mouseDClick(shown, Qt::LeftButton);
        ASSERT_TRUE(until([&] { return main_->diagnoseInterface()->imageArea()->openedIds().contains(which); }));
        QSignalSpy over(main_->diagnoseInterface()->transfers()->pacs(), &PacsUpload::uploadOver);
        EXPECT_EQ(main_->diagnoseInterface()->transfers()->uploadToPacs(), PacsUpload::Started);
        ASSERT_TRUE(until([&] { return !over.isEmpty(); }, 60000));
    };
    enum Road { Viewer, Thumbnail };
    for (const Road road : {Viewer, Thumbnail}) {
        SCOPED_TRACE(road == Viewer ? "viewer" : "thumbnail");
        boxes_.clear();
        PatientPreview *shown = thumbnail(id);
        ASSERT_TRUE(shown);
        if (road == Viewer) {
            fromViewer(shown, id);
            ASSERT_FALSE(HasFatalFailure());
        } else {
            shown->UploadToPACS();
            ASSERT_TRUE(until([&] { return boxes_.contains("Tips|Saved successfully"); }, 60000))
                << boxes_.join("; ").toStdString();
        }
        EXPECT_EQ(boxes_.join(" / ").toStdString(),
                  "Tips|The image has been uploaded successfully, do you want to upload it again / Tips|Saved successfully");
        EXPECT_EQ(held(), "1 instance(s) under P031");
    }

    ASSERT_TRUE(acq->strip().isEmpty());
    // Taken with no entry chosen (an entry chooses the patient an image is stored for).
    worklist->clear();
    cv::Mat second = kovoPicture();
    second += cv::Scalar(100.0);
    acq->GetImage(ann.guid, second, "Kovo", 0.0375f,
                  QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), false);
    ASSERT_TRUE(until([&] { return acq->strip().size() == 1 && !acq->strip().first()->getServerImageId().isEmpty(); },
                      30000));
    const QString secondId = acq->strip().first()->getServerImageId();
    boxes_.clear();
    PatientPreview *shown = thumbnail(secondId);
    ASSERT_TRUE(shown);
    fromViewer(shown, secondId);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(boxes_, QStringList{"Tips|Saved successfully"});
    const std::string both = "2 instance(s) under " + std::min(ann.guid, QString("P031")).toStdString() + ", " +
                             std::max(ann.guid, QString("P031")).toStdString();
    ASSERT_EQ(held(), both);
    main_->findChild<QPushButton *>("pushButton_patient")->click();
    child<QPushButton>(page, "pushButton_patient_acquisition")->click();
    child<QPushButton>(acq, "pushButton_Search")->click();
    ASSERT_TRUE(until([&] { return worklist->count() > 0; }, 20000));
    boxes_.clear();
    seen.clear();
    answer_ = QMessageBox::No;
    child<QPushButton>(acq, "pushButton_savePacs")->click();
    // Asked once the server said it still holds the picture.
    ASSERT_TRUE(until([&] { return !boxes_.isEmpty() || !seen.isEmpty(); }, 20000)) << "asked";
    EXPECT_EQ(boxes_, QStringList{"Tips|The image is on the PACS as Ann Lind (" + ann.guid +
                                  ") already. Send it as Ann Lind (P031) as well?"});
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
    EXPECT_FALSE(child<QWidget>(acq, "widget_progressBar")->isVisible()) << "no store started";
    EXPECT_EQ(held(), both);
    answer_ = QMessageBox::Yes;
}

// Ann Lind's full-mouth series takes a picture (stored for her); then the PACS row's Search fills
// the entry of another patient, Ada Wolf, and Upload sends every thumbnail: asked first, naming
// both, and nothing reaches Orthanc on No. The slot's thumbnail stays to be sent.
TEST_F(MainRoad, AFullMouthPictureIsNotSentUnderAnotherPatientsWorklistEntryWithoutAYes)
{
    if (orthancProgram().isEmpty())
        GTEST_SKIP() << "Orthanc is not installed";
    Patient ann;
    ann.surname = "Lind";
    ann.name = "Ann";
    ann.sex = "1";
    ASSERT_EQ(client_.addPatient(ann), 1000);
    writeWorklist("", "Wolf^Ada");
    ASSERT_FALSE(HasFatalFailure());
    const quint16 wlPort = freeLoopbackPort(), storePort = freeLoopbackPort();
    Peer wlm;
    ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-dfp", worklistDir.path(), QString::number(wlPort)}, wlPort))
        << wlm.output().toStdString();
    ASSERT_TRUE(startOrthanc(storePort));
    SettingStore store;
    ASSERT_TRUE(store.UpdateDICOMWorklistSetting({"127.0.0.1", QString::number(wlPort), "WLM"}));
    ASSERT_TRUE(store.UpdateDICOMStorageHostSetting({"127.0.0.1", QString::number(storePort), "STORE"}));
    ASSERT_TRUE(store.UpdateDICOMLocalHostSetting({"127.0.0.1", "104", "QUILLON"}));
    ASSERT_TRUE(store.UpdatePACSTimeSetting({"10", "3", "30"}));
    ASSERT_TRUE(store.UpdateDICOMUploadMethodSetting("1"));
    start();
    main_->resize(1400, 860);
    main_->show();
    ASSERT_TRUE(until([&] { return model->rowCount() == 1; }));
    clickRow(child<QTableView>(info, "tableView"), 0);
    child<QPushButton>(page, "pushButton_patient_acquisition")->click();
    PatientInterfaceAcquisition *acq = page->acquisition();

    child<QPushButton>(acq, "pushButton_fullMouth")->click();
    auto *series = acq->findChild<FullMouthType *>();
    ASSERT_NE(series, nullptr);
    series->ReceiveOpen("FMS0");
    acq->GetImage(ann.guid, kovoPicture(), "Kovo", 0.0375f,
                  QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), false);
    ASSERT_TRUE(until([&] { return FullMouthType::hasImage(series->fullMouthData()); }, 30000));
    ASSERT_EQ(acq->strip().size(), 1);

    child<QPushButton>(acq, "pushButton_Search")->click();
    auto *worklist = child<QComboBox>(acq, "comboBox_worklist");
    ASSERT_TRUE(until([&] { return worklist->count() > 0 || !seen.isEmpty(); }, 20000));
    ASSERT_EQ(worklist->count(), 1) << seen.join("; ").toStdString();
    seen.clear();
    boxes_.clear();
    answer_ = QMessageBox::No;
    child<QPushButton>(acq, "pushButton_savePacs")->click();
    // Asked once the server said it still holds the picture.
    ASSERT_TRUE(until([&] { return !boxes_.isEmpty() || !seen.isEmpty(); }, 20000)) << "asked";
    EXPECT_EQ(boxes_, QStringList{"Tips|The worklist entry is for Ada Wolf (P031), but the image is stored for Ann "
                                  "Lind. Send it to the PACS as Ada Wolf (P031)?"});
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
    EXPECT_FALSE(child<QWidget>(acq, "widget_progressBar")->isVisible()) << "no store started";
    EXPECT_EQ(getJson(rest("/instances")).array().size(), 0);
    EXPECT_EQ(acq->strip().size(), 1);
    answer_ = QMessageBox::Yes;
}

INSTANTIATE_TEST_SUITE_P(Legs, MainRoad,
                         ::testing::Values(Road{Leg::Kovo, Archive::Orthanc}, Road{Leg::Kovo, Archive::StoreScp},
                                           Road{Leg::Tarn, Archive::Orthanc}, Road{Leg::Tarn, Archive::StoreScp}),
                         [](const ::testing::TestParamInfo<Road> &i) {
                             return std::string(i.param.leg == Leg::Kovo ? "Kovo" : "Tarn") +
                                    (i.param.archive == Archive::Orthanc ? "Orthanc" : "StoreScp");
                         });

}  // namespace
