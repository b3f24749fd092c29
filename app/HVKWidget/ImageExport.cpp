/*
 * Turns a picture with its patient and image data into an export file, and holds the naming,
 * format and file dialog helpers around that. writeImage is the core: it checks the target, has
 * the whole file encoded in memory by suffix, and only then hands the bytes to SafeWrite.
 * writeImageOnWorker runs it on one shared job queue, while writeNumbered calls it directly for a
 * series and first fetches a missing original. Failures travel back as translated reason texts,
 * which failedLine and failureLines shape for display.
 */
#include "HVKWidget/ImageExport.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryFile>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "DICOM/QDICOM.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/PictureCheck.h"
#include "SQLService/Service.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "Tools/SafeWrite.h"

namespace {

// Free functions have no QObject::tr, so the texts are looked up under the fixed context
// ImageExport; a translation filed under another context would not be found.
QString tr(const char *text)
{
    return QCoreApplication::translate("ImageExport", text);
}

QByteArray fromVector(const std::vector<uchar> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

bool encodeSixteenBitPng(const cv::Mat &picture, QByteArray *bytes)
{
    try {
        cv::Mat wide;
        picture.convertTo(wide, CV_16U, 1.0, 0.0);
        cv::normalize(wide, wide, 0, 65536, cv::NORM_MINMAX);
        std::vector<uchar> encoded;
        // Compression level 0 stores the pixels uncompressed: larger files in exchange for less
        // work.
        if (!cv::imencode(".png", wide, encoded, {cv::IMWRITE_PNG_COMPRESSION, 0}) || encoded.empty())
            return false;
        *bytes = fromVector(encoded);
        return true;
    } catch (const cv::Exception &) {
        // An OpenCV exception ends here as a plain failure, so encodeExport can give its usual
        // reason.
        return false;
    }
}

// The bytes of the export file of picture for suffix (compared exactly).
bool encodeExport(const cv::Mat &picture, const QString &suffix, const Patient &patient, const Image &image,
                  QByteArray *bytes, QString *error)
{
    if (suffix == QLatin1String("dcm"))
        return ImageExport::dicomBytes(picture, patient, image, bytes, error);
    // PNG is the one picture format written with 16 bits per channel. The suffix must arrive in
    // lower case: "PNG" would miss this branch and go to encodeNormalized.
    const bool encoded = suffix == QLatin1String("png") ? encodeSixteenBitPng(picture, bytes)
                                                        : QTools::encodeNormalized(suffix, picture, bytes);
    if (!encoded)
        *error = QCoreApplication::translate("ImageExport", "The picture could not be encoded");
    return encoded;
}

// Holds the replaceable question for a file name. It starts empty, and askSaveFile then shows the
// real dialog.
ImageExport::SaveFileAsker &asker()
{
    static ImageExport::SaveFileAsker instance;
    return instance;
}

}  // namespace

namespace ImageExport {

// Builds the DICOM file by way of a temporary BMP, because generateDICOMBytes is given a path and
// not pixels. On success bytes holds the complete file; on failure it is left untouched. The error
// and bmp pointers may be null, and bmp is filled as soon as the BMP is on disk, even if the DICOM
// step then fails.
bool dicomBytes(const cv::Mat &picture, const Patient &patient, const Image &image, QByteArray *bytes, QString *error,
                const QString &instanceKey, const QString &studyInstanceUID, QByteArray *bmp)
{
    const QString temp = QTools::getDataRoot() + "/DICOM/temp/";
    if (!SafeWrite::folder(temp, error))
        return false;
    QByteArray encoded;
    if (!QTools::encodeNormalized(QStringLiteral("bmp"), picture, &encoded)) {
        if (error)
            *error = QCoreApplication::translate("ImageExport", "The picture could not be encoded");
        return false;
    }
    // A picture file of this copy alone: copies are made on workers (batch exports) while a PACS
    // send makes its own.
    QTemporaryFile named(temp + "temp-XXXXXX.bmp");
    if (!named.open()) {
        if (error)
            *error = SafeWrite::systemReason(named.errorString());
        return false;
    }
    const QString bmpPath = named.fileName();
    // Closing keeps both the file and its unique name. The object removes the file when it goes
    // out of scope, so it must outlive the generateDICOMBytes call below.
    named.close();
    if (!SafeWrite::bytes(bmpPath, encoded, error))
        return false;
    if (bmp)
        *bmp = encoded;
    QDICOM dicom;
    dicom.m_pat = patient;
    dicom.m_image = image;
    std::string made;
    if (!dicom.generateDICOMBytes(QFile::encodeName(bmpPath).toStdString(), &made, instanceKey.toUtf8().toStdString(),
                                  studyInstanceUID.toStdString()) ||
        made.empty()) {
        if (error)
            *error = QCoreApplication::translate("ImageExport", "The DICOM file could not be made");
        return false;
    }
    *bytes = QByteArray::fromStdString(made);
    return true;
}

namespace {
// A numbered ending such as "_12.jpeg" takes 8 of these 16 bytes; with ".jpeg" the running number
// can grow to ten digits.
constexpr int kSuffixBytes = 16;

// The export worker; it lives as long as the program, so a window closed meanwhile does not wait.
JobQueue *exportWorker()
{
    // The queue belongs to the application object, which deletes it at the end; the QPointer then
    // turns null instead of dangling.
    static QPointer<JobQueue> worker;
    if (!worker)
        worker = new JobQueue(QCoreApplication::instance());
    return worker;
}
}  // namespace

// Queues one export and returns at once. The outcome reaches done only while context still exists;
// if it is destroyed earlier the file is still written, but nobody is told.
void writeImageOnWorker(QObject *context, const cv::Mat &picture, const QString &target, const Patient &patient,
                        const Image &image, Existing existing, std::function<void(bool, const QString &)> done,
                        Service *askFirst)
{
    struct Outcome {
        bool saved = false;
        QString reason;
    };
    // Both functions of the job share this object: the first fills it, the second reads it, and
    // the QVariant passed between them stays empty.
    auto outcome = std::make_shared<Outcome>();
    const QPointer<QObject> alive(context);
    std::shared_ptr<Service> asked;
    std::shared_ptr<const NoticeCounts> heard;
    // The service copy and the deletion counts are obtained when the export is requested, not when
    // its turn comes. Without askFirst both stay null and the deletion check is skipped.
    if (askFirst) {
        asked = std::make_shared<Service>(askFirst->forWorker());
        heard = askFirst->changeNotices()->deletionCounts();
    }
    // Copying a cv::Mat shares its pixels, so clone gives the job its own and the caller may go on
    // changing the picture.
    exportWorker()->post(
        [picture = picture.clone(), target, patient, image, existing, outcome, asked, heard] {
            if (asked)
                outcome->reason = asked->deletedElsewhereChecked(patient.guid, image.id, heard.get());
            // A reason from the deletion check prevents the write, and saved keeps its initial
            // false.
            if (outcome->reason.isEmpty())
                outcome->saved = writeImage(picture, target, patient, image, existing, &outcome->reason);
            return QVariant();
        },
        [alive, outcome, done = std::move(done)](const QVariant &) {
            if (alive && done)
                done(outcome->saved, outcome->reason);
        });
}

int writesPending() { return exportWorker()->pending(); }

// With name "A" and surname "B", the language "CH" gives "BA" and any other gives "A B". An empty
// surname adds no stray space.
QString personName(const QString &language, const QString &name, const QString &surname)
{
    if (language == QLatin1String("CH"))
        return surname + name;
    if (!surname.isEmpty())
        return name + " " + surname;
    return name;
}

// The time stamp, an underscore and fourteen digits, is passed apart from the person's name, as
// the ending of the bounded file name.
QString proposedName(const QString &language, const Patient &patient, const QDateTime &when)
{
    // Room is left for what callers add: "_" and a running number, a dot and the suffix.
    return SafeWrite::boundedFileName(personName(language, patient.name, patient.surname),
                                      "_" + when.toString("yyyyMMddhhmmss"), kSuffixBytes);
}

bool writeImage(const cv::Mat &picture, const QString &target, const Patient &patient, const Image &image,
                Existing existing, QString *error)
{
    QString reason;
    // The lambda lets each check leave early with its own reason, while logging and filling error
    // happen once, below.
    const bool written = [&] {
        if (target.isEmpty()) {
            reason = tr("No file name was given");
            return false;
        }
        if (picture.empty()) {
            reason = tr("There is no picture to export");
            return false;
        }
        const QFileInfo found(target);
        // Existing::Keep refuses any name already taken. Otherwise a regular file may be replaced,
        // but a folder or other special entry is still refused.
        if (found.exists() && (existing == Existing::Keep || !found.isFile())) {
            reason = found.isDir() ? tr("%1 is a folder").arg(target) : tr("A file of that name exists already");
            return false;
        }
        // Made whole in memory first: no image or DICOM library writes the file by its path.
        QByteArray bytes;
        // The suffix is lowered because encodeExport compares it exactly, so "scan.PNG" is written
        // as PNG. If encoding fails, SafeWrite is not reached and an existing target stays as it
        // was.
        return encodeExport(picture, found.suffix().toLower(), patient, image, &bytes, &reason) &&
               SafeWrite::bytes(target, bytes, &reason);
    }();
    if (!written)
        MyLogger::log_qInfo("ImageExport", "export not written: ", target + ": " + reason);
    // Success clears the caller's text, so an old reason cannot remain in it.
    if (error)
        *error = written ? QString() : reason;
    return written;
}

// Writes one picture of a series. The counter advances only after a successful write: with 3 the
// target ends in "_3.png", and after a failure the next picture tries 3 again, so failures leave
// no gaps in the numbering.
bool writeNumbered(Service &service, Image image, const Patient &patient, const QString &base,
                   const QString &suffix, int *written, cv::Mat *fetched, QString *failure,
                   PictureCheck *check)
{
    const QString target = base + "_" + QString::number(*written) + "." + suffix;
    QString reason;
    // Downloads only when no original is loaded and an address is known. The result goes to
    // fetched even when it is empty; without a download fetched is left untouched.
    if (image.GetOriginalMat().empty() && !image.originalImageUrl.isEmpty()) {
        const cv::Mat original =
            check ? check->download(service, image.originalImageUrl) : service.downloadPicture(image.originalImageUrl);
        if (fetched)
            *fetched = original;
        image.SetOriginalMat(original);
    }
    bool ok = false;
    if (image.GetOriginalMat().empty())
        reason = tr("The original picture could not be loaded");
    else {
        // Asked after the picture came: a patient or image deleted meanwhile is not written out.
        reason = check ? check->check(service, patient.guid, image.id)
                       : service.deletedElsewhereChecked(patient.guid, image.id, nullptr);
        if (reason.isEmpty())
            ok = writeImage(image.getExportImage(), target, patient, image, Existing::Keep, &reason);
    }
    if (!ok) {
        if (failure)
            *failure = failedLine(QFileInfo(target).fileName(), image.imageTime, reason);
        return false;
    }
    ++*written;
    return true;
}

// Gives for example "a_2.png (10:30): reason", or "a_2.png: reason" when the image has no time.
QString failedLine(const QString &fileName, const QString &imageTime, const QString &reason)
{
    const QString what = imageTime.isEmpty() ? fileName : fileName + " (" + imageTime + ")";
    return what + ": " + reason;
}

// Each line begins with a line break, so the result can be appended to a message; no failures give
// an empty text. Seven failures show five lines and then "and 2 more".
QString failureLines(const QStringList &failures)
{
    constexpr int kShown = 5;
    QString text;
    for (int i = 0; i < failures.size() && i < kShown; ++i)
        text += "\n" + failures.at(i);
    if (failures.size() > kShown)
        text += "\n" + tr("and %1 more").arg(failures.size() - kShown);
    return text;
}

QString storedFormat()
{
    const QString format = SettingStore().GetImageFormatSetting();
    return format.isEmpty() ? QStringLiteral("DCM") : format;
}

void rememberFormat(const QString &chosenFile)
{
    SettingSave save(QApplication::activeWindow());  // told once its writer is done
    // Stored in capitals, the same spelling as the "DCM" fallback in storedFormat: "scan.jpeg" is
    // remembered as "JPEG".
    save.take(SettingStore().UpdateImageFormatSetting(QFileInfo(chosenFile).suffix().toUpper()));
}

QString saveFilter()
{
    return QStringLiteral("*.png;;*.jpg;;*.jpeg;;*.bmp;;*.dcm;;Images(*.png *.jpg *.jpeg *.bmp *.dcm)");
}

namespace {
const QStringList &exportFormats()
{
    // Entries are in lower case, so callers must lower a suffix before looking it up.
    static const QStringList formats{"png", "jpg", "jpeg", "bmp", "dcm"};
    return formats;
}

// A filter of one pattern names its format; the list of all of them names none: PNG.
QString filterSuffix(const QString &filter)
{
    // The anchors admit one bare pattern: "*.jpg" gives jpg, while the combined Images entry does
    // not match. "*.tiff" matches but is no export format, so it also becomes png.
    const QRegularExpressionMatch one = QRegularExpression(QStringLiteral("^\\*\\.(\\w+)$")).match(filter.trimmed());
    return one.hasMatch() && exportFormats().contains(one.captured(1).toLower()) ? one.captured(1).toLower()
                                                                                 : QStringLiteral("png");
}
class ExportFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        // The typed name, in the same folder, with the suffix it will be written with (the name
        // field is set itself: a file selected while the field has the focus leaves it as typed).
        const QStringList files = selectedFiles();
        // This is the object name of the input field in Qt's own dialog. If it is not found the
        // name stays as typed, and askSaveFile still adds the suffix to the returned path.
        auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (files.size() == 1 && name) {
            const QString named = exportName(files.first(), selectedNameFilter());
            if (named != files.first())
                name->setText(QFileInfo(named).fileName());
        }
        QFileDialog::accept();
    }
};
}  // namespace

// With the filter "*.jpg", "scan" and "scan." both become "scan.jpg", and "scan.v2" becomes
// "scan.v2.jpg" because v2 is no export format. "scan.BMP" is kept as typed, and an empty name
// stays empty, so a cancelled question is still recognisable.
QString exportName(const QString &chosen, const QString &filter)
{
    if (chosen.isEmpty() || exportFormats().contains(QFileInfo(chosen).suffix().toLower()))
        return chosen;
    const QString suffix = filterSuffix(filter);
    QString name = chosen;
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name + "." + suffix;
}

QString askSaveFile(QWidget *parent, const QString &caption, const QString &proposed, const QString &filter,
                    const QString &selectedFilter)
{
    // A replacement asker reports no filter of its own, so the preselected one decides the suffix;
    // if that is empty the result is png.
    if (asker())
        return exportName(asker()(parent, caption, proposed, filter, selectedFilter), selectedFilter);
    // The dialog names the file as it will be written before it is accepted (the chosen filter's
    // suffix added where exportName adds it), so that its question about replacing a file is
    // asked of that file.
    ExportFileDialog dialog(parent, caption, proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!selectedFilter.isEmpty())
        dialog.selectNameFilter(selectedFilter);
    dialog.setDefaultSuffix(filterSuffix(dialog.selectedNameFilter()));
    // The default suffix must follow each change of filter, or a name typed without one would get
    // the suffix of the filter shown first.
    QObject::connect(&dialog, &QFileDialog::filterSelected,
                     [&dialog](const QString &chosen) { dialog.setDefaultSuffix(filterSuffix(chosen)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return exportName(dialog.selectedFiles().first(), dialog.selectedNameFilter());
}

// Passing an empty function brings the real dialog back.
void setSaveFileAsker(SaveFileAsker a)
{
    asker() = std::move(a);
}

}  // namespace ImageExport
