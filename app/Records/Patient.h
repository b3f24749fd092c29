#pragma once
// One patient as the main program holds it: register data, portrait, images and reports.
// Takes no lock: a patient inside the cache is changed only through Patients.
#include <QImage>
#include <QMetaType>
#include <QString>
#include <list>

#include "Records/Image.h"
#include "Report/ReportRecord.h"

class Patient
{
public:
    Patient() = default;

    // Refuse an image whose id is held; insert at the front / append at the end.
    bool InsertImage(const Image &image);
    bool AppendImage(const Image &image);
    // Copies the image with that id into out; false (out untouched) when absent.
    bool GetImage(const QString &imageId, Image &out) const;
    bool GetImage(const QString &imageId, Image *out) const;
    // Overwrites the held image with the same id; false when absent.
    bool UpdateImage(const Image *image);
    bool RemoveImage(const QString &imageId);

    QString GetCurrentImageId() const { return currentImageId; }
    void SetCurrentImageId(const QString &imageId) { currentImageId = imageId; }
    bool IsHeadPortraitChanged() const { return headPortraitChanged; }
    void SetHeadPortraitChanged(bool changed) { headPortraitChanged = changed; }

    // Reports keyed by their id.
    bool AddReport(const Report &report);
    bool GetReport(const QString &guid, Report &out) const;
    bool RemoveReport(const QString &guid);

    QString surname;
    QString name;
    QString sex;            // "0" male, "1" female
    QString idCard;
    QString country;
    QString province;
    QString city;
    QString regions;
    QString address;
    QString age;
    QString birthday;
    QString phone;
    QString telephone;
    QString fax;
    QString email;
    QString newDate;
    QString logDate;
    QString doctor;
    QString caseIllness;
    QString annotation;
    QString headPortraitUrl;  // base address + "headPortrait"
    QImage headPortrait;
    std::list<Image> images;  // display order
    std::list<Report> reports;
    QString guid;             // "id": the key of the cache
    int32_t imageTotal = 0;   // image count of the last image page query
    QString patientId;
    QString accessionNumber;
    QString currentImageId;   // the image to open when the patient is shown
    bool headPortraitChanged = false;
};

Q_DECLARE_METATYPE(Patient)
