/*
 * Keeps an image's processing states and its matrices together. AddStatus sorts the state list by
 * id, and the first entry has a special role: RemoveStatus spares it and IsStatusNew skips it.
 * data.workingState is the current state and data.spareState the applied one; StatusAt and the
 * pointer form of UpdataStatus change only the former. SetOriginalMat fills the original and the
 * two working copies made from it.
 */
#include "Records/Image.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "Tools/MyLogger.h"

namespace {
// Registered during static initialisation, so both types can travel through queued connections.
const int imageTypeId = qRegisterMetaType<Image>("Image");
const int statusTypeId = qRegisterMetaType<SImageStatus>("SImageStatus");

// Accepts ASCII digits only; an empty id or one with a sign or space is compared as text.
bool decimal(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The server's state ids in the order it made them: decimal ids by their value ("9" before "10"),
// any other ids as texts.
bool madeBefore(const QString &a, const QString &b)
{
    if (decimal(a) && decimal(b)) {
        const auto digits = [](const QString &t) {
            int zeros = 0;
            // Stops before the last character, so "000" becomes "0" and not an empty text.
            while (zeros + 1 < t.size() && t.at(zeros) == QLatin1Char('0'))
                ++zeros;
            return t.mid(zeros);
        };
        // Compared as digit strings, so a long id cannot overflow an integer: "9" precedes "10"
        // because it has fewer digits, and "19" precedes "21" by text at equal length.
        const QString x = digits(a), y = digits(b);
        if (x.size() != y.size())
            return x.size() < y.size();
        return x < y;
    }
    return a < b;
}
}  // namespace

int Image::StatusCount() const
{
    return static_cast<int>(statuses.size());
}

SImageStatus Image::StatusAt(int index)
{
    if (index < 0 || index >= StatusCount()) {
        SImageStatus none;
        none.id = "NULL";
        return none;
    }
    data.workingState = statuses[static_cast<size_t>(index)];
    return data.workingState;
}

bool Image::AddStatus(SImageStatus status)
{
    statuses.push_back(status);
    // Stable, so states with equal ids stay in arrival order; duplicates are not refused.
    std::stable_sort(statuses.begin(), statuses.end(),
                     [](const SImageStatus &a, const SImageStatus &b) { return madeBefore(a.id, b.id); });
    if (statuses.size() >= 2) {
        data.spareState = statuses.front();
        data.workingState = statuses.front();
    }
    return true;
}

bool Image::RemoveStatus(const QString &id)
{
    // Starts at 1, so the first state's id gives false unless a later entry shares it.
    for (size_t i = 1; i < statuses.size(); ++i) {
        if (statuses[i].id == id) {
            statuses.erase(statuses.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

// Writes through the pointer: with keepId the caller's state comes back carrying the current
// state's id. With an empty list the id stays as passed and statusReplaced is not set.
bool Image::UpdataStatus(SImageStatus *status, bool keepId)
{
    MyLogger::log_qInfo("Image", "UpdataStatus << start", "st.id= " + status->id);
    if (keepId && !statuses.empty()) {
        status->id = data.workingState.id;
        statuses.front() = *status;
        statusReplaced = true;
    }
    data.workingState = *status;
    MyLogger::log_qInfo("Image", "UpdataStatus << end", "st.id= " + status->id);
    return true;
}

// Returns true even when no stored state has the id; the current and applied states are not
// touched.
bool Image::UpdataStatus(SImageStatus status)
{
    for (SImageStatus &stored : statuses) {
        if (stored.id == status.id)
            stored = status;
    }
    return true;
}

bool Image::IsStatusNew(const SImageStatus &s) const
{
    // With no state or just the first one, the answer is true whatever the values. The id is not
    // compared, so equal settings under another id count as known.
    for (size_t i = 1; i < statuses.size(); ++i) {
        const SImageStatus &o = statuses[i];
        const bool same = o.flip == s.flip && o.rotate == s.rotate && o.nbegin == s.nbegin &&
                          o.nend == s.nend && o.contrast == s.contrast &&
                          o.luminance == s.luminance && o.gamma == s.gamma &&
                          o.enhanceEdge == s.enhanceEdge && o.reverse == s.reverse &&
                          o.emboss == s.emboss && o.applyColormap == s.applyColormap &&
                          o.autoContrast == s.autoContrast && o.autoSharpen == s.autoSharpen &&
                          o.hd == s.hd && o.prehandle == s.prehandle &&
                          o.measurementL == s.measurementL && o.measurementA == s.measurementA &&
                          o.measures == s.measures;
        if (same)
            return false;
    }
    return true;
}

SImageStatus Image::GetCurrentStatus() const
{
    return data.workingState;
}

SImageStatus Image::GetAppliedStatus() const
{
    return data.spareState;
}

void Image::SetAppliedStatus(SImageStatus status)
{
    data.spareState = status;
}

// The returned cv::Mat shares its pixels with the record, so clone it before writing into it. The
// same holds for the next three getters.
cv::Mat Image::GetOriginalMat() const
{
    return data.original;
}

cv::Mat Image::GetSmallMat() const
{
    return data.thumbnail;
}

cv::Mat Image::GetZoomMat() const
{
    return data.spareImage2;
}

cv::Mat Image::GetWorkingCopy() const
{
    return data.processed;
}

QSize Image::GetOriginalSize() const
{
    return QSize(data.original.cols, data.original.rows);
}

bool Image::SetOriginalMat(cv::Mat mat)
{
    // Pictures with 3 or 4 channels are read in RGB order; others are kept as they are. The
    // conversion allocates new pixels for this local header, so the caller's picture stays
    // unchanged.
    if (mat.channels() == 4)
        cv::cvtColor(mat, mat, cv::COLOR_RGBA2GRAY);
    else if (mat.channels() == 3)
        cv::cvtColor(mat, mat, cv::COLOR_RGB2GRAY);
    // Separate clones, so work on processed or stepSnapshot cannot reach the original.
    data.original = mat.clone();
    data.stepSnapshot = mat.clone();
    data.processed = mat.clone();
    return true;
}

bool Image::SetSmallMat(const cv::Mat &mat)
{
    data.thumbnail = mat.clone();
    return true;
}

bool Image::SetLoadedSmallMat(const cv::Mat &mat)
{
    SetSmallMat(mat);
    // Judged after storing, so an empty picture also clears a mark set earlier.
    smallImageLoaded = !data.thumbnail.empty();
    return true;
}

bool Image::SetZoomMat(const cv::Mat &mat)
{
    data.spareImage2 = mat.clone();
    return true;
}

// Shares the caller's pixels instead of cloning them, so a later write on either side shows in
// both.
bool Image::AssignSmallMat(const cv::Mat &mat)
{
    data.thumbnail = mat;
    return true;
}

int Image::GetProcessingType() const
{
    return data.processingType;
}

QString Image::GetProcessingSource() const
{
    return data.source;
}
