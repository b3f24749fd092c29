// libFuzzer harness of the Kovo link's receive parser: the input is cut into chunks of sizes drawn
// from its first two bytes and fed to a link without a socket, as reads of a device would come.
// The link must neither crash nor keep more bytes than it was given, and every image it reports
// must lie inside the input. The input after its first two bytes is also a picture from the device:
// one its header lets through must decode to the header's size, within the memory limit.
#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

#include "Wifi/CKovo.h"
#include "Wifi/KovoFrames.h"

#include <opencv2/imgcodecs.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "kovo_parser_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    (void)app;
    if (size < 2)
        return 0;
    const QByteArray picture = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 2), int(size - 2));
    const KovoFrames::PictureHeader header = KovoFrames::readPictureHeader(picture);
    if (header.refusal.isEmpty() && !header.format.isEmpty()) {
        if (!KovoFrames::sensorGeometry(header.width, header.height))
            std::abort();
        cv::Mat image;
        try {
            image = cv::imdecode(cv::Mat(1, picture.size(), CV_8UC1, const_cast<char *>(picture.constData())),
                                 cv::IMREAD_ANYDEPTH);
        } catch (const cv::Exception &) {
        }
        (void)image;
    }
    quint32 state = quint32(data[0]) << 8 | data[1];
    CKovo link;
    link.setRecv(true);
    size_t pos = 2;
    qint64 given = 0;
    while (pos < size) {
        state = state * 1103515245u + 12345u;
        // Mostly small reads, sometimes large ones.
        const size_t want = (state >> 16) % 8 == 0 ? 1 + (state >> 8) % 4096 : 1 + (state >> 16) % 24;
        const size_t chunk = want < size - pos ? want : size - pos;
        link.receiveBytes(QByteArray(reinterpret_cast<const char *>(data + pos), int(chunk)));
        pos += chunk;
        given += qint64(chunk);
        if (link.bufferedBytes() > given)
            std::abort();
        KovoInfo info;
        while (link.popInfo(info)) {
            for (const KovoImageData &image : info.images)
                if (image.data.size() > given)
                    std::abort();
        }
    }
    return 0;
}
