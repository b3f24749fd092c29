// Writes a small seed corpus for the readDICOM fuzz harness: images of several photometric
// interpretations, bit depths, frame counts, LUTs and encodings.
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <string>
#include <vector>

namespace {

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
    if (im.samples > 1)
        ds->putAndInsertUint16(DCM_PlanarConfiguration, im.planar);
    ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(im.frames).c_str());
    ds->putAndInsertUint16(DCM_Rows, rows);
    ds->putAndInsertUint16(DCM_Columns, cols);
    ds->putAndInsertUint16(DCM_BitsAllocated, im.bitsAllocated);
    ds->putAndInsertUint16(DCM_BitsStored, im.bitsStored);
    ds->putAndInsertUint16(DCM_HighBit, Uint16(im.bitsStored - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, im.pixelRepresentation);
    if (std::string(im.photometric) == "PALETTE COLOR") {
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
    if (im.samples == 1 && im.bitsAllocated >= 8) {
        ds->putAndInsertString(DCM_WindowCenter, "100\\200");
        ds->putAndInsertString(DCM_WindowWidth, "50\\400");
        ds->putAndInsertString(DCM_RescaleIntercept, "-10");
        ds->putAndInsertString(DCM_RescaleSlope, "2");
    }
    const size_t bits = size_t(rows) * cols * im.samples * im.frames * im.bitsAllocated;
    std::vector<Uint8> pixels((bits + 15) / 16 * 2);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = Uint8(i * 29 + 7);
    if (im.bitsAllocated <= 8)
        ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), pixels.size());
    else
        ds->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16 *>(pixels.data()),
                                    pixels.size() / 2);
    file.saveFile((dir + "/" + im.name + suffix + ".dcm").c_str(), ts, EET_UndefinedLength, EGL_recalcGL,
                  EPD_noChange, 0, 0, mode);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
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
    for (const Image &im : images) {
        write(dir, im, EXS_LittleEndianExplicit, EWM_fileformat, "");
        write(dir, im, EXS_LittleEndianImplicit, EWM_dataset, "_implicit_bare");
        write(dir, im, EXS_BigEndianExplicit, EWM_fileformat, "_big");
    }
    return 0;
}
