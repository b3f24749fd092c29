#include "HVKWidget/ImageExport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <opencv2/imgcodecs.hpp>

#include "DICOM/QDICOM.h"
#include "SQLService/Service.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "Tools/SafeWrite.h"

namespace {

bool writeSixteenBitPng(const cv::Mat &picture, const QString &path)
{
    try {
        cv::Mat wide;
        picture.convertTo(wide, CV_16U, 1.0, 0.0);
        cv::normalize(wide, wide, 0, 65536, cv::NORM_MINMAX);
        return cv::imwrite(QFile::encodeName(path).toStdString(), wide, {cv::IMWRITE_PNG_COMPRESSION, 0});
    } catch (const cv::Exception &) {
        return false;
    }
}

bool writeDicom(const cv::Mat &picture, const QString &path, const Patient &patient, const Image &image)
{
    const QString temp = QTools::getDataRoot() + "/DICOM/temp/";
    QTools::makeDir(temp);
    const QString bmp = temp + "temp.bmp";
    if (!QTools::imwriteNormalized(QFile::encodeName(bmp).constData(), picture))
        return false;
    QDICOM dicom;
    dicom.m_pat = patient;
    dicom.m_image = image;
    return dicom.generateDICOM(bmp.toLocal8Bit().toStdString(), path.toLocal8Bit().toStdString());
}

ImageExport::SaveFileAsker &asker()
{
    static ImageExport::SaveFileAsker instance;
    return instance;
}

}  // namespace

namespace ImageExport {

namespace {
constexpr int kSuffixBytes = 16;
}

QString personName(const QString &language, const QString &name, const QString &surname)
{
    if (language == QLatin1String("CH"))
        return surname + name;
    if (!surname.isEmpty())
        return name + " " + surname;
    return name;
}

QString proposedName(const QString &language, const Patient &patient, const QDateTime &when)
{
    // Room is left for what callers add: "_" and a running number, a dot and the suffix.
    return SafeWrite::boundedFileName(personName(language, patient.name, patient.surname),
                                      "_" + when.toString("yyyyMMddhhmmss"), kSuffixBytes);
}

bool writeImage(const cv::Mat &picture, const QString &target, const Patient &patient, const Image &image,
                Existing existing)
{
    if (picture.empty() || target.isEmpty())
        return false;
    const QFileInfo found(target);
    const bool replacing = found.exists();
    if (replacing && (existing == Existing::Keep || !found.isFile())) {
        MyLogger::log_qInfo("ImageExport", "target exists, not replaced: ", target);
        return false;
    }
    const QString suffix = QFileInfo(target).suffix();
    QString error;
    const bool written = SafeWrite::byPath(
        target,
        [&](const QString &temp, QString *) {
            if (suffix == QLatin1String("dcm"))
                return writeDicom(picture, temp, patient, image);
            if (suffix == QLatin1String("png"))
                return writeSixteenBitPng(picture, temp);
            return QTools::imwriteNormalized(QFile::encodeName(temp).constData(), picture);
        },
        &error);
    if (!written)
        MyLogger::log_qInfo("ImageExport", "export not written: ", error);
    return written;
}

bool writeNumbered(Service &service, Image image, const Patient &patient, const QString &base,
                   const QString &suffix, int *written, cv::Mat *fetched)
{
    if (image.GetOriginalMat().empty() && !image.originalImageUrl.isEmpty()) {
        const cv::Mat original = service.downloadPicture(image.originalImageUrl);
        if (fetched)
            *fetched = original;
        image.SetOriginalMat(original);
    }
    if (image.GetOriginalMat().empty())
        return false;
    const QString target = base + "_" + QString::number(*written) + "." + suffix;
    if (!writeImage(image.getExportImage(), target, patient, image))
        return false;
    ++*written;
    return true;
}

QString storedFormat()
{
    const QString format = SettingStore().GetImageFormatSetting();
    return format.isEmpty() ? QStringLiteral("DCM") : format;
}

void rememberFormat(const QString &chosenFile)
{
    SettingSave save(QApplication::activeWindow());
    save.take(SettingStore().UpdateImageFormatSetting(QFileInfo(chosenFile).suffix().toUpper()));
    save.tell();
}

QString saveFilter()
{
    return QStringLiteral("*.png;;*.jpg;;*.jpeg;;*.bmp;;*.dcm;;Images(*.png *.jpg *.jpeg *.bmp *.dcm)");
}

QString askSaveFile(QWidget *parent, const QString &caption, const QString &proposed, const QString &filter,
                    const QString &selectedFilter)
{
    if (asker())
        return asker()(parent, caption, proposed, filter, selectedFilter);
    QString selected = selectedFilter;
    return QFileDialog::getSaveFileName(parent, caption, proposed, filter, &selected);
}

void setSaveFileAsker(SaveFileAsker a)
{
    asker() = std::move(a);
}

}  // namespace ImageExport
