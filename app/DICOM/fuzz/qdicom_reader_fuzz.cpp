// A file of any content read by the main program's own DICOM reader: it either decodes an
// 8-bit picture of one or three channels (an empty one for another sample count) or leaves the
// matrix as it was.
#include <cstddef>
#include <cstdint>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "DICOM/QDICOM.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

const QString &scratchFile()
{
    static int argc = 1;
    static char name[] = "qdicom_reader_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;
    static const QString path = [] {
        qInstallMessageHandler(quiet);
        return folder.filePath(QStringLiteral("input.dcm"));
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString &path = scratchFile();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    const cv::Mat untouched(1, 1, CV_16UC1, cv::Scalar(7));
    cv::Mat image = untouched;
    QDICOM().readDICOM(QFile::encodeName(path).toStdString(), image);
    if (image.data == untouched.data)
        return 0;
    if (!image.empty() && (image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3)))
        __builtin_trap();
    return 0;
}
