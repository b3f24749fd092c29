// The acquisition page's file import: picture and DICOM files read into grey pictures and handed
// to the "Import image" dialog, which gives each its patient before the page saves them.
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DICOM/QDICOM.h"
#include "Global/Global.h"
#include "HVKWidget/ImageExport.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/kovoSynchronization.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Wifi/KovoFrames.h"
#include "processing/imagepro.h"

namespace {
const char *const kSource = "PatientInterfaceAcquisition.cpp";

QString headerText(const std::string &value) { return QString::fromStdString(value).trimmed(); }

// "yyyy-MM-dd hh:mm:ss" from the header's acquisition date and time; empty without a valid date.
QString acquisitionMoment(const DICOMData &data)
{
    const QDate date = QDate::fromString(headerText(data.acquisitionDate), QStringLiteral("yyyyMMdd"));
    if (!date.isValid())
        return QString();
    QString moment = date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ');
    const QString timeText = headerText(data.acquisitionTime);
    if (timeText.isEmpty()) {
        moment += QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    } else {
        const QTime time = QTime::fromString(timeText, QStringLiteral("hhmmss"));
        if (time.isValid())
            moment += time.toString(QStringLiteral("hh:mm:ss"));
    }
    return moment;
}

// Millimetres per pixel of a DICOM spacing "row\\column" (its first value); 0 when it holds none.
float spacingFactor(const std::string &spacing)
{
    bool ok = false;
    const float value = headerText(spacing).section(QLatin1Char('\\'), 0, 0).trimmed().toFloat(&ok);
    return ok && std::isfinite(value) && value > 0 ? value : 0.0f;
}

// The column value of a DICOM spacing "row\\column" when it is a length that is not the row's;
// empty otherwise (one value, equal values, or no length to compare).
QString differingColumnSpacing(const std::string &spacing)
{
    const QString text = headerText(spacing);
    bool rowOk = false, columnOk = false;
    const double row = text.section(QLatin1Char('\\'), 0, 0).trimmed().toDouble(&rowOk);
    const QString columnText = text.section(QLatin1Char('\\'), 1, 1).trimmed();
    const double column = columnText.toDouble(&columnOk);
    if (!rowOk || !columnOk || !std::isfinite(row) || !std::isfinite(column) || row <= 0 || column <= 0)
        return QString();
    return std::abs(row - column) > 1e-9 * std::max(row, column) ? columnText : QString();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The grey picture of encoded bytes as the decoder makes it; empty when it fails or gives another
// size than the header it was sized by (turned, when its orientation says so).
cv::Mat decodeSized(const QByteArray &encoded, const KovoFrames::PictureHeader &header)
{
    const QByteArray bytes = KovoFrames::decodableBytes(encoded);
    cv::Mat picture;
    try {
        picture = cv::imdecode(cv::Mat(1, bytes.size(), CV_8UC1, const_cast<char *>(bytes.constData())),
                               cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception &e) {
        MyLogger::log_qWarning(QString::fromLatin1(kSource), QStringLiteral("import: picture not decoded: "),
                               QString::fromLocal8Bit(e.what()));
        return cv::Mat();
    }
    const bool asGiven = (picture.cols == header.width && picture.rows == header.height) ||
                         (picture.cols == header.height && picture.rows == header.width);
    return asGiven ? picture : cv::Mat();
}

cv::Mat toGrey(const cv::Mat &picture)
{
    if (picture.empty() || picture.channels() == 1)
        return picture;
    cv::Mat grey;
    cv::cvtColor(picture, grey, picture.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return grey;
}
} // namespace

PatientInterfaceAcquisition::ImportCheck PatientInterfaceAcquisition::importCheck(const QSize &size)
{
    if (qint64(size.width()) * qint64(size.height()) > kImportPixelLimit)
        return ImportTooLarge;
    if (!Pro_Showable(size.height(), size.width()))
        return ImportTooNarrow;
    if (std::min(size.width(), size.height()) < kImportMinSide)
        return ImportTooSmall;
    return ImportFits;
}

void PatientInterfaceAcquisition::File_import_clicked()
{
    MyLogger::log_qInfo(kSource, "File_import_clicked << start", "");
    if (patientId.isEmpty()) {
        notice(tr("Warning"), tr("Please select a patient!"));
    } else {
        const QStringList files = QFileDialog::getOpenFileNames(
            this, tr("Select Files"), imagePath,
            QStringLiteral("Images(*.png *.jpg *.jpeg *.bmp *.dcm);;PNG(*.png);;JPEG(*.jpg *.jpeg);;BMP(*.bmp);;"
                           "DICOM(*.dcm)"));
        importFiles(files);
    }
    MyLogger::log_qInfo(kSource, "File_import_clicked << end", "");
}

void PatientInterfaceAcquisition::importFiles(const QStringList &files)
{
    if (patientId.isEmpty() || files.isEmpty())
        return;
    const float factor = SettingStore().GetMeasurementFactorSetting();
    const QString firstFolder = files.first().left(files.first().lastIndexOf(QLatin1Char('/')));
    if (!firstFolder.isEmpty() && firstFolder != imagePath)
        imagePath = firstFolder;

    // The bridge writes each DICOM file's picture into a folder of this import, removed at the end.
    const QString base = Global::dataRoot().isEmpty() ? QDir::currentPath() : Global::dataRoot();
    const QString dicomTemp = base + QStringLiteral("/DICOM/temp");
    QDir().mkpath(dicomTemp);
    QTemporaryDir work(dicomTemp + QStringLiteral("/import-XXXXXX"));

    std::vector<cv::Mat> images;
    std::vector<float> factors;
    std::vector<QString> times, sources;
    std::vector<ImagePatientData> owners;
    const QString language = SettingStore().GetLanguageSetting();
    // Files left out, by reason: the file's name (and the picture's size where it matters).
    QStringList unreadable, tooLarge, tooSmall, tooNarrow;
    // Imported DICOM files whose rows and columns are spaced differently.
    QStringList unevenSpacing;
    // Imported DICOM files of several frames, with the number of frames left out.
    QStringList framesLeft;
    auto sizeText = [](const QString &file, const QSize &size) {
        return QStringLiteral("%1 (%2 x %3)").arg(QFileInfo(file).fileName()).arg(size.width()).arg(size.height());
    };
    // The picture's size from its header, before anything is decoded: a picture past the bound
    // is refused without its pixels ever being in memory.
    auto refusedBySize = [&](const QString &file, const QSize &size) {
        switch (importCheck(size)) {
        case ImportFits:
            return false;
        case ImportTooLarge:
            tooLarge << sizeText(file, size);
            break;
        case ImportTooSmall:
            tooSmall << sizeText(file, size);
            break;
        case ImportTooNarrow:
            tooNarrow << QFileInfo(file).fileName();
            break;
        }
        MyLogger::log_qWarning(kSource, "import: a picture is left out for its size: ",
                               QStringLiteral("%1 (%2 x %3)").arg(file).arg(size.width()).arg(size.height()));
        return true;
    };
    // The picture of a file's bytes: sized by its header with the reader that knows what the
    // decoder takes, refused by that size, and only then decoded by that decoder.
    enum class Read { Picture, Refused, Unreadable };
    auto readSized = [&](const QString &file, const QByteArray &bytes, cv::Mat *picture) {
        const KovoFrames::PictureHeader header = KovoFrames::readPictureSize(bytes);
        if (header.format.isEmpty() || !header.refusal.isEmpty()) {
            MyLogger::log_qWarning(kSource, "import: not a picture that is decoded: ",
                                   file + QStringLiteral(" ") + header.refusal);
            return Read::Unreadable;
        }
        if (refusedBySize(file, QSize(header.width, header.height)))
            return Read::Refused;
        *picture = decodeSized(bytes, header);
        return picture->empty() ? Read::Unreadable : Read::Picture;
    };
    for (const QString &file : files) {
        const QString suffix = file.mid(file.lastIndexOf(QLatin1Char('.')) + 1);
        cv::Mat picture;
        QString moment;
        ImagePatientData owner;
        float fileFactor = 0.0f;
        bool refused = false;
        QString spacingNote, framesNote;
        if (suffix.compare(QLatin1String("dcm"), Qt::CaseInsensitive) == 0) {
            QDICOM dicom;
            DICOMData data;
            const QString bmp = work.filePath(QStringLiteral("readdcm.bmp"));
            if (work.isValid() &&
                dicom.readDICOM(file.toUtf8().toStdString(), QFile::encodeName(bmp).toStdString(), &data)) {
                refused = readSized(file, fileBytes(bmp), &picture) == Read::Refused;
            }
            QFile::remove(bmp);
            if (refused) {
                continue;
            } else if (!picture.empty()) {
                moment = acquisitionMoment(data);
                const int frames = dicom.numberOfFrames(file.toUtf8().toStdString());
                if (frames > 1)
                    framesNote = tr("%1 (%2 frames not imported)").arg(QFileInfo(file).fileName()).arg(frames - 1);
                fileFactor = spacingFactor(data.pixelSpacing);
                const QString column = differingColumnSpacing(data.pixelSpacing);
                if (!column.isEmpty())
                    spacingNote = tr("%1 (row spacing %2 mm, column spacing %3 mm)")
                                         .arg(QFileInfo(file).fileName(),
                                              headerText(data.pixelSpacing).section(QLatin1Char('\\'), 0, 0).trimmed(),
                                              column);
                owner.id = headerText(data.patientID);
                // The header's person name as the rows name their patients, so that the name
                // check compares like with like ("Lind^Ann" is "Ann Lind").
                QString family, given;
                QDICOM::splitPersonName(headerText(data.patientName), language, &family, &given);
                owner.name = ImageExport::personName(language, given, family);
                const QString birth = headerText(data.patientBirthDate);
                const QDate birthDate = QDate::fromString(birth, QStringLiteral("yyyyMMdd"));
                owner.birthDate = birthDate.isValid() ? birthDate.toString(QStringLiteral("yyyy-MM-dd")) : birth;
                owner.flag = 1;
            } else {
                MyLogger::log_qDebug(kSource, "C++", file);
                dicom.readDICOM(QFile::encodeName(file).toStdString(), picture);
                picture = toGrey(picture);
            }
        } else if (readSized(file, fileBytes(file), &picture) == Read::Refused) {
            continue;
        }
        if (picture.empty()) {
            MyLogger::log_qInfo(kSource, "File_import_clicked,img.empty() = ", file);
            unreadable << QFileInfo(file).fileName();
            continue;
        }
        if (refusedBySize(file, QSize(picture.cols, picture.rows)))
            continue;
        images.push_back(picture);
        // The file's own pixel length; the setting's only for a file that gives none.
        factors.push_back(fileFactor > 0 ? fileFactor : factor);
        times.push_back(moment);
        sources.push_back(QStringLiteral("File Import"));
        owners.push_back(owner);
        if (!spacingNote.isEmpty())
            unevenSpacing << spacingNote;
        if (!framesNote.isEmpty())
            framesLeft << framesNote;
    }
    // One notice per reason, each naming its files (and the sizes against the bound).
    const struct {
        const QStringList &files;
        QString text;
    } refusals[] = {
        {unreadable, tr("These files could not be read as pictures and were not imported:")},
        {tooLarge, tr("These pictures are larger than %1 megapixels and were not imported:")
                       .arg(kImportPixelLimit / 1000000)},
        {tooSmall, tr("These pictures are smaller than %1 x %1 pixels and were not imported:").arg(kImportMinSide)},
        {tooNarrow, tr("These pictures are too narrow to be shown (one side more than %1 times the other) and "
                    "were not imported:").arg(kShowableAspect)},
        {unevenSpacing, tr("The rows and columns of these DICOM files are spaced differently; their lengths are "
                           "measured with the row spacing:")},
        {framesLeft, tr("Only the first frame of these DICOM files was imported:")},
    };
    for (const auto &r : refusals)
        if (!r.files.isEmpty())
            notice(tr("Tips"), r.text + QLatin1Char('\n') + r.files.join(QLatin1Char('\n')));
    if (images.empty())
        return;
    auto *dialog = new kovoSynchronization(tr("Import image"), service, images, factors, times, sources, owners,
                                           patientId, this);
    dialog->setObjectName(QStringLiteral("import"));
    connect(dialog, &kovoSynchronization::SendPatientIdsList, this, &PatientInterfaceAcquisition::ReceivePatientIdsList);
    connect(dialog, &kovoSynchronization::sendCreatPatient, this, &PatientInterfaceAcquisition::sendCreatPatient);
    dialog->exec();
    delete dialog;
}
