// Writes a small seed corpus for the fuzz harnesses: for readdicom_fuzz, images of several
// photometric interpretations, bit depths, frame counts, LUTs and encodings; with --bmp, BMP files
// of every bit depth for generatedicom_fuzz.
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One row of the table in main; write turns it into a file once for each encoding.
struct Image {
    const char *name;
    const char *photometric;
    Uint16 samples, bitsAllocated, bitsStored, pixelRepresentation, planar;
    int frames;
};

void write(const std::string &dir, const Image &im, E_TransferSyntax ts, E_FileWriteMode mode, const char *suffix)
{
    const Uint16 rows = 8, cols = 6;
    DcmFileFormat file;
    DcmDataset *ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_DigitalIntraOralXRayImageStorageForPresentation);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    ds->putAndInsertString(DCM_PatientName, "Seed^Patient");
    ds->putAndInsertString(DCM_PatientID, "SEED");
    ds->putAndInsertString(DCM_StudyDate, "20260101");
    ds->putAndInsertString(DCM_AcquisitionDate, "20260101");
    ds->putAndInsertString(DCM_InstanceNumber, "1");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, im.samples);
    ds->putAndInsertString(DCM_PhotometricInterpretation, im.photometric);
    // The planar configuration has a meaning only with more than one sample a pixel, so grey and
    // palette images go without it.
    if (im.samples > 1)
        ds->putAndInsertUint16(DCM_PlanarConfiguration, im.planar);
    ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(im.frames).c_str());
    ds->putAndInsertUint16(DCM_Rows, rows);
    ds->putAndInsertUint16(DCM_Columns, cols);
    ds->putAndInsertUint16(DCM_BitsAllocated, im.bitsAllocated);
    ds->putAndInsertUint16(DCM_BitsStored, im.bitsStored);
    // Stored bits are right-aligned: 12 stored bits put the high bit at 11.
    ds->putAndInsertUint16(DCM_HighBit, Uint16(im.bitsStored - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, im.pixelRepresentation);
    if (std::string(im.photometric) == "PALETTE COLOR") {
        // 256 entries, the first for pixel value 0, each 16 bits wide. The length has to agree
        // with the table below.
        const Uint16 descriptor[3] = {256, 0, 16};
        std::vector<Uint16> lut(256);
        for (size_t i = 0; i < lut.size(); ++i)
            lut[i] = Uint16(i * 257);
        for (const DcmTagKey &t : {DCM_RedPaletteColorLookupTableDescriptor, DCM_GreenPaletteColorLookupTableDescriptor,
                                   DCM_BluePaletteColorLookupTableDescriptor})
            ds->putAndInsertUint16Array(t, descriptor, 3);
        for (const DcmTagKey &t : {DCM_RedPaletteColorLookupTableData, DCM_GreenPaletteColorLookupTableData,
                                   DCM_BluePaletteColorLookupTableData})
            ds->putAndInsertUint16Array(t, lut.data(), 256);
    }
    // The backslash separates values in DICOM, so these are two windows, 100/50 and 200/400.
    // Colour and 1-bit images get none; the palette image does, having one sample of 8 bits.
    if (im.samples == 1 && im.bitsAllocated >= 8) {
        ds->putAndInsertString(DCM_WindowCenter, "100\\200");
        ds->putAndInsertString(DCM_WindowWidth, "50\\400");
        ds->putAndInsertString(DCM_RescaleIntercept, "-10");
        ds->putAndInsertString(DCM_RescaleSlope, "2");
    }
    const size_t bits = size_t(rows) * cols * im.samples * im.frames * im.bitsAllocated;
    // Rounded up to whole 16-bit words, which keeps the length even and the halving below exact.
    // The 1-bit image has 8 * 6 = 48 bits, so (48 + 15) / 16 * 2 gives 6 bytes.
    std::vector<Uint8> pixels((bits + 15) / 16 * 2);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = Uint8(i * 29 + 7);
    if (im.bitsAllocated <= 8)
        ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), pixels.size());
    else
        ds->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16 *>(pixels.data()),
                                    pixels.size() / 2);
    // The mode decides whether the preamble and meta header are written; with EWM_dataset the file
    // starts directly with the data set.
    file.saveFile((dir + "/" + im.name + suffix + ".dcm").c_str(), ts, EET_UndefinedLength, EGL_recalcGL,
                  EPD_noChange, 0, 0, mode);
}

// Writes the lowest byte first, as BMP wants, on any host. The offset 1078 (0x436) becomes 36 04
// 00 00. The caller must keep at + bytes within b.
void put(std::vector<Uint8> &b, size_t at, Uint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = Uint8(v >> (8 * i));
}

// A negative height marks a BMP whose rows run from top to bottom; the row count is its absolute
// value.
void writeBmp(const std::string &dir, Uint16 bpp, Sint32 height)
{
    const Sint32 width = 7;
    const Uint32 rows = Uint32(height < 0 ? -height : height);
    // BMP rows are padded to 4 bytes: 7 pixels of 24 bits are 168 bits, (168 + 31) / 32 is 6, so
    // 24 bytes hold 21 of pixels.
    const Uint32 stride = ((width * bpp + 31) / 32) * 4;
    const Uint32 palette = bpp <= 8 ? (1u << bpp) : 0;
    const Uint32 offset = 54 + palette * 4;
    // The vector starts zeroed, so header fields not set below, such as the compression, are 0.
    std::vector<Uint8> b(offset + stride * rows);
    b[0] = 'B';
    b[1] = 'M';
    put(b, 2, Uint32(b.size()), 4);
    put(b, 10, offset, 4);
    put(b, 14, 40, 4);
    put(b, 18, Uint32(width), 4);
    put(b, 22, Uint32(height), 4);
    put(b, 26, 1, 2);
    put(b, 28, bpp, 2);
    put(b, 46, palette, 4);
    // A grey ramp over the whole range: with 16 entries the step is 255 / 15 = 17. At 4 bits the
    // red byte is altered too, so entry 1 is 0x111111 ^ 0x010000 = 0x101111 and the palette isn't
    // pure grey.
    for (Uint32 i = 0; i < palette; ++i)
        put(b, 54 + 4 * i, (i * 0x010101u * (255 / (palette - 1 ? palette - 1 : 1))) ^ (bpp == 4 ? i << 16 : 0), 4);
    for (size_t i = offset; i < b.size(); ++i)
        b[i] = Uint8(i * 13 + 5);
    std::FILE *f = std::fopen((dir + "/bmp" + std::to_string(bpp) + (height < 0 ? "_topdown" : "") + ".bmp").c_str(), "wb");
    if (f) {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--bmp") {
        // Each depth is written bottom-up and top-down, twelve files in all.
        for (Uint16 bpp : {1, 4, 8, 16, 24, 32}) {
            writeBmp(argv[2], bpp, 5);
            writeBmp(argv[2], bpp, -5);
        }
        return 0;
    }
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    // After the names come samples, bits allocated, bits stored, pixel representation, planar
    // configuration and frames.
    const Image images[] = {
        {"mono2_8", "MONOCHROME2", 1, 8, 8, 0, 0, 1},
        {"mono2_16", "MONOCHROME2", 1, 16, 12, 0, 0, 1},
        {"mono1_16s", "MONOCHROME1", 1, 16, 16, 1, 0, 1},
        {"mono2_1bit", "MONOCHROME2", 1, 1, 1, 0, 0, 1},
        {"rgb_interleaved", "RGB", 3, 8, 8, 0, 0, 1},
        {"rgb_planar", "RGB", 3, 8, 8, 0, 1, 1},
        {"ybr_full", "YBR_FULL", 3, 8, 8, 0, 0, 1},
        {"palette", "PALETTE COLOR", 1, 8, 8, 0, 0, 1},
        {"mono2_frames", "MONOCHROME2", 1, 8, 8, 0, 0, 3},
        {"mono2_32", "MONOCHROME2", 1, 32, 32, 0, 0, 1},
    };
    // Ten images in three encodings make thirty files; the suffix keeps them from overwriting each
    // other. The bare implicit ones have no meta header to name their transfer syntax, so a reader
    // has to detect it.
    for (const Image &im : images) {
        write(dir, im, EXS_LittleEndianExplicit, EWM_fileformat, "");
        write(dir, im, EXS_LittleEndianImplicit, EWM_dataset, "_implicit_bare");
        write(dir, im, EXS_BigEndianExplicit, EWM_fileformat, "_big");
    }
    return 0;
}
