// The questions asked before work is left, raised on their own roads against the data-server
// stand-in and answered by Escape or the close button of the box the program shows: the user stays
// where they were, with the work as it was, and nothing is written.
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>

#include "FullMouth/FullMouthType.h"
#include "FullMouthFixture.h"
#include "HVKWidget/imageinformation.h"
#include "Landing/Configur_IP.h"
#include "PatientInformation/PatientInformation.h"

namespace {

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

// Searches all top-level widgets, hidden ones included, for the object name "FM" plus the type, so
// "1" finds "FM1". A result therefore does not mean that the window is on screen; callers that
// need that ask isVisible() as well. Null when no such window exists.
QWidget *openSeries(const QString &type)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "FM" + type)
            return w;
    return nullptr;
}

// Looks the child up by type and object name. A failed lookup is recorded with the name but null
// is still returned: the ASSERT macros, which would leave the function, need one that returns
// void.
template <class T>
T *widgetOf(QWidget *parent, const char *name)
{
    T *w = parent->findChild<T *>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

}  // namespace


// Adds to the fixture a count of what the server stored, so that a test can compare the count
// before and after an action.
class UnsavedWork : public FullMouthFixture {
protected:
    // A stored series of two images in FMS1, as the patient's record lists it.
    QString storeSeries(const Patient &p) { return FullMouthFixture::storeSeries(p, 2); }
    // The requests the server stored.
    int writes()
    {
        // Only requests whose code is 1000 count, so one that was made to fail does not. Each call
        // also appends the counted paths to stores; clear that list first if it is to show a
        // single call's paths.
        int n = 0;
        for (const char *path : {"/image/update", "/image/changePatient", "/fullMouth/update", "/fullMouth/add",
                                 "/patient/add", "/patient/update"})
            for (const QJsonObject &request : received(path))
                if (request["code"].toInt() == 1000) {
                    ++n;
                    stores << path;
                }
        return n;
    }
    // Paths gathered by writes(), for the failure message only; the comparison uses the returned
    // number.
    QStringList stores;
};

// Runs every row twice, once with each answer: 8 rows give 16 passes. All passes share one patient
// and one stored series, so each must leave both unchanged for the next.
TEST_F(UnsavedWork, EscapeOrTheCloseButtonOnTheQuestionKeepsTheWork)
{
    const Patient p = storePatient("Keep", 3);
    const QString composite = storeSeries(p);
    const QString stored = server_->portText();
    struct Row {
        const char *name;
        QString asked;  // the question's last line
        // Opens the work, changes it and asks to leave it; returns a check that the work is all there.
        std::function<std::function<void()>()> road;
    };
    // These objects are declared outside the roads because the returned checks reach them by
    // reference after the road has ended. They are released at the end of each pass.
    std::unique_ptr<ImageInformation> details;
    QPointer<FullMouthType> host;  // an ended series deletes itself
    std::unique_ptr<QSignalSpy> seriesClosed;
    std::unique_ptr<Configur_IP> address;
    std::unique_ptr<QSignalSpy> addressClosed;
    std::unique_ptr<PatientInformation> patient;
    // Makes a road from a way of leaving the dialog. The argument is captured by copy since it is
    // a temporary that is gone when the road runs; the rest is captured by reference and lives as
    // long as the test.
    const auto imageDetails = [&](const std::function<void(ImageInformation &)> &leave) {
        return [&, leave] {
            details = std::make_unique<ImageInformation>(service_.get(), &patients_, p.guid, imageAt(p, 0));
            // -1 is neither QDialog::Rejected (0) nor QDialog::Accepted (1), so a dialog that was
            // finished either way shows in result().
            details->setResult(-1);
            details->show();
            widgetOf<QDoubleSpinBox>(details.get(), "doubleSpinBox_Voltage")->setValue(65.5);
            EXPECT_TRUE(details->isChanged());
            leave(*details);
            return std::function<void()>([&] {
                EXPECT_TRUE(details->isVisible());
                EXPECT_EQ(details->result(), -1);
                EXPECT_TRUE(details->isChanged());
                EXPECT_EQ(widgetOf<QDoubleSpinBox>(details.get(), "doubleSpinBox_Voltage")->value(), 65.5);
            });
        };
    };
    const auto addressDialog = [&](const std::function<void(Configur_IP &)> &leave) {
        return [&, leave] {
            address = std::make_unique<Configur_IP>(service_.get(), "127.0.0.1", stored, nullptr);
            // Counts SendClose from before the dialog is shown; 0 afterwards means that it never
            // announced its end.
            addressClosed = std::make_unique<QSignalSpy>(address.get(), &Configur_IP::SendClose);
            address->show();
            widgetOf<QLineEdit>(address.get(), "lineEdit_port")->setText("8004");
            leave(*address);
            return std::function<void()>([&] {
                EXPECT_TRUE(address->isVisible());
                EXPECT_EQ(addressClosed->count(), 0);
                EXPECT_EQ(widgetOf<QLineEdit>(address.get(), "lineEdit_port")->text(), "8004");
                // Read through a new SettingStore, so the check is on the stored port and not on
                // the text still in the field.
                EXPECT_EQ(SettingStore().GetIpAddress_Port().value(1), stored);
            });
        };
    };
    const Row rows[] = {
        {"image details, their close button", "Do you want to save the changes?",
         imageDetails([](ImageInformation &d) { d.findChild<QToolButton *>("toolButton")->click(); })},
        {"image details, Escape on the dialog", "Do you want to save the changes?",
         imageDetails([](ImageInformation &d) { QTest::keyClick(&d, Qt::Key_Escape); })},
        {"image details, the window closed", "Do you want to save the changes?",
         imageDetails([](ImageInformation &d) { d.close(); })},
        {"a stored full mouth series changed", "Do you want to save the changes?",
         [&] {
             host = new FullMouthType(service_.get(), &patients_, p.guid, "update");
             seriesClosed = std::make_unique<QSignalSpy>(host.data(), &FullMouthType::fullmouthClose);
             host->show();
             host->ReceiveInit(composite);
             // The series loads asynchronously; the slot is clicked and changed only once loading
             // has ended.
             EXPECT_TRUE(waitUntil([&] { return !host->loading(); }, 20s)) << "the series came";
             host->slot_clickOn("pos2");
             // Index 2 is the last of the patient's three images; the check below looks for it in
             // pos2, the slot just clicked.
             host->addImage(imageAt(p, 2));
             EXPECT_TRUE(host->changed());
             openSeries("1")->close();
             return std::function<void()>([&] {
                 // Polled because the window may come back only after the question is answered. A
                 // failed ASSERT here leaves just this lambda.
                 ASSERT_TRUE(waitUntil([] { return openSeries("1") && openSeries("1")->isVisible(); }, 10s))
                     << "the series window is back";
                 EXPECT_EQ(seriesClosed->count(), 0);
                 EXPECT_TRUE(host->changed());
                 EXPECT_EQ(host->fullMouthData().pos2, imageAt(p, 2));
             });
         }},
        {"a new full mouth series whose save failed", "Keep the full mouth series open?",
         [&] {
             // The fault stays set until clearFaults() at the end of the pass, so the save started
             // by closing the window fails and leads to the question.
             failPath("/fullMouth/add");
             host = new FullMouthType(service_.get(), &patients_, p.guid, "insert");
             seriesClosed = std::make_unique<QSignalSpy>(host.data(), &FullMouthType::fullmouthClose);
             host->ReceiveOpen("FMS3");
             host->ReceiveImage(imageAt(p, 0), cv::Mat(30, 20, CV_8UC3, cv::Scalar(10, 20, 30)));
             EXPECT_TRUE(openSeries("3") && openSeries("3")->isVisible());
             openSeries("3")->close();
             return std::function<void()>([&] {
                 // Waits for the save to end first, as the state of the window is settled only
                 // after that.
                 ASSERT_TRUE(waitUntil([&] { return !host->savePending(); }, 20s));
                 ASSERT_TRUE(waitUntil([] { return openSeries("3") && openSeries("3")->isVisible(); }, 10s))
                     << "the series window is back";
                 EXPECT_EQ(seriesClosed->count(), 0);
                 EXPECT_TRUE(host->changed());
             });
         }},
        {"the address dialog's Cancel", "Save changes or not?",
         addressDialog([](Configur_IP &d) { d.findChild<QPushButton *>("pushButton_Cancel")->click(); })},
        {"Escape on the address dialog", "Save changes or not?",
         addressDialog([](Configur_IP &d) { QTest::keyClick(&d, Qt::Key_Escape); })},
        {"Escape on a new patient's dialog", "Give up add Patient?",
         [&] {
             Doctor admin;
             admin.name = "dr.test";
             admin.userType = 1;
             patient = std::make_unique<PatientInformation>(service_.get(), &patients_, admin);
             patient->ReceiveCreatePatientInformation();
             EXPECT_TRUE(waitUntil([&] { return !patient->busy(); }, 20s));
             patient->show();
             widgetOf<QLineEdit>(patient.get(), "lineEdit_name")->setText("Typed");
             QTest::keyClick(patient.get(), Qt::Key_Escape);
             return std::function<void()>([&] {
                 EXPECT_TRUE(patient->isVisible());
                 EXPECT_EQ(widgetOf<QLineEdit>(patient.get(), "lineEdit_name")->text(), "Typed");
             });
         }},
    };
    for (const Row &row : rows) {
        for (const auto answer : {BoxAnswerer::Escape, BoxAnswerer::Close}) {
            SCOPED_TRACE(std::string(row.name) + (answer == BoxAnswerer::Escape ? " / Escape" : " / close button"));
            // The pass runs in a lambda called at once: a failed ASSERT returns from it alone, and
            // the clean-up below still runs before the next pass.
            [&] {
                const int before = writes();
                // Has to exist before the road starts, because the question can come up while the
                // road is still running.
                BoxAnswerer answerer(answer);
                const std::function<void()> kept = row.road();
                ASSERT_TRUE(waitUntil([&] { return !answerer.texts.isEmpty(); }, 10s)) << "no question came";
                // What the answer posted is handled, and the work is back as it was (the checks wait for
                // the road's end): no other question came meanwhile.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                kept();
                ASSERT_EQ(answerer.texts.size(), 1) << answerer.texts.join(" | ").toStdString();
                // Only the end is compared, as the box may show other lines before the question.
                EXPECT_TRUE(answerer.texts.at(0).endsWith(row.asked)) << answerer.texts.at(0).toStdString();
                // Drops the paths gathered by the count taken before the road, which would
                // otherwise be listed twice.
                stores.clear();
                EXPECT_EQ(writes(), before) << "nothing written: " << stores.join(' ').toStdString();
            }();
            // Left for good (No) so that the next row starts alone.
            clearFaults();
            // Closing a series that still has changes asks again; this answerer replies No so that
            // the loop below is not held up.
            BoxAnswerer leave(BoxAnswerer::No);
            details.reset();
            for (const char *type : {"1", "3"})
                if (QWidget *window = openSeries(type); window && window->isVisible())
                    window->close();
            // Saves still under way are waited for before the host is deleted.
            EXPECT_TRUE(waitUntil([] { return FullMouthType::savesPending() == 0; }, 20s));
            // The QPointer is null if the series has already deleted itself, and deleting null
            // does nothing.
            delete host.data();
            seriesClosed.reset();
            addressClosed.reset();
            address.reset();
            patient.reset();
            leave.texts.clear();
        }
    }
}
