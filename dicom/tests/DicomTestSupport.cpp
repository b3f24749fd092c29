/*
 * Supplies tests with BMP and DICOM files to feed in, ways to read results back, and the processes
 * and sockets to talk to. The BMP builders share headers() and stride() and append their rows to
 * the header block; the DICOM helpers go through DCMTK. run() waits for a program to end, while
 * Peer keeps one running and reports it started only when /proc shows that this very process
 * listens on the port. Failures come back as return values or marker strings, so callers have to
 * check them.
 */
#include "DicomTestSupport.h"

#include "quillon/testing/TestSupport.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dicomtest {
namespace {

// Stores the low byte first whatever the byte order of the host. The caller must have sized the
// buffer, as there is no range check.
void put16(Bytes &b, size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void put32(Bytes &b, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// Lays out a 14-byte file header, a 40-byte info header and the palette at 4 bytes an entry, 54
// bytes without one. Pixels are only announced through imageBytes; the caller appends them. Fields
// not written stay zero.
Bytes headers(std::int32_t width, std::int32_t height, std::uint16_t bpp, std::uint32_t compression,
              std::uint32_t paletteEntries, std::uint32_t imageBytes)
{
    Bytes b(54 + paletteEntries * 4, 0);
    const std::uint32_t offset = std::uint32_t(b.size());
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, offset + imageBytes);
    put32(b, 10, offset);
    put32(b, 14, 40);
    // The casts keep the bit pattern, so a negative width or height reaches the file as its two's
    // complement.
    put32(b, 18, std::uint32_t(width));
    put32(b, 22, std::uint32_t(height));
    put16(b, 26, 1);
    put16(b, 28, bpp);
    put32(b, 30, compression);
    put32(b, 34, imageBytes);
    put32(b, 46, paletteEntries);
    return b;
}

// Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes.
size_t stride(int width, int bpp) { return size_t((width * bpp + 31) / 32) * 4; }

}  // namespace

// The result ends after the headers and declares an image size of 0, whatever dimensions are
// passed.
Bytes bmpHeaders(std::int32_t width, std::int32_t height, std::uint16_t bpp, std::uint32_t compression)
{
    return headers(width, height, bpp, compression, 0, 0);
}

Bytes bmp8(int width, int height, const Bytes &pixels)
{
    const size_t rowBytes = stride(width, 8);
    Bytes b = headers(width, height, 8, 0, 256, std::uint32_t(rowBytes * height));
    // A grey ramp: entry i has all three colours set to i, so a pixel's index is also its grey
    // level.
    for (int i = 0; i < 256; ++i) {
        b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = std::uint8_t(i);
    }
    for (int y = height - 1; y >= 0; --y) {  // bottom-up
        // Starting from a zeroed row of full stride supplies the padding bytes after the last
        // pixel.
        Bytes row(rowBytes, 0);
        for (int x = 0; x < width; ++x)
            row[x] = pixels[size_t(y) * width + x];
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

Bytes bmp24(int width, int height, const Bytes &rgb)
{
    const size_t rowBytes = stride(width, 24);
    Bytes b = headers(width, height, 24, 0, 0, std::uint32_t(rowBytes * height));
    for (int y = height - 1; y >= 0; --y) {
        Bytes row(rowBytes, 0);
        for (int x = 0; x < width; ++x) {
            // The input is RGB from the top row down, while the file wants blue first. Hence the
            // swapped first and third bytes.
            const size_t p = (size_t(y) * width + x) * 3;
            row[3 * x] = rgb[p + 2];
            row[3 * x + 1] = rgb[p + 1];
            row[3 * x + 2] = rgb[p];
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// The words go into the file unchanged, low byte first; packing colours into them is left to the
// caller.
Bytes bmp16(int width, int height, const std::vector<std::uint16_t> &words)
{
    const size_t rowBytes = stride(width, 16);
    Bytes b = headers(width, height, 16, 0, 0, std::uint32_t(rowBytes * height));
    for (int y = height - 1; y >= 0; --y) {
        Bytes row(rowBytes, 0);
        for (int x = 0; x < width; ++x)
            put16(row, size_t(2 * x), words[size_t(y) * width + x]);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

void writeFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened yields an empty result, just like an empty file.
Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string &path) { return QFileInfo::exists(QString::fromStdString(path)); }

// Looks in the main dataset, not in the file meta header. The markers in angle brackets let a
// comparison fail with a visible cause, and an element that is present but empty gives an empty
// string.
std::string attribute(const std::string &dcmPath, std::uint16_t group, std::uint16_t element)
{
    DcmFileFormat file;
    if (file.loadFile(dcmPath.c_str()).bad())
        return "<unreadable>";
    DcmElement *e = nullptr;
    if (file.getDataset()->findAndGetElement(DcmTagKey(group, element), e).bad() || !e)
        return "<missing>";
    OFString value;
    e->getOFStringArray(value);
    return std::string(value.c_str(), value.length());
}

bool writeSixteenBitDicom(const std::string &path, int width, int height)
{
    DcmFileFormat file;
    DcmDataset &ds = *file.getDataset();
    // One buffer serves all three UIDs, because each put copies the string before the next is
    // generated.
    char uid[100];
    ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds.putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
    ds.putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
    ds.putAndInsertString(DCM_Modality, "OT");
    ds.putAndInsertString(DCM_PatientName, "Gradient^Sixteen");
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds.putAndInsertUint16(DCM_Rows, Uint16(height));
    ds.putAndInsertUint16(DCM_Columns, Uint16(width));
    ds.putAndInsertUint16(DCM_BitsAllocated, 16);
    // Twelve bits stored, with bit 11 the highest, match the modulo 4096 of the pixel values
    // below.
    ds.putAndInsertUint16(DCM_BitsStored, 12);
    ds.putAndInsertUint16(DCM_HighBit, 11);
    ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint16> pixels(size_t(width) * height);
    // The term for the row shifts the pattern from line to line. At width 64, pixel 64 is (6208 +
    // 13) % 4096 = 2125.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = Uint16((i * 97 + (i / width) * 13) % 4096);
    ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// The columns are the label, the DCMTK tool, its option (empty for none) and whether the pixels
// survive unchanged.
const Compression kCompressions[4] = {
    {"RLE", "dcmcrle", "", true},
    {"JPEG lossless", "dcmcjpeg", "+e1", true},
    {"JPEG-LS lossless", "dcmcjpls", "+el", true},
    {"JPEG-LS near-lossless", "dcmcjpls", "+en", false},
};

bool compress(const Compression &c, const std::string &in, const std::string &out, QString *output)
{
    QStringList args;
    // An empty option is left out, since the tool would otherwise take it for a file name.
    if (*c.option)
        args << c.option;
    args << QString::fromStdString(in) << QString::fromStdString(out);
    return run(c.tool, args, output) == 0 && fileExists(out);
}

// Listens on a loopback port but accepts nothing here. The kernel still completes the handshake,
// so a client connects and then waits for an answer.
SilentPeer::SilentPeer()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // Binding to port 0 lets the system choose a free one, which getsockname reads back. port_ is
    // set only when every step succeeded.
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
        port_ = ntohs(addr.sin_port);
}

SilentPeer::~SilentPeer() { close(); }

void SilentPeer::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Resetting the descriptor makes a second call harmless, so the destructor can follow an
    // explicit close.
    fd_ = -1;
}

// The order is SOP instance, study, series. A file that cannot be read puts the marker of
// attribute() in all three places.
Uids uids(const std::string &dcmPath)
{
    return {attribute(dcmPath, 0x0008, 0x0018), attribute(dcmPath, 0x0020, 0x000D), attribute(dcmPath, 0x0020, 0x000E)};
}

std::vector<Uids> uidsInFolder(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    // Names that are numbers come first, by value, then the others by text: 2.dcm, 10.dcm, a.dcm.
    // Plain text order would put 10 before 2.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        bool na = false, nb = false;
        const int ia = QFileInfo(a).completeBaseName().toInt(&na), ib = QFileInfo(b).completeBaseName().toInt(&nb);
        if (na != nb)
            return na;
        return na ? ia < ib : a < b;
    });
    std::vector<Uids> out;
    for (const QString &name : names)
        out.push_back(uids((folder + "/" + name).toStdString()));
    return out;
}

QString lostAnswerScp() { return QStringLiteral(LOST_ANSWER_SCP); }

Peer::~Peer() { stop(); }

namespace {

// The inodes of the sockets the system lists as listening on port (IPv4 and IPv6).
std::vector<std::string> listeningSockets(quint16 port)
{
    std::vector<std::string> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
            const QStringList f = QString::fromStdString(line).simplified().split(' ');
            // State 0A is a listening socket; established connections on the same port are passed
            // over.
            if (f.size() < 10 || f.at(3) != "0A")
                continue;
            bool ok = false;
            // The port is the hexadecimal part after the last colon, so port 104 appears as 0068.
            if (f.at(1).section(':', -1).toUInt(&ok, 16) == port && ok)
                inodes.push_back(f.at(9).toStdString());
        }
    }
    return inodes;
}

// Whether the process holds one of those sockets among its open files.
bool holdsSocket(qint64 pid, const std::vector<std::string> &inodes)
{
    if (inodes.empty())
        return false;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    // System is needed because the links of sockets point to no existing path, and QDir leaves
    // such entries out without it.
    for (const QString &fd : QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[128];
        const ssize_t n = ::readlink(QFile::encodeName(folder + '/' + fd).constData(), target, sizeof target);
        if (n <= 0)
            continue;
        // readlink writes no terminating zero, so the length has to come from its result.
        const std::string name(target, size_t(n));
        for (const std::string &inode : inodes)
            if (name == "socket:[" + inode + "]")
                return true;
    }
    return false;
}

}  // namespace

bool Peer::start(const QString &program, const QStringList &args, quint16 port, const QString &workDir)
{
    const QString path = program.startsWith('/') ? program : quillon::testing::findSystemProgram(program);
    if (path.isEmpty())
        return false;
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The changed environment belongs to the child alone; the test process keeps its own.
    env.insert("LD_PRELOAD", LOOPBACK_BIND_LIBRARY);
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        process_->setWorkingDirectory(workDir);
    process_->start(path, args);
    if (!process_->waitForStarted(quillon::testing::scaledMs(5000)))
        return false;
    // Started once the port is the peer's own: a listener of another program there is not it.
    QDeadlineTimer deadline(quillon::testing::scaledMs(30000));
    // After a time-out the process is still running, and stop() or the destructor ends it.
    while (!deadline.hasExpired()) {
        if (holdsSocket(process_->processId(), listeningSockets(port)))
            return true;
        // The pause between two looks; the peer ended when it ends within it.
        if (process_->waitForFinished(20) || process_->state() != QProcess::Running)
            return false;
    }
    return false;
}

void Peer::stop()
{
    if (process_ && process_->state() != QProcess::NotRunning) {
        // Asks politely first and kills only after 3 seconds without an exit. A peer that was not
        // started, or has already ended, is left alone.
        process_->terminate();
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished(3000);
        }
    }
}

// Reading drains the buffer, so each call returns only what arrived since the one before.
QString Peer::output() { return process_ ? QString::fromLocal8Bit(process_->readAll()) : QString(); }

// Returns the exit code, or -1 when the program is not found, does not start, crashes or takes
// longer than 60 seconds. output is written only once the program has finished.
int run(const QString &program, const QStringList &args, QString *output, const QString &workDir)
{
    const QString path = program.startsWith('/') ? program : quillon::testing::findSystemProgram(program);
    if (path.isEmpty())
        return -1;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(path, args);
    // Returning here destroys p, which kills a program that is still running.
    if (!p.waitForFinished(60000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace dicomtest
