// generateDICOM and readDICOM: BMP image and attribute record to a DICOM file and back.
#include "BRIXDCMDLL.h"
#include "BmpCheck.h"
#include "DicomText.h"
#include "SizeCheck.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcostrmb.h"
#include "dcmtk/dcmdata/dcrledrg.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcvrui.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmdata/libi2d/i2dbmps.h"
#include "dcmtk/dcmimage/diregist.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dcmtk/dcmjpls/djdecode.h"

#include <quillon/platform/WholeFile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <cstdio>
#include <openssl/evp.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kSeriesDescription[] = "Intraoral X-ray Image";
const char kImageType[] = "ORIGINAL\\PRIMARY";
// The intra-oral class admits one modality.
const char kModality[] = "IO";
// The rows run to the patient's left and the columns down, as the image is seen facing the patient.
const char kPatientOrientation[] = "L\\F";
const char kStudyUidRoot[] = "1.2.276.0.7230010.3.1.2";
const char kSeriesUidRoot[] = "1.2.276.0.7230010.3.1.3";
const char kInstanceUidRoot[] = "1.2.276.0.7230010.3.1.4";

bool readable(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// Text attribute in UTF-8, cut to what its value representation holds, replacing an existing one;
// an empty text gives an empty attribute. A failed insertion does not stop the caller.
void putValue(DcmItem &item, const DcmTagKey &tag, const std::string &value)
{
    const std::string text = brixdcm::fitToVr(tag, value);
    item.putAndInsertString(tag, text.data(), Uint32(text.size()), OFTrue);
}

void putCode(DcmItem &item, const brixdcm::CodedEntry &code)
{
    putValue(item, DCM_CodeValue, code.value);
    putValue(item, DCM_CodingSchemeDesignator, code.scheme);
    putValue(item, DCM_CodeMeaning, code.meaning);
}

// What the tooth numbers say about the image: laterality, anatomic region and the teeth.
void putAnatomy(DcmDataset &ds, const std::string &teeth)
{
    const brixdcm::IntraoralAnatomy anatomy = brixdcm::intraoralAnatomy(teeth);
    putValue(ds, DCM_ImageLaterality, anatomy.imageLaterality);
    DcmItem *region = nullptr;
    if (ds.findOrCreateSequenceItem(DCM_AnatomicRegionSequence, region, 0).good() && region)
        putCode(*region, anatomy.region);
    for (std::size_t i = 0; i < anatomy.structures.size(); ++i) {
        DcmItem *structure = nullptr;
        if (ds.findOrCreateSequenceItem(DCM_PrimaryAnatomicStructureSequence, structure, -2).good() && structure)
            putCode(*structure, anatomy.structures[i]);
    }
}

std::string newUid(const char *root)
{
    char uid[100];
    dcmGenerateUniqueIdentifier(uid, root);
    return uid;
}

// A UID as given, without the padding of its value; empty unless it is a valid UID.
std::string givenUid(std::string uid)
{
    while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0'))
        uid.pop_back();
    if (uid.empty() || DcmUniqueIdentifier::checkStringValue(OFString(uid.c_str()), "1").bad())
        return {};
    return uid;
}

// SHA-256 over parts, each preceded by its length so that no two lists of parts run together.
class Digest
{
public:
    Digest() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1; }
    ~Digest() { EVP_MD_CTX_free(ctx_); }
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;

    void add(const void *data, std::size_t size)
    {
        const std::uint64_t length = size;
        ok_ = ok_ && EVP_DigestUpdate(ctx_, &length, sizeof length) == 1 && EVP_DigestUpdate(ctx_, data, size) == 1;
    }
    void add(const std::string &text) { add(text.data(), text.size()); }
    // False when the digest could not be made.
    bool finish(unsigned char (&out)[32])
    {
        unsigned int size = 0;
        return ok_ && EVP_DigestFinal_ex(ctx_, out, &size) == 1 && size == 32;
    }

private:
    EVP_MD_CTX *ctx_;
    bool ok_ = false;
};

// root + "." + a number of up to 39 digits (128 bits) taken from the digest of the copy and the
// kind of UID: at most 63 characters, a valid UID under the root.
std::string derivedUid(const char *root, const unsigned char (&copy)[32], char kind)
{
    Digest d;
    d.add(&kind, 1);
    d.add(copy, sizeof copy);
    unsigned char md[32];
    if (!d.finish(md))
        return newUid(root);
    unsigned __int128 value = 0;
    for (int i = 0; i < 16; ++i)
        value = value << 8 | md[i];
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return std::string(root) + "." + digits;
}

void putRecord(DcmDataset &ds, const DICOMData &d)
{
    // Every text below is UTF-8.
    putValue(ds, DCM_SpecificCharacterSet, "ISO_IR 192");
    putValue(ds, DCM_ImageType, kImageType);
    putValue(ds, DCM_SOPClassUID, UID_DigitalIntraOralXRayImageStorageForPresentation);
    putValue(ds, DCM_StudyDate, d.studyDate);
    putValue(ds, DCM_SeriesDate, d.seriesDate);
    putValue(ds, DCM_AcquisitionDate, d.acquisitionDate);
    putValue(ds, DCM_ContentDate, d.acquisitionDate);
    putValue(ds, DCM_StudyTime, d.studyTime);
    putValue(ds, DCM_SeriesTime, d.seriesTime);
    putValue(ds, DCM_AcquisitionTime, d.acquisitionTime);
    putValue(ds, DCM_ContentTime, d.acquisitionTime);
    putValue(ds, DCM_AccessionNumber, d.accessionNumber);
    putValue(ds, DCM_Modality, kModality);
    putValue(ds, DCM_PresentationIntentType, "FOR PRESENTATION");
    putValue(ds, DCM_Manufacturer, d.manufacturer);
    putValue(ds, DCM_InstitutionName, d.institutionName);
    putValue(ds, DCM_ReferringPhysicianName, d.doctor);
    putValue(ds, DCM_StudyDescription, d.studyDescription);
    putValue(ds, DCM_SeriesDescription, kSeriesDescription);
    putValue(ds, DCM_PerformingPhysicianName, d.doctor);
    putValue(ds, DCM_OperatorsName, d.doctor);
    putValue(ds, DCM_ManufacturerModelName, d.manufacturerModelName);
    putValue(ds, DCM_AcquisitionContrast, d.acquisitionContrast);
    putValue(ds, DCM_PatientName, d.patientName);
    putValue(ds, DCM_PatientID, d.patientID);
    putValue(ds, DCM_PatientBirthDate, d.patientBirthDate);
    putValue(ds, DCM_PatientSex, d.patientSex);
    putValue(ds, DCM_SoftwareVersions, d.softwareVersions);
    // The detector's pixel pitch: the spacing the program knows.
    putValue(ds, DCM_ImagerPixelSpacing, d.pixelSpacing);
    putValue(ds, DCM_PositionerType, "NONE");
    putValue(ds, DCM_DetectorType, "");
    putValue(ds, DCM_ApplicationVersion, d.softwareVersions);
    putValue(ds, DCM_StudyID, "");
    putValue(ds, DCM_SeriesNumber, d.instanceNumber);
    putValue(ds, DCM_InstanceNumber, d.instanceNumber);
    putValue(ds, DCM_PatientOrientation, kPatientOrientation);
    putAnatomy(ds, d.teeth);
    putValue(ds, DCM_PixelSpacing, d.pixelSpacing);
    putValue(ds, DCM_GammaValue, d.gammaValue);
    putValue(ds, DCM_LuminanceValue, d.luminanceValue);
    // A picture as shown: its values are the display's, brighter where the beam was weakened.
    putValue(ds, DCM_BurnedInAnnotation, "NO");
    putValue(ds, DCM_PixelIntensityRelationship, "LOG");
    ds.putAndInsertSint16(DCM_PixelIntensityRelationshipSign, -1);
    putValue(ds, DCM_RescaleIntercept, "0");
    putValue(ds, DCM_RescaleSlope, "1");
    putValue(ds, DCM_RescaleType, "US");
    putValue(ds, DCM_LossyImageCompression, "00");
    ds.insertEmptyElement(DCM_AcquisitionContextSequence, OFTrue);
}

struct DecodedBmp {
    Uint16 rows = 0, cols = 0, samplesPerPixel = 0;
    Uint16 bitsAllocated = 0, bitsStored = 0, highBit = 0;
    OFString photometric;
    E_TransferSyntax transferSyntax = EXS_Unknown;
    std::vector<Uint8> pixels;  // sized from the image
};

// The file's SOP Instance, Series and Study UIDs (the study's as given when it is a valid UID).
// A keyed copy derives them from the key, the patient, the study and the pixels it holds.
void putUids(DcmDataset &ds, const DICOMData &d, const DecodedBmp &bmp)
{
    const std::string study = givenUid(d.studyInstanceUID);
    unsigned char copy[32];
    bool derived = false;
    if (!d.instanceKey.empty()) {
        Digest digest;
        digest.add(d.instanceKey);
        digest.add(d.patientID);
        digest.add(study);
        const Uint16 layout[] = {bmp.rows, bmp.cols, bmp.samplesPerPixel, bmp.bitsAllocated, bmp.bitsStored};
        digest.add(layout, sizeof layout);
        digest.add(std::string(bmp.photometric.c_str()));
        digest.add(bmp.pixels.data(), bmp.pixels.size());
        derived = digest.finish(copy);
    }
    putValue(ds, DCM_SOPInstanceUID, derived ? derivedUid(kInstanceUidRoot, copy, 'i') : newUid(kInstanceUidRoot));
    putValue(ds, DCM_SeriesInstanceUID, derived ? derivedUid(kSeriesUidRoot, copy, 's') : newUid(kSeriesUidRoot));
    putValue(ds, DCM_StudyInstanceUID,
             !study.empty() ? study : derived ? derivedUid(kStudyUidRoot, copy, 't') : newUid(kStudyUidRoot));
}

bool decodeBmp(const std::string &path, DecodedBmp &out)
{
    brixdcm::BmpLayout layout;
    if (!brixdcm::checkBmpFile(path, layout))
        return false;

    I2DBmpSource source;
    source.setImageFile(OFString(path.c_str()));
    Uint16 pixelRepresentation = 0, planarConfiguration = 0, aspectH = 0, aspectV = 0;
    char *data = nullptr;
    Uint32 length = 0;
    const OFCondition cond = source.readPixelData(out.rows, out.cols, out.samplesPerPixel, out.photometric,
                                                  out.bitsAllocated, out.bitsStored, out.highBit,
                                                  pixelRepresentation, planarConfiguration, aspectH, aspectV,
                                                  data, length, out.transferSyntax);
    std::unique_ptr<char[]> owned(data);
    if (cond.bad() || !data)
        return false;

    // The decoder's report must describe exactly the pixel bytes it returned.
    if (out.bitsAllocated != 8 || out.rows != layout.height || out.cols != layout.width ||
        (out.samplesPerPixel != 1 && out.samplesPerPixel != 3))
        return false;
    const std::uint64_t expected = std::uint64_t(out.rows) * out.cols * out.samplesPerPixel;
    if (expected != length || expected > layout.maxDecodedBytes)
        return false;

    out.pixels.assign(reinterpret_cast<const Uint8 *>(data), reinterpret_cast<const Uint8 *>(data) + length);
    return true;
}

// Largest image readDICOM renders: rows x columns x samples x frames (128 Mi samples).
constexpr std::uint64_t kMaxImageSamples = std::uint64_t(1) << 27;

// Whether the image a dataset declares can be rendered: within the size limit and, for
// uncompressed pixel data, actually present in the file. A few hundred bytes claiming a
// 65535 x 65535 image would otherwise cost gigabytes of memory and minutes of work.
bool plausibleImage(DcmDataset &ds)
{
    Uint16 rows = 0, cols = 0, samples = 1, bitsAllocated = 0;
    if (ds.findAndGetUint16(DCM_Rows, rows).bad() || ds.findAndGetUint16(DCM_Columns, cols).bad() ||
        ds.findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad())
        return true;  // the image object reports what is missing
    ds.findAndGetUint16(DCM_SamplesPerPixel, samples);
    Sint32 frames = 1;
    if (ds.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    brixdcm::DeclaredImage declared;
    declared.rows = rows;
    declared.columns = cols;
    declared.samplesPerPixel = samples;
    declared.frames = std::uint64_t(frames);
    declared.bitsAllocated = bitsAllocated;
    std::uint64_t count = 0, needed = 0;
    if (!brixdcm::declaredImageSize(declared, kMaxImageSamples, count, needed))
        return false;
    DcmElement *pixels = nullptr;
    if (ds.findAndGetElement(DCM_PixelData, pixels).bad() || !pixels)
        return true;
    if (DcmXfer(ds.getOriginalXfer()).isEncapsulated() || pixels->getLength() == DCM_UndefinedLength)
        return true;
    return std::uint64_t(pixels->getLength()) + 1 >= needed;
}

// DCMTK's JPEG-LS decoder calls its own CharLS by plain symbol names. A process that loaded
// another CharLS first (OpenCV's DICOM reader brings the system's) sends those calls to a
// library of another interface, which crashes. True when DCMTK's own is the one resolved.
bool ownCharlsResolves()
{
    void *symbol = ::dlsym(RTLD_DEFAULT, "JpegLsReadHeader");
    Dl_info info {};
    return symbol && ::dladdr(symbol, &info) && info.dli_fname && std::strstr(info.dli_fname, "dcmtkcharls");
}

bool g_jpegLsDecoder = false;

// The decoders of the compressed transfer syntaxes the installed DCMTK offers: RLE, JPEG
// (baseline, extended, lossless) and JPEG-LS (where it can run). Registered once for the process.
void registerDecoders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        DcmRLEDecoderRegistration::registerCodecs();
        DJDecoderRegistration::registerCodecs();
        g_jpegLsDecoder = ownCharlsResolves();
        if (g_jpegLsDecoder)
            DJLSDecoderRegistration::registerCodecs();
    });
}

bool jpegLs(E_TransferSyntax xfer)
{
    return xfer == EXS_JPEGLSLossless || xfer == EXS_JPEGLSLossy;
}

std::string text(DcmDataset &ds, const DcmTagKey &tag)
{
    OFString value;
    if (ds.findAndGetOFStringArray(tag, value).bad())
        return {};
    return std::string(value.c_str(), value.length());
}

// The DICOM file of the BMP file bmpPath and data, made in memory into *bytes.
bool encodeDicomFile(const std::string &bmpPath, const DICOMData &data, std::string *bytes)
{
    if (bmpPath.empty() || !bytes)
        return false;
    if (!readable(bmpPath))
        return false;

    DcmFileFormat file;
    DcmDataset &ds = *file.getDataset();
    putRecord(ds, data);

    std::cout << bmpPath << std::endl;

    DecodedBmp bmp;
    if (!decodeBmp(bmpPath, bmp))
        return false;

    ds.putAndInsertUint16(DCM_SamplesPerPixel, bmp.samplesPerPixel);
    putValue(ds, DCM_PhotometricInterpretation, bmp.photometric.c_str());
    // Planar Configuration belongs to colour pixels only.
    if (bmp.samplesPerPixel > 1)
        ds.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    putValue(ds, DCM_NumberOfFrames, "1");
    ds.putAndInsertUint16(DCM_Rows, bmp.rows);
    ds.putAndInsertUint16(DCM_Columns, bmp.cols);
    ds.putAndInsertUint16(DCM_BitsAllocated, bmp.bitsAllocated);
    ds.putAndInsertUint16(DCM_BitsStored, bmp.bitsStored);
    ds.putAndInsertUint16(DCM_HighBit, bmp.highBit);
    ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (bmp.photometric == "MONOCHROME2") {
        // The whole range of the stored bits, shown as it is.
        const unsigned range = 1u << std::min<unsigned>(bmp.bitsStored, 16);
        putValue(ds, DCM_WindowCenter, std::to_string(range / 2));
        putValue(ds, DCM_WindowWidth, std::to_string(range));
        putValue(ds, DCM_PresentationLUTShape, "IDENTITY");
    }
    putUids(ds, data, bmp);
    ds.putAndInsertUint8Array(DCM_PixelData, bmp.pixels.data(), static_cast<unsigned long>(bmp.pixels.size()),
                              OFTrue);
    std::vector<Uint8>().swap(bmp.pixels);

    // Into memory, chunk by chunk; sequences with their lengths, so readers that skip an element
    // by its length step over them.
    std::string out;
    std::vector<char> chunk(1 << 16);
    DcmOutputBufferStream stream(chunk.data(), offile_off_t(chunk.size()));
    file.transferInit();
    OFCondition cond = EC_StreamNotifyClient;
    while (cond == EC_StreamNotifyClient) {
        cond = file.write(stream, bmp.transferSyntax, EET_ExplicitLength, nullptr, EGL_recalcGL, EPD_noChange, 0, 0,
                          0, EWM_fileformat);
        void *filled = nullptr;
        offile_off_t length = 0;
        stream.flushBuffer(filled, length);
        if (filled && length > 0)
            out.append(static_cast<const char *>(filled), std::size_t(length));
    }
    file.transferEnd();
    if (cond.bad()) {
        std::cout << "Error:(" << cond.text() << ")\n";
        return false;
    }
    *bytes = std::move(out);
    return true;
}

// The file is made in memory and put down whole: under dcmPath there is the new file or, after a
// failure, what was there before.
bool writeDicomFile(const std::string &bmpPath, const std::string &dcmPath, const DICOMData &data)
{
    if (bmpPath.empty() || dcmPath.empty())
        return false;
    std::string bytes;
    if (!encodeDicomFile(bmpPath, data, &bytes))
        return false;
    std::string reason;
    if (!quillon::platform::writeWholeFile(dcmPath, bytes, &reason)) {
        std::cout << "Error:(" << reason << ")\n";
        return false;
    }
    return true;
}

// The image as a BMP file, made in memory and put down whole.
bool writeBmpWhole(DicomImage &image, const std::string &bmpPath)
{
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *memory = ::open_memstream(&buffer, &size);
    if (!memory)
        return false;
    const bool made = image.writeBMP(memory, 0, 0) != 0;
    const bool closed = std::fclose(memory) == 0;
    const std::string bytes = buffer && made && closed ? std::string(buffer, size) : std::string();
    std::free(buffer);
    if (bytes.empty())
        return false;
    std::string reason;
    if (!quillon::platform::writeWholeFile(bmpPath, bytes, &reason)) {
        std::cout << "Error:(" << reason << ")\n";
        return false;
    }
    return true;
}

// Whether the first value of a spacing attribute is a length above 0.
bool positiveLength(DcmDataset &ds, const DcmTagKey &tag)
{
    Float64 value = 0;
    return ds.findAndGetFloat64(tag, value, 0).good() && std::isfinite(value) && value > 0;
}

bool readDicomFile(const std::string &dcmPath, const std::string &bmpPath, DICOMData *data)
{
    if (dcmPath.empty() || bmpPath.empty() || !data)
        return false;
    if (!readable(dcmPath))
        return false;

    std::cout << dcmPath << std::endl;

    registerDecoders();
    DcmFileFormat file;
    if (file.loadFile(dcmPath.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad())
        return false;
    DcmDataset &ds = *file.getDataset();
    if (!plausibleImage(ds))
        return false;
    if (jpegLs(ds.getOriginalXfer()) && !g_jpegLsDecoder) {
        std::cout << "Error:(JPEG-LS pixel data cannot be decoded in this program)\n";
        return false;
    }

    {
        DicomImage image(&file, ds.getOriginalXfer(), 0UL, 0UL, 0UL);
        if (image.getStatus() != EIS_Normal)
            return false;
        if (!writeBmpWhole(image, bmpPath))
            return false;
    }

    data->patientName = text(ds, DCM_PatientName);
    data->patientID = text(ds, DCM_PatientID);
    data->patientBirthDate = text(ds, DCM_PatientBirthDate);
    data->patientSex = text(ds, DCM_PatientSex);
    data->studyDate = text(ds, DCM_StudyDate);
    data->studyTime = text(ds, DCM_StudyTime);
    data->acquisitionDate = text(ds, DCM_AcquisitionDate);
    data->acquisitionTime = text(ds, DCM_AcquisitionTime);
    data->instanceNumber = text(ds, DCM_InstanceNumber);
    data->studyDescription = text(ds, DCM_StudyDescription);
    // The length of a pixel: the file's Pixel Spacing, or the detector's when that gives no length.
    std::string spacing = text(ds, DCM_PixelSpacing);
    if (!positiveLength(ds, DCM_PixelSpacing) && positiveLength(ds, DCM_ImagerPixelSpacing))
        spacing = text(ds, DCM_ImagerPixelSpacing);
    if (!spacing.empty())
        data->pixelSpacing = spacing;
    return true;
}

}  // namespace

extern "C" BRIXDCM_API bool generateDICOM(std::string bmpPath, std::string dcmPath, DICOMData data)
{
    try {
        return writeDicomFile(bmpPath, dcmPath, data);
    } catch (...) {  // out of memory: a failure, not a crash of the caller
        return false;
    }
}

extern "C" BRIXDCM_API bool generateDICOMBytes(std::string bmpPath, DICOMData data, std::string *bytes)
{
    try {
        return encodeDicomFile(bmpPath, data, bytes);
    } catch (...) {
        return false;
    }
}

extern "C" BRIXDCM_API int numberOfFrames(std::string dcmPath)
{
    try {
        if (dcmPath.empty() || !readable(dcmPath))
            return 0;
        DcmFileFormat file;
        // Values past 4 KiB (the pixel data) stay in the file.
        if (file.loadFile(dcmPath.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad())
            return 0;
        Sint32 frames = 1;
        if (file.getDataset()->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
            frames = 1;
        return int(frames);
    } catch (...) {
        return 0;
    }
}

extern "C" BRIXDCM_API bool readDICOM(std::string dcmPath, std::string bmpPath, DICOMData *data)
{
    try {
        if (!data)
            return false;
        DICOMData filled = *data;
        if (!readDicomFile(dcmPath, bmpPath, &filled))
            return false;
        *data = std::move(filled);
        return true;
    } catch (...) {
        return false;
    }
}
