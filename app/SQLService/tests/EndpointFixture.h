#pragma once
// The strict data-server stand-in of ServerFixture and a client logged in as "dr.lee".
#include <QColor>
#include <QImage>

#include <quillon/testing/ProgramWait.h>

#include "Records/Patient.h"
#include "SQLService/Service.h"
#include "ServerFixture.h"

class EndpointFixture : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this look the
        // client would be built with no server running.
        if (HasFatalFailure())
            return;
        service_ = std::make_unique<Service>(nullptr);
        service_->doctor.name = "dr.lee";
        Service::setTipsBox([this](const QString &title, const QString &text, bool critical) {
            tips_ << (critical ? "critical:" : "information:") + title + ":" + text;
        });
    }
    void TearDown() override
    {
        // The static hook captures this fixture, so it is taken out before the members it writes
        // to are gone.
        Service::setTipsBox(nullptr);
        service_.reset();
        ServerFixture::TearDown();
    }

    // A stored patient; returns its guid.
    QString storePatient(const QString &surname, const QString &name, const QString &age = "30")
    {
        Patient p;
        p.surname = surname;
        p.name = name;
        p.age = age;
        p.sex = "1";
        const quillon::testing::UsualWait usualWait;  // the test's own set-up
        EXPECT_EQ(service_->addPatient(p), 1000);
        return p.guid;
    }

    static QImage picture(int w, int h, QColor color)
    {
        QImage img(w, h, QImage::Format_RGB888);
        img.fill(color);
        return img;
    }

    std::unique_ptr<Service> service_;
    QStringList tips_;
};
