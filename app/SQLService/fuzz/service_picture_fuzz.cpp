// A picture as the data server sends it, decoded and converted the way the client takes it: its
// size is read first and a picture past File Import's bound is never decoded; a decoded picture
// becomes a matrix of its own size.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QCoreApplication>

#include "Patient/PatientInterfaceAcquisition.h"
#include "SQLService/ServiceEndpointHelpers.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    static int argc = 1;
    static char name[] = "service_picture_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);  // the image format plug-ins
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    bool tooLarge = false;
    const QImage image =
        serviceendpoints::decodePicture(QByteArray(reinterpret_cast<const char *>(bytes), int(size)), &tooLarge);
    if (image.isNull())
        return 0;
    if (tooLarge || qint64(image.width()) * image.height() > PatientInterfaceAcquisition::kImportPixelLimit)
        __builtin_trap();
    const cv::Mat mat = serviceendpoints::imageToMat(image);
    if (!mat.empty() && (mat.cols != image.width() || mat.rows != image.height()))
        __builtin_trap();
    return 0;
}
