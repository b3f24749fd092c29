/*
 * Reads a whole binary file into a vector of T; a missing file fails the test and gives an empty
 * vector, so callers check the size first.
 */
#pragma once
// Reference arrays committed under detector/calibration/testdata (raw little-endian values).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

template <class T> std::vector<T> LoadTestData(const std::string &name) {
    const std::string path = std::string(QUILLON_TEST_SOURCE_DIR) + "/detector/calibration/testdata/" + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<T> v;
    if (!in) {
        ADD_FAILURE() << "missing " << path;
        return v;
    }
    in.seekg(0, std::ios::end);
    // Trailing bytes short of a whole T are dropped.
    v.resize(std::size_t(in.tellg()) / sizeof(T));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(v.data()), std::streamsize(v.size() * sizeof(T)));
    return v;
}
