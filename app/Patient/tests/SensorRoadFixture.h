#pragma once
// The acquisition page on the sensor row, one patient on the data-server stand-in, and every
// message box recorded ("title|text") and answered.
#include "AcquisitionFixture.h"

#include <QComboBox>
#include <chrono>
#include <list>

#include "Records/Image.h"
#include "quillon/testing/TestSupport.h"

using namespace std::chrono_literals;
using quillon::testing::waitUntil;

class SensorRoadFixture : public AcquisitionFixture
{
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        startServer();
        answerer.start();
    }
    void TearDown() override
    {
        AcquisitionFixture::TearDown();
        PatientInterfaceAcquisition::setPathAsker(nullptr);
    }

    // The page on the sensor row with the patient chosen.
    void make(const QString &edition = "0", QWidget *parent = nullptr)
    {
        writeEdition(edition);
        showPage(service.get(), patientGuid, parent);
        page->setDeviceList(edition == "3" ? 0 : 1);
    }

    QComboBox *sensorList() const { return page->findChild<QComboBox *>("comboBox_sensor"); }
    // The images the server holds for the patient.
    std::list<Image> storedImages()
    {
        Patient p;
        p.guid = patientGuid;
        int total = 0;
        service->queryImageByPage(&p, 1, 20, &total, "", "", "", "", "", "", "");
        return p.images;
    }
    static QStringList firstArgs(const QList<QList<QVariant>> &spied)
    {
        QStringList out;
        for (const QList<QVariant> &args : spied)
            out << args.at(0).toString();
        return out;
    }
};
