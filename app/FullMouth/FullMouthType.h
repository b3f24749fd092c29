#pragma once
// The full-mouth series host: the user picks one of the twelve layouts, the host opens that
// layout library's window, fills its slots with pictures of the patient's images (acquired
// ones or chosen in the picker) and stores the composed series on the data server, as a new
// series ("insert") or over the stored one ("update", opened by the composite image's id).
#include <QDialog>
#include <QPointer>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSet>
#include <QVariant>
#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>

#include "FullMouthData.h"
#include "Records/Patient.h"

class FramelessHelper;
struct FullMouthSaveRequest;
class FullMouthImages;
class FullMouthSingleType;
class FlowLayout;
class Patients;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class Service;

class FullMouthType : public QDialog
{
    Q_OBJECT

public:
    FullMouthType(Service *service, Patients *patients, QString patientId, QString mode, QWidget *parent = nullptr);
    ~FullMouthType() override;

    // The page's own end of the series: what changed is stored without a question (nothing when
    // nothing changed) on the save worker. The answer ends the series with fullmouthClose, or keeps
    // it open after a failure the user chose to keep; nothing happens before any layout is open.
    void saveFullImage();
    // Ends the series for good (its page moves on): what changed is stored without a question,
    // a failure told, and the host deletes itself once that is done.
    void endSeries();
    // The owner lets go of the host (its thumbnail is rebuilt): a host still in use (its layout
    // open, a save on its way) goes on under the owner's window and is deleted once its series
    // has ended; any other is deleted now.
    static void release(FullMouthType *host);
    // A save is on its way to the server: the layout window takes no input meanwhile.
    bool savePending() const { return m_pending; }
    // Saves of every host not yet answered (a host closed meanwhile included).
    static int savesPending();
    // Whether the series' worker has answered every job posted to it (of every host).
    static bool workerIdle();
    // Whether the slots differ from what the server holds (a new series: whether it holds images).
    bool changed() const;
    // The word a slot shows in place of its picture (an image deleted), else empty.
    QString slotNote(const QString &location) const { return m_notes.value(location); }
    // Shows the image in the slot; a picture not yet here comes from the server on the worker.
    void setImageIdToLocation(QString location, QString imageId);
    // The stored series or a slot's picture is on its way (ReceiveInit, setImageIdToLocation):
    // the chooser and the layout window take no input meanwhile.
    bool loading() const { return m_loads > 0; }
    // Where the layout window opens (screen coordinates); maximised without an area.
    void setLayoutArea(const QRect &area) { m_layoutArea = area; }
    QRect layoutArea() const { return m_layoutArea; }
    // Whether closing the layout window of a series that holds images asks before it ends it.
    void setAskBeforeClose(bool ask) { m_askBeforeClose = ask; }

    // Slot names "pos1" .. "pos30" to the series' image ids.
    static int slotNumber(const QString &location);
    static QString imageIdOfLocation(const FullMouthData &data, const QString &location);
    static void setLocationImageId(FullMouthData &data, const QString &location, const QString &imageId);
    static bool hasImage(const FullMouthData &data);

    // For the pages and tests that look at the host's state.
    const FullMouthData &fullMouthData() const { return m_fmData; }
    QString currentLocation() const { return m_qstrClick; }
    QString highlightedType() const { return m_qstrType; }
    QString mode() const { return m_qstrMode; }
    const Patient &patient() const { return m_patient; }
    QObject *layoutObject(const QString &type) const;
    // The window of a layout once it was opened, else null.
    QWidget *layoutWindow(const QString &type) const;
    FullMouthImages *imagesDialog() const { return m_imagesDialog; }
    QList<FullMouthSingleType *> tiles() const { return m_types; }

signals:
    void fullmouthClose(bool saved);
    void fullmouthDoubleClick(QString imageId);
    // A save went out (true) or was answered (false).
    void savePendingChanged(bool pending);

public slots:
    void slot_clickOn(QString objName);
    void slot_doubleClick(QString objName);
    void slot_loadImg(QString objName);
    void slot_deleteImg(QString objName);
    void slot_save(QImage fmPreImg);
    void ReceiveClicked(QString name);
    void ReceiveOpen(QString name);
    void addImage(QString imageId);
    void ReceiveImage(QString imageId, cv::Mat zoom);
    void ReceiveInit(QString imageId);
    void on_pushButton_ok_clicked();
    void on_toolButton_close_clicked();
    // A change notice of the data server: a deletion of one of the patient's images, or a change
    // of an image's picture (the slots show the server's picture then).
    void ReceiveDataUpdate(QString kind, QString value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Escape on the chooser ends the mode as its close button does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    // One layout library's object, reached through the calls the host makes.
    struct Layout {
        QObject *object = nullptr;
        std::function<void()> show;
        std::function<void(QRect)> showIn;
        std::function<void(FullMouthData)> init;
        std::function<void(QString, QImage)> showImage;
        std::function<QImage()> getPreView;
        std::function<void(QString, QString)> setNote;
        std::function<void()> destroy;
        QPointer<QWidget> window;  // the layout's own top-level window
    };
    struct LayoutRow {
        QString tile;
        QString picture;
        QString type;
        std::function<Layout()> create;
    };

    void setupForm();
    void initTypes();
    void openLayout(int row);
    void showLayout(Layout &layout);
    // The layout window belongs to the page that opened the host: above it, framed, Escape closes it.
    void attachLayoutWindow(Layout &layout);
    // Once the window's frame is known: the frame fills the area (a few attempts while it is not).
    void fitLayoutWindow(QPointer<QWidget> window, QRect area, int attempts);
    void reshowLayoutLater();
    int rowOfType(const QString &type) const;
    int rowOfTile(const QString &tile) const;
    void showImageInLayout(const QString &location, const QImage &picture);
    QImage pictureOf(const Image &image, const char *caller) const;
    void fillLocations();
    void initAnswered(int code, const FullMouthData &data, const QList<Image> &loaded);
    // The patient's record here takes the picture loaded on the worker.
    void keepZoom(const Image &loaded);
    void setLoading(int step);
    Layout *openLayoutObject();
    QWidget *openLayoutWindow() const;

    // How a save was asked: the layout window's close, the page's end of the series, or the end
    // of the series for good (nothing kept open, the host deletes itself).
    enum class Road { Window, Page, End };
    void postSave(const QImage &preview, Road road);
    // Asks the server for the slots' images, then stores the request (drawn again when a slot changed).
    void checkBeforeStore(const FullMouthSaveRequest &request, Road road, QPointer<QWidget> page,
                          const QStringList &shown);
    FullMouthSaveRequest saveRequest(const QImage &preview) const;
    // Stores the request on the worker; its answer goes to the host, or is told over the page
    // when the host is gone.
    static void sendStore(const Service &worker, const FullMouthSaveRequest &request, QPointer<FullMouthType> self,
                          QPointer<QWidget> page, Road road);
    // What the server listed of these images (and its pictures) taken as a change notice would
    // be: deleted ones said in their slots and emptied, changed pictures shown. Whether anything
    // changed.
    // finishing: the check before a store, which compares with the server's pictures the slots took.
    bool applyListing(const QVariantMap &answer, const QStringList &imageIds, bool replace, bool finishing = false);
    void saveAnswered(const QVariantMap &answer, Road road, const FullMouthData &sent);
    void finish(bool sent, Road road);
    void setPending(bool pending);
    void showPendingMark();
    void placePendingMark();
    // The failure told to the user for a save's answer.
    static QString failureText(int code, bool unknown);
    // The failure told when the server no longer holds the patient.
    static QString patientGoneText();
    // The failure told when the server no longer holds the stored series.
    static QString seriesGoneText();
    // The stored series is gone from the server: the window holds a new series of its slots.
    void becomeNewSeries();
    // After the server's notice of a series deletion: whether the stored series shown is gone.
    void checkSeriesGone();
    // Asks the server (on the worker) which of these images it still lists; slots of the others
    // say that they were deleted and are emptied. Slots of the listed ones of wantPictures get
    // their pictures from the server.
    // replace: slots that show a picture take the server's one when it differs (changed elsewhere).
    void checkDeletedImages(const QStringList &imageIds, const QStringList &wantPictures = {}, bool replace = false);
    void markDeleted(const QString &imageId);
    std::array<QString, 30> slotIds() const;
    // A slot took a picture changed on the server since the series was stored: the stored
    // composite shows the old one until the series is stored again.
    bool m_picturesReloaded = false;
    int m_pictureReloads = 0;  // slot pictures replaced by the server's changed ones
    // The window held a stored series that the server no longer holds.
    bool m_storedGone = false;

    Service *m_service;
    Patients *m_patients;
    QString m_qstrMode;
    Patient m_patient;
    FullMouthImages *m_imagesDialog = nullptr;
    std::vector<LayoutRow> m_rows;
    std::array<Layout, 12> m_layouts;
    QString m_qstrClick;
    FullMouthData m_fmData;
    QList<FullMouthSingleType *> m_types;
    QString m_qstrType;
    bool m_askBeforeClose = false;
    QRect m_layoutArea;
    // A new series' own mark, sent with its add; after an add whose answer was lost the next save
    // asks the server for the series of that mark first (m_maybeStored).
    QString m_saveMark;
    bool m_maybeStored = false;
    // The slots as the server holds them (empty for a new series): what a close compares with.
    std::array<QString, 30> m_storedSlots;
    bool m_pending = false;  // a save is on its way
    int m_loads = 0;         // asks for the series or its pictures on their way
    int m_initGeneration = 0;  // an older ask's answer is not taken
    QSet<QString> m_zoomTried;  // images whose picture the opening asked for
    QMap<QString, QImage> m_serverPictures;  // the server's picture of an image as a slot took it
    bool m_ending = false;   // the series ends for good once the save on its way is answered
    bool m_finished = false;
    bool m_released = false;  // the owner let go: deleted once the series has ended
    // The window the host was opened in: where it goes on when its owner lets go (the owner may
    // be out of that window by then).
    QPointer<QWidget> m_window;
    int m_pendingGeneration = 0;  // the pending mark of an older save is not shown
    QPointer<QLabel> m_pendingLabel;
    // Images the server no longer lists, and the words of the slots they were in.
    QSet<QString> m_deletedIds;
    QMap<QString, QString> m_notes;

    FramelessHelper *m_frameless = nullptr;
    QWidget *widget_2;
    QLabel *label_title;
    QToolButton *toolButton_close;
    QScrollArea *scrollArea;
    QWidget *scrollArea_widget;
    FlowLayout *m_flowLayout = nullptr;
    QWidget *widget;
    QPushButton *pushButton_ok;
};
