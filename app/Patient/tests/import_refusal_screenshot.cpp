// A picture of the file import's refusals (unreadable files, a picture too large and one too
// small) over the acquisition page, for the docs (run under Xvfb, with a window manager when
// there is one); not a test.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <opencv2/imgcodecs.hpp>

#include "Global/Global.h"
#include "LargePng.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "ScreenshotApp.h"
#include "quillon/testing/TestSupport.h"

using quillon::testing::settle;

// Provokes the import's refusal boxes with files made to fail and saves a picture of each box over
// the page. A timer started before the import finds each box, grabs the screen and answers it
// while importFiles is still running. Nothing runs the event loop after that call, so the pictures
// have to be taken within it.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTranslator english;
    const QString out = prepareScreenshotApp(app, english, argc, argv);

    QTemporaryDir root, files;
    Global::setDataRoot(root.path());
    QDir().mkpath(root.path() + "/Config");
    const QString one = files.filePath("one.png"), cut = files.filePath("scan-0417.png"),
                  huge = files.filePath("huge.png");
    cv::imwrite(QFile::encodeName(one).toStdString(), cv::Mat(1, 1, CV_8UC1, cv::Scalar(9)));
    cv::Mat noise(300, 400, CV_8UC1);
    // Noise hardly compresses: 300 x 400 pixels stay near 120,000 bytes, so halving the file cuts
    // deep into the picture data and leaves the PNG header whole.
    cv::randu(noise, 0, 255);
    cv::imwrite(QFile::encodeName(cut).toStdString(), noise);
    QFile(cut).resize(QFile(cut).size() / 2);
    QStringList unreadable{cut};
    for (const char *name : {"scan-0418.png", "scan-0419.png"}) {
        unreadable << files.filePath(name);
        QFile::copy(cut, unreadable.back());
    }
    unreadable << files.filePath("notes.txt");
    QFile notes(unreadable.back());
    if (notes.open(QIODevice::WriteOnly))
        notes.write("not a picture\n");
    notes.close();
    // 400 million pixels, for the too-large refusal.
    writeLargePng(huge, 20000, 20000);

    auto *page = new PatientInterfaceAcquisition(nullptr, nullptr);
    page->setWindowTitle(QStringLiteral("Quillon"));
    page->resize(1100, 640);
    page->show();
    page->ReceivePatientChanged(QStringLiteral("1"));
    settle(400);
    // Each refusal box in turn, as the user meets them.
    const QStringList names{"import-refused-unreadable.png", "import-refused-too-large.png",
                            "import-refused-too-small.png"};
    int shot = 0;
    QTimer poll;
    // Works on the box from inside a timer tick, so the import can wait for its answer.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(w); box && box->isVisible() &&
                                                                      !box->property("shot").toBool()) {
                // Marked before settle, which runs the event loop: at 100 ms a tick, the timer
                // fires again during those 500 ms and would otherwise take the same box twice.
                box->setProperty("shot", true);
                settle(500);
                // A box beyond the three names is still answered, just not pictured. The grab
                // takes the screen area of the page's frame, because the box is a window of its
                // own.
                if (shot < names.size())
                    QApplication::primaryScreen()
                        ->grabWindow(0, page->frameGeometry().x(), page->frameGeometry().y(),
                                     page->frameGeometry().width(), page->frameGeometry().height())
                        .save(out + "/" + names.at(shot++));
                box->on_pushButton_yes_clicked();
            }
    });
    poll.start(100);
    // The order must match the names above, since pictures are named by the order in which the
    // boxes appear: four unreadable files, then the huge one, then the 1 x 1 picture.
    page->importFiles(unreadable + QStringList{huge, one});
    delete page;
    return 0;
}
