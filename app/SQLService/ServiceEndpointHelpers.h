#pragma once
// Small conversions shared by the endpoint sources of Service: picture matrices to and from
// QImage, ids and numbers between JSON values and their texts.
#include <QImage>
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

}  // namespace serviceendpoints
