// OpenCV's picture reading and writing, with its codecs library loaded on the first call.
// That library needs some two hundred others (GDAL and what GDAL needs); binding them took about
// 0.1 s at the start of every program linked to it, whether it read a picture or not. These
// definitions take the place of the library's four functions the suite calls and hand each call
// to the library's own, found once in a private load of it.
#include "quillon/ImageCodecs.h"

#include <opencv2/imgcodecs.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <thread>

namespace {

void *codecs()
{
    static void *handle = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        handle = dlopen(QUILLON_OPENCV_IMGCODECS, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            std::fprintf(stderr, "OpenCV's image codecs could not be loaded: %s\n", dlerror());
    });
    return handle;
}

// The library's own definition of name; null (said once) when it cannot be found.
template <typename F>
F real(const char *name)
{
    void *handle = codecs();
    void *symbol = handle ? dlsym(handle, name) : nullptr;
    if (handle && !symbol)
        std::fprintf(stderr, "OpenCV's image codecs lack %s\n", name);
    return reinterpret_cast<F>(symbol);
}

[[noreturn]] void missing(const char *function)
{
    CV_Error(cv::Error::StsNotImplemented, std::string("OpenCV's image codecs are not available for ") + function);
}

}  // namespace

void quillon::preloadImageCodecs()
{
    std::thread([] { codecs(); }).detach();
}

bool quillon::loadImageCodecs()
{
    return codecs() != nullptr;
}

namespace cv {

Mat imread(const String &filename, int flags)
{
    using F = Mat (*)(const String &, int);
    static const F f = real<F>("_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi");
    if (!f)
        missing("imread");
    return f(filename, flags);
}

bool imwrite(const String &filename, InputArray img, const std::vector<int> &params)
{
    using F = bool (*)(const String &, InputArray, const std::vector<int> &);
    static const F f = real<F>(
        "_ZN2cv7imwriteERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERKSt6vectorIiSaIiEE");
    if (!f)
        missing("imwrite");
    return f(filename, img, params);
}

Mat imdecode(InputArray buf, int flags)
{
    using F = Mat (*)(InputArray, int);
    static const F f = real<F>("_ZN2cv8imdecodeERKNS_11_InputArrayEi");
    if (!f)
        missing("imdecode");
    return f(buf, flags);
}

Mat imdecode(InputArray buf, int flags, Mat *dst)
{
    using F = Mat (*)(InputArray, int, Mat *);
    static const F f = real<F>("_ZN2cv8imdecodeERKNS_11_InputArrayEiPNS_3MatE");
    if (!f)
        missing("imdecode");
    return f(buf, flags, dst);
}

bool imencode(const String &ext, InputArray img, std::vector<uchar> &buf, const std::vector<int> &params)
{
    using F = bool (*)(const String &, InputArray, std::vector<uchar> &, const std::vector<int> &);
    static const F f = real<F>("_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_"
                               "InputArrayERSt6vectorIhSaIhEERKSB_IiSaIiEE");
    if (!f)
        missing("imencode");
    return f(ext, img, buf, params);
}

}  // namespace cv
