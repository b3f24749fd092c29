#pragma once
// Small conversions shared by the endpoint sources of Service: picture matrices to and from
// QImage, ids and numbers between JSON values and their texts.
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QJsonValue>
#include <QString>
#include <opencv2/core.hpp>

namespace serviceendpoints {

// 8-bit grey, 8-bit BGR, 8-bit BGRA and 16-bit grey matrices; other types give a null image.
QImage matToImage(const cv::Mat &mat);
// Grey, indexed, RGB888, 32-bit and 16-bit grey images; a null image gives an empty matrix.
cv::Mat imageToMat(const QImage &image);

// A picture the data server sent, decoded only after its header has told its size: bytes that
// name no size, or a picture larger than File Import takes, give a null image without a pixel
// decoded (tooLarge tells the second).
QImage decodePicture(const QByteArray &bytes, bool *tooLarge = nullptr);

// The address of a server-relative path: base followed by the path, whose '\' separators
// (a server on Windows) become '/'.
QString serverUrl(const QString &base, const QString &path);

// A JSON number as the decimal text of its integer (a missing or other value gives "0").
QString idText(const QJsonValue &value);
// A JSON string read as a base-10 integer (other text or type gives 0).
int intFromText(const QJsonValue &value);
// General format with at most 6 significant digits.
QString numberText(double value);

// Whether the answer of an add says the server held a record of the add's save mark already (an
// earlier request of the same save got there first): the answer names that record.
inline bool alreadyStored(const QJsonValue &data) { return data.toObject().value("alreadyStored").toBool(); }
// Whether that record has been deleted since (on another workstation): no success of the save.
inline bool heldRecordDeleted(const QJsonValue &data)
{
    return alreadyStored(data) && data.toObject().value("deleted").toBool();
}

// Reads a list that the server gives page by page. What the server says of the rest (its total,
// or that a next page follows) may end the reading early but never keeps it going: it ends at a
// page shorter than asked, at a page that brings no entry not seen before, once the count the
// first page announced is read, and at maxEntries whatever the server says.
class PageWalk
{
public:
    PageWalk(int pageSize, int maxEntries) : pageSize_(pageSize), maxEntries_(maxEntries) {}
    // The entries of a page to take: at most the page size asked for.
    QJsonArray taken(const QJsonArray &list) const;
    // After a page with these entry ids, the server's word whether more follow and its count of
    // the whole list (-1 when it gives none): whether to ask for the next page.
    bool next(const QStringList &ids, bool serverSaysMore, qint64 total = -1);

private:
    int pageSize_;
    int maxEntries_;
    int pages_ = 0;
    qint64 announced_ = -1;
    QSet<QString> seen_;
};

// The "id" of every entry of a listed page, as text.
QStringList entryIds(const QJsonArray &list);

// The most entries the client reads of one list (pages of a patient's images, the patients of a
// name): far more than any patient or name has, few enough to end a server's endless list.
constexpr int kMostListed = 100000;

}  // namespace serviceendpoints
