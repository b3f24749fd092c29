#pragma once
// The offline store of acquired images: "images.json" with one object per thumbnail and two PNG
// files per image (as delivered and processed) under the data root's "/images/saveImages/".
// Each object carries the thumbnail's texts and what a later save to the data server needs
// (luminance, millimetre factor, rotation, contrast, brightness, gamma, KP passes, the save mark).
// The store is an invisible widget that holds, but does not own, the list of thumbnails.
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class PatientCollectionPreview;
namespace cv {
class Mat;
}
namespace Ui {
class SaveImageToLocal;
}

class SaveImageToLocal : public QWidget
{
    Q_OBJECT

public:
    explicit SaveImageToLocal(QWidget *parent = nullptr);
    ~SaveImageToLocal() override;

    // The answer of a write of the store, on the GUI thread: complete as described at
    // WriteCollectionPreviewJson, with the reason of the first failure.
    using Written = std::function<void(bool complete, const QString &reason)>;

    // Replaces the held list and writes the store (WriteCollectionPreviewJson).
    void setCollectionPreviews(const QList<PatientCollectionPreview *> &previews, Written done = {});
    const QList<PatientCollectionPreview *> &collectionPreviews() const { return previews; }
    // Writes the index and the pictures of every held thumbnail on the picture writer, in the order
    // handed over, making the folder when missing; an earlier index is replaced, all but its entries
    // a read could not hold, which stay as they stood. The list is taken as it is now. A thumbnail
    // whose pictures cannot be written is not listed. Complete only when the index and every listed
    // thumbnail's pictures were written; every write is whole or leaves the file as it was, and the
    // index is replaced only by a complete one. done (when given) gets the answer unless the store
    // has gone by then; the write goes on when it goes.
    void WriteCollectionPreviewJson(Written done = {});
    // Why the last answered write was not complete (the system's reason, "No space left on device").
    QString lastError() const { return error; }
    // Deletes the two picture files of an image id (once the image is stored elsewhere), on the
    // picture writer after the writes handed over before.
    void removePictures(const QString &itemId);
    // Reads the folder back into thumbnails (children of the store) on the picture writer's store
    // lane, so that a large store or a slow disk never holds the GUI thread; indexIn(read) comes
    // once the read thumbnails are held, ahead of those handed over meanwhile (read false: the
    // index is missing, unreadable or malformed). A write handed over meanwhile keeps every entry
    // of the index being read. An entry that cannot be read back (no picture, an id that cannot
    // name a file, one of another version) is not held, and every later write of the index keeps
    // it as it stood. Once the index is read, the unfinished files of whole-file writes an earlier
    // run left in the folder are deleted (files this run writes are newer than the read; a file
    // an entry names stays); pictures the index does not list stay: a picture is an exposure, and
    // what it was of is not known without its entry. A store gone during the read ends it; what
    // was handed over is still written.
    void readInBackground();
    bool readingIndex() const { return reading != nullptr; }

    // Writes the two picture files of an image into folder (the store's, made when missing) on any
    // thread, so that the encoding need not hold the GUI thread; false with the reason when either
    // cannot be written, neither left then. notePictures tells the store they are there.
    static bool writePictures(const QString &folder, const QString &itemId, const cv::Mat &img,
                              const cv::Mat &initImg, QString *why);
    void notePictures(const QString &itemId);

    // The store's folder, ending in "/".
    static QString folder();
    // An image id may name files only when it holds letters, digits, '_' and '-' alone.
    static bool usableId(const QString &id);

signals:
    void indexIn(bool read);

private:
    struct Read;
    void takeRead();
    void endRead(bool read);

    Ui::SaveImageToLocal *ui;
    QList<PatientCollectionPreview *> previews;
    // Ids whose pictures this store wrote or read back; the picture writer adds those it writes.
    struct OnDisk;
    std::shared_ptr<OnDisk> onDisk;
    struct Unread;
    std::shared_ptr<Unread> unread;
    QString error;
    // A read under way and what it read so far.
    struct Reading;
    std::shared_ptr<Reading> reading;
    QList<PatientCollectionPreview *> readBack;
};
