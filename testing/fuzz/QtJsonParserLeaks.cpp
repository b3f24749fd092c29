// Linked into every fuzz harness that links Qt (cmake/QuillonFuzz.cmake). Qt 5's JSON parser
// (libQt5Core) loses a container of its own on documents with a duplicate key whose first value
// is an object or array, at any depth of nesting. Its frames carry no names and it recurses two
// frames a level, so below about a hundred levels no kept stack reaches QJsonDocument::fromJson
// and no suppression can name it. This definition stands in front of Qt's for the code under
// test and runs Qt's with LeakSanitizer looking away: what the parser allocates is never a leak,
// everything the harness's own code allocates still is.
#include <QJsonDocument>

#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <cstdio>
#include <cstdlib>

QJsonDocument QJsonDocument::fromJson(const QByteArray &json, QJsonParseError *error)
{
    using Parse = QJsonDocument (*)(const QByteArray &, QJsonParseError *);
    static const Parse qt = [] {
        void *next = dlsym(RTLD_NEXT, "_ZN13QJsonDocument8fromJsonERK10QByteArrayP15QJsonParseError");
        if (!next) {
            std::fprintf(stderr, "QJsonDocument::fromJson of libQt5Core not found\n");
            std::abort();
        }
        return reinterpret_cast<Parse>(next);
    }();
    __lsan::ScopedDisabler parserOnly;
    return qt(json, error);
}
