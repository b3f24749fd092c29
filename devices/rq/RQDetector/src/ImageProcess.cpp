/*
 * Turns the parameter XML into an ImageProConfig and feeds those values to the Nimbre calls. The
 * CImageProcess constructor loads the configuration once; the processing methods afterwards only
 * read it. CorrectImageData works only after LoadCorrectionFilePath has put a template in memory,
 * while ProcessImageData needs no template: it preprocesses into the output buffer and then runs
 * the configured post steps on that buffer in place. Library result codes are logged, and zero
 * counts as success.
 */
#include "ImageProcess.h"

#include "Logger.h"
#include "Util.h"
#include "rq/Nimbre.h"

#include <algorithm>
#include <cstdlib>
#include <tinyxml2.h>
#include <unistd.h>

namespace rq {

namespace {

// Callers pass text that came from a C string. strchr also matches the terminating zero of chars,
// so a zero byte inside s would be removed as well.
std::string removeChars(std::string s, const char *chars)
{
    s.erase(std::remove_if(s.begin(), s.end(), [&](char c) { return std::strchr(chars, c) != nullptr; }), s.end());
    return s;
}

// The element below the document's first element, following the path.
const tinyxml2::XMLElement *find(const tinyxml2::XMLDocument &doc, std::initializer_list<const char *> path)
{
    // The name of the first element is not checked; the path starts with its children.
    const tinyxml2::XMLElement *e = doc.FirstChildElement();
    for (const char *name : path) {
        // Tested before each descent, so a missing link ends the walk. When only the last name is
        // missing, the null comes from the final return.
        if (!e)
            return nullptr;
        e = e->FirstChildElement(name);
    }
    return e;
}

// False for an unreadable file, malformed XML or a document without any element, all logged with
// the same text. After true, find has a first element to start from.
bool load(tinyxml2::XMLDocument &doc, const std::string &file, const char *function)
{
    if (doc.LoadFile(file.c_str()) == tinyxml2::XML_SUCCESS && doc.FirstChildElement())
        return true;
    RQLOG(4, function, "%s文件丢失", file.c_str());
    return false;
}

}  // namespace

// Values are positional: the name before '=' is dropped, and an item without '=' is read whole.
// SplitText leaves out empty items, so "a=1;;b=2" gives two values, whereas "a=;b=2" gives [0, 2]
// because atof yields 0 for text without a number.
std::vector<float> ImageProConfig::ParsePara(const char *text)
{
    std::vector<float> out;
    std::list<std::string> items;
    SplitText(removeChars(text ? text : "", " ").c_str(), items, ";");
    for (const auto &item : items) {
        std::size_t eq = item.find('=');
        out.push_back(float(std::atof(eq == std::string::npos ? item.c_str() : item.c_str() + eq + 1)));
    }
    return out;
}

// Spaces and brackets go first, so "(3, 0.5)" becomes "3,0.5" and then [3, 0.5]. Null gives an
// empty list.
std::vector<float> ImageProConfig::ParseStep(const char *text)
{
    std::vector<float> out;
    std::list<std::string> items;
    SplitText(removeChars(text ? text : "", " ()").c_str(), items, ",");
    for (const auto &item : items)
        out.push_back(float(std::atof(item.c_str())));
    return out;
}

// Null is allowed because SplitText returns no items for it.
std::vector<std::vector<float>> ImageProConfig::ParseSteps(const char *text)
{
    std::vector<std::vector<float>> out;
    std::list<std::string> steps;
    SplitText(text, steps, "|");
    for (const auto &step : steps) {
        auto values = ParseStep(step.c_str());
        // Keeps the rule that a stored step has at least one value; ProcessImageData reads step[0]
        // without testing.
        if (!values.empty())
            out.push_back(values);
    }
    return out;
}

// Each early return leaves genParams as it was, which after the reset in Load means empty.
void ImageProConfig::GetGenCorrectFilePara(const std::string &file)
{
    tinyxml2::XMLDocument doc;
    if (!load(doc, file, "ImageProConfig::GetGenCorrectFilePara"))
        return;
    const auto *e = find(doc, {"DataCorrect", "BPDetect"});
    if (!e)
        return;
    const char *para = e->Attribute("Para");
    if (!para) {
        RQLOG(4, "ImageProConfig::GetGenCorrectFilePara", "%s", "");
        return;
    }
    genParams = ParsePara(para);
}

void ImageProConfig::GetDoCorrectDataPara(const std::string &file)
{
    tinyxml2::XMLDocument doc;
    if (!load(doc, file, "ImageProConfig::GetDoCorrectDataPara"))
        return;
    const auto *dc = find(doc, {"DataCorrect"});
    if (!dc) {
        RQLOG(4, "ImageProConfig::GetDoCorrectDataPara", "%s文件的DataCorrect节点丢失", file.c_str());
        return;
    }
    const auto *bc = dc->FirstChildElement("BPCorrect");
    if (!bc) {
        RQLOG(4, "ImageProConfig::GetDoCorrectDataPara", "%s文件的BPCorrect节点丢失", file.c_str());
        return;
    }
    const char *para = bc->Attribute("Para");
    if (!para) {
        RQLOG(4, "ImageProConfig::GetDoCorrectDataPara", "%s文件的BPCorrect节点Para丢失", file.c_str());
        return;
    }
    correctParams = ParsePara(para);
    // Reached only when the whole path and the attribute were found; CorrectImageData refuses to
    // run without it.
    hasCorrectParams = true;
}

// All three attributes are optional: a missing Method counts as 0, a missing Para or PostProc
// gives an empty list. Without the TOOTH element the earlier values stay and nothing is logged.
void ImageProConfig::GetProcessImageDataPara(const std::string &file)
{
    tinyxml2::XMLDocument doc;
    if (!load(doc, file, "ImageProConfig::GetProcessImageDataPara"))
        return;
    const auto *e = find(doc, {"ProcPara", "TOOTH"});
    if (!e)
        return;
    method = std::atoi(e->Attribute("Method") ? e->Attribute("Method") : "0");
    preParams = ParsePara(e->Attribute("Para"));
    postSteps = ParseSteps(e->Attribute("PostProc"));
}

void ImageProConfig::GetAiControl(const std::string &file)
{
    tinyxml2::XMLDocument doc;
    if (!load(doc, file, "ImageProConfig::GetAiControl"))
        return;
    const auto *c = find(doc, {"Control"});
    if (!c) {
        RQLOG(4, "ImageProConfig::GetAiControl", "%s文件的Control节点丢失", file.c_str());
        return;
    }
    const auto *p = c->FirstChildElement("PreLoad");
    if (!p) {
        RQLOG(4, "ImageProConfig::GetAiControl", "%s文件的PreLoad节点丢失", file.c_str());
        return;
    }
    const char *aid = p->Attribute("AID");
    // Only the exact text "1" switches it on; "true" or "01" leave it off.
    aiWanted = aid && std::string(aid) == "1";
}

void ImageProConfig::InitPostProcessCfgToMap(const std::string &file)
{
    tinyxml2::XMLDocument doc;
    if (!load(doc, file, "ImageProConfig::InitPostProcessCfgToMap"))
        return;
    const auto *alg = find(doc, {"PostProcAlgorithm"});
    if (!alg)
        return;
    // Children are taken whatever their element name. Their Para is a comma list read by
    // ParseStep, unlike the semicolon lists of the other Para attributes.
    for (const auto *c = alg->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const char *m = c->Attribute("Method");
        int number = std::atoi(m ? m : "0");
        methodParams.emplace(number, ParseStep(c->Attribute("Para")));  // the first one wins
    }
}

// Starts from a fresh object, so values of an earlier file cannot survive where the new file lacks
// an element. Each getter then opens and parses the file by itself and fills its own fields, so
// one that fails does not stop the others.
void ImageProConfig::Load(const std::string &file)
{
    *this = ImageProConfig();
    GetGenCorrectFilePara(file);
    GetDoCorrectDataPara(file);
    GetProcessImageDataPara(file);
    GetAiControl(file);
    InitPostProcessCfgToMap(file);
}

// The buffers for preprocessing get their size here and are not resized later, so the frames given
// to ProcessImageData must fit this width, height and bit depth. The tables hold one entry per
// grey value: 16 bits give 65536.
CImageProcess::CImageProcess(int width, int height, int bits, const std::string &paramFile)
    : m_state80(80, 0), m_state40(40, 0), m_frameState(std::size_t(width) * std::size_t(height), 0),
      m_table1(std::size_t(1) << bits, 0), m_table2(std::size_t(1) << bits, 0)
{
    m_config.Load(paramFile);
    m_method = m_config.method;
    char cwd[4096];
    // The image log and the model are looked up under the working directory, not beside the
    // program as Logger does; "." stands in when getcwd fails.
    std::string folder = getcwd(cwd, sizeof cwd) ? cwd : ".";
    std::string logPath = folder + "/log/" + LocalTimeText("%Y%m%d") + "_ImageProLog.txt";
    InitLog(logPath.c_str());
    if (m_config.aiWanted) {
        std::string model = folder + "/ffdnet_traced.pt";
        // The result is only logged; construction goes on without the model.
        int r = InitAiModule(model.c_str());
        RQLOG(0, "CImageProcess::CImageProcess", "InitAiModule = %d", r);
    }
}

bool CImageProcess::GenerateCorrectionFile(const std::string &rawFolder, const std::string &templatePath, int width,
                                           int height, int bits)
{
    const char *fn = "CImageProcess::GenerateCorrectionFile";
    RQLOG(0, fn, "sSrcFileFolder = %s, sDstFolder = %s", rawFolder.c_str(), templatePath.c_str());
    std::list<std::string> files;
    // The list serves the log alone. The library receives the folder itself, and an empty list
    // does not end the call.
    ListRawFiles(rawFolder, files);
    if (files.empty())
        RQLOG(0, fn, "%s下未找到图像文件", rawFolder.c_str());
    for (const auto &f : files)
        RQLOG(0, fn, "file: %s", f.c_str());
    // Named objects keep the UTF-16 text alive while the library uses the c_str pointers.
    const std::u16string src = ToWide(rawFolder), dst = ToWide(templatePath);
    int r = GenCorrectionFile(src.c_str(), dst.c_str(), width, height, bits, m_config.genParams.data(), 1);
    if (r == 0) {
        RQLOG(0, fn, "生成校正模板成功");
        return true;
    }
    RQLOG(0, fn, "生成校正模板失败%d", r);
    return false;
}

// A path that does not exist leaves the previous template in force; once the file is found, the
// old template is dropped before reading, so a failed read leaves none.
bool CImageProcess::LoadCorrectionFilePath(const std::string &templatePath)
{
    const char *fn = "CImageProcess::LoadCorrectionFilePath";
    if (!FileExists(templatePath)) {
        RQLOG(0, fn, "校正模板不存在%s", templatePath.c_str());
        return false;
    }
    m_templatePath = templatePath;
    std::vector<unsigned char> bytes(GetFileLength(templatePath));
    m_template.clear();
    // An empty vector stands for an empty file or a length that could not be read.
    if (bytes.empty() || !ReadFileToBuffer(templatePath, bytes.data(), bytes.size())) {
        RQLOG(0, fn, "校正模板加载失败");
        return false;
    }
    m_template = std::move(bytes);
    RQLOG(0, fn, "校正模板加载成功");
    return true;
}

// Needs both a loaded template and the BPCorrect parameters; each missing one is logged and gives
// false before the library is called. The output has the same width and height as the input.
bool CImageProcess::CorrectImageData(const std::int32_t *in, std::int32_t *out, int width, int height, int bits)
{
    const char *fn = "CImageProcess::CorrectImageData";
    if (m_template.empty()) {
        RQLOG(4, fn, "校正模板未加载");
        return false;
    }
    if (!m_config.hasCorrectParams) {
        RQLOG(4, fn, "校正参数未加载");
        return false;
    }
    int r = DataCorrect(in, width, height, bits, 4, 0, m_template.data(), int(m_template.size()),
                        m_config.correctParams.data(), out, width, height);
    if (r == 0)
        RQLOG(0, fn, "图像校正成功");
    else
        RQLOG(0, fn, "图像校正失败%d", r);
    return r == 0;
}

// The input is left to the preprocessing call, which writes out; every post step then changes out
// in place and so sees the result of the step before it.
bool CImageProcess::ProcessImageData(const std::int32_t *in, int width, int height, int bits, std::int32_t *out)
{
    const char *fn = "CImageProcess::ProcessImageData";
    int r = Alg_ImagePreProcess(in, width, height, bits, 1, m_state80.data(), 0, m_method, m_config.preParams.data(),
                                out, m_frameState.data(), m_table1.data(), m_table2.data(), m_state40.data());
    RQLOG(0, fn, "Alg_ImagePreProcess: m_iMethod = %d", m_method);
    RQLOG(0, fn, "Alg_ImagePreProcess处理结果:%d", r);
    if (r != 0)
        return false;
    // Holds the code of the latest post step. It stays 0 when no steps are configured, so
    // preprocessing alone then decides the result.
    int last = 0;
    for (const auto &step : m_config.postSteps) {
        const int method = int(step[0]);
        // The first value selects the method and the rest are its parameters: [3, 0.5] calls
        // method 3 with a pointer to 0.5. A step with a number only passes null.
        const float *params = step.size() > 1 ? step.data() + 1 : nullptr;
        last = Alg_ImagePostProcess(out, width, height, bits, method, params);
        RQLOG(0, fn, "Alg_ImagePostProcess :nMethod =%d, pfProcPara =%.1f", method, params ? double(*params) : 0.0);
        RQLOG(0, fn, "Alg_ImagePostProcess 处理结果:%d", last);
    }
    return last == 0;
}

// Runs one method on data in place with the parameters listed for it in the file; a number not
// listed there is refused.
bool CImageProcess::PostProcAlgorithm(std::int32_t *data, int width, int height, int method)
{
    const char *fn = "CImageProcess::PostProcAlgorithm";
    auto it = m_config.methodParams.find(method);
    if (it == m_config.methodParams.end()) {
        RQLOG(4, fn, "没有对应算法的参数，算法枚举:%d", method);
        return false;
    }
    // Here the list holds parameters only, as the method number is the map key, so no first value
    // is skipped as in ProcessImageData. The bit depth is fixed at 16.
    int r = Alg_ImagePostProcess(data, width, height, 16, method, it->second.data());
    RQLOG(1, fn, "Alg_ImagePostProcess_%d处理结果:%d", method, r);
    return r == 0;
}

}  // namespace rq
