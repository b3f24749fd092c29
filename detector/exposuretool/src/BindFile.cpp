#include "exposuretool/BindFile.h"

#include <fstream>

namespace exposuretool {

namespace {

std::vector<std::string> Split(const std::string &text, const std::string &separators) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (separators.find(c) != std::string::npos) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace

BindList ReadBindFile(const std::string &path) {
    BindList list;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields = Split(line, ",");
        if (!fields.empty()) list.push_back(std::move(fields));
    }
    return list;
}

BindResult ResolveWorkDir(const BindList &list, const std::string &label, const std::string &currentDir,
                          std::string &workDir) {
    workDir = currentDir + "/";
    for (const auto &fields : list) {
        if (fields.front() != label) continue;
        if (fields.size() < 3) return BindResult::Invalid;
        std::string field = fields.back();
        field.erase(0, field.find_first_not_of(' '));
        const std::vector<std::string> parts = Split(field, "\\/");
        if (parts.size() > 1 && parts.front()[0] != '.') {
            workDir = field;
        } else {
            const size_t start = field.find_first_not_of(" .\\/");
            std::string rest = start == std::string::npos ? std::string() : field.substr(start);
            for (char &c : rest)
                if (c == '\\') c = '/';
            workDir = currentDir + "/" + rest;
        }
        return BindResult::Found;
    }
    return BindResult::NoMatch;
}

}  // namespace exposuretool
