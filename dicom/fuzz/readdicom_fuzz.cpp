// libFuzzer harness: readDICOM on arbitrary file contents.
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DQUILLON_BUILD_FUZZ=ON
//   cmake --build build-fuzz --target readdicom_fuzz readdicom_fuzz_seeds
//   build-fuzz/bin/readdicom_fuzz_seeds seeds && mkdir corpus
//   ASAN_OPTIONS=alloc_dealloc_mismatch=0 build-fuzz/bin/readdicom_fuzz -close_fd_mask=1 -max_len=8192 corpus seeds
// (DCMTK's own BMP writer frees a new[] buffer with delete, hence the ASAN option.)
// DCMTK itself is not instrumented, so the harness reports what kind of image an input is
// (encoding, pixel layout, lookup tables, outcome) as extra coverage; inputs that reach new
// kinds of images stay in the corpus.
#include "BRIXDCMDLL.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/oflog/oflog.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_input;
std::string g_output;

constexpr unsigned kCounters = 4096;
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t g_kinds[kCounters];

void mark(unsigned feature, std::uint64_t value)
{
    const std::uint64_t h = (value * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t(feature) << 32);
    g_kinds[(h ^ (h >> 29)) % kCounters]++;
}

unsigned log2Bucket(std::uint64_t v)
{
    unsigned b = 0;
    while (v) {
        v >>= 1;
        ++b;
    }
    return b;
}

std::uint64_t textHash(const OFString &s)
{
    std::uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < s.length(); ++i)
        h = (h ^ std::uint8_t(s[i])) * 1099511628211ull;
    return h;
}

void markImageKind(bool ok, std::uint64_t bmpSize)
{
    mark(1, ok);
    mark(2, log2Bucket(bmpSize));
    DcmFileFormat file;
    if (file.loadFile(g_input.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad()) {
        mark(3, 0);
        return;
    }
    DcmDataset &ds = *file.getDataset();
    mark(4, ds.getOriginalXfer());
    OFString photometric;
    ds.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    mark(5, textHash(photometric));
    const DcmTagKey shorts[] = {DCM_BitsAllocated, DCM_BitsStored, DCM_HighBit, DCM_PixelRepresentation,
                                DCM_SamplesPerPixel, DCM_PlanarConfiguration};
    unsigned id = 10;
    for (const DcmTagKey &t : shorts) {
        Uint16 v = 0;
        mark(id++, ds.findAndGetUint16(t, v).good() ? 1000u + v : 0u);
    }
    Uint16 rows = 0, cols = 0;
    ds.findAndGetUint16(DCM_Rows, rows);
    ds.findAndGetUint16(DCM_Columns, cols);
    mark(20, log2Bucket(rows) * 32 + log2Bucket(cols));
    Sint32 frames = 0;
    ds.findAndGetSint32(DCM_NumberOfFrames, frames);
    mark(21, log2Bucket(std::uint64_t(frames < 0 ? 0 : frames)));
    const DcmTagKey present[] = {DCM_ModalityLUTSequence, DCM_VOILUTSequence, DCM_WindowCenter,
                                 DCM_RescaleSlope, DCM_RedPaletteColorLookupTableDescriptor,
                                 DCM_SegmentedRedPaletteColorLookupTableData, DCM_PresentationLUTShape,
                                 DCM_OverlayRows, DCM_PixelAspectRatio, DCM_FloatPixelData};
    id = 30;
    for (const DcmTagKey &t : present)
        mark(id++, ds.tagExists(t, OFTrue));
    DcmElement *pixels = nullptr;
    mark(50, ds.findAndGetElement(DCM_PixelData, pixels).good() && pixels ? 1 + log2Bucket(pixels->getLength()) : 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    const std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string stem = dir + "/readdicom_fuzz_" + std::to_string(::getpid());
    g_input = stem + ".dcm";
    g_output = stem + ".bmp";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    std::FILE *f = std::fopen(g_input.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    DICOMData record;
    record.accessionNumber = "kept";
    const bool ok = readDICOM(g_input, g_output, &record);
    if (record.accessionNumber != "kept" || (!ok && !record.patientName.empty()))
        __builtin_trap();

    struct stat st {};
    const std::uint64_t bmpSize = ::stat(g_output.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
    if (ok && bmpSize < 54)
        __builtin_trap();
    markImageKind(ok, bmpSize);
    ::unlink(g_output.c_str());
    return 0;
}
