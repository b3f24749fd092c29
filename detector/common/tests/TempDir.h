/*
 * Test helpers that give each TempDir object its own folder and read or write whole files as raw
 * bytes.
 */
#pragma once
#include <boost/filesystem.hpp>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A fresh folder removed at the end of the test.
struct TempDir {
    boost::filesystem::path path;
    TempDir() {
        path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("fpdtest-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(path);
    }
    ~TempDir() {
        boost::system::error_code ec;
        // The error_code form does not throw on file system errors, which matters in a destructor
        // that may run while a failed test unwinds.
        boost::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string &name) const { return (path / name).string(); }
};

// Returns an empty string if the file cannot be opened.
inline std::string readFile(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &p, const std::string &bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}
