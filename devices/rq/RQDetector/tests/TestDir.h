/*
 * Gives a test its own temporary folder, removed with everything in it when the object dies, plus
 * a byte-exact file reader. Copying a TestDir would leave two destructors removing one folder.
 */
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

struct TestDir {
    std::filesystem::path path;
    TestDir()
    {
        char tmpl[] = "/tmp/rqdetXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TestDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string &name) const { return (path / name).string(); }
    void write(const std::string &name, const std::string &text) const { std::ofstream(path / name, std::ios::binary) << text; }
};

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
