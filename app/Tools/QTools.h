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
#include <functional>
#include <string>
#include <vector>

class QWidget;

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
    // Every road that ends the program asks mayEnd first; these two do so themselves and return
    // false, ending nothing, when the user keeps the program.
    static bool restartSoftware(QString tip, bool showTip);
    // Shows the tip (when there is one), then ends the event loop and has the program start again
    // with the same arguments once this instance is gone.
    static bool relaunchSoftware(QString tip);

    // The roads that end the program.
    enum class EndRoad {
        Close,        // the main window's close
        ServerLost,   // "Quit the program?" of the lost-server box
        LoginClosed,  // the login dialog closed after a sign-out
        Restart,      // a restart for settings
    };
    // What an end would lose: idle false while an image is on its way, the count of images not
    // saved. The main window installs the one that asks its pages (which store their changed
    // settings first); nothing is lost while none is installed.
    using PendingWork = std::function<void(bool &idle, int &unsaved)>;
    static void setPendingWork(PendingWork work);
    // The one question before the program ends, the same on every road: with images not saved,
    // their count ("3 images are not saved. Do you want to discard them and exit?"); with an
    // image on its way, that; otherwise the road's own question (the close's "Are you sure you
    // want to exit?", the lost-server box's "The server is not available. Quit the program?"; a
    // restart and the login dialog ask nothing then). True when the program may end.
    static bool mayEnd(QWidget *parent, EndRoad road);
    static void waitMs(int ms);
    static void calcByQtimeElapsed();

    static constexpr quint32 kBinMarker = 0xA0B0C0D0u;
    static constexpr qint32 kBinFormat = 123;
};
