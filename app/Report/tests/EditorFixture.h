#pragma once
// The report editor against the data-server stand-in: a current patient "Ann Lee" with stored
// images (one of them a full-mouth series), message boxes seen and answered by the test, the
// PDF path asked from the test, and the stand-in's request log and fault hooks.
#include <quillon/testing/ProgramWait.h>
#include <quillon/testing/TestSupport.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "Landing/ShellMessage.h"
#include "Report/ReportInterface.h"
#include "Report/tests/ReportFixture.h"

class EditorFixture : public ReportFixture {
protected:
    void SetUp() override
    {
        ReportFixture::SetUp();
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes << title + "|" + text;
            return answer;
        });
        ReportInterface::setFileAsker([this](QWidget *, const QString &, const QString &proposed, const QString &) {
            proposals << proposed;
            return pdfAnswer;
        });
    }
    void TearDown() override
    {
        ShellMessage::setWatcher(nullptr);
        ReportInterface::setFileAsker(nullptr);
        ReportFixture::TearDown();
    }

    // A stored, cached and current patient with two plain images and a full-mouth series.
    Patient currentPatient(const QString &surname = "Lee", const QString &name = "Ann")
    {
        Patient p = storePatient(surname, name, "1");
        storeImage(p, "Sensor", 90);
        storeImage(p, "Sensor", 160);
        storeImage(p, "Full Mouth", 200);
        // The small pictures are in the record: the thumbnails start no downloads that could
        // outlive the test's client.
        for (Image &image : p.images)
            image.smallImageLoaded = true;
        cache(p);
        patients_.SetCurrentPatientGuid(p.guid);
        return p;
    }
    std::unique_ptr<ReportInterface> editor()
    {
        auto e = std::make_unique<ReportInterface>(service_.get(), &patients_, doctor_);
        e->resize(812, 758);
        e->show();
        QApplication::processEvents();
        return e;
    }

    // The print icon's road: the print system is asked on a worker, then the printout runs; true
    // once the road is free again.
    bool print(ReportInterface &e)
    {
        e.ReceivePrint();
        return quillon::testing::waitUntil([&] { return !e.isPrinting(); }, std::chrono::seconds(60));
    }

    QJsonValue hook(const QString &path, const QJsonObject &body = {}) { return server_->hook(path, body); }
    // The requests to path that reached the server, oldest first.
    QList<QJsonObject> received(const QString &path) { return server_->received(path); }
    void failPath(const QString &path, int code = 700)
    {
        hook("/test/fault", {{"kind", "code"}, {"path", path}, {"code", code}});
    }
    void clearServerLog() { hook("/test/clear"); }

    // A stored report of the patient with the given number of pages; its id.
    QString storeReport(const QString &guid, int pages, const QString &name = "Stored")
    {
        Report report;
        report.name = name;
        report.time = "2024/05/06";
        report.comment = "note of " + name;
        QImage cover(60, 80, QImage::Format_RGB32);
        cover.fill(Qt::gray);
        report.cover = QPixmap::fromImage(cover);
        for (int i = 0; i < pages; ++i) {
            Page page;
            page.time = "2024-05-06";
            page.text = QString("page %1").arg(i + 1);
            page.fontSize = "11";
            page.textAlign = "Left";
            page.imageBLType = 1;
            page.textBLType = 1;
            page.imageBLColor = page.textBLColor = QColor(0, 255, 0);
            page.imageBGColor = page.textBGColor = Qt::white;
            page.textColor = Qt::black;
            report.addPage(page);
        }
        const quillon::testing::UsualWait usualWait;  // the test's own set-up
        EXPECT_EQ(service_->addReport(guid, report), 1000);
        return report.id;
    }

    QStringList boxes;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QStringList proposals;
    QString pdfAnswer;
};
