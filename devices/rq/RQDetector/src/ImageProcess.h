/*
 * ImageProConfig holds what the parameter file says, and CImageProcess keeps one such copy beside
 * the correction template and the working buffers of the preprocessing. A caller constructs the
 * processor for one frame geometry, loads a template, and then corrects and processes frames.
 */
#pragma once
// The bridge to the image library Nimbre and its parameter file NimbreFeature.xml.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rq {

// The defaults are what remains when the file or an element is missing.
struct ImageProConfig {
    std::vector<float> genParams;       // DataCorrect/BPDetect Para
    std::vector<float> correctParams;   // DataCorrect/BPCorrect Para
    // Tells a file without the BPCorrect parameters from one that has them.
    bool hasCorrectParams = false;
    int method = 0;                     // ProcPara/TOOTH Method
    std::vector<float> preParams;       // ProcPara/TOOTH Para
    std::vector<std::vector<float>> postSteps;  // ProcPara/TOOTH PostProc
    bool aiWanted = false;              // Control/PreLoad AID == "1"
    // Keyed by Method and used by PostProcAlgorithm alone; postSteps carry their parameters
    // themselves.
    std::map<int, std::vector<float>> methodParams;  // PostProcAlgorithm children

    void GetGenCorrectFilePara(const std::string &file);
    void GetDoCorrectDataPara(const std::string &file);
    void GetProcessImageDataPara(const std::string &file);
    void GetAiControl(const std::string &file);
    void InitPostProcessCfgToMap(const std::string &file);
    void Load(const std::string &file);

    // "a=1.5; b=2" -> [1.5, 2]
    static std::vector<float> ParsePara(const char *text);
    // "(3,0.5)|(7,2)" -> [[3, 0.5], [7, 2]]
    static std::vector<std::vector<float>> ParseSteps(const char *text);
    // One comma list: for postSteps its first value is the method number, for methodParams all
    // values are parameters.
    static std::vector<float> ParseStep(const char *text);
};

class CImageProcess {
public:
    CImageProcess(int width, int height, int bits, const std::string &paramFile);

    bool GenerateCorrectionFile(const std::string &rawFolder, const std::string &templatePath, int width, int height,
                                int bits);
    bool LoadCorrectionFilePath(const std::string &templatePath);
    bool CorrectImageData(const std::int32_t *in, std::int32_t *out, int width, int height, int bits);
    bool ProcessImageData(const std::int32_t *in, int width, int height, int bits, std::int32_t *out);
    bool PostProcAlgorithm(std::int32_t *data, int width, int height, int method);
    const ImageProConfig &Config() const { return m_config; }
    bool HasTemplate() const { return !m_template.empty(); }

private:
    std::string m_templatePath;
    // The whole template file; empty means none is loaded.
    std::vector<unsigned char> m_template;
    ImageProConfig m_config;
    int m_method = 0;
    // Handed to each preprocessing call and kept between calls. No lock guards them, so calls on
    // one object must not overlap.
    std::vector<unsigned char> m_state80, m_state40;
    std::vector<std::int32_t> m_frameState, m_table1, m_table2;
};

}  // namespace rq
