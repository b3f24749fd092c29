#pragma once
// The one export writer of the program and the one proposal of export names. Every page that
// saves a picture to a file of the user's choice goes through these.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <opencv2/core.hpp>

#include "Records/Image.h"
#include "Records/Patient.h"

class QObject;
class QWidget;
class NoticeCounts;
class PictureCheck;
class Service;

namespace ImageExport {

// The patient's name as the language orders it: "CH" surname then name with no blank;
// otherwise name, a blank and surname, or the name alone when there is no surname.
QString personName(const QString &language, const QString &name, const QString &surname);

// The proposed export name: the person name (characters that cannot stand in a file name
// replaced, cut at a character boundary so that the name with a running number and a suffix
// still fits in a file name), "_" and the time as "yyyyMMddhhmmss".
QString proposedName(const QString &language, const Patient &patient,
                     const QDateTime &when = QDateTime::currentDateTime());

// Writes picture to target, chosen by the target's suffix in any case:
//   "dcm"  a DICOM file of patient and image, built from the picture as an 8-bit BMP (see
//          dicomBytes);
//   "png"  16 bits, minimum to maximum spread over 0..65535, no compression;
//   other  the picture spread over 0..255 by the image library's writer for that suffix.
// The file is made whole in memory and put down through SafeWrite, so it takes the target's name
// only once it is whole on disk. An existing target is kept, and the call then fails, unless
// existing is Replace (the user already agreed to replace it): it is then replaced in that last
// step; a folder is never replaced. False on an empty picture or any failed step, with the reason
// in *error (the system's, "No space left on device", where the disk refused).
enum class Existing { Keep, Replace };
bool writeImage(const cv::Mat &picture, const QString &target, const Patient &patient, const Image &image,
                Existing existing = Existing::Keep, QString *error = nullptr);

// writeImage on the export worker (a DICOM file asks the data server for the clinic, and the disk
// may be slow): done gets the outcome on the calling thread, unless context has gone by then.
// Writes run one after another. Whether a write of context is still on its way: writesPending.
// With askFirst (GUI thread), the worker first asks that client's server whether it still holds the
// patient and the image (Service::deletedElsewhereChecked) and writes nothing when it does not.
void writeImageOnWorker(QObject *context, const cv::Mat &picture, const QString &target, const Patient &patient,
                        const Image &image, Existing existing,
                        std::function<void(bool saved, const QString &reason)> done,
                        Service *askFirst = nullptr);
// Writes posted by writeImageOnWorker and not yet answered (of every context).
int writesPending();

// The DICOM file of picture for patient and image, made in memory from the picture as an 8-bit BMP
// (a file of this call alone in <data root>/DICOM/temp, written whole and removed again; bmp, when
// given, receives its bytes), so that copies made at once on several threads never mix. With an
// instanceKey it is a copy that may be made again: the same key, patient, study and picture give the
// same UIDs; a valid studyInstanceUID is its study. False with the reason in *error.
bool dicomBytes(const cv::Mat &picture, const Patient &patient, const Image &image, QByteArray *bytes, QString *error,
                const QString &instanceKey = QString(), const QString &studyInstanceUID = QString(),
                QByteArray *bmp = nullptr);

// One image of a batch export, on a worker: a missing original is fetched through service (and
// handed back in fetched when given); the image is written as base + "_" + N + "." + suffix, N
// being the images written whole so far, which *written counts. False when not written, with the
// line that names the file and the reason in *failure (also when the server no longer holds the
// patient or the image). The server is asked and the original fetched through check, the batch's
// one (a patient asked once, nothing asked or fetched after the server left that unanswered);
// without one, for this image alone.
bool writeNumbered(Service &service, Image image, const Patient &patient, const QString &base,
                   const QString &suffix, int *written, cv::Mat *fetched = nullptr, QString *failure = nullptr,
                   PictureCheck *check = nullptr);
// A batch's line for an image not written: the file name, the image's time when known, the reason.
QString failedLine(const QString &fileName, const QString &imageTime, const QString &reason);
// The lines of a batch's box that name the images not written (the first few and how many more),
// each on a line of its own after the box's count.
QString failureLines(const QStringList &failures);

// The stored export format ([Format] format), "DCM" when none is stored.
QString storedFormat();
// Stores the suffix of a chosen file in upper case as the next proposal.
void rememberFormat(const QString &chosenFile);
// The save dialog's filter list.
QString saveFilter();

// The name a save dialog's answer is written under: with a suffix of an export format (in any
// case) as chosen; else with the suffix of the chosen filter ("*.dcm"), PNG for the list of all.
QString exportName(const QString &chosen, const QString &filter);
// The save-file dialog, which gives a name without a suffix the chosen filter's and asks before an
// existing file is replaced (an empty answer means cancelled), its answer named by exportName with
// the filter chosen in it. Tests put their own
// answerer in its place; a null one restores the dialog.
using SaveFileAsker = std::function<QString(QWidget *parent, const QString &caption, const QString &proposed,
                                            const QString &filter, const QString &selectedFilter)>;
QString askSaveFile(QWidget *parent, const QString &caption, const QString &proposed, const QString &filter,
                    const QString &selectedFilter);
void setSaveFileAsker(SaveFileAsker asker);

}  // namespace ImageExport
