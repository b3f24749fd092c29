#include "HVKWidget/ImageExport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <opencv2/imgcodecs.hpp>

#include "DICOM/QDICOM.h"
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
    return SafeWrite::fileNamePart(personName(language, patient.name, patient.surname)) + "_" +
           when.toString("yyyyMMddhhmmss");
}

bool writeImage(const cv::Mat &picture, const QString &target, const Patient &patient, const Image &image)
{
    if (picture.empty() || target.isEmpty())
        return false;
    if (QFileInfo::exists(target)) {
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

QString storedFormat()
{
    const QString format = SettingStore().GetImageFormatSetting();
    return format.isEmpty() ? QStringLiteral("DCM") : format;
}

void rememberFormat(const QString &chosenFile)
{
    SettingStore().UpdateImageFormatSetting(QFileInfo(chosenFile).suffix().toUpper());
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
