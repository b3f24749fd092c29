// Pictures of the report editor with its tool bar, the save dialog (new and stored report), the
// open dialog with three covers and its menu, the settings dialog, and the print refused for a
// picture deleted elsewhere (for the docs; run under
// Xvfb with the output folder as argument).
#include <dataserver/StandinProcess.h>

#include <QApplication>
#include <QTranslator>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <iterator>
#include <QTimer>
#include <QVBoxLayout>

#include "languages/ShotLanguage.h"
#include "Global/Global.h"
#include "Landing/ShellMessage.h"
#include "Records/Patients.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Report/HVKQLabel.h"
#include "Report/OpenReport.h"
#include "Report/ReportInterface.h"
#include "Report/ReportPage.h"
#include "Report/ReportSetting.h"
#include "Report/ReportTool.h"
#include "Report/SaveReport.h"
#include "SQLService/Service.h"
#include "SQLService/WebsocketClient.h"
#include "Setting/SettingStore.h"
#include "quillon/testing/TestSupport.h"
#include <QPushButton>
#include "Tools/DarkStyle.h"
#include "ScreenshotScene.h"

namespace {

// Until the report's save has been answered.
void saved(ReportInterface *editor)
{
    // The answer to a save arrives through the event loop, so the loop has to keep turning here.
    // There is no time limit: the wait ends only when isSaving() turns false.
    while (editor->isSaving())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Twenty rounds with 10 ms sleeps give layouts, repaints and short timers at least 200 ms to run
// before a grab. Call it after each change that has to show in a picture.
void settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Makes a grey diagonal pattern. The scale shrinks the size and stretches the coordinates alike,
// so the small picture matches the large one: pixel (30, 40) at scale 2 and pixel (60, 80) at
// scale 1 both add 20 + 20 to the shade. The pattern adds at most 119, so a shade above 136 would
// wrap around in uchar.
cv::Mat picture(int shade, int scale = 1)
{
    cv::Mat m(300 / scale, 400 / scale, CV_8UC1);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            m.at<uchar>(r, c) = uchar(shade + (r * scale / 3 + c * scale / 4) % 120);
    return m;
}

}  // namespace

// The scenes share one server, one patient and one editor, and build on each other: reports stored
// early fill the open dialog later, and pictures deleted near the end are gone for what follows. A
// new scene that needs all three pictures belongs before the deletions.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DarkStyle::apply(app);
    // Result boxes are answered at once.
    ShellMessage::setWatcher([](QMessageBox::Icon, const QString &, const QString &) { return QMessageBox::Yes; });
    shotlanguage::programFont();
    // Declared in main before the windows so that it outlives them: a QTranslator takes its texts
    // away when it is destroyed.
    QTranslator catalogue;
    shotlanguage::install(catalogue, QStringLiteral(QUILLON_QM_DIR));
    const QString out = shotlanguage::folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    // QPixmap::save creates no folders, so the output folder must exist before the first picture.
    QDir().mkpath(out);
    // Declared before the server, so the folders are removed only after the server object is gone.
    QTemporaryDir root, data;
    Global::setDataRoot(root.path());
    shotlanguage::store();
    dataserver::StandinProcess server(data.path(), {"--test-mode"});
    if (!server.start())
        return 1;
    pointReportSettingsAt(server);
    // The service, tool bar and editor all get pointers to this cache, so it is declared before
    // them and destroyed after them.
    Patients patients;
    Service service(&patients);
    Patient patient = addReportScenePatient(service);
    // The three pictures get the places u3, u4 and u5, the shades 40, 70 and 100, and the days 04,
    // 05 and 06. Later scenes pick them by position: front, second and back.
    for (int i = 0; i < 3; ++i) {
        Image image;
        image.source = "Sensor";
        image.patientType = "Adult";
        image.toothLocation = QString("u%1").arg(i + 3);
        image.voltage = "70";
        image.current = "2";
        image.dose = "0.00";
        // The zero before %1 is fixed text, so the day fits only while i + 4 is a single digit.
        image.imageTime = QString("2024-05-0%1 10:20:30").arg(i + 4);
        const cv::Mat shot = picture(40 + 30 * i);
        cv::Mat small = picture(40 + 30 * i, 2);
        std::vector<SImageStatus> states;
        // The image is passed by pointer before it is appended, so whatever the call writes into
        // it is there when the patient gets it. The ids that later scenes read are not set in this
        // loop itself.
        service.addImage(patient.guid, &image, shot, small, &states);
        image.SetSmallMat(small);
        image.smallImageLoaded = true;
        patient.AppendImage(image);
    }
    patients.AddPatient(patient);
    patients.SetCurrentPatientGuid(patient.guid);
    Doctor doctor;
    doctor.name = "Dr Brown";
    service.doctor = doctor;

    // The report page as the main window shows it: tool bar above the editor.
    QWidget window;
    window.setObjectName("ReportWindow");
    window.setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *tool = new ReportTool(&service, &patients, &window);
    auto *editor = new ReportInterface(&service, &patients, doctor, &window);
    // Connected before the editor is initialised, so the tool bar misses no change of whether a
    // page can be deleted.
    QObject::connect(editor, &ReportInterface::SendDeletePageEnable, tool, &ReportTool::ReceiveDeletePageEnable);
    layout->addWidget(tool);
    layout->addWidget(editor);
    window.resize(1300, 860);
    window.show();
    editor->ReceiveInitReportInterface();
    // With an id, ReceivePrint puts that picture into the report; without an argument, as near the
    // end, it prints.
    editor->ReceivePrint(patient.images.front().id);
    editor->pages().first()->findChild<QPlainTextEdit *>("plainTextEdit_comment")
        ->setPlainText("Caries on the distal surface of 13; no periapical lesion. Review in six months.");
    // A second page makes deleting a page possible, and turning back shows the filled first page,
    // so the bar reads 1 / 2.
    editor->ReceiveNewPage();
    editor->on_toolButton_Previous_clicked();
    settle();
    window.grab().save(out + "/report-editor.png");

    // Save dialog for a new report, then for a stored one.
    editor->ReceiveSaveReport();
    settle();
    editor->saveDialog()->grab().save(out + "/save-report.png");
    // Stores the report without pressing the dialog's button. Once the save is answered the report
    // has an id, and that makes the next save dialog the one for a stored report.
    editor->ReceiveSaveReportToService("Checkup 2024", "Caries 13, review in six months");
    saved(editor);
    editor->ReceiveSaveReport();
    settle();
    editor->saveDialog()->grab().save(out + "/modify-report.png");
    editor->saveDialog()->hide();

    // Open dialog with three covers and the menu of the second.
    editor->ReceiveSaveReportToService("Checkup 2024", "Caries 13, review in six months");
    // This save updates the report stored above instead of adding one, so the list ends up with
    // three covers: this one and the two saved next.
    saved(editor);
    // Asks whether to make a new report; the watcher set at the start answers Yes. The next save
    // then adds a report.
    editor->ReceiveNewReport();
    editor->ReceivePrint(patient.images.back().id);
    editor->ReceiveSaveReportToService("Follow-up", "Healed well");
    saved(editor);
    editor->ReceiveNewReport();
    editor->ReceivePrint(std::next(patient.images.begin())->id);
    editor->ReceiveSaveReportToService("Second opinion", "Sent to the endodontist");
    saved(editor);
    editor->ReceiveOpenReport();
    OpenReport *open = editor->openDialog();
    quillon::testing::waitUntil([&] { return !open->loading(); }, std::chrono::seconds(30));
    open->move(100, 60);
    settle();
    open->grab().save(out + "/open-report.png");
    // value(1) gives null when there are fewer than two covers, hence the check before the menu is
    // asked for.
    OpenReportCover *second = open->covers().value(1);
    // Queued before the menu is opened, because an open menu can hold its caller until it closes.
    // The timer fires in the menu's own loop, takes the picture and closes the menu.
    QTimer::singleShot(300, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        const QRect area = open->frameGeometry().united(menu ? menu->geometry() : QRect());
        // The menu is a window of its own, which grabbing the dialog would leave out, so the joint
        // area is cut from the screen.
        QApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(out + "/open-report-menu.png");
        if (menu)
            menu->close();
    });
    QCursor::setPos(open->mapToGlobal(QPoint(360, 140)));
    if (second)
        second->on_OpenReportCover_customContextMenuRequested(QPoint(260, 80));
    open->close();

    // Settings dialog.
    ReportSetting setting(editor);
    setting.ReceiveInitReportSetting();
    setting.show();
    settle();
    setting.grab().save(out + "/report-setting.png");
    setting.close();

    // The picture of the report's page deleted on another workstation: the cell says so once the
    // notice socket hears it, and the save says that the report was stored without it.
    {
        WebsocketClient socket(12, &service);
        // A deletion made before the socket is connected would not be heard, so the connection
        // comes first.
        quillon::testing::waitUntil([&] { return socket.connected; }, std::chrono::milliseconds(10000));
        editor->ReceiveNewReport();
        editor->ReceivePrint(patient.images.front().id);
        editor->pages().first()->findChild<QPlainTextEdit *>("plainTextEdit_comment")
            ->setPlainText("Caries on the distal surface of 13; no periapical lesion. Review in six months.");
        // A second service with its own cache plays the other workstation; this editor learns of
        // its deletion through the socket.
        Patients elsewhere;
        Service workstation(&elsewhere);
        workstation.doctor.name = "Dr Grey";
        workstation.deleteImage(patient.images.front().id);
        HVKQLabel *cell = editor->pages().first()->imageCell();
        quillon::testing::waitUntil([&] { return cell->deletedShown(); }, std::chrono::milliseconds(10000));
        socket.closeClient();
        settle();
        window.grab().save(out + "/report-picture-deleted.png");
        // From here on real boxes open and wait for a click, so each later scene that brings one
        // up starts a timer to answer it first.
        ShellMessage::setWatcher(nullptr);
        QTimer answer;
        answer.setInterval(100);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget())) {
                // Stopped before settling: settling runs the event loop, and a further tick would
                // enter this handler again for the same box.
                answer.stop();
                quillon::testing::settle(400);
                box->grab().save(out + "/report-saved-without-picture.png");
                box->findChild<QPushButton *>("pushButton_yes")->click();
            }
        });
        answer.start();
        editor->ReceiveSaveReport();
        editor->saveDialog()->findChild<QPushButton *>("pushButton_save")->click();
        // A stopped timer means that the box was pictured; the save must have ended too before the
        // next scene uses the editor.
        quillon::testing::waitUntil([&] { return !answer.isActive() && !editor->isSaving(); },
                                    std::chrono::milliseconds(20000));
    }

    // The picture deleted on this workstation (its patient page deletes through the same client):
    // the cell says that it was deleted, and nothing of another workstation. Boxes still coming
    // from the save above are answered.
    {
        QTimer answer;
        answer.setInterval(100);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget()))
                box->findChild<QPushButton *>("pushButton_yes")->click();
        });
        // Runs before ReceiveNewReport, whose question is now a real box and holds the call until
        // it is clicked. This timer goes on answering until the block ends.
        answer.start();
        WebsocketClient socket(12, &service);
        quillon::testing::waitUntil([&] { return socket.connected; }, std::chrono::milliseconds(10000));
        editor->ReceiveNewReport();
        const QString id = std::next(patient.images.begin())->id;
        editor->ReceivePrint(id);
        editor->pages().first()->findChild<QPlainTextEdit *>("plainTextEdit_comment")
            ->setPlainText("Caries on the distal surface of 14; no periapical lesion. Review in six months.");
        // Deleted through this program's own client, so the cell's text differs from the one in
        // the scene before.
        service.forWorker().deleteImage(id);
        HVKQLabel *cell = editor->pages().first()->imageCell();
        quillon::testing::waitUntil([&] { return cell->deletedShown(); }, std::chrono::milliseconds(10000));
        socket.closeClient();
        settle();
        window.grab().save(out + "/report-picture-deleted-here.png");
    }

    // The picture of the report's page deleted on another workstation, its notice missed: the
    // print asks the data server first, prints nothing and says why, over the report.
    {
        // Looked up under the same context and source text as the message, so the comparison below
        // holds in whichever language is installed.
        const QString gone = QCoreApplication::translate("Service", "This image was deleted on another workstation");
        bool shown = false;
        QTimer answer;
        answer.setInterval(100);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            QStringList texts;
            for (const QLabel *label : box->findChildren<QLabel *>())
                texts << label->text();
            // Other boxes, such as the question about a new report, are only clicked away; the one
            // with this sentence is pictured first.
            if (texts.join("\n").contains(gone)) {
                answer.stop();
                quillon::testing::settle(400);
                const QRect area = window.frameGeometry().united(box->frameGeometry());
                QApplication::primaryScreen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(out + "/report-print-refused.png");
                shown = true;
            }
            box->findChild<QPushButton *>("pushButton_yes")->click();
        });
        answer.start();
        editor->ReceiveNewReport();
        const QString id = patient.images.back().id;
        editor->ReceivePrint(id);
        editor->pages().first()->findChild<QPlainTextEdit *>("plainTextEdit_comment")
            ->setPlainText("Caries on the distal surface of 15; no periapical lesion. Review in six months.");
        // The page must have its picture before the deletion, and no socket is open here, so the
        // editor still shows it when the print starts.
        quillon::testing::waitUntil([&] { return !editor->pages().first()->loading(); }, std::chrono::milliseconds(10000));
        Patients elsewhere;
        Service workstation(&elsewhere);
        workstation.doctor.name = "Dr Grey";
        workstation.deleteImage(id);
        settle();
        editor->ReceivePrint();
        quillon::testing::waitUntil([&] { return shown && !editor->isPrinting(); }, std::chrono::milliseconds(20000));
    }

    // The word of a printout whose release the print system stopped answering.
    {
        // Built directly, with no print job behind it. The placeholders give: the printer
        // "quillon" as job 12.
        CustomizeQMessageBox box(&window, QCoreApplication::translate("ReportInterface", "Print Result"),
                                 QCoreApplication::translate("Printing",
                                                             "The report was handed to the printer \"%1\" as job %2, "
                                                             "but the print system stopped answering: it may still be "
                                                             "printed.")
                                     .arg("quillon")
                                     .arg(12),
                                 0, QString(), TCPCLI_OPEN);
        box.setConfirmText(QCoreApplication::translate("MainInterface", "OK"));
        // Shown without a modal loop, so main goes on to the picture and nothing has to answer the
        // box.
        box.show();
        quillon::testing::settle(400);
        box.grab().save(out + "/print-may-still-be-printed.png");
    }
    return 0;
}
