#pragma once
// Static helpers of the main program: encodings, colour texts, JSON, bytes, files and folders,
// the binary container file, normalised image writing, versions and ending the program.
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

class QTools
{
    Q_DECLARE_TR_FUNCTIONS(QTools)

public:
    QTools() = delete;

    // Text and encoding
    static QString str2qstr(const std::string &bytes);
    static std::string localToUtf8(const std::string &bytes);
    static std::string utf8ToLocal(const std::string &bytes);
    static std::string qstr2str(const QString &text);
    static QByteArray qstr2char(const QString &text);
    static constexpr int kBufferSize = 100;
    // A new[]-allocated buffer of kBufferSize bytes: at most 99 bytes of UTF-8 (cut at a
    // character boundary) and a NUL. The caller frees it with delete[].
    static char *qstr2buffer(const QString &text);
    static QString reencodeUtf8(const QString &text);
    static QString decodeUtf8OrGbk(const QByteArray &bytes);
    static QString decodeGb18030(const QString &text);
    static int compareTrimmed(const QString &a, const QString &b);
    static QString stripExtension(const QString &fileName);
    static int textLength(const char *text);
    static QString twoDigits(int n);
    static QString sizeToText(qint64 bytes);

    // Colours and JSON
    static QString colorToString(const QColor &color, const QString &form);
    static QColor stringToColor(const QString &text);
    static QJsonObject stringToJson(const QString &text);

    // Numbers and bytes
    static QByteArray intToByte(int value);
    static int byteToInt(const unsigned char *byte);
    static int readInt32(const unsigned char *bytes);

    // Files and folders
    static QString fileMd5(const QString &path);
    // Both put the target down whole (SafeWrite) or leave it as it was.
    static bool copyFile(const QString &source, const QString &target, bool removeSource);
    static bool moveFile(const QString &source, const QString &target);
    static bool removeFile(const QString &path);
    static bool removeDir(const QString &path);
    static bool makeDir(const QString &path);
    static bool fileExists(const QString &path);
    static QStringList listImageFiles(const QString &folder);
    static QString getDataRoot();
    // The container: marker 0xA0B0C0D0, format 123, then the payload as a Qt byte array.
    // False when the file cannot be written; the old content then stays.
    static bool writeBinFile(const QByteArray &payload, const QString &path);
    static bool readBinFile(QByteArray &payload, const QString &path);
    static QString rawFrameFilePath();
    static void readRawFrameFile();

    // Images
    // The picture spread over 0..255 by its minimum and maximum, encoded in memory by the image
    // library's writer for suffix ("bmp", "png", "jpg", ...).
    static bool encodeNormalized(const QString &suffix, cv::Mat image, QByteArray *bytes);
    // The same, written whole to path (SafeWrite): false, with the reason, and nothing new under
    // path when it cannot be.
    static bool imwriteNormalized(const char *path, cv::Mat image, QString *error = nullptr);
    static bool writeImage();

    // Versions, process and timing
    static std::vector<int> versionToList(const QString &version);
    static int compareVersion(const QString &a, const QString &b);
    static int getVersionNumber();
    // Version number of a version text ("V1.0.19" -> 1019; fewer than three parts -> 100).
    static int versionNumberOf(const QString &version);
    static void restartSoftware(QString tip, bool showTip);
    // Shows the tip, then ends the event loop and has the program start again with the same
    // arguments once this instance is gone.
    static void relaunchSoftware(QString tip);
    static void waitMs(int ms);
    static void calcByQtimeElapsed();

    static constexpr quint32 kBinMarker = 0xA0B0C0D0u;
    static constexpr qint32 kBinFormat = 123;
};
