/*
 * Builds DICOM records from a patient, an image, the clinic and the settings, converts person
 * names between stored and shown form, and decodes DICOM files into OpenCV images. The generate
 * methods fill a fresh record through initDICOMData() and fillDICOMData() and pass it to the
 * bridge's global functions; reading into a bitmap file, the frame count and the PACS calls are
 * handed on unchanged. The reader at the end works without the bridge: it walks the file's
 * elements in memory, notes size, window and pixel position, checks them, and only then converts
 * the samples to 8 bits.
 */
#include "DICOM/QDICOM.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "HVKWidget/toothnumbering.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"

namespace {

// Every text of the record is UTF-8; the file names it so.
std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

// A name component: the separators of the DICOM form become blanks.
QString component(QString text)
{
    // These three split components, groups and values in a DICOM name, so a typed one would shift
    // the rest of the name into another field.
    text.replace('^', ' ').replace('=', ' ').replace('\\', ' ');
    return text.simplified();
}

struct EditionNames {
    QString manufacturer;
    QString model;
};

EditionNames editionNames(const QString &edition, const QString &source)
{
    if (edition == QLatin1String("2"))
        return {"Sorel", "Moxen"};
    if (edition == QLatin1String("3")) {
        QString model = "Arquivo Importado";
        if (source == QLatin1String("Ostra"))
            model = "tevo PS";
        else if (source == QLatin1String(" Tarn H1"))
            model = "tevo DS1";
        else if (source == QLatin1String(" Tarn H2"))
            model = "tevo DS2";
        return {"Kelvar", model};
    }
    if (edition == QLatin1String("4"))
        return {"Plorex", "Plorex"};
    return {"TESSALY", "Quillon"};
}

}  // namespace

QDICOM::QDICOM() = default;

void QDICOM::initDICOMData(DICOMData &data)
{
    Clinic clinic;
    Service service(nullptr);
    // On a failed query the clinic is replaced by a default one, so that nothing half filled
    // reaches the record.
    if (service.queryClinic(clinic) != 1000)
        clinic = Clinic();
    fillDICOMData(data, clinic);
}

void QDICOM::fillDICOMData(DICOMData &data, const Clinic &clinic)
{
    SettingStore store;
    const QString language = store.GetLanguageSetting();
    const QStringList version = store.GetVersionSetting();
    const QStringList user = store.GetCurrentUserSetting();
    const QString edition = store.GetOEMSetting();
    // Read once, so that study date and study time belong to the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();

    // Work on copies: a second call on the same object gives the same record.
    QString birthday = m_pat.birthday;
    // Turns YYYY-MM-DD into YYYYMMDD, the DICOM form; text with slashes passes unchanged and is
    // handled for edition 3 below.
    birthday.remove('-');
    const QString imageTime = m_image.imageTime;

    data.modality = "IO";
    data.patientName = utf8(personName(m_pat.surname, m_pat.name, language));
    data.patientSex = m_pat.sex == QLatin1String("0") ? "M" : "F";
    data.patientID = utf8(m_pat.guid);
    data.patientBirthDate = utf8(birthday);
    data.accessionNumber = utf8(m_pat.accessionNumber);
    data.spare.clear();
    data.studyDate = data.seriesDate = utf8(now.toString("yyyyMMdd"));
    data.studyTime = data.seriesTime = utf8(now.toString("hhmmss"));

    const QDateTime taken = QDateTime::fromString(imageTime, "yyyy-MM-dd hh:mm:ss");
    data.acquisitionDate = taken.isValid() ? utf8(taken.toString("yyyyMMdd")) : std::string();
    data.acquisitionTime = taken.isValid() ? utf8(taken.toString("hhmmss")) : std::string();

    data.instanceNumber = utf8(m_image.id);
    // Six significant digits drop the noise of a float: 0.03 held as 0.0299999993 is written as
    // 0.03. The same value serves for rows and columns, giving 0.03\0.03.
    const QString spacing = QString::number(double(m_image.measurementFactor), 'g', 6);
    data.pixelSpacing = utf8(spacing + "\\" + spacing);
    data.studyDescription = utf8(m_image.source);
    data.luminanceValue.clear();
    data.acquisitionContrast.clear();
    data.gammaValue.clear();
    data.softwareVersions = version.size() >= 2 ? utf8(version.at(0)) : std::string();
    data.doctor = user.size() >= 3 ? utf8(personName(QString(), user.at(1), language)) : std::string();

    const EditionNames names = editionNames(edition, m_image.source);
    data.manufacturer = utf8(names.manufacturer);
    data.manufacturerModelName = utf8(names.model);
    // The clinic of the clinic settings, not the logged-in user.
    data.institutionName = utf8(clinic.clinicName);

    // Runs after the general fields because it overwrites some of them, patientID and
    // studyDescription among them.
    if (edition == QLatin1String("3")) {
        data.studyDescription = "Radiografia Intraoral";
        const QStringList parts = birthday.split('/', Qt::KeepEmptyParts);
        if (parts.size() > 2) {
            // A first part longer than two characters is the year, so the order is kept; otherwise
            // DD/MM/YYYY is turned round to YYYYMMDD. With fewer than three parts the date set
            // above stays.
            data.patientBirthDate = parts.at(0).size() > 2 ? utf8(parts.at(0) + parts.at(1) + parts.at(2))
                                                           : utf8(parts.at(2) + parts.at(1) + parts.at(0));
        }
        data.patientID = utf8(m_pat.idCard);
        data.institutionAddress = utf8(clinic.address);
        data.patientAge = utf8(m_pat.age);
        data.imageComments = utf8(m_image.annotation);
        QString stamp = imageTime;
        stamp.remove(' ').remove(':').remove('-');
        data.acquisitionDateTime = utf8(stamp);
    }

    data.referringPhysicianName = utf8(m_pat.doctor);
    data.performingPhysicianName = utf8(m_pat.doctor);
    data.teeth = toothNumbers(m_image.toothLocation, m_image.patientType);
}

QString QDICOM::personName(const QString &surname, const QString &name, const QString &language)
{
    // Tested after cleaning, so a surname of blanks or separators alone counts as missing and the
    // name is split by the rules below. Surname A with name B C gives A^B C.
    const QString family = component(surname);
    if (!family.isEmpty()) {
        const QString given = component(name);
        return given.isEmpty() ? family : family + '^' + given;
    }
    const QString whole = name.trimmed();
    if (whole.contains('^') || whole.contains('='))
        return whole;
    const QString simple = whole.simplified();
    const int blank = simple.lastIndexOf(' ');
    // With language CH, or with a single word, the text stays one component. Otherwise the last
    // word is taken as the family name: A B C becomes C^A B.
    if (language == QLatin1String("CH") || blank < 0)
        return simple;
    return simple.mid(blank + 1) + '^' + simple.left(blank);
}

namespace {

// The five components of the first component group that holds a name: alphabetic, ideographic,
// phonetic; with language "CH" the ideographic one first. Empty when no group holds one.
QStringList nameComponents(const QString &personName, const QString &language)
{
    const QStringList groups = personName.split('=');
    QStringList order;
    // The ideographic group is the second one. It is put in front and appears again in its own
    // place, which does no harm: the second visit happens only if the first found it empty.
    if (language == QLatin1String("CH") && groups.size() > 1)
        order << groups.at(1);
    order << groups;
    for (const QString &group : order) {
        QStringList parts = group.split('^');
        for (QString &part : parts)
            part = part.trimmed();
        // Padding and the cut at five let callers use at(0) to at(4) on any non-empty result. A
        // group such as ^^ holds no text and is passed over.
        while (parts.size() < 5)
            parts << QString();
        if (!parts.mid(0, 5).join(QString()).isEmpty())
            return parts.mid(0, 5);
    }
    return QStringList();
}

QString joined(QStringList parts)
{
    parts.removeAll(QString());
    return parts.join(' ');
}

bool hanOnly(const QString &text)
{
    // Works on code points, because rarer Han characters take two QChars and half of such a pair
    // has no Han script. Empty text counts as not Han.
    const QVector<uint> points = text.toUcs4();
    return !points.isEmpty() && std::all_of(points.begin(), points.end(),
                                            [](uint c) { return QChar::script(c) == QChar::Script_Han; });
}

// Family name, then given name: run together where both are written in Han characters alone,
// otherwise with a blank between them.
QString familyFirst(const QString &family, const QString &given)
{
    if (family.isEmpty() || given.isEmpty())
        return family + given;
    return hanOnly(family) && hanOnly(given) ? family + given : family + QLatin1Char(' ') + given;
}

}  // namespace

QString QDICOM::shownPersonName(const QString &personName, const QString &language)
{
    const QStringList parts = nameComponents(personName, language);
    if (parts.isEmpty())
        return QString();
    const QString family = parts.at(0), given = parts.at(1), middle = parts.at(2);
    const QString prefix = parts.at(3), suffix = parts.at(4);
    // F^G^M^P^S is shown as P G M F S, and with CH as P F G M S, where the inner call joins given
    // and middle name first so that a Han name runs together whole.
    if (language == QLatin1String("CH"))
        return joined({prefix, familyFirst(family, familyFirst(given, middle)), suffix});
    return joined({prefix, given, middle, family, suffix});
}

void QDICOM::splitPersonName(const QString &personName, const QString &language, QString *family, QString *given)
{
    // The list is empty when no group holds a name; value() then gives two empty results. Prefix
    // and suffix are dropped: A^B^C gives family A and given B C, while A alone gives an empty
    // family and given A.
    const QStringList parts = nameComponents(personName, language);
    const QString first = parts.value(0), rest = joined({parts.value(1), parts.value(2)});
    // A name of one component fills the given name, the one a patient must have.
    *family = rest.isEmpty() ? QString() : first;
    *given = rest.isEmpty() ? first : rest;
}

QString QDICOM::recordText(const DICOMData &record, const std::string &member)
{
    // ISO_IR 192 is DICOM's term for UTF-8; a record with another character set goes through the
    // general conversion.
    if (record.specificCharacterSet == "ISO_IR 192")
        return QString::fromUtf8(member.c_str());
    return QTools::str2qstr(member);
}

std::string QDICOM::toothNumbers(const QString &toothLocation, const QString &patientType)
{
    const bool child = patientType == QLatin1String("Child");
    QStringList numbers;
    for (const QString &id : toothLocation.split('_', Qt::SkipEmptyParts)) {
        const QString number = child ? ToothNumbering::childLabel(id, "FDI") : ToothNumbering::adultLabel(id, "FDI");
        // Only two-character labels count, and a repeated one is dropped: labels 11, 12, 11 give
        // 11 12.
        if (number.size() == 2 && !numbers.contains(number))
            numbers << number;
    }
    return utf8(numbers.join(' '));
}

bool QDICOM::generateDICOM(std::string imagePath, std::string dcmPath)
{
    return generateDICOM(std::move(imagePath), std::move(dcmPath), std::string(), std::string());
}

bool QDICOM::generateDICOM(std::string imagePath, std::string dcmPath, const std::string &instanceKey,
                           const std::string &studyInstanceUID)
{
    DICOMData data;
    initDICOMData(data);
    data.instanceKey = instanceKey;
    data.studyInstanceUID = studyInstanceUID;
    return ::generateDICOM(imagePath, dcmPath, data);
}

bool QDICOM::generateDICOMBytes(std::string imagePath, std::string *bytes, const std::string &instanceKey,
                                const std::string &studyInstanceUID)
{
    DICOMData data;
    initDICOMData(data);
    data.instanceKey = instanceKey;
    data.studyInstanceUID = studyInstanceUID;
    return ::generateDICOMBytes(imagePath, data, bytes);
}

bool QDICOM::readDICOM(std::string dcmPath, std::string bmpPath, DICOMData *data)
{
    return ::readDICOM(dcmPath, bmpPath, data);
}

// The :: is needed in these forwarders: the plain name would find the member itself, and
// numberOfFrames() would call itself without end.
int QDICOM::numberOfFrames(const std::string &dcmPath) { return ::numberOfFrames(dcmPath); }

int QDICOM::establishConnection(PacsParameter p)
{
    return ::establishConnection(p);
}

int QDICOM::getPacsWorklist(PacsParameter p, DICOMData query, std::vector<DICOMData> &results)
{
    return ::getPacsWorklist(p, query, results);
}

// ---- own reader -----------------------------------------------------------------------------

namespace {

void readerLog(const char *text) { MyLogger::log_qInfo("ReadDICOM", QString::fromLatin1(text), QString()); }

// Bounds-checked little-endian reads over the whole file.
class Bytes
{
public:
    explicit Bytes(const QByteArray &data) : data_(data) {}
    qint64 size() const { return data_.size(); }
    bool u16(qint64 at, std::uint16_t &out) const
    {
        // Positions are 64-bit, so adding the width cannot wrap. On false the output keeps its old
        // value.
        if (at < 0 || at + 2 > size())
            return false;
        const auto *p = reinterpret_cast<const unsigned char *>(data_.constData() + at);
        out = std::uint16_t(p[0] | (p[1] << 8));
        return true;
    }
    bool u32(qint64 at, std::uint32_t &out) const
    {
        if (at < 0 || at + 4 > size())
            return false;
        const auto *p = reinterpret_cast<const unsigned char *>(data_.constData() + at);
        out = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
              (std::uint32_t(p[3]) << 24);
        return true;
    }
    // At most limit bytes of a value of length bytes, cut at the file's end.
    std::string text(qint64 at, std::uint32_t length, std::uint32_t limit) const
    {
        const qint64 n = std::min<qint64>({qint64(length), qint64(limit), std::max<qint64>(0, size() - at)});
        return n > 0 ? std::string(data_.constData() + at, std::size_t(n)) : std::string();
    }
    // No bounds check here; the caller must have checked the range first, as readDICOM() does
    // before its pixel loops.
    const unsigned char *at(qint64 offset) const
    {
        return reinterpret_cast<const unsigned char *>(data_.constData() + offset);
    }

private:
    // Only a reference: the byte array must outlive this object, as content does in readDICOM().
    const QByteArray &data_;
};

// Cuts at the first null byte, which DICOM uses to pad a UID to an even length.
std::string cString(const std::string &s) { return std::string(s.c_str()); }

}  // namespace

// Each early return leaves image as it was and writes a log line, so a caller must start with an
// empty image to notice a failure.
void QDICOM::readDICOM(std::string path, cv::Mat &image)
{
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        readerLog("readDICOM,can not open file!");
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    const Bytes b(content);
    const qint64 fileSize = b.size();

    // A DICOM file starts with 128 free bytes and the four letters DICM; the first element follows
    // at 132.
    if (fileSize < 132) {
        readerLog("readDICOM,read_num!=4");
        return;
    }
    if (std::memcmp(content.constData() + 128, "DICM", 4) != 0) {
        readerLog("readDICOM,File is not DICM");
        return;
    }

    bool explicitVR = true;
    bool bigEndian = false;
    bool inverted = false;
    bool signedSamples = false;
    float slope = 0.06f;
    float intercept = 0.0f;
    int windowCentre = 0;
    int windowWidth = 0;
    qint64 pixelOffset = 0;
    std::uint32_t pixelLength = 0;
    std::string unsupportedSyntax;
    std::uint16_t samples = 0, rows = 0, columns = 0, bitsAllocated = 0, bitsStored = 0;

    qint64 offset = 132;
    std::uint32_t length = 0;
    while (offset + 6 < fileSize) {
        std::uint16_t group = 0, element = 0;
        if (!b.u16(offset, group) || !b.u16(offset + 2, element))
            break;
        offset += 4;

        bool haveLength = true;
        // Explicit form: two letters of type, then the length. OB, OW and SQ have two reserved
        // bytes and a 32-bit length, so reading 16 bits there would put the following elements out
        // of step.
        auto readExplicit = [&]() -> bool {
            const std::string vr = b.text(offset, 2, 2);
            offset += 2;
            if (vr == "OB" || vr == "OW" || vr == "SQ") {
                offset += 2;
                if (!b.u32(offset, length))
                    return false;
                offset += 4;
            } else {
                std::uint16_t shortLength = 0;
                if (!b.u16(offset, shortLength))
                    return false;
                length = shortLength;
                offset += 2;
            }
            return true;
        };
        // Group 0002 is explicit whatever syntax it announces for the rest. Group FFFE, the item
        // and delimiter tags, carries no type letters, just a 32-bit length.
        if (group == 0x0002 || (group != 0xFFFE && explicitVR)) {
            haveLength = readExplicit();
        } else if (group == 0xFFFE) {
            if (element == 0xE000 || element == 0xE00D || element == 0xE0DD) {
                haveLength = b.u32(offset, length);
                offset += 4;
            }
        } else {
            haveLength = b.u32(offset, length);
            offset += 4;
        }
        if (!haveLength)
            break;

        // Decides how the elements after group 0002 are read, so it has to be met before them. An
        // unknown syntax is only noted here and reported after the walk.
        if (group == 0x0002 && element == 0x0010) {
            std::string uid = cString(b.text(offset, length, 123));
            while (!uid.empty() && uid.back() == ' ')
                uid.pop_back();
            if (uid == "1.2.840.10008.1.2.1") {
                explicitVR = true;
                bigEndian = false;
            } else if (uid == "1.2.840.10008.1.2.2") {
                explicitVR = true;
                bigEndian = true;
            } else if (uid == "1.2.840.10008.1.2") {
                explicitVR = false;
                bigEndian = false;
            } else {
                // Compressed (RLE, JPEG, JPEG-LS, ...) or deflated pixel data: not raw samples.
                unsupportedSyntax = uid.empty() ? std::string("(empty)") : uid;
            }
            offset += length;
        } else if (group == 0x0028 && (element == 0x0002 || element == 0x0010 || element == 0x0011 ||
                                       element == 0x0100 || element == 0x0101 || element == 0x0103)) {
            std::uint16_t value = 0;
            b.u16(offset, value);
            switch (element) {
            case 0x0002: samples = value; break;
            case 0x0010: rows = value; break;
            case 0x0011: columns = value; break;
            case 0x0100: bitsAllocated = value; break;
            case 0x0101: bitsStored = value; break;
            default:
                if (value == 0)
                    signedSamples = false;
                else if (value == 1)
                    signedSamples = true;
            }
            offset += length;
        } else if (group == 0x0028 && element == 0x1050) {
            // atoi() stops at the first character that is no digit, so 2048\1024 gives 2048, the
            // first of several windows, and text without a number gives 0.
            windowCentre = std::atoi(cString(b.text(offset, length, 10)).c_str());
            offset += length;
        } else if (group == 0x0028 && element == 0x0004) {
            const std::string photometric = cString(b.text(offset, length, 39));
            // The blank belongs to the comparison: the name has 11 characters and DICOM pads
            // values to an even length.
            if (photometric == "MONOCHROME1 ")
                inverted = true;
            else if (photometric == "MONOCHROME2 ")
                inverted = false;
            offset += length;
        } else if (group == 0x0028 && (element == 0x1052 || element == 0x1053)) {
            const float value = float(std::atof(cString(b.text(offset, length, 39)).c_str()));
            if (element == 0x1052)
                intercept = value;
            else
                slope = value;
            offset += length;
        } else if (element == 0x1051) {
            windowWidth = std::atoi(cString(b.text(offset, length, 39)).c_str());
            offset += length;
        } else if (group == 0x7FE0 && element == 0x0010) {
            // Only the position is noted; the conversion waits until the walk is done. 0 can mean
            // not found because the walk starts at 132.
            pixelOffset = offset;
            pixelLength = length;
            offset += length;
        } else {
            if (length > 1024)
                break;
            offset += length;
        }
    }

    if (!unsupportedSyntax.empty()) {
        MyLogger::log_qInfo("ReadDICOM",
                            QStringLiteral("readDICOM,compressed pixel data is not supported (transfer syntax %1)")
                                .arg(QString::fromLatin1(unsupportedSyntax.c_str())),
                            QString());
        return;
    }
    if (pixelOffset == 0) {
        readerLog("readDICOM,no pixel data");
        return;
    }
    if (pixelLength == 0xFFFFFFFFu) {
        // Pixel data in fragments is compressed whatever the header says.
        readerLog("readDICOM,compressed pixel data is not supported (encapsulated pixel data)");
        return;
    }
    // A single sample of up to 8 allocated bits takes one byte, a wider one two, and a colour
    // pixel three: 100 x 200 at 16 bits needs 40000 bytes.
    const bool oneByteSamples = samples == 1 && bitsAllocated <= 8;
    const qint64 bytesPerPixel = samples == 3 ? 3 : (oneByteSamples ? 1 : 2);
    qint64 needed = 0;
    if (__builtin_mul_overflow(qint64(rows), qint64(columns), &needed) ||
        __builtin_mul_overflow(needed, bytesPerPixel, &needed)) {
        readerLog("readDICOM,pixel data too short");
        return;
    }
    // The smaller of what the file holds and what the element declares. The pixel loops read
    // without bounds checks and rely on this test; other sample counts skip it because they read
    // no pixels.
    const qint64 available = std::min<qint64>(fileSize - pixelOffset, pixelLength);
    if ((samples == 1 || samples == 3) && (rows == 0 || columns == 0 || needed > available)) {
        readerLog("readDICOM,pixel data too short");
        return;
    }

    // Without a usable width the window covers the whole stored range: 12 bits give width 4096
    // and, if the centre is 0, centre 2048. The bit count is limited to 30 because 1 << 31 would
    // not fit an int.
    if (windowWidth <= 0) {
        if (windowCentre == 0)
            windowCentre = int((1LL << std::min<int>(bitsStored, 30)) / 2);
        windowWidth = int(1LL << std::min<int>(bitsStored, 30));
    }
    // Maps the window onto 0 to 255. With width 4096 and centre 2048 the scale is 0.0625 and the
    // shift 0, so a rescaled value of 3000 gives 187.5, cut to 187.
    const double scale = 256.0 / windowWidth;
    double shift = 128.0 - double(windowCentre) * 256.0 / windowWidth;
    shift = std::min(255.0, std::max(0.0, shift));

    cv::Mat result;
    const unsigned char *pixels = b.at(pixelOffset);
    if (samples == 1) {
        result.create(rows, columns, CV_8UC1);
        for (int r = 0; r < rows; ++r) {
            unsigned char *out = result.ptr<unsigned char>(r);
            for (int c = 0; c < columns; ++c) {
                // Computed in 64 bits, as 65535 x 65535 pixels would overflow an int.
                const qint64 index = qint64(r) * columns + c;
                int v = 0;
                if (oneByteSamples) {
                    v = pixels[index];
                } else {
                    const std::uint16_t raw = std::uint16_t(pixels[2 * index] | (pixels[2 * index + 1] << 8));
                    if (bitsStored > 8) {
                        if (bigEndian) {
                            v = 0;
                        } else {
                            int x = signedSamples ? std::max<int>(std::int16_t(raw), -32767) : std::min<int>(raw, 32767);
                            const float product = float(x) * slope + intercept;
                            // The argument order matters: std::max() returns its first argument
                            // when the second is not a number, so an unusable slope ends at the
                            // lower limit and not in an undefined conversion to int.
                            const double t = std::trunc(std::min(2.0e9, std::max(-2.0e9, double(product))));
                            const double scaled = t * scale + shift;
                            v = int(std::min(255.0, std::max(0.0, std::trunc(scaled))));
                        }
                    } else {
                        // Up to 8 stored bits in two bytes: the sample is used directly, without
                        // slope or window, and capped at 255.
                        v = std::min<int>(raw, 255);
                    }
                }
                // Done last, on the finished grey value, so it applies to each of the paths above:
                // 10 becomes 245.
                if (inverted)
                    v = 255 - v;
                out[c] = static_cast<unsigned char>(v);
            }
        }
    } else if (samples == 3) {
        result.create(rows, columns, CV_8UC3);
        for (int r = 0; r < rows; ++r) {
            unsigned char *out = result.ptr<unsigned char>(r);
            for (int c = 0; c < columns; ++c) {
                const unsigned char *in = pixels + (qint64(r) * columns + c) * 3;
                // The file's samples come as red, green, blue, while OpenCV expects blue, green,
                // red. Window and inversion do not apply to colour.
                out[3 * c] = in[2];
                out[3 * c + 1] = in[1];
                out[3 * c + 2] = in[0];
            }
        }
    }
    // With a sample count other than 1 or 3 result is still empty here, so the caller's image
    // becomes empty too. The assignment shares the pixel data and copies nothing.
    image = result;
}
