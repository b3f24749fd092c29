#pragma once
// A data-server stand-in on a free loopback port with a temporary data root, a client pointed at
// it, a clinic, a patient with stored images in the cache, and helpers for report pages and the
// poppler tools.
#include <dataserver/StandinProcess.h>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <opencv2/core.hpp>

#include "Global/Global.h"
#include "Mask/tests/BoxAnswerer.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Records/Patients.h"
#include "Report/ReportPage.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"

class ReportFixture : public ::testing::Test {
public:
    // The standard output of a tool run with an argument list.
    static QString run(const QString &program, const QStringList &args)
    {
        QProcess process;
        process.start(program, args);
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid() && data_.isValid());
        Global::setDataRoot(root_.path());
        server_ = std::make_unique<dataserver::StandinProcess>(data_.path(), QStringList{"--test-mode", "--strict"});
        ASSERT_TRUE(server_->start());
        SettingStore store;
        store.GetIpAddress_Port();
        store.GetHttpCommunicationSetting();
        store.GetConnectTimeSetting();
        ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", server_->portText()));
        service_ = std::make_unique<Service>(&patients_);
        service_->doctor.name = "Dr Brown";
        doctor_.name = "Dr Brown";
    }
    void TearDown() override { Global::setDataRoot(QString()); }

    void setReportSetting(const QString &info, const QString &header, const QString &footer,
                          const QString &pageSize = "0", const QString &fontSize = "60")
    {
        SettingStore store;
        store.GetReportSetting();
        ASSERT_TRUE(store.UpdateReportSetting({info, header, footer}));
        store.UpdateReportSettingValue("PageSize", pageSize);
        store.UpdateReportSettingValue("FontSize", fontSize);
    }
    void setLanguage(const QString &code) { SettingStore().UpdateLanguageSetting(code); }
    void setEdition(const QString &edition)
    {
        SettingStore().GetOEMSetting();
        // Its defaults, when the file was missing, go down first: they would cover the edition.
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());
        QSettings oem(root_.path() + "/Config/HVKOEM.ini", QSettings::IniFormat);
        oem.setValue("Logo/logo", edition);
        oem.sync();
    }

    // judge 0 text logo, 1 picture logo.
    void storeClinic(int judge = 0)
    {
        Clinic clinic;
        clinic.clinicName = "Smile Dental";
        clinic.address = "12 High Street";
        clinic.phone = "555-0100";
        clinic.judge = judge;
        clinic.logoText = "SMILE";
        if (judge == 1) {
            QImage logo(80, 40, QImage::Format_RGB32);
            logo.fill(QColor(200, 30, 30));
            clinic.logo = logo;
        }
        ASSERT_EQ(service_->updateClinic(clinic), 1000);
        service_->clinic = Clinic();  // the next query asks the server
    }

    Patient storePatient(const QString &surname, const QString &name, const QString &sex)
    {
        Patient p;
        p.surname = surname;
        p.name = name;
        p.sex = sex;
        p.idCard = "C-1001";
        p.age = "42";
        EXPECT_EQ(service_->addPatient(p), 1000);
        return p;
    }
    // A stored grey image with the exposure values of the information line.
    Image storeImage(Patient &p, const QString &source = "Sensor", int shade = 100)
    {
        Image image;
        image.source = source;
        image.patientType = "Adult";
        image.toothLocation = "u1";
        image.voltage = "70";
        image.current = "2";
        image.exposureTime = "0.25";
        image.dose = "0.00";
        image.imageTime = "2024-05-06 10:00:00";
        cv::Mat original(120, 160, CV_8UC1, cv::Scalar(shade));
        cv::Mat small(30, 40, CV_8UC1, cv::Scalar(shade));
        std::vector<SImageStatus> states;
        EXPECT_EQ(service_->addImage(p.guid, &image, original, small, &states), 1000);
        image.SetSmallMat(small);
        p.AppendImage(image);
        return image;
    }
    void cache(const Patient &p)
    {
        patients_.RemovePatient(p.guid);
        patients_.AddPatient(p);
    }

    // A page bound to the patient, named "reportPage<n>".
    std::unique_ptr<ReportPage> boundPage(const Patient &p, int n = 1)
    {
        auto page = std::make_unique<ReportPage>(doctor_);
        page->setObjectName(QString("reportPage%1").arg(n));
        page->resize(900, 1270);  // wide enough for the clinic lines to show unelided
        page->show();
        QApplication::processEvents();
        page->ReceiveInitReportPage(service_.get(), &patients_, p.guid, page->objectName());
        loaded(*page);
        return page;
    }
    // The open dialog's list, or its delete, was answered (they are asked on a worker).
    template <class Dialog>
    static void listed(const Dialog &dialog)
    {
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return !dialog.loading(); }, std::chrono::seconds(30)));
    }
    // The export waited for its pages and ran.
    template <class Editor>
    static void exported(const Editor &editor)
    {
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return !editor.isPrinting(); }, std::chrono::seconds(30)));
    }
    // A stored report asked to open was answered.
    template <class Editor>
    static void opened(const Editor &editor)
    {
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return !editor.isOpening(); }, std::chrono::seconds(30)));
    }
    // The page's clinic and picture came from the server (they are asked on a worker).
    static void loaded(const ReportPage &page)
    {
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return !page.loading(); }, std::chrono::seconds(30)));
    }

    QTemporaryDir root_;
    QTemporaryDir data_;
    std::unique_ptr<dataserver::StandinProcess> server_;
    Patients patients_;
    std::unique_ptr<Service> service_;
    Doctor doctor_;
};
