#pragma once
// One uncompressed device-independent bitmap as a TWAIN native transfer delivers it: the header,
// the colour table and the pixel rows, checked against the memory block they came in. It turns
// 1-, 4-, 8- and 24-bit pictures into a 24-bit picture (blue, green, red bytes) and a QPixmap.
#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QVector>
#include <cstddef>
#include <cstdint>

// The bitmap header at the start of a packed DIB (little-endian, 40 bytes).
#pragma pack(push, 1)
struct DibInfoHeader
{
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(DibInfoHeader) == 40, "DIB header is 40 bytes");
static_assert(offsetof(DibInfoHeader, biBitCount) == 14, "bit count at byte 14");
static_assert(offsetof(DibInfoHeader, biClrUsed) == 32, "colours used at byte 32");

class CDIB
{
public:
    CDIB() = default;
    // Copies a packed DIB (header, colour table, rows) out of a memory block of size bytes. A
    // block that is too short for what its header announces, a compressed DIB or a bit count
    // other than 1, 4, 8 or 24 gives an empty bitmap.
    static CDIB fromPacked(const void *data, size_t size);
    // The depths (bits per pixel) fromPacked takes: 1, 4, 8 and 24.
    static bool depthTaken(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }
    // A 24-bit bitmap of the given size with zeroed rows.
    static CDIB blank24(int width, int height);

    bool isNull() const { return width_ <= 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bitCount() const { return bits_; }
    int bytesPerRow() const { return stride_; }
    const QVector<uint32_t> &colourTable() const { return table_; }
    // Row y, 0 = the top row.
    const uchar *row(int y) const;
    uchar *row(int y);

    // The same picture with 24 bits per pixel: a copy when it has 24 already, else each pixel
    // looked up in the colour table.
    CDIB to24Bit() const;
    // The picture as a QImage (RGB888); null when the bitmap is empty.
    QImage toImage() const;

private:
    int width_ = 0;
    int height_ = 0;
    int bits_ = 0;
    int stride_ = 0;
    QVector<uint32_t> table_; // RGBQUAD entries: blue, green, red, reserved (low byte first)
    QByteArray rows_;         // bottom-up, as in the DIB
};

// A native transfer's packed DIB as a pixmap; an empty pixmap when it cannot be converted.
QPixmap dibToPixmap(const void *data, size_t size);
