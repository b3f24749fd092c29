#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include "FullMouth/FullMouthImages.h"
#include "FullMouth/FullMouthSingleType.h"
#include "FullMouth/FullMouthType.h"
#include "FullMouthFixture.h"

namespace {

// Looks a layout's window up by object name, so type "1" finds "FM1". The first match wins, so
// hosts that are alive together in one test must use different layouts.
QWidget *layoutWindow(const QString &type)
{
    // Layout windows are top-level, so the application's list is searched instead of the host's
    // children.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "FM" + type)
            return w;
    }
    return nullptr;
}

// Has the size and depth of the zoom pictures that storeImage sends, but a grey value chosen by
// the test, so a slot's pixel tells which of the two pictures it shows.
cv::Mat grey(int value) { return cv::Mat(30, 20, CV_8UC1, cv::Scalar(value)); }

// Every save of the series is answered (they run on the series' worker).
bool answered()
{
    // The count covers every host, including one already closed. With no save under way this
    // returns true at once, so callers also check fullmouthClose or the requests received. It
    // returns false if a save is still open after twenty seconds.
    return quillon::testing::waitUntil([] { return FullMouthType::savesPending() == 0; }, std::chrono::seconds(20));
}

}  // namespace

using FullMouthHost = FullMouthFixture;

// Both ways of leaving the chooser must hide it and emit fullmouthClose exactly once, with false
// because nothing was stored.
TEST_F(FullMouthHost, EscapeOnTheChooserEndsTheModeAsItsCloseButtonDoes)
{
    const Patient p = storePatient("Moe", 1);
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "close button");
        FullMouthType host(service_.get(), &patients_, p.guid, "insert");
        QSignalSpy closed(&host, &FullMouthType::fullmouthClose);
        host.show();
        if (escape) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // sendEvent delivers the key before it returns, so neither window focus nor an event
            // loop is needed before the checks.
            QApplication::sendEvent(&host, &key);
        } else {
            host.findChild<QToolButton *>("toolButton_close")->click();
        }
        EXPECT_FALSE(host.isVisible());
        ASSERT_EQ(closed.count(), 1);
        EXPECT_FALSE(closed.at(0).at(0).toBool());
    }
}

// Follows one series through its whole life: composed, stored, reopened by its composite's id,
// changed, stored again and deleted.
TEST_F(FullMouthHost, InsertComposesInCaptureOrderThenUpdateReopensAndDeletes)
{
    const Patient p = storePatient("Lind", 3);
    const std::vector<Image> images(p.images.begin(), p.images.end());

    // Declared outside the block because the second host and the final queries need the id after
    // the first host is gone.
    QString compositeId;
    {
        FullMouthType host(service_.get(), &patients_, p.guid, "insert");
        QSignalSpy closed(&host, &FullMouthType::fullmouthClose);
        host.show();
        host.ReceiveOpen("FMS1");
        ASSERT_NE(host.layoutObject("1"), nullptr);
        EXPECT_FALSE(host.isVisible());
        EXPECT_EQ(host.currentLocation(), "pos1");  // the first capture slot

        // Acquired images land in the selected slot; the layout moves on in its capture order.
        host.ReceiveImage(images[0].id, grey(50));
        EXPECT_EQ(host.currentLocation(), "pos4");
        host.ReceiveImage(images[1].id, grey(90));
        EXPECT_EQ(host.fullMouthData().pos1, images[0].id);
        EXPECT_EQ(host.fullMouthData().pos4, images[1].id);
        // The slot shows the picture handed to ReceiveImage, not the stored one: images[1] was
        // stored with shade 10 + 20 * 1 = 30, while 90 was passed in.
        EXPECT_EQ(host.fullMouthData().images.value("pos4").pixel(0, 0), qRgb(90, 90, 90));
        // An image of another patient's list changes nothing.
        host.ReceiveImage("999999", grey(1));
        EXPECT_TRUE(host.fullMouthData().pos2.isEmpty());

        // Closing the layout window stores the series.
        QWidget *window = layoutWindow("1");
        ASSERT_NE(window, nullptr);
        // No BoxAnswerer is needed here: a new series is stored without a question unless
        // setAskBeforeClose was turned on.
        window->close();
        ASSERT_TRUE(answered());
        ASSERT_EQ(closed.count(), 1);
        EXPECT_TRUE(closed.at(0).at(0).toBool());
        // The host takes over the ids the server gave the new series; the empty imageId of an
        // unsaved series is what the failure test checks for.
        compositeId = host.fullMouthData().imageId;
        EXPECT_FALSE(compositeId.isEmpty());
        EXPECT_FALSE(host.fullMouthData().id.isEmpty());
        EXPECT_TRUE(host.fullMouthData().zoomImage.startsWith(service_->baseUrl));
    }

    // The composite is an image record of the patient.
    Patient stored = listed(p.guid);
    Image composite;
    ASSERT_TRUE(stored.GetImage(compositeId, &composite));
    EXPECT_EQ(composite.source, "Full Mouth");

    // Reopen by the composite's id: same layout, slots filled from the stored images.
    stored.guid = p.guid;
    // The cache must list the composite before the second host stores its change, because the
    // refreshed thumbnail is read back from that cached record further down.
    ASSERT_TRUE(patients_.UpdatePatient(stored));
    {
        FullMouthType host(service_.get(), &patients_, p.guid, "update");
        QSignalSpy closed(&host, &FullMouthType::fullmouthClose);
        QSignalSpy doubled(&host, &FullMouthType::fullmouthDoubleClick);
        host.show();
        host.ReceiveInit(compositeId);
        // ReceiveInit only starts the query; the layout and the slot pictures are there once
        // loading() is false.
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return !host.loading(); }, std::chrono::seconds(20))) << "the series came";
        ASSERT_NE(host.layoutObject("1"), nullptr);
        EXPECT_FALSE(host.isVisible());
        EXPECT_EQ(host.fullMouthData().pos1, images[0].id);
        EXPECT_EQ(host.fullMouthData().pos4, images[1].id);
        // The stored shades are 10 + 20 * 0 = 10 and 10 + 20 * 1 = 30. The first host was given 50
        // and 90, so these values show that the pictures came from the server.
        EXPECT_EQ(host.fullMouthData().images.value("pos1").pixel(0, 0), qRgb(10, 10, 10));
        EXPECT_EQ(host.fullMouthData().images.value("pos4").pixel(0, 0), qRgb(30, 30, 30));
        // The downloaded zoom pictures went into the cache.
        Patient cached;
        ASSERT_TRUE(patients_.GetPatient(p.guid, &cached));
        Image first;
        ASSERT_TRUE(cached.GetImage(images[0].id, &first));
        EXPECT_TRUE(first.zoomImageLoaded);

        // An empty slot has no image id to report, so a double click on it emits nothing.
        host.slot_doubleClick("pos2");
        EXPECT_EQ(doubled.count(), 0);
        host.slot_doubleClick("pos4");
        ASSERT_EQ(doubled.count(), 1);
        EXPECT_EQ(doubled.at(0).at(0).toString(), images[1].id);
        EXPECT_EQ(host.currentLocation(), "pos4");

        // Empty pos4, put the third image into pos2 and store the change, asked first.
        BoxAnswerer answerer(BoxAnswerer::Yes);
        // Emptying a slot and filling another are both changes against the stored slots, which is
        // what changed() reports below.
        host.slot_deleteImg("pos4");
        host.slot_clickOn("pos2");
        // addImage has no slot argument: the image goes into the slot selected by the click just
        // before.
        host.addImage(images[2].id);
        EXPECT_TRUE(host.changed());
        layoutWindow("1")->close();
        // Closing a changed stored series asks first, whereas the new series above was stored
        // without a question.
        EXPECT_EQ(answerer.texts, QStringList{"Do you want to save the changes?"});
        ASSERT_TRUE(answered());
        ASSERT_EQ(closed.count(), 1);
        EXPECT_TRUE(closed.at(0).at(0).toBool());
    }
    // The refreshed composite picture is in the cache for the thumbnail.
    Patient cached;
    Image refreshed;
    // The host is already destroyed here, so the refreshed picture has to be in the shared cache
    // and not just in the host.
    ASSERT_TRUE(patients_.GetPatient(p.guid, &cached) && cached.GetImage(compositeId, &refreshed));
    EXPECT_TRUE(refreshed.smallImageLoaded);
    EXPECT_FALSE(refreshed.GetSmallMat().empty());

    FullMouthData series;
    series.imageId = compositeId;
    ASSERT_EQ(service_->queryFullMouth(&series), 1000);
    EXPECT_EQ(series.pos1, images[0].id);
    EXPECT_EQ(series.pos2, images[2].id);
    // The emptied slot must reach the server as empty; otherwise the removed image would come back
    // at the next opening.
    EXPECT_EQ(series.pos4, "");

    // Deleting the series removes its composite image record.
    EXPECT_EQ(service_->deleteFullMouth(compositeId), 1000);
    EXPECT_FALSE(listed(p.guid).GetImage(compositeId, &composite));
}

// A failed add must lose nothing: answering Yes keeps the series open for another try, answering
// No ends it unsaved.
TEST_F(FullMouthHost, FailedSaveKeepsHostAndLayoutOpenUntilSavedOrCancelled)
{
    const Patient p = storePatient("Berg", 1);
    const QString imageId = p.images.front().id;
    BoxAnswerer answerer(BoxAnswerer::Yes);

    FullMouthType host(service_.get(), &patients_, p.guid, "insert");
    QSignalSpy closed(&host, &FullMouthType::fullmouthClose);
    host.ReceiveOpen("FMS3");
    host.ReceiveImage(imageId, grey(70));
    // Serves only as the message of a check below; it does not steer the test.
    const QString slot = host.fullMouthData().pos1 == imageId ? "pos1" : host.currentLocation();

    // Each add is answered with code 700 until clearFaults is called.
    failPath("/fullMouth/add");
    QWidget *window = layoutWindow("3");
    ASSERT_NE(window, nullptr);
    window->close();
    ASSERT_TRUE(answered());
    // The window comes back some time after the save is counted as answered, so its visibility has
    // to be waited for.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return window->isVisible(); }, std::chrono::seconds(5)));
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts.at(0).contains("Server error")) << answerer.texts.at(0).toStdString();
    EXPECT_EQ(closed.count(), 0);
    // The window takes no input while a save is on its way, so it must be enabled again after the
    // failure or the user could not go on.
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(host.fullMouthData().pos1, imageId) << slot.toStdString();
    // No id may be kept from a failed add, since an id would mark the series as stored.
    EXPECT_TRUE(host.fullMouthData().imageId.isEmpty());

    // The page's own save reports the failure too, and the series stays open.
    host.saveFullImage();
    ASSERT_TRUE(answered());
    EXPECT_EQ(answerer.texts.size(), 2);
    EXPECT_EQ(closed.count(), 0);

    // Once the server takes it, the series is stored and the host closes as saved.
    clearFaults();
    // Waits for the window to be back after the page's failed save, so that the next close starts
    // from an open layout.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return window->isVisible(); }, std::chrono::seconds(5)));
    window->close();
    ASSERT_TRUE(answered());
    ASSERT_EQ(closed.count(), 1);
    EXPECT_TRUE(closed.at(0).at(0).toBool());
    EXPECT_FALSE(host.fullMouthData().imageId.isEmpty());

    // The user may also give up after a failure: the host closes unsaved.
    FullMouthType second(service_.get(), &patients_, p.guid, "insert");
    QSignalSpy closedSecond(&second, &FullMouthType::fullmouthClose);
    // Uses another layout than the first host, which is still alive, so that layoutWindow finds
    // the right window.
    second.ReceiveOpen("FMS2");
    second.ReceiveImage(imageId, grey(70));
    failPath("/fullMouth/add");
    answerer.setAnswer(BoxAnswerer::No);
    layoutWindow("2")->close();
    ASSERT_TRUE(answered());
    ASSERT_EQ(closedSecond.count(), 1);
    EXPECT_FALSE(closedSecond.at(0).at(0).toBool());
    // After giving up, the window must stay hidden and not be shown again as it is after Yes.
    EXPECT_FALSE(layoutWindow("2")->isVisible());
}

// With setAskBeforeClose on, closing a layout window that holds images asks first. Anything but
// Yes must leave the series, its window position and the server untouched.
TEST_F(FullMouthHost, TheAcquisitionRoadAsksBeforeASeriesBeingFilledEnds)
{
    const Patient p = storePatient("Moss", 1);
    const QString imageId = p.images.front().id;
    BoxAnswerer answerer(BoxAnswerer::No);
    const QString question = "Finish the full mouth series? It is saved now, and new images no longer go into it.";

    FullMouthType host(service_.get(), &patients_, p.guid, "insert");
    host.setAskBeforeClose(true);
    const QRect area(300, 20, 1100, 700);
    // Set before ReceiveOpen, because the area decides where the layout window opens.
    host.setLayoutArea(area);
    QSignalSpy closed(&host, &FullMouthType::fullmouthClose);
    host.ReceiveOpen("FMS1");
    QWidget *window = layoutWindow("1");
    ASSERT_NE(window, nullptr);
    // Beside what the page keeps in reach, not over it; its frame included.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return window->frameGeometry() == area; }, std::chrono::seconds(5)));
    EXPECT_FALSE(window->isMaximized());
    // An area narrower than the window's least size keeps its right edge.
    {
        FullMouthType narrow(service_.get(), &patients_, p.guid, "insert");
        narrow.setLayoutArea(QRect(700, 20, 500, 700));
        narrow.ReceiveOpen("FMS4");
        QWidget *w = layoutWindow("4");
        ASSERT_NE(w, nullptr);
        // QRect's right edge is left + width - 1, here 700 + 500 - 1 = 1199. The window is wider
        // than the area, so it grows to the left and what lies to the right stays uncovered.
        EXPECT_EQ(w->geometry().right(), 1199);
        EXPECT_EQ(w->width(), w->minimumWidth());
    }
    host.ReceiveImage(imageId, grey(70));

    // "No", Escape, the box's close button: the series stays open where it was, nothing is stored.
    int asked = 0;
    // Escape and the box's own close button must count as No, since storing and ending the series
    // cannot be what a dismissed question means.
    for (const auto answer : {BoxAnswerer::No, BoxAnswerer::Escape, BoxAnswerer::Close}) {
        SCOPED_TRACE(answer);
        answerer.setAnswer(answer);
        window->close();
        QCoreApplication::processEvents();
        ++asked;
        // Exactly one more question for each close: a second box would show that showing the
        // window again had triggered another close.
        EXPECT_EQ(answerer.texts.size(), asked);
        EXPECT_EQ(answerer.texts.value(asked - 1), question);
        EXPECT_EQ(closed.count(), 0);
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return window->isVisible(); }, std::chrono::seconds(5)));
        // The window must return to the same frame, not merely become visible, or it would cover
        // what the page keeps in reach.
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return window->frameGeometry() == area; }, std::chrono::seconds(5)));
        EXPECT_TRUE(received("/fullMouth/add").isEmpty());
        EXPECT_TRUE(host.changed());
    }

    // "Yes": stored and ended.
    answerer.setAnswer(BoxAnswerer::Yes);
    window->close();
    ASSERT_TRUE(answered());
    ASSERT_EQ(closed.count(), 1);
    EXPECT_TRUE(closed.at(0).at(0).toBool());
    EXPECT_EQ(received("/fullMouth/add").size(), 1);
    // Three refused closes and the accepted one make four questions in all.
    EXPECT_EQ(answerer.texts.size(), asked + 1);

    // An empty series ends without a question; the page's own close never asks.
    FullMouthType empty(service_.get(), &patients_, p.guid, "insert");
    empty.setAskBeforeClose(true);
    QSignalSpy emptyClosed(&empty, &FullMouthType::fullmouthClose);
    empty.ReceiveOpen("FMS2");
    layoutWindow("2")->close();
    // Checked without waiting: with no images there is nothing to send, so the signal arrives
    // during close().
    EXPECT_EQ(emptyClosed.count(), 1);
    FullMouthType filled(service_.get(), &patients_, p.guid, "insert");
    filled.setAskBeforeClose(true);
    filled.ReceiveOpen("FMS3");
    filled.ReceiveImage(imageId, grey(80));
    QSignalSpy filledClosed(&filled, &FullMouthType::fullmouthClose);
    // Goes round the question although the flag is set, because the page itself ends the series
    // here.
    filled.saveFullImage();
    ASSERT_TRUE(answered());
    ASSERT_EQ(filledClosed.count(), 1);
    EXPECT_TRUE(filledClosed.at(0).at(0).toBool());
    EXPECT_EQ(answerer.texts.size(), asked + 1) << "no more questions";
}

// Tells two outcomes apart: a query that fails and a query that succeeds but finds no series. Each
// has its own text, and both leave the chooser open without a layout type.
TEST_F(FullMouthHost, FailedQueryShowsTipsAndKeepsChooser)
{
    const Patient p = storePatient("Holm", 0);
    BoxAnswerer answerer;
    FullMouthType host(service_.get(), &patients_, p.guid, "update");
    host.show();
    failPath("/fullMouth/query");
    host.ReceiveInit("12345");
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !host.loading(); }, std::chrono::seconds(20))) << "the series came";
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(answerer.texts.at(0), "Initialization failed, please check the server");
    EXPECT_TRUE(host.isVisible());
    EXPECT_TRUE(host.fullMouthData().type.isEmpty());

    // A query that finds nothing opens nothing and says that the series is gone.
    clearFaults();
    // The same id is asked again, so only the server's answer differs from the first attempt.
    host.ReceiveInit("12345");
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !host.loading(); }, std::chrono::seconds(20))) << "the series came";
    ASSERT_EQ(answerer.texts.size(), 2);
    EXPECT_EQ(answerer.texts.at(1), "The full mouth series was deleted on another workstation");
    EXPECT_TRUE(host.isVisible());
    EXPECT_TRUE(host.fullMouthData().type.isEmpty());
}

// A stored type without a matching layout must not lose data: the slots and their pictures are
// still loaded, but no window opens and the chooser stays.
TEST_F(FullMouthHost, StoredSeriesOfUnknownLayoutOpensNothingButKeepsPictures)
{
    const Patient p = storePatient("Ås", 1);
    FullMouthData series;
    series.patientId = p.guid;
    series.type = "9";
    series.pos3 = p.images.front().id;
    QImage preview(40, 30, QImage::Format_RGB32);
    preview.fill(Qt::gray);
    ASSERT_EQ(service_->addFullMouth(preview, &series), 1000);

    FullMouthType host(service_.get(), &patients_, p.guid, "update");
    host.show();
    host.ReceiveInit(series.imageId);
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !host.loading(); }, std::chrono::seconds(20))) << "the series came";
    EXPECT_EQ(host.fullMouthData().type, "9");
    EXPECT_EQ(host.fullMouthData().pos3, p.images.front().id);
    EXPECT_FALSE(host.fullMouthData().images.value("pos3").isNull());
    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(host.layoutObject("9"), nullptr);
}

TEST_F(FullMouthHost, EveryLayoutStartsOnItsFirstCaptureSlot)
{
    const Patient p = storePatient("Ek", 1);
    const QString imageId = p.images.front().id;
    // There is no layout "9", so these twelve types are all the chooser offers.
    for (const QString type : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "10", "11", "12"}) {
        FullMouthType host(service_.get(), &patients_, p.guid, "insert");
        host.ReceiveOpen("FMS" + type);
        ASSERT_FALSE(host.currentLocation().isEmpty()) << type.toStdString();
        // Read before ReceiveImage, which moves the selection on; in FMS1, for instance, it goes
        // from pos1 to pos4.
        const QString first = host.currentLocation();
        host.ReceiveImage(imageId, grey(40));
        EXPECT_EQ(FullMouthType::imageIdOfLocation(host.fullMouthData(), first), imageId) << type.toStdString();
        EXPECT_EQ(host.fullMouthData().type, type);
    }
}

// Covers what must work without the server: tile selection, opening a layout, slot names and
// closing an empty series.
TEST_F(FullMouthHost, ChooserAndSaveRulesWithoutSending)
{
    const Patient p = storePatient("Ny", 0);
    // Has to follow storePatient, whose own request must still succeed.
    failPath("");  // any request would fail and be answered by a box
    BoxAnswerer answerer;

    FullMouthType host(service_.get(), &patients_, p.guid, "insert");
    QSignalSpy closed(&host, &FullMouthType::fullmouthClose);
    ASSERT_EQ(host.tiles().size(), 12);
    for (FullMouthSingleType *tile : host.tiles()) {
        auto *label = tile->findChild<QLabel *>("label_pixmap");
        ASSERT_TRUE(label && !label->pixmap(Qt::ReturnByValue).isNull()) << tile->objectName().toStdString();
    }
    EXPECT_EQ(host.tiles().at(0)->currentPicture(), ":/images/fullMouth/FMS0_click.png");
    // Tile index and layout number part after 8 because there is no FMS9, so index 9 is FMS10. The
    // "_click" picture belongs to the selected tile only.
    EXPECT_EQ(host.tiles().at(9)->currentPicture(), ":/images/fullMouth/FMS10.png");
    EXPECT_EQ(host.highlightedType(), "FMS0");
    EXPECT_TRUE(host.tiles().at(0)->isChecked());
    // Clicking the selected tile again must not clear it, as the OK button opens the highlighted
    // type.
    host.ReceiveClicked("FMS0");
    EXPECT_TRUE(host.tiles().at(0)->isChecked());
    host.ReceiveClicked("FMS5");
    EXPECT_FALSE(host.tiles().at(0)->isChecked());
    EXPECT_TRUE(host.tiles().at(5)->isChecked());
    EXPECT_EQ(host.highlightedType(), "FMS5");

    // Nothing to save before a layout is open.
    host.saveFullImage();
    EXPECT_FALSE(host.savePending());
    EXPECT_EQ(closed.count(), 0);

    host.show();
    // Opens the highlighted type, so the earlier click on FMS5 decides which layout appears.
    host.on_pushButton_ok_clicked();
    QObject *layout = host.layoutObject("5");
    ASSERT_NE(layout, nullptr);
    EXPECT_FALSE(host.isVisible());
    host.show();
    host.ReceiveOpen("FMS5");  // already open: nothing happens, the chooser stays shown
    EXPECT_EQ(host.layoutObject("5"), layout);
    EXPECT_TRUE(host.isVisible());

    // Slot names outside 1..30 keep no id; insert with all slots empty sends nothing.
    FullMouthData data;
    // Slot numbers run from 1 to 30 inclusive: "pos0" and "pos31" are ignored, while "pos30" is
    // the last one that takes an id.
    FullMouthType::setLocationImageId(data, "pos0", "7");
    FullMouthType::setLocationImageId(data, "pos31", "7");
    EXPECT_FALSE(FullMouthType::hasImage(data));
    FullMouthType::setLocationImageId(data, "pos30", "7");
    EXPECT_EQ(data.pos30, "7");
    EXPECT_EQ(FullMouthType::imageIdOfLocation(data, "pos30"), "7");

    layoutWindow("5")->close();
    ASSERT_EQ(closed.count(), 1);
    EXPECT_FALSE(closed.at(0).at(0).toBool());
    // Any request would have failed with a box, so an empty list also shows that closing the empty
    // series sent nothing.
    EXPECT_TRUE(answerer.texts.isEmpty());
}

// A series stored without its composite picture could not be shown later, so an empty picture must
// stop the save before any request.
TEST_F(FullMouthHost, SeriesIsNeverSentWithoutItsPicture)
{
    const Patient p = storePatient("Lund", 1);
    const QString imageId = p.images.front().id;
    {
        BoxAnswerer answerer(BoxAnswerer::No);
        FullMouthType host(service_.get(), &patients_, p.guid, "insert");
        QSignalSpy closed(&host, &FullMouthType::fullmouthClose);
        host.ReceiveOpen("FMS1");
        host.ReceiveImage(imageId, grey(60));
        // A layout that hands over no picture: nothing is sent, the user is told and may give up.
        host.slot_save(QImage());
        EXPECT_TRUE(received("/fullMouth/add").isEmpty());
        ASSERT_EQ(answerer.texts.size(), 1);
        EXPECT_TRUE(answerer.texts.at(0).startsWith("The full mouth picture is empty,"))
            << answerer.texts.at(0).toStdString();
        ASSERT_EQ(closed.count(), 1);
        EXPECT_FALSE(closed.at(0).at(0).toBool());
        // Only the patient's own image is listed, so no composite record was left behind.
        EXPECT_EQ(listed(p.guid).images.size(), 1u);
    }

    // With its picture the series is stored, and its image can be shown.
    FullMouthType second(service_.get(), &patients_, p.guid, "insert");
    second.ReceiveOpen("FMS1");
    second.ReceiveImage(imageId, grey(60));
    layoutWindow("1")->close();
    ASSERT_TRUE(answered());
    const QList<QJsonObject> adds = received("/fullMouth/add");
    ASSERT_EQ(adds.size(), 1);
    EXPECT_EQ(adds[0]["code"].toInt(), 1000);
    // The picture travels as base64 text in the request body, so a code of 1000 alone would not
    // show that it was sent.
    EXPECT_FALSE(adds[0]["body"].toObject().value("base64").toString().isEmpty());
    Patient stored = listed(p.guid);
    Image composite;
    ASSERT_TRUE(stored.GetImage(second.fullMouthData().imageId, &composite));
    // Both the thumbnail and the full picture must load from their addresses, which shows that the
    // server holds real image data and not just a record.
    EXPECT_FALSE(service_->loadImageFromUrl(composite.thumbnailUrl).isNull());
    EXPECT_FALSE(service_->loadImageFromUrl(composite.originalImageUrl).isNull());
}
