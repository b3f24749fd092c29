// Pictures of a full-mouth series window on a desktop (its own Xvfb with openbox), for the docs;
// not a test: a slot whose image another workstation deleted while the series is open, and the
// window while its series waits at a stopped server. With QUILLON_SHOT_LANGUAGE=CH in Chinese,
// into the "ch" folder.
// fullmouth_series_screenshots <output folder>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTranslator>
#include <cstdio>
#include <dataserver/StandinProcess.h>
#include <opencv2/imgproc.hpp>
#include <quillon/testing/ManagedDisplay.h>
#include <quillon/testing/TestSupport.h>

#include "FullMouth/FullMouthType.h"
#include "Global/Global.h"
#include "Main/StartUp.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "SQLService/WebsocketClient.h"
#include "Setting/SettingStore.h"
#include "StalledServer.h"

namespace {
using quillon::testing::settle;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

QString out;
int missing = 0;

// The window with its frame, as the screen shows it.
void shoot(QWidget *window, const QString &name)
{
    settle(800);
    const QRect frame = quillon::testing::ManagedDisplay::frameOnScreen(window->winId());
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                                       frame.height());
    if (shot.isNull() || !shot.save(out + "/" + name)) {
        std::fprintf(stderr, "%s was not written\n", qPrintable(name));
        ++missing;
    }
}

// A tooth-like picture as a sensor gives it.
cv::Mat sample(int i)
{
    cv::Mat m(240, 320, CV_8UC1, cv::Scalar(25));
    cv::ellipse(m, cv::Point(110 + 8 * i, 120), cv::Size(42, 90), 0, 0, 360, cv::Scalar(200), -1);
    cv::ellipse(m, cv::Point(215 - 6 * i, 125), cv::Size(40, 85), 0, 0, 360, cv::Scalar(185), -1);
    cv::GaussianBlur(m, m, cv::Size(9, 9), 0);
    return m;
}

}  // namespace

int main(int argc, char *argv[])
{
    quillon::testing::ManagedDisplay display;
    if (display.name().isEmpty()) {
        std::fprintf(stderr, "no Xvfb display with openbox\n");
        return 1;
    }
    display.useForQt();
    QApplication app(argc, argv);
    QFont font("Microsoft YaHei", 10);
    font.setPixelSize(13);
    QApplication::setFont(font);
    app.setStyleSheet(StartUp::applicationStyleSheet());
    const bool chinese = qEnvironmentVariable("QUILLON_SHOT_LANGUAGE").compare("CH", Qt::CaseInsensitive) == 0;
    out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    if (chinese)
        out += "/ch";
    QDir().mkpath(out);
    QTranslator catalogue;
    if (!catalogue.load(QStringLiteral(QUILLON_QM_DIR "/Translate_") + (chinese ? "CH" : "EN") + ".qm")) {
        std::fprintf(stderr, "the program's catalogue is not built\n");
        return 1;
    }
    app.installTranslator(&catalogue);

    QTemporaryDir root, data;
    Global::setDataRoot(root.path());
    dataserver::StandinProcess server(data.path(), {"--test-mode"});
    if (!server.start()) {
        std::fprintf(stderr, "the data-server stand-in did not start\n");
        return 1;
    }
    SettingStore store;
    store.GetIpAddress_Port();
    store.UpdateIpAddress_Port("127.0.0.1", server.portText());
    Patients patients;
    Service client(&patients);
    client.doctor.name = "Admin";
    Patient patient;
    patient.surname = "Holt";
    patient.name = "Mira";
    patient.sex = "1";
    client.addPatient(patient);
    QStringList ids;
    for (int i = 0; i < 4; ++i) {
        Image image;
        image.source = "Sensor";
        image.patientType = "Adult";
        image.imageTime = QString("2026-12-1%1 09:00:00").arg(i);
        std::vector<SImageStatus> states;
        cv::Mat original;
        sample(i).convertTo(original, CV_16UC1, 200);
        if (client.addImage(patient.guid, &image, original, sample(i), &states) != 1000) {
            std::fprintf(stderr, "an image was not stored\n");
            return 2;
        }
        patient.AppendImage(image);
        ids << image.id;
    }
    patients.AddPatient(patient);

    // The series in layout 2, three of its slots filled, with this workstation's notice socket up.
    WebsocketClient socket(12, &client);
    waitUntil([&] { return socket.connected; }, 10s);
    FullMouthType host(&client, &patients, patient.guid, "insert");
    host.setLayoutArea(QRect(40, 20, 1240, 780));
    host.ReceiveOpen("FMS2");
    for (int i = 0; i < 3; ++i)
        host.ReceiveImage(ids.at(i), sample(i));
    QWidget *window = host.layoutWindow("2");
    if (!window) {
        std::fprintf(stderr, "no layout window\n");
        return 2;
    }

    // Another workstation deletes the image of the second slot: its slot says so.
    Patients otherCache;
    Service other(&otherCache);
    other.doctor.name = "dr.other";
    other.deleteImage(ids.at(1));
    if (!waitUntil([&] { return !host.slotNote("pos2").isEmpty(); }, 20s)) {
        std::fprintf(stderr, "the slot did not hear of the deletion\n");
        return 2;
    }
    shoot(window, "series-slot-deleted.png");

    // The series closed to be stored while the server is stopped: the window comes back marked.
    {
        StalledServer stalled(server.pid(), server.port());
        window->close();
        waitUntil([&] {
            auto *mark = window->findChild<QLabel *>("label_fullMouthPending");
            return mark && mark->isVisible();
        }, 20s);
        shoot(window, "series-saving.png");
    }
    waitUntil([] { return FullMouthType::savesPending() == 0; }, 30s);
    socket.closeClient();
    return missing == 0 ? 0 : 3;
}
