// Writes pictures of the patient search dialog (with its advanced panel open) and of the device
// warning, in the English interface: patient_screenshots <output folder>.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTranslator>

#include "Main/StartUp.h"
#include "Mask/DeviceState.h"
#include "Patient/SearchPatients.h"
#include "Records/Patients.h"

namespace {
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

Patient patient(const QString &guid, const QString &surname, const QString &name, const QString &sex, const QString &age)
{
    Patient p;
    p.guid = guid;
    p.surname = surname;
    p.name = name;
    p.sex = sex;
    p.age = age;
    p.newDate = "2026-11-02 09:30:00";
    p.logDate = "2026-12-16 14:05:00";
    return p;
}
}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QFont font("Microsoft YaHei", 10);
    font.setPixelSize(13);
    QApplication::setFont(font);
    app.setStyleSheet(StartUp::applicationStyleSheet());
    QTranslator english;
    if (english.load(QStringLiteral(QUILLON_QM_DIR "/Translate_EN.qm")))
        app.installTranslator(&english);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    Patients source;
    source.AddPatient(patient("1", "Doe", "John", "0", "46"));
    source.AddPatient(patient("2", "Roe", "Jane", "1", "51"));
    source.AddPatient(patient("3", "Berg", "Ann", "1", "33"));
    {
        SearchPatients search(nullptr, &source, {"1", "2", "3"}, "2");
        search.show();
        search.findChild<QPushButton *>("pushButton_advance")->click();
        settle(600);
        search.grab().save(out + "/search-patients.png");
    }
    {
        DeviceState warning("WARNING", "Please check IO sensor connection", "sensor", QString());
        warning.show();
        settle(600);
        warning.grab().save(out + "/device-warning.png");
    }
    return 0;
}
