/*
 * Manages the images and reports held inside one patient record. Both lists are searched linearly
 * by id, and adding refuses an id that is already present. Lookups copy the element out, so a
 * changed copy of an image goes back through UpdateImage.
 */
#include "Records/Patient.h"

#include <algorithm>

#include "Tools/MyLogger.h"

namespace {
const int patientTypeId = qRegisterMetaType<Patient>("Patient");
const char kSource[] = "Patient";

// Serves both lists; in const methods List deduces to a const list and the result is a
// const_iterator. A missing id gives end(), which must be tested before use.
template <typename List, typename Key>
auto findById(List &list, const Key &id)
{
    return std::find_if(list.begin(), list.end(), [&](const auto &item) { return item.id == id; });
}
}  // namespace

bool Patient::InsertImage(const Image &image)
{
    if (findById(images, image.id) != images.end())
        return false;
    images.push_front(image);
    return true;
}

bool Patient::AppendImage(const Image &image)
{
    if (findById(images, image.id) != images.end())
        return false;
    images.push_back(image);
    return true;
}

bool Patient::GetImage(const QString &imageId, Image &out) const
{
    auto it = findById(images, imageId);
    if (it == images.end())
        return false;
    out = *it;
    return true;
}

// A null out gives false before any search.
bool Patient::GetImage(const QString &imageId, Image *out) const
{
    return out && GetImage(imageId, *out);
}

bool Patient::UpdateImage(const Image *image)
{
    if (!image)
        return false;
    // The element is overwritten in place, so the image keeps its position in the display order.
    auto it = findById(images, image->id);
    if (it == images.end())
        return false;
    *it = *image;
    return true;
}

// currentImageId and imageTotal are left as they are.
bool Patient::RemoveImage(const QString &imageId)
{
    MyLogger::log_qInfo(kSource, "RemoveImage << start", "guid = " + imageId);
    auto it = findById(images, imageId);
    if (it == images.end()) {
        MyLogger::log_qInfo(kSource, "RemoveImage << end", "guid = " + imageId);
        return false;
    }
    images.erase(it);
    return true;
}

bool Patient::AddReport(const Report &report)
{
    MyLogger::log_qInfo(kSource, "AddReport << start", "report.guid = " + report.id);
    // A duplicate id leaves the held report unchanged.
    if (findById(reports, report.id) != reports.end())
        return false;
    reports.push_back(report);
    MyLogger::log_qInfo(kSource, "AddReport << end", "report.guid = " + report.id);
    return true;
}

bool Patient::GetReport(const QString &guid, Report &out) const
{
    MyLogger::log_qInfo(kSource, "GetReport << start", "guid = " + guid);
    auto it = findById(reports, guid);
    const bool found = it != reports.end();
    // When the id is absent, out keeps its previous content.
    if (found)
        out = *it;
    MyLogger::log_qInfo(kSource, "GetReport << end", (found ? "true guid = " : "false guid = ") + guid);
    return found;
}

bool Patient::RemoveReport(const QString &guid)
{
    MyLogger::log_qInfo(kSource, "RemoveReport << start", "guid = " + guid);
    auto it = findById(reports, guid);
    const bool found = it != reports.end();
    if (found)
        reports.erase(it);
    MyLogger::log_qInfo(kSource, "RemoveReport << end", (found ? "true guid = " : "false guid = ") + guid);
    return found;
}
