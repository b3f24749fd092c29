#pragma once
// The patient page after a real login through the shell against the data-server stand-in, with
// helpers that seed patients and read what reached the server.
#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <memory>

#include "Patient/PatientInterface.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/PatientInterfaceInformation.h"
#include "Patient/PatientInterfacePreview.h"
#include "Patient/PatientTool.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Records/Patients.h"
#include "ShellFixture.h"

class PatientPage : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        QDir().mkpath(root_.path() + "/images/icon");
        QFile::copy(PORTRAIT_FILE, root_.path() + "/images/icon/headPortrait.jpg");
        admin_ = addDoctor("Admin", "pw", 1);
    }

    // Seeds count patients "<surname> N<i>"; the later ones were visited more recently.
    void seed(int count, const QString &surname = "Doe")
    {
        for (int i = 0; i < count; ++i) {
            const QJsonObject p{{"surname", surname},
                                {"name", QString("N%1").arg(i)},
                                {"sex", i % 2 ? "1" : "0"},
                                {"age", QString::number(20 + i)},
                                {"newDate", QString("2026-01-01 10:%1:00").arg(i % 60, 2, 10, QChar('0'))},
                                {"logDate", QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(60 * i).toString(
                                                "yyyy-MM-dd hh:mm:ss")}};
            ASSERT_EQ(client_.request("/patient/add", QJsonDocument(p).toJson(QJsonDocument::Compact)), 1000);
        }
    }

    void start(const QString &user = "Admin")
    {
        startMain();
        login(user, "pw");
        ASSERT_TRUE(main_->initialised());
        page = main_->patientInterface();
        info = page->information();
        tool = main_->patientTool();
        model = info->model();
    }

    // The list's page requests run on a worker: waits until the list no longer shows it is loading.
    bool settled(int ms = 10000)
    {
        auto *loading = child<QLabel>(info, "loadingLabel");
        return QTest::qWaitFor([loading] { return loading->isHidden(); }, int(ms * quillon::testing::timeScale()));
    }

    // The notice socket may connect a moment after login: notices of a patient the server holds
    // (which change nothing) are sent until one arrives.
    bool noticesArrive()
    {
        QSignalSpy arrived(page, &PatientInterface::SendDataUpdate);
        return QTest::qWaitFor(
            [&] {
                hook("/test/notify", "updatePatient,0");
                return QTest::qWaitFor([&] { return arrived.count() > 0; }, 200);
            },
            int(10000 * quillon::testing::timeScale()));
    }

    // Three patients seeded and the page started, hearing the server's notices with its list settled;
    // current is the current patient's id.
    void startHearingNotices(QString *current)
    {
        seed(3);
        start();
        *current = info->currentPatientId();
        ASSERT_FALSE(current->isEmpty());
        ASSERT_TRUE(noticesArrive());
        ASSERT_TRUE(settled());
    }

    // Another workstation deletes the current patient: returns once this one's list no longer has it current.
    void deleteCurrentElsewhere(const QString &guid)
    {
        Service other(nullptr);
        other.setServerAddress("127.0.0.1", server_->portText());
        other.doctor.name = "dr.other";
        ASSERT_EQ(other.deletePatient(guid), 1000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return info->currentPatientId().isEmpty(); },
                                    int(10000 * quillon::testing::timeScale())));
    }

    // Every message box shown is answered Yes and its text noted in told, for as long as the
    // returned watcher lives (a box may run its own event loop: a timer watches for it).
    std::unique_ptr<QTimer> answerBoxesYes(QStringList *told)
    {
        auto answer = std::make_unique<QTimer>();
        QObject::connect(answer.get(), &QTimer::timeout, [told] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<CustomizeQMessageBox *>(w);
                    box && box->isVisible() && !box->property("answered").toBool()) {
                    box->setProperty("answered", true);
                    *told << box->findChild<QLabel *>("label_text")->text();
                    box->on_pushButton_yes_clicked();
                }
        });
        answer->start(20);
        return answer;
    }

    QJsonValue hook(const QString &path, const QByteArray &body = QByteArray()) { return server_->hook(path, body); }
    void fault(const QJsonObject &f) { hook("/test/fault", QJsonDocument(f).toJson()); }

    // The bodies of the requests to path that reached the server, oldest first.
    QList<QJsonObject> bodies(const QString &path)
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : hook("/test/received", QJsonDocument(QJsonObject{{"path", path}}).toJson()).toArray())
            out << v.toObject().value("body").toObject();
        return out;
    }
    QJsonObject lastBody(const QString &path)
    {
        const QList<QJsonObject> all = bodies(path);
        return all.isEmpty() ? QJsonObject() : all.last();
    }
    static QString text(const QJsonObject &o, const QString &key) { return o.value(key).toVariant().toString(); }

    QString idAt(int row) const { return model->index(row, 5).data().toString(); }

    // Stores a small grey picture as an image of the patient on the server; its id (empty when
    // the server refused it).
    QString addImageTo(const QString &patientGuid)
    {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        const QString base64 = QString(png.toBase64());
        const QJsonObject add{{"patientId", patientGuid}, {"originalImage", base64}, {"zoomImage", base64},
                              {"smallImage", base64}};
        QJsonValue data;
        if (client_.request("/image/addImage", QJsonDocument(add).toJson(QJsonDocument::Compact), &data) != 1000)
            return QString();
        return data.toObject().value("newImageId").toString();
    }
    QString nameAt(int row) const { return model->index(row, 0).data().toString(); }
    QString shown(const char *label) { return child<QLabel>(info, label)->text(); }
    QPushButton *button(QWidget *parent, const char *name) { return child<QPushButton>(parent, name); }

    Doctor admin_;
    PatientInterface *page = nullptr;
    PatientInterfaceInformation *info = nullptr;
    PatientTool *tool = nullptr;
    QStandardItemModel *model = nullptr;
};
