/*
 * Gathers the program's helpers for text encodings, number and colour texts, files, pictures,
 * version numbers and the program's end. Much of it is stateless; the exceptions read the settings
 * or the data root, or use the one stored PendingWork callback. File writes go through SafeWrite,
 * and copying and moving refuse a target that exists. Both restart methods first ask mayEnd, which
 * puts a question to the user when work would be lost.
 */
#include "Tools/QTools.h"

#include "Main/StartUp.h"

#include <quillon/platform/Utf8Cut.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <opencv2/imgcodecs.hpp>

#include "Global/Global.h"
#include "Landing/ShellMessage.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/SafeWrite.h"

namespace {
const char kTools[] = "tools";

// Bytes from a fixed-size buffer may carry leftovers behind the first NUL; only what stands before
// it counts as text.
std::string upToNul(const std::string &bytes)
{
    const size_t nul = bytes.find('\0');
    return nul == std::string::npos ? bytes : bytes.substr(0, nul);
}
}  // namespace

// The setting decides how the bytes are read: "0" means the system's local encoding, anything else
// UTF-8. It is asked on each call.
QString QTools::str2qstr(const std::string &bytes)
{
    const std::string text = upToNul(bytes);
    if (SettingStore().GetFontFormSetting() == "0") {
        MyLogger::log_qDebug(kTools, "QString QTools::str2qstr(const std::string &)", "lang == 0");
        return QString::fromLocal8Bit(text.c_str());
    }
    MyLogger::log_qDebug(kTools, "QString QTools::str2qstr(const std::string &)", "lang == 1");
    return QString::fromUtf8(text.c_str());
}

std::string QTools::localToUtf8(const std::string &bytes)
{
    return QString::fromLocal8Bit(upToNul(bytes).c_str()).toUtf8().toStdString();
}

std::string QTools::utf8ToLocal(const std::string &bytes)
{
    return QString::fromUtf8(upToNul(bytes).c_str()).toLocal8Bit().toStdString();
}

std::string QTools::qstr2str(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}

QByteArray QTools::qstr2char(const QString &text)
{
    return text.toUtf8();  // QByteArray keeps a terminating NUL behind its data
}

// The caller owns the buffer and frees it with delete[]. It has kBufferSize bytes whatever the
// text's length; a longer text is cut, with one byte kept for the NUL.
char *QTools::qstr2buffer(const QString &text)
{
    char *buffer = new char[kBufferSize];
    const QByteArray utf8 = text.toUtf8();
    const std::size_t n = quillon::platform::utf8CutLength(utf8.constData(), std::size_t(utf8.size()), kBufferSize - 1);
    std::memcpy(buffer, utf8.constData(), n);
    buffer[n] = '\0';
    return buffer;
}

QString QTools::reencodeUtf8(const QString &text)
{
    QTextCodec *codec = QTextCodec::codecForName("UTF-8");
    return codec->toUnicode(text.toUtf8());
}

QString QTools::decodeUtf8OrGbk(const QByteArray &bytes)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    // One invalid sequence makes the whole text be read as GBK, not just the bad part. The bytes
    // D6 D0 are such a case: D6 asks for a continuation byte, D0 is none, and GBK reads the pair
    // as one character. Without a GBK codec the UTF-8 reading stays.
    if (state.invalidChars > 0) {
        if (QTextCodec *gbk = QTextCodec::codecForName("GBK"))
            return gbk->toUnicode(bytes);
    }
    return text;
}

QString QTools::decodeGb18030(const QString &text)
{
    QTextCodec *codec = QTextCodec::codecForName("GB18030");
    const QByteArray local = text.toLocal8Bit();
    return codec ? codec->toUnicode(local) : QString::fromLocal8Bit(local);
}

// Compares the bytes of the local encoding, case-sensitively and not in dictionary order; the sign
// of the result gives the order.
int QTools::compareTrimmed(const QString &a, const QString &b)
{
    return qstrcmp(a.trimmed().toLocal8Bit(), b.trimmed().toLocal8Bit());
}

QString QTools::stripExtension(const QString &fileName)
{
    if (fileName.isEmpty())
        return QString();
    const int dot = fileName.lastIndexOf('.');
    return dot < 0 ? fileName : fileName.left(dot);
}

int QTools::textLength(const char *text)
{
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

QString QTools::twoDigits(int n)
{
    return n > 9 ? QString::number(n) : "0" + QString::number(n);
}

// The unit is chosen before rounding: 1536 gives "1.50K", and 1048575, one byte below the next
// unit, gives "1024.00K".
QString QTools::sizeToText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(static_cast<double>(bytes), 'g', 6) + "B";
    if (bytes < 1048576)
        return QString::number(bytes / 1024.0, 'f', 2) + "K";
    if (bytes < 1073741824)
        return QString::number(bytes / 1048576.0, 'f', 2) + "M";
    return QString::number(bytes / 1073741824.0, 'f', 2) + "G";
}

QString QTools::colorToString(const QColor &color, const QString &form)
{
    const QString rgb = QString("%1_%2_%3").arg(color.red()).arg(color.green()).arg(color.blue());
    if (form == "RGBA")
        return rgb + "_" + QString::number(color.alpha());
    if (form == "RGB")
        return rgb;
    return QStringLiteral("0_255_0");
}

// A fourth part, the alpha of the RGBA form, is ignored. Each number keeps its low eight bits, so
// 300 becomes 44, and a part that is no number becomes 0.
QColor QTools::stringToColor(const QString &text)
{
    const QStringList parts = text.split('_', Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return QColor(Qt::white);
    return QColor(parts[0].toInt() & 0xFF, parts[1].toInt() & 0xFF, parts[2].toInt() & 0xFF);
}

// Broken JSON, an array and an empty text all give an empty object, which the caller cannot tell
// from "{}".
QJsonObject QTools::stringToJson(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QJsonObject();
    return doc.object();
}

// Lowest byte first on any machine: 258 becomes 02 01 00 00. readInt32 turns it back.
QByteArray QTools::intToByte(int value)
{
    const quint32 v = static_cast<quint32>(value);
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

int QTools::byteToInt(const unsigned char *byte)
{
    return byte ? static_cast<int>(*byte) : 0;
}

int QTools::readInt32(const unsigned char *bytes)
{
    // Needs four readable bytes. They are widened to unsigned before the shift, so a high byte of
    // 0x80 or more does not overflow a signed int.
    const quint32 v = static_cast<quint32>(bytes[0]) | (static_cast<quint32>(bytes[1]) << 8) |
                      (static_cast<quint32>(bytes[2]) << 16) | (static_cast<quint32>(bytes[3]) << 24);
    return static_cast<int>(v);
}

// A file that cannot be opened gives the hash of no content, the same as an empty file.
QString QTools::fileMd5(const QString &path)
{
    QFile file(path);
    QByteArray content;
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

static bool makeTargetFolder(const QString &target)
{
    const QString folder = QFileInfo(target).absolutePath();
    return QDir(folder).exists() || QDir().mkpath(folder);
}

// The result speaks of the copy alone: it is true even when the source could not be removed
// afterwards.
bool QTools::copyFile(const QString &source, const QString &target, bool removeSource)
{
    if (!makeTargetFolder(target) || QFileInfo::exists(target))
        return false;
    const bool copied = SafeWrite::copy(source, target);
    if (copied && removeSource)
        QFile::remove(source);
    return copied;
}

bool QTools::moveFile(const QString &source, const QString &target)
{
    // rename would silently replace an existing target file, so that is ruled out first. Folders
    // are refused as a source.
    if (!makeTargetFolder(target) || QFileInfo::exists(target) || !QFileInfo(source).isFile())
        return false;
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    // Onto another file system: a whole copy, then the source goes.
    return errno == EXDEV && copyFile(source, target, true);
}

bool QTools::removeFile(const QString &path)
{
    return QFile::remove(path);
}

bool QTools::removeDir(const QString &path)
{
    // A folder that does not exist counts as removed. path must not be empty, which QDir takes as
    // the current folder.
    return QDir(path).removeRecursively();
}

bool QTools::makeDir(const QString &path)
{
    return QDir(path).exists() || QDir().mkpath(path);
}

bool QTools::fileExists(const QString &path)
{
    return QFileInfo::exists(path);
}

QStringList QTools::listImageFiles(const QString &folder)
{
    // Gives bare names without the folder, sorted by name. The filters ignore case, so "A.JPG" is
    // listed too.
    return QDir(folder).entryList({"*.jpg", "*.png"}, QDir::Files | QDir::Readable, QDir::Name);
}

QString QTools::getDataRoot()
{
    const QString root = Global::dataRoot();
    // The fallback keeps paths built from the root, such as "/rawFrame.bin" behind it, from
    // starting at the top of the file system.
    return root.isEmpty() ? QDir::currentPath() : root;
}

bool QTools::writeBinFile(const QByteArray &payload, const QString &path)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << kBinMarker << kBinFormat << payload;
    return out.status() == QDataStream::Ok && SafeWrite::bytes(path, bytes);
}

bool QTools::readBinFile(QByteArray &payload, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    quint32 marker = 0;
    qint32 format = 0;
    in >> marker;
    if (in.status() != QDataStream::Ok || marker != kBinMarker)
        return false;
    in >> format;
    if (in.status() != QDataStream::Ok || format != kBinFormat)
        return false;
    QByteArray data;
    in >> data;
    if (in.status() != QDataStream::Ok)
        return false;
    // Set only after everything was read well, so a failed read leaves the caller's payload as it
    // was.
    payload = data;
    MyLogger::log_qDebug(kTools, "bool QTools::readBinFile(QByteArray &, const QString &)", "in >> readData");
    return true;
}

QString QTools::rawFrameFilePath()
{
    return getDataRoot() + "/rawFrame.bin";
}

void QTools::readRawFrameFile()
{
    QFile file(rawFrameFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    qint32 header[3] = {0, 0, 0};
    if (file.read(reinterpret_cast<char *>(header), sizeof header) != sizeof header)
        return;
    // The length from the header is held between 0 and what the file still has: 5000 with 100
    // bytes left reads 100, and a negative one reads nothing.
    const qint64 n = qBound<qint64>(0, header[2], file.size() - file.pos());
    file.read(n);  // read and discarded
}

bool QTools::encodeNormalized(const QString &suffix, cv::Mat image, QByteArray *bytes)
{
    if (image.empty() || !bytes)
        return false;
    double minValue = 0.0;
    double maxValue = 0.0;
    // minMaxLoc wants a single channel for this, so the channels are laid side by side and share
    // one range.
    cv::minMaxLoc(image.reshape(1), &minValue, &maxValue);
    // Stretches the range to 0..255: values from 100 to 600 give factor 0.51 and offset -51, so
    // 100 becomes 0 and 600 becomes 255. A picture of one value gets factor 0 instead of a
    // division by zero.
    double factor = (maxValue - minValue) > 2.220446049250313e-16 ? 255.0 / (maxValue - minValue) : 0.0;
    double offset = -minValue * factor;
    if (image.type() == CV_32FC1) {
        factor = static_cast<float>(factor);
        offset = static_cast<float>(offset);
    }
    image.convertTo(image, image.type(), factor, offset);
    // OpenCV throws for a suffix it has no encoder for; the caller gets false and bytes stays
    // unchanged.
    try {
        std::vector<uchar> encoded;
        if (!cv::imencode(("." + suffix).toStdString(), image, encoded) || encoded.empty())
            return false;
        *bytes = QByteArray(reinterpret_cast<const char *>(encoded.data()), int(encoded.size()));
        return true;
    } catch (const cv::Exception &) {
        return false;
    }
}

bool QTools::imwriteNormalized(const char *path, cv::Mat image, QString *error)
{
    if (image.empty() || !path)
        return false;
    const QString target = QFile::decodeName(path);
    QByteArray bytes;
    if (!encodeNormalized(QFileInfo(target).suffix(), image, &bytes)) {
        if (error)
            *error = QCoreApplication::translate("ImageExport", "The picture could not be encoded");
        return false;
    }
    return SafeWrite::bytes(target, bytes, error);
}

bool QTools::writeImage()
{
    cv::Mat image;
    std::vector<uchar> encoded;
    try {
        image.convertTo(image, CV_16U);
        cv::normalize(image, image, 0, 65536, cv::NORM_MINMAX);
        if (!cv::imencode(".png", image, encoded, {cv::IMWRITE_PNG_COMPRESSION, 0}))
            return false;
    } catch (const cv::Exception &) {
        return false;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(encoded.data()), int(encoded.size()));
    const bool moved = SafeWrite::bytes("export.png", bytes) && moveFile("export.png", getDataRoot() + "/images/export.png");
    if (moved)
        MyLogger::log_qDebug(kTools, "bool QTools::writeImage()", "OK");
    return moved;
}

std::vector<int> QTools::versionToList(const QString &version)
{
    std::vector<int> numbers;
    QStringList parts = version.split('.', Qt::KeepEmptyParts);
    // Drops the first character whatever it is: "V1.2.3" gives 1, 2, 3, but "10.2" would give 0,
    // 2. The version must come with its letter.
    if (!parts.isEmpty())
        parts[0] = parts[0].mid(1);
    for (const QString &part : parts)
        numbers.push_back(part.toInt());
    return numbers;
}

int QTools::compareVersion(const QString &a, const QString &b)
{
    const std::vector<int> x = versionToList(a);
    const std::vector<int> y = versionToList(b);
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (x[i] > y[i])
            return 1;
        if (x[i] < y[i])
            return -1;
    }
    return 0;
}

// The first three parts are joined as digits, not weighted: "V1.2.3" gives 123 and "V1.2.10" gives
// 1210. Fewer than three parts give 100, the same as "V1.0.0".
int QTools::versionNumberOf(const QString &version)
{
    const QStringList parts = version.split('.');
    if (parts.size() < 3)
        return 100;
    QString joined = parts[0] + parts[1] + parts[2];
    joined.remove('V').remove('v').remove('.');
    return joined.toInt();
}

int QTools::getVersionNumber()
{
    const QStringList group = SettingStore().GetVersionSetting();
    return versionNumberOf(group.size() >= 2 ? group[0] : QStringLiteral("V1.0.0"));
}

namespace {
QTools::PendingWork &pendingWork()
{
    static QTools::PendingWork work;
    return work;
}
}  // namespace

void QTools::setPendingWork(PendingWork work) { pendingWork() = std::move(work); }

// The most costly loss is asked about first: unsaved images, then a running acquisition, then the
// plain question of the road. Without a PendingWork callback the program counts as idle with
// nothing unsaved. With two unsaved images a restart asks about discarding "them" and restarting.
bool QTools::mayEnd(QWidget *parent, EndRoad road)
{
    bool idle = true;
    int unsaved = 0;
    if (pendingWork())
        pendingWork()(idle, unsaved);
    const bool restart = road == EndRoad::Restart;
    QString title = tr("Close Software");
    QMessageBox::Icon icon = QMessageBox::Information;
    QString question;
    if (unsaved > 0) {
        question = QString::number(unsaved) + tr(" images are not saved. Do you want to discard ") +
                   (unsaved > 1 ? tr("them") : tr("it")) + (restart ? tr(" and restart") : tr(" and exit")) + "?";
    } else if (!idle) {
        question = restart ? tr("Image acquisition in progress, are you sure you want to restart?")
                           : tr("Image acquisition in progress,Are you sure you want to exit?");
    } else if (road == EndRoad::Close) {
        question = tr("Are you sure you want to exit?");
    } else if (road == EndRoad::ServerLost) {
        title = tr("Tips");
        icon = QMessageBox::Question;
        question = tr("The server is not available. Quit the program?");
    }
    // Reached without a question by a restart with nothing pending, for example; it goes ahead
    // unasked.
    if (question.isEmpty())
        return true;
    if (restart)
        title = tr("Tips");
    // Return gives up nothing: with images unsaved or on their way it keeps the program.
    const QMessageBox::StandardButton onReturn = unsaved > 0 || !idle ? QMessageBox::No : QMessageBox::Yes;
    const bool yes = ShellMessage::show(parent, icon, title, question, QMessageBox::Yes | QMessageBox::No, onReturn) ==
                     QMessageBox::Yes;
    MyLogger::log_qInfo(kTools, yes ? "end confirmed" : "end declined", question);
    return yes;
}

bool QTools::restartSoftware(QString tip, bool showTip)
{
    MyLogger::log_qDebug(kTools, "void QTools::restartSoftware(QString tip,bool flag)", QVariant());
    if (!mayEnd(nullptr, EndRoad::Restart))
        return false;
    if (showTip) {
        ShellMessage::information(QApplication::activeWindow(), tr("tips"), tip);
    }
    // exit only tells the event loop to end; this method still returns, and the caller's code runs
    // on until then.
    QCoreApplication::exit(0);
    return true;
}

bool QTools::relaunchSoftware(QString tip)
{
    MyLogger::log_qInfo(kTools, "relaunchSoftware", tip);
    if (!mayEnd(nullptr, EndRoad::Restart))
        return false;
    if (!tip.isEmpty())
        ShellMessage::information(QApplication::activeWindow(), tr("tips"), tip);
    // Requested only after the user has agreed, so a declined end leaves no relaunch behind.
    StartUp::requestRelaunch();
    QCoreApplication::exit(0);
    return true;
}

// Events go on being handled during the wait, so clicks and timers may run other code, and the
// caller must expect its state to have changed.
void QTools::waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void QTools::calcByQtimeElapsed()
{
    QElapsedTimer timer;
    timer.start();
    QThread::msleep(100);
    MyLogger::log_qDebug(kTools, "QTime.start & QTime.elspsed =",
                         QString::number(timer.elapsed()) + "ms");
}
