/*
 * Drives generateDICOM, readDICOM and numberOfFrames with pictures and records made on the spot
 * and checks their results through DCMTK, the fixtures' own readers and the dciodvfy validator.
 * The usual path is a BMP in the fixture's temporary folder, a DICOM file made from it, and then
 * its attributes, pixels or the record and BMP read back from it. Expected attributes come from
 * one table built from the same record, so a changed mapping is edited there. The failing cases
 * check the false result and, depending on the case, that no output file appears or that the
 * caller's record keeps its patient name.
 */
#include "BRIXDCMDLL.h"
#include "DicomTestSupport.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace dicomtest;

namespace {

// Plain aggregate, so the tables below can write a tag as {group, element} inside a nested brace
// list.
struct Tag {
    std::uint16_t group, element;
};

// The four dates that reach a file (study, series, acquisition) and the scheduled step date are
// all different, as are the three times, so a value written to the wrong attribute shows up as a
// mismatch. The texts are short enough to pass without being cut; cutting has its own test.
DICOMData fullRecord()
{
    DICOMData d;
    d.modality = "DX";
    d.patientName = "Doe^Jane";
    d.patientID = "1234567";
    d.patientBirthDate = "19800214";
    d.patientSex = "F";
    d.accessionNumber = "ACC42";
    d.patientAge = "044Y";
    d.imageComments = "comment";
    d.studyDate = "20261216";
    d.studyTime = "101112";
    d.scheduledProcedureStepStartDate = "20261217";
    d.seriesDate = "20261215";
    d.seriesTime = "090807";
    d.acquisitionDate = "20261214";
    d.acquisitionTime = "080706";
    d.instanceNumber = "321";
    d.pixelSpacing = "0.0185\\0.0186";
    d.studyDescription = "Tarn";
    d.luminanceValue = "7";
    d.acquisitionContrast = "UNKNOWN";
    d.gammaValue = "2.5";
    d.acquisitionDateTime = "20261214080706";
    d.doctor = "Smith^John";
    d.manufacturer = "Maker";
    d.manufacturerModelName = "Model X";
    d.softwareVersions = "1.0.17";
    d.institutionName = "Clinic";
    d.institutionAddress = "Street 1";
    d.referringPhysicianName = "Ref";
    d.performingPhysicianName = "Perf";
    d.teeth = "16 15";
    return d;
}

// Every text attribute of a generated file with the record member it carries.
std::vector<std::pair<Tag, std::string>> textAttributes(const DICOMData &d)
{
    // One member may feed several attributes: the acquisition date is expected in 0008,0022 and
    // again in 0008,0023, the doctor in three places, the instance number in two. Other values are
    // fixed whatever the record says: the modality is IO although fullRecord gives DX. With an
    // empty record the member entries become "", which differs from the "<missing>" that
    // attribute() gives for an absent tag.
    return {
        {{0x0008, 0x0005}, "ISO_IR 192"},
        {{0x0008, 0x0008}, "ORIGINAL\\PRIMARY"},
        {{0x0008, 0x0016}, "1.2.840.10008.5.1.4.1.1.1.3"},
        {{0x0008, 0x0020}, d.studyDate},
        {{0x0008, 0x0021}, d.seriesDate},
        {{0x0008, 0x0022}, d.acquisitionDate},
        {{0x0008, 0x0023}, d.acquisitionDate},
        {{0x0008, 0x0030}, d.studyTime},
        {{0x0008, 0x0031}, d.seriesTime},
        {{0x0008, 0x0032}, d.acquisitionTime},
        {{0x0008, 0x0033}, d.acquisitionTime},
        {{0x0008, 0x0050}, d.accessionNumber},
        {{0x0008, 0x0060}, "IO"},
        {{0x0008, 0x0068}, "FOR PRESENTATION"},
        {{0x0008, 0x0070}, d.manufacturer},
        {{0x0008, 0x0080}, d.institutionName},
        {{0x0008, 0x0090}, d.doctor},
        {{0x0008, 0x1030}, d.studyDescription},
        {{0x0008, 0x103E}, "Intraoral X-ray Image"},
        {{0x0008, 0x1050}, d.doctor},
        {{0x0008, 0x1070}, d.doctor},
        {{0x0008, 0x1090}, d.manufacturerModelName},
        {{0x0008, 0x9209}, d.acquisitionContrast},
        {{0x0010, 0x0010}, d.patientName},
        {{0x0010, 0x0020}, d.patientID},
        {{0x0010, 0x0030}, d.patientBirthDate},
        {{0x0010, 0x0040}, d.patientSex},
        {{0x0018, 0x1020}, d.softwareVersions},
        {{0x0018, 0x1164}, d.pixelSpacing},
        {{0x0018, 0x1508}, "NONE"},
        {{0x0018, 0x7004}, ""},
        {{0x0018, 0x9525}, d.softwareVersions},
        {{0x0020, 0x0010}, ""},
        {{0x0020, 0x0011}, d.instanceNumber},
        {{0x0020, 0x0013}, d.instanceNumber},
        {{0x0020, 0x0020}, "L\\F"},
        {{0x0028, 0x0008}, "1"},
        {{0x0028, 0x0030}, d.pixelSpacing},
        {{0x0028, 0x0103}, "0"},
        {{0x0028, 0x0301}, "NO"},
        {{0x0028, 0x1040}, "LOG"},
        {{0x0028, 0x1041}, "-1"},
        {{0x0028, 0x1052}, "0"},
        {{0x0028, 0x1053}, "1"},
        {{0x0028, 0x1054}, "US"},
        {{0x0028, 0x2110}, "00"},
        {{0x0028, 0x701A}, d.gammaValue},
        {{0x0028, 0x701F}, d.luminanceValue},
    };
}

// Instance, study, series: the same order as the members of Uids and as kUidRoots. The tests index
// these by one number, so all three orders have to change together.
const Tag kUids[] = {{0x0008, 0x0018}, {0x0020, 0x000D}, {0x0020, 0x000E}};
const char *const kUidRoots[] = {"1.2.276.0.7230010.3.1.4.", "1.2.276.0.7230010.3.1.2.", "1.2.276.0.7230010.3.1.3."};

// Because 37 is odd, the values repeat only after 256 pixels: 11, 48, 85, 122, 159, 196, 233, then
// 270 wraps to 14. All fifteen pixels of a 5x3 picture therefore differ, and flipped, shifted or
// skewed rows can't compare equal.
Bytes greyPixels(int w, int h)
{
    Bytes p(size_t(w) * h);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = std::uint8_t(i * 37 + 11);
    return p;
}

// GoogleTest builds a new fixture object for each test, so each has an empty folder of its own and
// file names may repeat between tests. Within one test a reused name overwrites the earlier file.
class DicomFileTest : public ::testing::Test
{
protected:
    std::string path(const char *name) const { return dir.filePath(name).toStdString(); }

    // A 5x3 grey BMP (odd width: padded rows).
    std::string greyBmp()
    {
        // Each call writes the same bytes to the same name, so calling it again inside a loop
        // changes nothing for files made before.
        const std::string bmp = path("grey.bmp");
        writeFile(bmp, bmp8(5, 3, greyPixels(5, 3)));
        return bmp;
    }

    // Returns the image bytes row by row without the pad byte, assuming one byte a sample and one
    // frame. An empty result stands for a file that doesn't load, has no pixel data or has a
    // length that doesn't fit its header, so comparing it with real pixels fails the test.
    static Bytes pixelData(const std::string &dcm)
    {
        DcmFileFormat file;
        const Uint8 *data = nullptr;
        unsigned long count = 0;
        if (file.loadFile(dcm.c_str()).bad() ||
            file.getDataset()->findAndGetUint8Array(DCM_PixelData, data, &count).bad())
            return {};
        // The element is padded to even length; the image is rows x columns x samples bytes.
        Uint16 rows = 0, cols = 0, samples = 0;
        file.getDataset()->findAndGetUint16(DCM_Rows, rows);
        file.getDataset()->findAndGetUint16(DCM_Columns, cols);
        file.getDataset()->findAndGetUint16(DCM_SamplesPerPixel, samples);
        const unsigned long size = (unsigned long)rows * cols * samples;
        // For 5 x 3 x 1 the size is 15 and the stored length 16, which passes; 14 or 17 would not.
        // One extra byte is all that padding to an even length can add.
        if (count < size || count > size + 1)
            return {};
        // The pointer refers to memory owned by the local file object, so the bytes are copied out
        // before that object goes.
        return Bytes(data, data + size);
    }

    // Removes the folder and what the test wrote in it when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(DicomFileTest, GeneratedFileCarriesEveryAttributeWithItsValue)
{
    const DICOMData d = fullRecord();
    const std::string dcm = path("full.dcm");
    ASSERT_TRUE(generateDICOM(greyBmp(), dcm, d));

    for (const auto &[tag, expected] : textAttributes(d))
        EXPECT_EQ(attribute(dcm, tag.group, tag.element), expected)
            << std::hex << tag.group << "," << tag.element;
    // No record value fixes these three UIDs, so only their beginnings are compared. A search by
    // rfind from position 0 can match at position 0 alone, which makes it a test for a prefix.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(attribute(dcm, kUids[i].group, kUids[i].element).rfind(kUidRoots[i], 0), 0u) << i;

    // The values follow from an 8-bit grey picture 5 wide and 3 high: rows 3, columns 5, high bit
    // 8 - 1 = 7, and a window of centre 128 and width 256 over the whole range of values. Planar
    // Configuration has a meaning only with several samples a pixel, so it must be absent here.
    const std::vector<std::pair<Tag, std::string>> pixelAttributes = {
        {{0x0028, 0x0002}, "1"},   {{0x0028, 0x0004}, "MONOCHROME2"}, {{0x0028, 0x0010}, "3"},
        {{0x0028, 0x0011}, "5"},   {{0x0028, 0x0100}, "8"},           {{0x0028, 0x0101}, "8"},
        {{0x0028, 0x0102}, "7"},   {{0x0028, 0x1050}, "128"},         {{0x0028, 0x1051}, "256"},
        {{0x2050, 0x0020}, "IDENTITY"}, {{0x0028, 0x0006}, "<missing>"},
    };
    for (const auto &[tag, expected] : pixelAttributes)
        EXPECT_EQ(attribute(dcm, tag.group, tag.element), expected) << std::hex << tag.element;
    // In the BMP each 5-byte row takes 8 bytes; equality here shows that the three fill bytes were
    // dropped and that the rows run from the top.
    EXPECT_EQ(pixelData(dcm), greyPixels(5, 3));

    // File meta information completed from the dataset.
    EXPECT_EQ(attribute(dcm, 0x0002, 0x0002), "<missing>");  // meta group is not in the dataset
    // The meta group is kept apart from the dataset, out of reach of attribute(), so it is read
    // through getMetaInfo. Its class must agree with the SOP class in the dataset, and the
    // transfer syntax is Explicit VR Little Endian.
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(dcm.c_str()).good());
    OFString sopClass, transferSyntax;
    file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass);
    file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, transferSyntax);
    EXPECT_EQ(sopClass, "1.2.840.10008.5.1.4.1.1.1.3");
    EXPECT_EQ(transferSyntax, "1.2.840.10008.1.2.1");
}

TEST_F(DicomFileTest, EmptyRecordStillWritesEveryAttribute)
{
    const std::string dcm = path("empty.dcm");
    ASSERT_TRUE(generateDICOM(greyBmp(), dcm, DICOMData()));
    // The table holds copies of the strings, so it stays valid in the loop after the temporary
    // record has gone. An attribute left out instead of written empty would read "<missing>" and
    // fail.
    for (const auto &[tag, expected] : textAttributes(DICOMData()))
        EXPECT_EQ(attribute(dcm, tag.group, tag.element), expected)
            << std::hex << tag.group << "," << tag.element;
}

// Two files made one after the other: without a key each is a new instance in a new study; with
// one, the same key, patient, study and picture make the same instance again, and any of them
// changed makes another. A valid study UID given is the file's study; an invalid one is not used.
TEST_F(DicomFileTest, UidsAreNewForEveryFileAndTheSameForTheSameCopy)
{
    const std::string grey = greyBmp();
    const std::string other = path("other.bmp");
    Bytes changed = greyPixels(5, 3);
    // Pixel 7 goes from 14 to 15. The smallest possible change must still lead to another
    // instance, so the derived UID has to depend on the pixels and not just on size or name.
    changed[7] ^= 1;  // one pixel one step brighter or darker
    writeFile(other, bmp8(5, 3, changed));
    const std::string mark = "mark 2026-12-17 08:00:00.123", scheduled = "1.2.826.0.1.3680043.9999.7";

    // What one of the two files is made from; the rest of the record is the same for both, so a
    // difference in the UIDs comes from these members or from chance.
    struct Side {
        std::string key, patient, study;
        bool otherPicture;
    };
    struct Case {
        const char *what;
        Side a, b;
        bool sameInstance;   // SOP Instance and Series UID alike
        const char *study;   // "given": the given UID in both; "same" / "different": derived or new ones
    };
    // The last case gives two different invalid UIDs, one with a leading zero in a part and one
    // with an empty part, and still expects equal results: a rejected study UID must not enter the
    // derivation either. The case before it shows the opposite for a valid one, where the same key
    // inside and outside a scheduled study gives two instances.
    const Case cases[] = {
        {"no key: new UIDs each time", {"", "P1", "", false}, {"", "P1", "", false}, false, "different"},
        {"the same copy again", {mark, "P1", "", false}, {mark, "P1", "", false}, true, "same"},
        {"another picture", {mark, "P1", "", false}, {mark, "P1", "", true}, false, "different"},
        {"another image", {mark, "P1", "", false}, {"image 8", "P1", "", false}, false, "different"},
        {"another patient", {mark, "P1", "", false}, {mark, "P2", "", false}, false, "different"},
        {"the copy of a scheduled study again", {mark, "P1", scheduled, false}, {mark, "P1", scheduled, false}, true,
         "given"},
        {"no key in a scheduled study", {"", "P1", scheduled, false}, {"", "P1", scheduled, false}, false, "given"},
        {"the copy inside and outside the scheduled study", {mark, "P1", scheduled, false}, {mark, "P1", "", false},
         false, "different"},
        {"an invalid study UID is not used", {mark, "P1", "1.2.03.4", false}, {mark, "P1", "1.2..3", false}, true,
         "same"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Uids made[2];
        for (int i = 0; i < 2; ++i) {
            const Side &side = i == 0 ? c.a : c.b;
            DICOMData d = fullRecord();
            d.instanceKey = side.key;
            d.patientID = side.patient;
            d.studyInstanceUID = side.study;
            const std::string dcm = path(i == 0 ? "a.dcm" : "b.dcm");
            ASSERT_TRUE(generateDICOM(side.otherPicture ? other : grey, dcm, d));
            made[i] = uids(dcm);
            const std::string each[] = {made[i].instance, made[i].study, made[i].series};
            for (size_t u = 0; u < 3; ++u) {
                // A study UID taken from the record has its own root, so the prefix check doesn't
                // apply to it. The invalid ones aren't skipped, which proves that a UID of the
                // usual root replaced them.
                if (u == 1 && side.study == scheduled)
                    continue;
                EXPECT_EQ(each[u].rfind(kUidRoots[u], 0), 0u) << each[u];
                // 64 characters is the limit DICOM sets for a UID; together with the check for
                // digits and dots this covers derived UIDs, whose length could otherwise grow with
                // their input.
                EXPECT_LE(each[u].size(), 64u) << each[u];
                EXPECT_EQ(each[u].find_first_not_of("0123456789."), std::string::npos) << each[u];
            }
        }
        // Both comparisons are between two booleans, so a case marked as different fails when the
        // UIDs agree, not just the other way round.
        EXPECT_EQ(made[0].instance == made[1].instance, c.sameInstance);
        EXPECT_EQ(made[0].series == made[1].series, c.sameInstance);
        if (std::string(c.study) == "given") {
            EXPECT_EQ(made[0].study, scheduled);
            EXPECT_EQ(made[1].study, scheduled);
        } else {
            EXPECT_EQ(made[0].study == made[1].study, std::string(c.study) == "same");
        }
        // Instance and series are derived from the same input in the keyed cases, yet must not
        // fall together.
        EXPECT_NE(made[0].instance, made[0].series);
    }

    // A derived copy conforms to its class like any other file.
    DICOMData d = fullRecord();
    d.instanceKey = mark;
    ASSERT_TRUE(generateDICOM(grey, path("keyed.dcm"), d));
    QString verdict;
    // The exit code is ignored and the verdict is read from the text. The check for the class name
    // has to stay: without it, a validator that didn't start would leave no line beginning with
    // "Error" and the test would pass for nothing.
    dicomtest::run("dciodvfy", {QString::fromStdString(path("keyed.dcm"))}, &verdict);
    EXPECT_TRUE(verdict.contains("IntraoralImageForPresentation")) << verdict.toStdString();
    for (const QString &line : verdict.split('\n'))
        EXPECT_FALSE(line.startsWith("Error")) << line.toStdString();
}

TEST_F(DicomFileTest, ColourAndSixteenBitBmpsBecomeRgb)
{
    // Values run from 0 to 230 without wrapping, so all 24 bytes differ and a swap of red and blue
    // is seen. BMP stores a pixel as blue, green, red, while the DICOM data is expected red first
    // and interleaved, which is Planar Configuration 0.
    Bytes rgb(4 * 2 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = std::uint8_t(i * 10);
    writeFile(path("c24.bmp"), bmp24(4, 2, rgb));
    ASSERT_TRUE(generateDICOM(path("c24.bmp"), path("c24.dcm"), fullRecord()));
    EXPECT_EQ(attribute(path("c24.dcm"), 0x0028, 0x0004), "RGB");
    EXPECT_EQ(attribute(path("c24.dcm"), 0x0028, 0x0002), "3");
    EXPECT_EQ(attribute(path("c24.dcm"), 0x0028, 0x0006), "0");
    EXPECT_EQ(pixelData(path("c24.dcm")), rgb);

    // 16 bits a pixel, 5-5-5: pure red, green, blue and white.
    writeFile(path("c16.bmp"), bmp16(2, 2, {0x7C00, 0x03E0, 0x001F, 0x7FFF}));
    ASSERT_TRUE(generateDICOM(path("c16.bmp"), path("c16.dcm"), fullRecord()));
    EXPECT_EQ(attribute(path("c16.dcm"), 0x0028, 0x0004), "RGB");
    // Four pixels of three bytes: index 0 is the red of the first, 4 the green of the second, 8
    // the blue of the third and 9 the red of the white one. The bound of 200 accepts either usual
    // way to widen five bits, 31 x 8 = 248 or scaling to 255.
    const Bytes px = pixelData(path("c16.dcm"));
    ASSERT_EQ(px.size(), 12u);
    EXPECT_GT(px[0], 200);
    EXPECT_EQ(px[1], 0);
    EXPECT_GT(px[4], 200);
    EXPECT_EQ(px[3], 0);
    EXPECT_GT(px[8], 200);
    EXPECT_GT(px[9], 200);
}

TEST_F(DicomFileTest, EmptyOrMissingPathsWriteNothing)
{
    const std::string bmp = greyBmp();
    const std::string dcm = path("out.dcm");
    EXPECT_FALSE(generateDICOM("", dcm, fullRecord()));
    EXPECT_FALSE(generateDICOM(bmp, "", fullRecord()));
    EXPECT_FALSE(generateDICOM(path("absent.bmp"), dcm, fullRecord()));
    // Checked after all three calls, since two of them were given this path as their target.
    EXPECT_FALSE(fileExists(dcm));

    DICOMData untouched = fullRecord();
    EXPECT_FALSE(readDICOM("", path("out.bmp"), &untouched));
    EXPECT_FALSE(readDICOM(path("absent.dcm"), "", &untouched));
    EXPECT_FALSE(readDICOM(path("absent.dcm"), path("out.bmp"), &untouched));
    EXPECT_FALSE(fileExists(path("out.bmp")));
    EXPECT_EQ(untouched.patientName, fullRecord().patientName);
}

TEST_F(DicomFileTest, OversizedOrMalformedBmpsFailWithoutAFile)
{
    // The padded row is 196608 bytes, and 196608 x 21846 = 4295098368, which is 131072 above 2^32.
    // A size kept in 32 bits would thus come out smaller than the single row present, and the file
    // would seem complete.
    Bytes oneRow = bmpHeaders(65535, 21846, 24);
    oneRow.resize(oneRow.size() + 65535 * 3 + 3, 0x80);  // one row of a 4 GiB image
    Bytes hugeSixteen = bmpHeaders(65535, 65535, 16);
    hugeSixteen.resize(hugeSixteen.size() + 4096, 0);
    // At one bit a pixel a row is 16000 / 8 = 2000 bytes, so 24 MB on disk stand for 192 million
    // pixels.
    Bytes tooLarge = bmpHeaders(16000, 12000, 1);  // every row present, 576 MB decoded as colour
    tooLarge.resize(tooLarge.size() + 2000 * 12000, 0x55);
    Bytes truncated = bmp8(64, 64, greyPixels(64, 64));
    // The missing 100 bytes are one 64-byte row and 36 bytes of another.
    truncated.resize(truncated.size() - 100);
    Bytes rle = bmp8(4, 4, greyPixels(4, 4));
    // Byte 30 is the low byte of the compression field in the BMP header; 1 means run-length
    // coding, while the pixels themselves are left as they were.
    rle[30] = 1;
    Bytes zeroHeight = bmpHeaders(4, 0, 24);
    zeroHeight.resize(zeroHeight.size() + 64, 0);
    Bytes badDepth = bmpHeaders(4, 4, 7);
    badDepth.resize(badDepth.size() + 64, 0);
    Bytes notBmp(200, 'x');
    // Factors far beyond any image: width x bits or stride x height would wrap in 32 bits.
    Bytes widest = bmpHeaders(0x7FFFFFFF, 1, 32);
    widest.resize(widest.size() + 64, 0);
    // A negative height means rows stored from the top. The positive counterpart of this one,
    // 2^31, doesn't fit a signed 32-bit number, so negating it in that type would overflow.
    Bytes lowest = bmpHeaders(1, std::numeric_limits<std::int32_t>::min(), 24);
    lowest.resize(lowest.size() + 64, 0);
    // The row needs 2^35 + 32 bits; cut to 32 bits that is 32 bits, or 4 bytes a row and 16 for
    // the four rows, which the 64 bytes present would satisfy.
    Bytes wrapping = bmpHeaders(0x40000001, 4, 32);  // width x 32 bits needs more than 32 bits
    wrapping.resize(wrapping.size() + 64, 0);

    const std::vector<std::pair<const char *, Bytes>> cases = {
        {"one row of a huge image", oneRow}, {"huge 16-bit header", hugeSixteen},
        {"truncated pixel rows", truncated}, {"compressed", rle},
        {"zero height", zeroHeight},         {"7 bits a pixel", badDepth},
        {"not a bmp", notBmp},               {"empty file", Bytes()},
        {"too large", tooLarge},             {"width 2^31 - 1", widest},
        {"height -2^31", lowest},            {"width 2^30 + 1 at 32 bits", wrapping},
    };
    // All cases share one output name, so a file left by one case would also fail the cases after
    // it.
    for (const auto &[name, bytes] : cases) {
        writeFile(path("bad.bmp"), bytes);
        EXPECT_FALSE(generateDICOM(path("bad.bmp"), path("bad.dcm"), fullRecord())) << name;
        EXPECT_FALSE(fileExists(path("bad.dcm"))) << name;
    }
}

TEST_F(DicomFileTest, ReadBackFillsTheListedMembersAndWritesTheBmp)
{
    const DICOMData written = fullRecord();
    ASSERT_TRUE(generateDICOM(greyBmp(), path("r.dcm"), written));

    // These five members are not filled by readDICOM, even where the file holds a value, as it
    // does for the accession number. The marker text shows that they are left alone and not
    // cleared.
    DICOMData read;
    read.accessionNumber = "keep";
    read.modality = "keep";
    read.doctor = "keep";
    read.scheduledProcedureStepStartDate = "keep";
    read.seriesDate = "keep";
    ASSERT_TRUE(readDICOM(path("r.dcm"), path("r.bmp"), &read));

    EXPECT_EQ(read.patientName, written.patientName);
    EXPECT_EQ(read.patientID, written.patientID);
    EXPECT_EQ(read.patientBirthDate, written.patientBirthDate);
    EXPECT_EQ(read.patientSex, written.patientSex);
    EXPECT_EQ(read.studyDate, written.studyDate);
    EXPECT_EQ(read.studyTime, written.studyTime);
    EXPECT_EQ(read.acquisitionDate, written.acquisitionDate);
    EXPECT_EQ(read.acquisitionTime, written.acquisitionTime);
    EXPECT_EQ(read.instanceNumber, written.instanceNumber);
    EXPECT_EQ(read.studyDescription, written.studyDescription);
    for (const std::string *kept : {&read.accessionNumber, &read.modality, &read.doctor,
                                    &read.scheduledProcedureStepStartDate, &read.seriesDate})
        EXPECT_EQ(*kept, "keep");
    EXPECT_EQ(read.pixelSpacing, written.pixelSpacing);
    // The file carries a manufacturer, but reading doesn't pass it on, so the member keeps its
    // initial empty value.
    EXPECT_TRUE(read.manufacturer.empty());

    // The BMP holds the same grey picture: 8 bits, 5x3, same pixels.
    const Bytes bmp = readFile(path("r.bmp"));
    // 54 is the 14-byte file header plus the 40-byte info header. Width is at offset 18, height at
    // 22 and bits a pixel at 28, low byte first; two bytes are enough for 5 and 3. A height stored
    // as -3 would fail here, so the rows must run from the bottom.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[18] | (bmp[19] << 8), 5);
    EXPECT_EQ(bmp[22] | (bmp[23] << 8), 3);
    EXPECT_EQ(bmp[28], 8);
    // The pixels are compared by making a DICOM file of the BMP again, which leaves row order,
    // palette and padding to the code that reads BMPs.
    writeFile(path("again.bmp"), bmp);
    ASSERT_TRUE(generateDICOM(path("again.bmp"), path("again.dcm"), written));
    EXPECT_EQ(pixelData(path("again.dcm")), greyPixels(5, 3));
}

// Texts are UTF-8, each value cut at a character boundary to the length its value representation
// allows; bytes that are no UTF-8 become the ISO 8859-1 characters of their values.
TEST_F(DicomFileTest, TextsAreUtf8WithinTheirValueRepresentation)
{
    QString clinic;
    // Each of these characters takes three bytes in UTF-8. The expected cuts keep 21 of them, 63
    // bytes, because a 22nd would make 66: the limit of 64 is counted in bytes, and a character
    // isn't split.
    for (int i = 0; i < 200; ++i)
        clinic += QChar(0x8BCA + i % 7);  // 200 Chinese characters, 600 bytes
    const std::string clinic8 = clinic.toStdString();
    const std::string longName(73, 'x');
    const std::string chinese = "\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x98\x8E";  // family ^ given, UTF-8
    struct Case {
        const char *what;
        // Pointer to the member a case sets, so one loop can serve different fields of the record.
        std::string DICOMData::*member;
        std::string value;
        Tag tag;
        std::string expected;
    };
    // A person name is cut in each group between "=" signs, and a multiple LO value in each part
    // between backslashes, so an overlong first part doesn't cost the second. The SH case keeps 16
    // of 20 letters. In the last case CD can't be followed by F5 in UTF-8, so the bytes are taken
    // one by one: CD becomes C3 8D and E9 becomes C3 A9.
    const Case cases[] = {
        {"Chinese name", &DICOMData::patientName, chinese, {0x0010, 0x0010}, chinese},
        {"73 characters of PN", &DICOMData::patientName, longName, {0x0010, 0x0010}, longName.substr(0, 64)},
        {"both groups of a PN cut", &DICOMData::doctor, longName + "=" + clinic8, {0x0008, 0x0090},
         longName.substr(0, 64) + "=" + clinic.left(21).toStdString()},
        {"200 Chinese characters of LO", &DICOMData::institutionName, clinic8, {0x0008, 0x0080},
         clinic.left(21).toStdString()},
        {"SH", &DICOMData::accessionNumber, "ABCDEFGHIJKLMNOPQRST", {0x0008, 0x0050}, "ABCDEFGHIJKLMNOP"},
        {"each LO value", &DICOMData::softwareVersions, longName + "\\1.0", {0x0018, 0x1020},
         longName.substr(0, 64) + "\\1.0"},
        {"no UTF-8", &DICOMData::studyDescription, "\xCD\xF5 caf\xE9", {0x0008, 0x1030},
         "\xC3\x8D\xC3\xB5 caf\xC3\xA9"},
    };
    for (const Case &c : cases) {
        DICOMData d = fullRecord();
        d.*c.member = c.value;
        ASSERT_TRUE(generateDICOM(greyBmp(), path("t.dcm"), d)) << c.what;
        EXPECT_EQ(attribute(path("t.dcm"), c.tag.group, c.tag.element), c.expected) << c.what;
        // For the name the way back is checked too: the record receives the text as it was cut,
        // not as it was given.
        if (c.member == &DICOMData::patientName) {
            DICOMData read;
            ASSERT_TRUE(readDICOM(path("t.dcm"), path("t.bmp"), &read));
            EXPECT_EQ(read.patientName, c.expected) << c.what;
        }
    }
}

TEST_F(DicomFileTest, AcquisitionDateIsNotTakenFromContentDate)
{
    ASSERT_TRUE(generateDICOM(greyBmp(), path("c.dcm"), fullRecord()));
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path("c.dcm").c_str()).good());
    // remove() only detaches the element and hands it to the caller, who has to delete it.
    delete file.getDataset()->remove(DCM_AcquisitionDate);
    ASSERT_TRUE(file.saveFile(path("c2.dcm").c_str(), EXS_LittleEndianExplicit).good());

    DICOMData read;
    // The old value must give way to an empty one: a missing date is cleared in the record,
    // neither kept from before nor filled from another attribute.
    read.acquisitionDate = "stale";
    ASSERT_TRUE(readDICOM(path("c2.dcm"), path("c2.bmp"), &read));
    EXPECT_EQ(read.acquisitionDate, "");
    // Confirms that Content Date was there to be picked up; without it the empty result above
    // would prove nothing.
    EXPECT_EQ(attribute(path("c2.dcm"), 0x0008, 0x0023), fullRecord().acquisitionDate);
}

TEST_F(DicomFileTest, NonDicomOrTruncatedFilesFailAndLeaveTheRecord)
{
    ASSERT_TRUE(generateDICOM(greyBmp(), path("whole.dcm"), fullRecord()));
    Bytes whole = readFile(path("whole.dcm"));
    // The first 200 bytes are the 128-byte preamble, the letters DICM and 68 bytes more. Pixel
    // data comes last by tag order, so taking 7 bytes off the end leaves 9 of its 16 while its
    // length field still says 16.
    const std::vector<std::pair<const char *, Bytes>> cases = {
        {"text", Bytes(300, 'a')},
        {"empty", Bytes()},
        {"meta header only", Bytes(whole.begin(), whole.begin() + 200)},
        {"cut inside pixel data", Bytes(whole.begin(), whole.end() - 7)},
    };
    for (const auto &[name, bytes] : cases) {
        writeFile(path("in.dcm"), bytes);
        DICOMData d = fullRecord();
        d.patientName = "untouched";
        EXPECT_FALSE(readDICOM(path("in.dcm"), path("in.bmp"), &d)) << name;
        EXPECT_EQ(d.patientName, "untouched") << name;
    }
}

// The frame count is the file's Number of Frames, 1 without a number above 0, 0 for no DICOM file.
TEST_F(DicomFileTest, NumberOfFramesIsTheFilesOrOne)
{
    ASSERT_TRUE(generateDICOM(greyBmp(), path("whole.dcm"), fullRecord()));
    EXPECT_EQ(numberOfFrames(path("whole.dcm")), 1);
    const struct {
        const char *value;  // Number of Frames, or none
        int frames;
    } cases[] = {{"4", 4}, {"0", 1}, {"-2", 1}, {nullptr, 1}};
    for (const auto &c : cases) {
        // Loaded anew for each case, so a number put in by one case isn't carried into the next.
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path("whole.dcm").c_str()).good());
        if (c.value)
            ASSERT_TRUE(file.getDataset()->putAndInsertString(DCM_NumberOfFrames, c.value).good());
        else
            file.getDataset()->findAndDeleteElement(DCM_NumberOfFrames);
        ASSERT_TRUE(file.saveFile(path("framed.dcm").c_str(), EXS_LittleEndianExplicit).good());
        // The fallback text matters for the case without a value, as a null pointer can't be
        // streamed as a string.
        EXPECT_EQ(numberOfFrames(path("framed.dcm")), c.frames) << (c.value ? c.value : "none");
    }
    writeFile(path("text.dcm"), Bytes(300, 'a'));
    // Zero marks a file that can't be read as DICOM, while a readable file counts at least one
    // frame even when it states 0 or a negative number.
    EXPECT_EQ(numberOfFrames(path("text.dcm")), 0);
    EXPECT_EQ(numberOfFrames(path("absent.dcm")), 0);
    EXPECT_EQ(numberOfFrames(""), 0);
}

}  // namespace

namespace {

// One input with what it should give: tooth numbers separated by spaces, R, L or B for both sides,
// and the codes as codes() formats them.
struct AnatomyCase {
    const char *teeth, *laterality, *region;
    std::vector<std::string> structures;  // code value and meaning of each
};

// Gives each item as "scheme value meaning", in file order. It asks for items by rising index
// until one isn't found, so an absent sequence and an empty one both give an empty list. The items
// stay owned by the dataset.
std::vector<std::string> codes(DcmDataset &ds, const DcmTagKey &sequence)
{
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
        DcmItem *item = nullptr;
        if (ds.findAndGetSequenceItem(sequence, item, i).bad() || !item)
            return out;
        OFString value, scheme, meaning;
        item->findAndGetOFString(DCM_CodeValue, value);
        item->findAndGetOFString(DCM_CodingSchemeDesignator, scheme);
        item->findAndGetOFString(DCM_CodeMeaning, meaning);
        out.push_back(std::string(scheme.c_str()) + " " + value.c_str() + " " + meaning.c_str());
    }
}

// dciodvfy takes every file for the intra-oral class it claims and finds no error in it; the
// teeth give the laterality, the anatomic region and the structures shown.
TEST_F(DicomFileTest, ValidatorFindsNoErrorAndTheTeethGiveTheAnatomy)
{
    // The first digit is the quadrant: 1, 4, 5 and 8 are right, 1, 2, 5 and 6 maxilla, and 5 to 8
    // deciduous. So "55 85" is right only but spans both jaws, hence the general jaw region. A
    // repeated tooth, as in "11 21 11", is listed once in the order first met. Numbers that name
    // no tooth, such as 99, 19 or x1, are skipped, leaving 46 to decide alone.
    const AnatomyCase cases[] = {
        {"", "B", "SCT 661005 Jaw region", {"SCT 38199008 Tooth structure"}},
        {"16 15", "R", "SCT 70925003 Maxilla",
         {"SRT T-54230 Maxillary right first molar tooth", "SRT T-54240 Maxillary right second premolar tooth"}},
        {"36", "L", "SCT 91609006 Mandible", {"SRT T-54390 Mandibular left first molar tooth"}},
        {"11 21 11", "B", "SCT 70925003 Maxilla",
         {"SRT T-54280 Maxillary right central incisor tooth", "SRT T-54290 Maxillary left central incisor tooth"}},
        {"48 38", "B", "SCT 91609006 Mandible",
         {"SRT T-54520 Mandibular right third molar tooth", "SRT T-54370 Mandibular left third molar tooth"}},
        {"55 85", "R", "SCT 661005 Jaw region",
         {"SRT T-54650 Deciduous maxillary right second molar tooth",
          "SRT T-54750 Deciduous mandibular right second molar tooth"}},
        {"63 71", "L", "SCT 661005 Jaw region",
         {"SRT T-54680 Deciduous maxillary left canine tooth",
          "SRT T-54760 Deciduous mandibular left central incisor tooth"}},
        {"99 19 x1 46", "R", "SCT 91609006 Mandible", {"SRT T-54500 Mandibular right first molar tooth"}},
    };
    for (const AnatomyCase &c : cases) {
        SCOPED_TRACE(c.teeth);
        DICOMData d = fullRecord();
        d.teeth = c.teeth;
        const std::string dcm = path("valid.dcm");
        ASSERT_TRUE(generateDICOM(greyBmp(), dcm, d));
        QString out;
        dicomtest::run("dciodvfy", {QString::fromStdString(dcm)}, &out);
        EXPECT_TRUE(out.contains("IntraoralImageForPresentation")) << out.toStdString();
        for (const QString &line : out.split('\n'))
            EXPECT_FALSE(line.startsWith("Error")) << line.toStdString();

        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(dcm.c_str()).good());
        // Refers into the local file object, which must live as long as the reference is used.
        DcmDataset &ds = *file.getDataset();
        EXPECT_EQ(attribute(dcm, 0x0020, 0x0062), c.laterality);
        EXPECT_EQ(codes(ds, DCM_AnatomicRegionSequence), std::vector<std::string>{c.region});
        EXPECT_EQ(codes(ds, DCM_PrimaryAnatomicStructureSequence), c.structures);
        DcmSequenceOfItems *context = nullptr;
        // Asked for as a sequence and not through codes(), which couldn't tell an empty sequence
        // from a missing one.
        ASSERT_TRUE(ds.findAndGetSequence(DCM_AcquisitionContextSequence, context).good() && context);
        EXPECT_EQ(context->card(), 0u) << "present and empty";
    }
}

}  // namespace

namespace {

// Looks at the transfer syntax the file was read in; a file that doesn't load also counts as not
// encapsulated.
bool encapsulated(const std::string &dcm)
{
    DcmFileFormat file;
    return file.loadFile(dcm.c_str()).good() && DcmXfer(file.getDataset()->getOriginalXfer()).isEncapsulated();
}

// Largest difference between the pixels of two BMP files of one layout (row padding is not
// compared: the writer leaves it undefined); 256 when the headers differ.
int largestPixelDifference(const Bytes &a, const Bytes &b)
{
    auto le32 = [](const Bytes &f, size_t at) { return std::uint32_t(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24); };
    if (a.size() < 54 || a.size() != b.size())
        return 256;
    const std::uint32_t offset = le32(a, 10);
    // Everything before the pixels, headers and palette alike, must be equal byte for byte. That
    // is why the size fields read from the first file below hold for the second as well.
    if (offset > a.size() || !std::equal(a.begin(), a.begin() + offset, b.begin()))
        return 256;
    const std::uint32_t width = le32(a, 18), bpp = a[28] | a[29] << 8;
    // The sign of the height only tells the row order, so the count of rows is its absolute value.
    const std::uint32_t height = std::uint32_t(std::abs(std::int32_t(le32(a, 22))));
    // Rounds a row up to a multiple of four bytes: 5 pixels of 8 bits are 40 bits, (40 + 31) / 32
    // = 2 words, 8 bytes. The inner loop then compares just the first 5 of them.
    const size_t stride = (size_t(width) * bpp + 31) / 32 * 4;
    int worst = 0;
    for (size_t row = 0; row < height; ++row) {
        for (size_t i = 0; i < size_t(width) * bpp / 8; ++i) {
            const size_t at = offset + row * stride + i;
            // at() throws when the headers claim more rows than the file holds, so the test fails
            // instead of reading past the end.
            worst = std::max(worst, std::abs(int(a.at(at)) - int(b.at(at))));
        }
    }
    return worst;
}

// Files compressed by DCMTK's own tools read back as the picture of the uncompressed file.
TEST_F(DicomFileTest, CompressedFilesReadBackAsTheirPicture)
{
    ASSERT_TRUE(generateDICOM(greyBmp(), path("plain8.dcm"), fullRecord()));
    ASSERT_TRUE(writeSixteenBitDicom(path("plain16.dcm"), 32, 24));
    for (const char *plain : {"plain8.dcm", "plain16.dcm"}) {
        DICOMData d;
        ASSERT_TRUE(readDICOM(path(plain), path("plain.bmp"), &d)) << plain;
        // The reference is the BMP read from the uncompressed file, not the source picture. Both
        // sides go through the same conversion, so a difference can only come from the compression
        // or its decoding, also for the 16-bit file that ends up as a BMP.
        const Bytes expected = readFile(path("plain.bmp"));
        for (const Compression &c : kCompressions) {
            const std::string what = std::string(plain) + " " + c.name;
            QString output;
            ASSERT_TRUE(compress(c, path(plain), path("packed.dcm"), &output)) << what << output.toStdString();
            // Without this check a tool that merely copied its input would let the comparison pass
            // with nothing decoded.
            ASSERT_TRUE(encapsulated(path("packed.dcm"))) << what;
            ASSERT_TRUE(readDICOM(path("packed.dcm"), path("packed.bmp"), &d)) << what;
            const Bytes got = readFile(path("packed.bmp"));
            ASSERT_EQ(got.size(), expected.size()) << what;
            // Lossless methods must match exactly; the others may be off by up to 2 in a byte of
            // the BMP.
            EXPECT_LE(largestPixelDifference(got, expected), c.lossless ? 0 : 2) << what;
        }
    }
}

// A small file that claims a huge image, or more pixels than it holds, fails at once instead of
// costing gigabytes; the record stays as it was.
TEST_F(DicomFileTest, ImagesTheFileDoesNotHoldAreRefused)
{
    ASSERT_TRUE(generateDICOM(greyBmp(), path("base.dcm"), fullRecord()));
    struct Case {
        const char *name;
        Uint16 rows, cols;
        const char *frames;
    };
    // The pixel data stays the 15 bytes and pad of the 5x3 picture, and only the header is
    // changed. 64 x 64 would need 4096 bytes. The last case is the subtle one: 5 x 3 = 15 bytes do
    // hold the first frame, but not the 100000 that are claimed.
    const Case cases[] = {
        {"65535 x 65535", 65535, 65535, "1"},
        {"1000 frames of 65535 x 65535", 65535, 65535, "1000"},
        {"64 x 64 in 15 bytes", 64, 64, "1"},
        {"many frames in 15 bytes", 5, 3, "100000"},
    };
    for (const Case &c : cases) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path("base.dcm").c_str()).good());
        file.getDataset()->putAndInsertUint16(DCM_Rows, c.rows);
        file.getDataset()->putAndInsertUint16(DCM_Columns, c.cols);
        file.getDataset()->putAndInsertString(DCM_NumberOfFrames, c.frames);
        ASSERT_TRUE(file.saveFile(path("claim.dcm").c_str(), EXS_LittleEndianExplicit).good());

        DICOMData d;
        d.patientName = "untouched";
        EXPECT_FALSE(readDICOM(path("claim.dcm"), path("claim.bmp"), &d)) << c.name;
        EXPECT_EQ(d.patientName, "untouched") << c.name;
        EXPECT_FALSE(fileExists(path("claim.bmp"))) << c.name;
    }

    // Compressed pixel data is not held by length: a colour header whose 64-bit sample count
    // wraps to a small number is refused before any decoding.
    ASSERT_TRUE(writeSixteenBitDicom(path("plain16.dcm"), 32, 24));
    ASSERT_TRUE(compress(kCompressions[0], path("plain16.dcm"), path("rle.dcm")));
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path("rle.dcm").c_str()).good());
    DcmDataset &ds = *file.getDataset();
    // 43718 x 65535 x 3 samples x 2146173748 frames is 2^64 + 111606104, so a product kept in 64
    // bits would look like about 112 million samples. The factors belong together: changing one of
    // them loses the wrap this case depends on.
    ds.putAndInsertUint16(DCM_Rows, 43718);
    ds.putAndInsertUint16(DCM_Columns, 65535);
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 3);
    ds.putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    ds.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds.putAndInsertString(DCM_NumberOfFrames, "2146173748");
    // Saved in the syntax it was read in, so the compressed pixel data is written as it is and
    // needn't be decoded under the altered header.
    ASSERT_TRUE(file.saveFile(path("wrap.dcm").c_str(), ds.getOriginalXfer()).good());
    DICOMData d;
    EXPECT_FALSE(readDICOM(path("wrap.dcm"), path("wrap.bmp"), &d));
    EXPECT_FALSE(fileExists(path("wrap.bmp")));
}

}  // namespace
