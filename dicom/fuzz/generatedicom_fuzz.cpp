// libFuzzer harness: generateDICOM on arbitrary BMP file contents. A file that is written must
// load again and describe exactly the pixel data it carries. Run like readdicom_fuzz, with the
// BMP seeds of readdicom_fuzz_seeds --bmp.
#include "BRIXDCMDLL.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/oflog/oflog.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Set once at start-up and reused for every input. The process id in the names keeps parallel
// fuzzing processes apart.
std::string g_input;
std::string g_output;

// libFuzzer reads the counters in this section as additional coverage, so an input that touches a
// new one is kept.
constexpr unsigned kCounters = 1024;
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t g_kinds[kCounters];

// The feature sits in bits 32 and up, which the modulo alone would drop; folding h down by 29 bits
// brings it in. For value 0, feature 1 lands on counter 8 and feature 2 on counter 16.
void mark(unsigned feature, std::uint64_t value)
{
    const std::uint64_t h = (value * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t(feature) << 32);
    g_kinds[(h ^ (h >> 29)) % kCounters]++;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    const std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string stem = dir + "/generatedicom_fuzz_" + std::to_string(::getpid());
    g_input = stem + ".bmp";
    g_output = stem + ".dcm";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    std::FILE *f = std::fopen(g_input.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ::unlink(g_output.c_str());

    const bool ok = generateDICOM(g_input, g_output, DICOMData());
    mark(1, ok);
    // Shorter inputs have no bytes 28 and 29 to read.
    if (size >= 30)
        mark(2, data[28] | (data[29] << 8));  // bits a pixel
    if (!ok) {
        if (::access(g_output.c_str(), F_OK) == 0)
            __builtin_trap();  // a failure leaves no file
        return 0;
    }
    DcmFileFormat file;
    if (file.loadFile(g_output.c_str()).bad())
        __builtin_trap();
    DcmDataset &ds = *file.getDataset();
    Uint16 rows = 0, cols = 0, samples = 0;
    const Uint8 *pixels = nullptr;
    unsigned long count = 0;
    ds.findAndGetUint16(DCM_Rows, rows);
    ds.findAndGetUint16(DCM_Columns, cols);
    ds.findAndGetUint16(DCM_SamplesPerPixel, samples);
    ds.findAndGetUint8Array(DCM_PixelData, pixels, &count);
    // Widened before multiplying, as the product of three 16-bit numbers can exceed an int.
    const unsigned long expected = (unsigned long)rows * cols * samples;
    // DICOM values have even length, so an odd pixel count carries one pad byte: 7 x 5 x 1 gives
    // 35 expected and 36 stored.
    if (!pixels || rows == 0 || cols == 0 || (count != expected && count != expected + 1))
        __builtin_trap();
    mark(3, samples);
    return 0;
}
