#pragma once
// The detector maker's image library Nimbre, as the RQ detector library calls it.
// Frames are width x height signed 32-bit values, row by row. Results are 0 for success.
// Wide text is UTF-16, narrow text UTF-8.
#include <cstdint>

extern "C" {

int InitLog(const char *logPath);
int InitAiModule(const char *modelPath);
// Builds a correction template from the "*.raw" frames of rawFolder.
int GenCorrectionFile(const char16_t *rawFolder, const char16_t *templatePath, int width, int height, int bits,
                      const float *params, int mode);
// Corrects in into out with a template read whole into memory.
int DataCorrect(const std::int32_t *in, int width, int height, int bits, int channels, int flags,
                const unsigned char *templateBytes, int templateSize, const float *params, std::int32_t *out,
                int outWidth, int outHeight);
// Pre-processing with state blocks kept by the caller from frame to frame.
int Alg_ImagePreProcess(const std::int32_t *in, int width, int height, int bits, int mode, void *state80, int flags,
                        int method, const float *params, std::int32_t *out, std::int32_t *frameState,
                        std::int32_t *table1, std::int32_t *table2, void *state40);
// One post-processing method, in place.
int Alg_ImagePostProcess(std::int32_t *frame, int width, int height, int bits, int method, const float *params);
// Rewrites an uncorrected frame in place.
int EncodeData(std::int32_t *frame, int width, int height, int bits);

}  // extern "C"
