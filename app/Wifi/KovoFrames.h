#pragma once
// The Kovo wire format: 32-bit little-endian integers; a frame is [type][payload length]
// followed by the payload.
#include "KovoInfo.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace KovoFrames {

constexpr int kHeaderSize = 8;
constexpr int kImageHeadSize = 100;
// A declared payload length above this is taken as a broken stream (stored-image transfers
// stay far below it).
constexpr qint64 kMaxPayload = 512LL * 1024 * 1024;
// The largest sensor of a Kovo device: 1300 x 1800 pixels of 16 bits.
constexpr qint64 kSensorWidth = 1300;
constexpr qint64 kSensorHeight = 1800;
constexpr qint64 kSensorBytesPerPixel = 2;
// The longest image message (19 or 20) a device can send: its image head and the encoded
// picture of its sensor, with room for four times the raw pixels (any encoding, a colour one too).
constexpr qint64 kMaxImagePayload = kImageHeadSize + 4 * kSensorWidth * kSensorHeight * kSensorBytesPerPixel;
// The most stored images one stored-image message (21) brings.
constexpr qint64 kMaxStoredImages = 20;
// Messages whose payload is a few numbers or nothing (16 to 18 and 23 to 28).
constexpr qint64 kMaxNoticePayload = 1024;
// The most pixels one byte of an encoded picture can give (lossless compression of a flat picture
// stays far below it).
constexpr qint64 kMaxPixelsPerByte = 2048;

// The longest payload a message of this type can carry; -1 for a type that is no message.
qint64 maxPayload(int type);
// Whether a picture of width x height fits the device's largest sensor, either way up.
bool sensorGeometry(int width, int height);
// An encoded picture from the device as its header alone tells it, read before anything is
// decoded. The formats whose size is read there: PNG, JPEG, BMP, PNM (P1 to P6) and TIFF.
struct PictureHeader {
    QString format;   // one of those; empty when the bytes are of no picture format
    int width = 0;
    int height = 0;
    QString refusal;  // why it is not decoded (a size no sensor takes, more pixels than its bytes
                      // hold, a header that gives no size or a false one, a format whose size
                      // cannot be read before decoding); empty: it may be decoded
};
PictureHeader readPictureHeader(const QByteArray &encoded);
// The same without the device's bounds: the size its header gives, refused only for a header that
// gives none or a false one, a format whose size is not read, or more pixels than its bytes hold.
// The file import sizes its pictures with it before they are decoded.
PictureHeader readPictureSize(const QByteArray &encoded);
// The bytes as the decoder is given them: a PNM with its header written again plainly (the format
// allows a comment right after the magic number or a number, "P5#...", which the decoder refuses),
// any other picture as it is.
QByteArray decodableBytes(const QByteArray &encoded);
// Why a picture of width x height that came in bytes bytes cannot be kept: a size no sensor of
// the device takes, or more pixels than its bytes can hold; empty when it may be kept.
QString sizeRefusal(int width, int height, qint64 bytes);

void appendInt(QByteArray &out, qint32 value);
qint32 readInt(const char *bytes);

// [type][4][value]
QByteArray shortCommand(int type, int value);
// [13][0]
QByteArray versionInquiry();
// [type][total] then per index [14][entry length][the integers][the byte string].
QByteArray listFrame(int type, const QVector<QVector<int>> &integers, const QVector<QByteArray> &strings);
// [type][total][10][name length][name in UTF-8][11][file length][file bytes].
QByteArray packageFrame(int type, const QString &fileName, const QByteArray &file);

// The image of a 100-byte head and the bytes behind it; withTime also reads the capture time.
KovoImageData headedImage(const char *record, int length, bool withTime, const QByteArray &holder = QByteArray());
// The images of a complete message of type 19, 20 or 21 (payload without the header). Without
// a holder the images are copies, so payload may be a view of a buffer that goes on changing;
// with one, payload lies in holder, which nobody changes any more, and the images are views of it
// that keep it alive.
// whole (when given) tells whether the payload held all it claims: false for a 19 or 20 without
// image bytes and for a 21 with a record that is no type-22 record with image bytes, or that
// reaches past the payload (the images are then those that could be read).
QVector<KovoImageData> imagesOf(int type, const QByteArray &payload, const QByteArray &holder = QByteArray(),
                                bool *whole = nullptr);

}  // namespace KovoFrames
