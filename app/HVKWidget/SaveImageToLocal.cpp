#include "HVKWidget/SaveImageToLocal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <opencv2/imgcodecs.hpp>

#include "HVKWidget/patientcollectionpreview.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_SaveImageToLocal.h"

namespace {
const QString kLogTag = QStringLiteral("SaveImageToLocal");

bool writePicture(const QString &path, const cv::Mat &picture)
{
    if (picture.empty())
        return false;
    try {
        return cv::imwrite(path.toLocal8Bit().toStdString(), picture);
    } catch (const cv::Exception &) {
        return false;
    }
}

// Pictures come back as they were written: 16-bit stays 16-bit.
cv::Mat readPicture(const QString &path)
{
    if (path.isEmpty())
        return cv::Mat();
    return cv::imread(path.toLocal8Bit().toStdString(), cv::IMREAD_UNCHANGED);
}

// The eleven text fields of a thumbnail under their index keys.
struct TextField {
    const char *key;
    QString PatientCollectionPreview::*field;
};
const TextField kTextFields[] = {
    {"patientId", &PatientCollectionPreview::patientId},
    {"itemId", &PatientCollectionPreview::itemId},
    {"toothCode", &PatientCollectionPreview::toothCode},
    {"toothLocation", &PatientCollectionPreview::toothLocation},
    {"voltage", &PatientCollectionPreview::voltage},
    {"current", &PatientCollectionPreview::current},
    {"exposureTime", &PatientCollectionPreview::exposureTime},
    {"dose", &PatientCollectionPreview::dose},
    {"source", &PatientCollectionPreview::source},
    {"patientType", &PatientCollectionPreview::patientType},
    {"imageTime", &PatientCollectionPreview::imageTime},
};
}  // namespace

SaveImageToLocal::SaveImageToLocal(QWidget *parent) : QWidget(parent), ui(new Ui::SaveImageToLocal)
{
    ui->setupUi(this);
}

SaveImageToLocal::~SaveImageToLocal()
{
    delete ui;
}

QString SaveImageToLocal::folder()
{
    return QTools::getDataRoot() + QStringLiteral("/images/saveImages/");
}

bool SaveImageToLocal::usableId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(id).hasMatch();
}

void SaveImageToLocal::setCollectionPreviews(const QList<PatientCollectionPreview *> &list)
{
    if (&list != &previews)
        previews = list;
    WriteCollectionPreviewJson();
}

void SaveImageToLocal::WriteCollectionPreviewJson()
{
    const QString dir = folder();
    QJsonArray array;
    for (PatientCollectionPreview *preview : previews) {
        if (!preview)
            continue;
        if (!usableId(preview->itemId)) {
            MyLogger::log_qWarning(kLogTag, "image id not usable as a file name, not stored: ", preview->itemId);
            continue;
        }
        QJsonObject object;
        for (const TextField &t : kTextFields)
            object.insert(QLatin1String(t.key), preview->*t.field);
        object.insert(QStringLiteral("nLuminance"), preview->nLuminance);
        const QString imgPath = dir + preview->itemId + QStringLiteral(".png");
        const QString initPath = dir + preview->itemId + QStringLiteral("_zoom.png");
        writePicture(imgPath, preview->img);
        writePicture(initPath, preview->initImg);
        object.insert(QStringLiteral("img"), imgPath);
        object.insert(QStringLiteral("initImg"), initPath);
        array.append(object);
    }
    // A crash while writing leaves the previous index in place.
    QSaveFile index(dir + QStringLiteral("images.json"));
    if (!index.open(QIODevice::WriteOnly))
        return;
    index.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    index.commit();
}

bool SaveImageToLocal::ReadCollectionPreviewJson()
{
    MyLogger::log_qInfo(kLogTag, "ReadCollectionPreviewJson << start", "");
    previews.clear();
    QFile index(folder() + QStringLiteral("images.json"));
    if (!index.exists()) {
        MyLogger::log_qInfo(kLogTag, "QFile::no_exists(/images/saveImages/images.json)", "");
        return false;
    }
    if (!index.open(QIODevice::ReadOnly)) {
        MyLogger::log_qInfo(kLogTag, "read json file failed(/images/saveImages/images.json)", "");
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(index.readAll(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return false;
    const QJsonArray array = document.isArray() ? document.array() : QJsonArray();
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        const QString id = object.value(QStringLiteral("itemId")).toString();
        if (!usableId(id)) {
            MyLogger::log_qWarning(kLogTag, "stored image id not usable as a file name, skipped: ", id);
            continue;
        }
        auto *preview = new PatientCollectionPreview(QString(), this);
        for (const TextField &t : kTextFields)
            preview->*t.field = object.value(QLatin1String(t.key)).toString();
        preview->nLuminance = object.value(QStringLiteral("nLuminance")).toInt(0);
        preview->img = readPicture(object.value(QStringLiteral("img")).toString());
        preview->initImg = readPicture(object.value(QStringLiteral("initImg")).toString());
        if (preview->initImg.empty() && !preview->img.empty())
            preview->initImg = preview->img.clone();
        if (!preview->img.empty() && !preview->initImg.empty())
            previews.append(preview);
    }
    MyLogger::log_qInfo(kLogTag, "ReadCollectionPreviewJson << end", "");
    return true;
}
