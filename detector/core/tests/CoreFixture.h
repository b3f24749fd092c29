/*
 * Gives each test a fresh temporary folder that serves as the detector's work_dir, writes the
 * config.ini an object starts from, and reads back what was logged there. SetUp has to run before
 * a detector is created, because it also sets the module path for the peers; TearDown deletes the
 * folder.
 */
#pragma once
// A work folder for detector objects of the test class, with the test peers on the module
// path and the lines of its Detector.log.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestDetector.h"
#include "fpd/core/DriverExports.h"

class CoreFixture : public ::testing::Test {
protected:
    boost::filesystem::path work;

    void SetUp() override {
        setenv("QUILLON_MODULE_PATH", CORE_TEST_PEER_DIR, 1);
        work = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("fpdcore-%%%%-%%%%");
        boost::filesystem::create_directories(work);
        // Both results are static and outlive a test: a failure code left behind would make
        // create() return null in the next one.
        TestDetector::initAttributesResult = 0;
        TestDetector::initFsmResult = 0;
    }
    void TearDown() override {
        // With an error_code, a folder that cannot be removed does not throw out of TearDown.
        boost::system::error_code ec;
        boost::filesystem::remove_all(work, ec);
    }
    std::string dir() const { return work.string() + "/"; }
    void writeFile(const std::string &name, const std::string &text) const {
        std::ofstream(work / name, std::ios::binary) << text;
    }
    void writeConfig(const std::string &extra = "", const std::string &conn = "TestConnection",
                     const std::string &cali = "TestCalibration") const {
        writeFile("config.ini", "[System]\nCfg_ConnImp=" + conn + "\nCfg_CaliImp=" + cali +
                                    "\nCfg_LogLevel=0\n" + extra);
    }
    // The messages of Detector.log, without time, level and thread.
    std::vector<std::string> logLines() const {
        std::ifstream in(work / "Detector.log");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) {
            size_t p = 0;
            // Steps over at most two "] ", so one inside the message is kept. A line with fewer
            // than two, such as the row of '=', is returned whole.
            for (int i = 0; i < 2 && p != std::string::npos; ++i) p = l.find("] ", p + 1);
            out.push_back(p == std::string::npos ? l : l.substr(p + 2));
        }
        return out;
    }
    bool logged(const std::string &line) const {
        for (auto &l : logLines())
            if (l == line) return true;
        return false;
    }
    TestDetector *create(int id = 7, int authority = fpd::kAuthorityOem, fpd::DetectorEventCallback cb = nullptr) {
        return static_cast<TestDetector *>(
            fpd::CreateDetectorObjT<TestDetector>(dir().c_str(), cb, id, authority));
    }
    static void destroy(TestDetector *d) { fpd::DestroyDetectorObjT<TestDetector>(d); }
};
