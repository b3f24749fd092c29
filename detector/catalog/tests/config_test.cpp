#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fpd/Utils.h"
#include "fpd/catalog/ConfigManager.h"

using namespace fpd;

namespace {

struct ConfigFile : ::testing::Test {
    boost::filesystem::path dir;
    std::string path;
    CFpdAttrManager attrs;

    void SetUp() override {
        dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("cfg-%%%%-%%%%");
        boost::filesystem::create_directories(dir);
        path = (dir / "config.ini").string();
        // Secrets are protected with a key under the test's own configuration folder.
        setenv("XDG_CONFIG_HOME", (dir / "xdg").string().c_str(), 1);
        attrs.Initialize();
        attrs.SetChangeNotifier();
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        boost::filesystem::remove_all(dir);
    }
    void write(const std::string &text) { std::ofstream(path, std::ios::binary) << text; }
    std::string read() {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    WString wpath() const { return StringToWString(path); }
};

}  // namespace

TEST_F(ConfigFile, LoadsGivenKeysAndKeepsDefaultsForTheRest) {
    write("[system]\r\ncfg_connimp=Conn.dll\r\n[SDK]\r\n# keep me\r\nCfg_ResetTimeout=abc\r\nOther=1\r\n");
    {
        CFpdConfigManager cfg;
        ASSERT_EQ(cfg.Init(wpath(), &attrs), 0);
        EXPECT_EQ(attrs.GetAttr(5)->GetString(), u"Conn.dll");
        EXPECT_EQ(attrs.GetAttr(507)->GetInt(), 0);  // no digits read as 0
        EXPECT_EQ(attrs.GetAttr(115)->GetInt(), 3000);
        EXPECT_EQ(attrs.GetAttr(4)->GetString(), u"C:\\placeholder");
        EXPECT_EQ(cfg.ChangeCount(), 0u);  // loading is no change
        attrs.GetAttr(115)->SetInt(4000);
        attrs.GetAttr(5002)->SetInt(1);  // not a configuration item
        EXPECT_EQ(cfg.ChangeCount(), 1u);
        cfg.RunSaveCheck();
        EXPECT_EQ(cfg.SavedCount(), 1u);
    }
    // Only the keys read or changed are written; file spelling and foreign keys are kept.
    EXPECT_EQ(read(),
              "[system]\r\ncfg_connimp=Conn.dll\r\n\r\n"
              "[SDK]\r\n; keep me\r\nCfg_ResetTimeout=0\r\nOther=1\r\n\r\n"
              "[Connection]\r\nCfg_HeartBeatTimeOutDuration=4000\r\n\r\n");
    EXPECT_FALSE(boost::filesystem::exists(path + ".bak"));
}

TEST_F(ConfigFile, SameValueCausesNoSaveAndDestructionSavesPendingChanges) {
    write("[Connection]\r\nCfg_HostPort=5\r\n");
    {
        CFpdConfigManager cfg;
        ASSERT_EQ(cfg.Init(wpath(), &attrs), 0);
        attrs.GetAttr(102)->SetInt(5);
        EXPECT_EQ(cfg.ChangeCount(), 0u);
        boost::filesystem::remove(path);
        cfg.RunSaveCheck();
        EXPECT_FALSE(boost::filesystem::exists(path));  // nothing to save
        attrs.GetAttr(102)->SetInt(6001);
        attrs.GetAttr(8)->SetInt(1);
    }
    EXPECT_EQ(read(), "[Connection]\r\nCfg_HostPort=6001\r\n\r\n[System]\r\nCfg_UseServiceProcess=1\r\n\r\n");
}

TEST_F(ConfigFile, FailedSaveIsRetriedAtTheNextCheck) {
    write("[Connection]\r\nCfg_HostPort=5\r\n");
    CFpdConfigManager cfg;
    ASSERT_EQ(cfg.Init(wpath(), &attrs), 0);
    attrs.GetAttr(102)->SetInt(7);
    boost::filesystem::create_directory(path + ".bak");  // the ".bak" cannot be created
    cfg.RunSaveCheck();
    EXPECT_EQ(cfg.SavedCount(), 0u);
    EXPECT_EQ(read(), "[Connection]\r\nCfg_HostPort=5\r\n");
    boost::filesystem::remove(path + ".bak");
    cfg.RunSaveCheck();
    EXPECT_EQ(cfg.SavedCount(), 1u);
    EXPECT_EQ(read(), "[Connection]\r\nCfg_HostPort=7\r\n\r\n");
}

TEST_F(ConfigFile, MalformedOrMissingFilesFailInit) {
    CFpdConfigManager none;
    EXPECT_EQ(none.Init(u"", &attrs), -1);
    EXPECT_EQ(none.Init(wpath(), nullptr), -1);
    EXPECT_EQ(none.Init(wpath(), &attrs), -1);  // no file
    write("just text\r\nno markers here\r\n");
    CFpdConfigManager bad;
    EXPECT_EQ(bad.Init(wpath(), &attrs), -1);
    write(";only a comment\r\n");
    CFpdConfigManager comments;
    EXPECT_EQ(comments.Init(wpath(), &attrs), -1);
    EXPECT_EQ(attrs.GetAttr(1)->GetInt(), 4);
}

TEST_F(ConfigFile, PasswordsAreStoredProtectedAndPlainOnesStillRead) {
    write("[FTP]\r\nCfg_FTP_Download_PWD=plain-secret\r\nCfg_FTP_Download_User=bob\r\n");
    {
        CFpdConfigManager cfg;
        ASSERT_EQ(cfg.Init(wpath(), &attrs), 0);
        EXPECT_EQ(attrs.GetAttr(204)->GetString(), u"plain-secret");
        attrs.GetAttr(209)->SetString(u"up-secret");
        cfg.RunSaveCheck();
    }
    const std::string text = read();
    EXPECT_EQ(text.find("plain-secret"), std::string::npos);
    EXPECT_EQ(text.find("up-secret"), std::string::npos);
    EXPECT_NE(text.find("Cfg_FTP_Download_PWD=enc1:"), std::string::npos);
    EXPECT_NE(text.find("Cfg_FTP_Download_User=bob"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat((dir / "xdg/quillon/detector-secret.key").string().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CFpdAttrManager again;
    again.Initialize();
    CFpdConfigManager cfg;
    ASSERT_EQ(cfg.Init(wpath(), &again), 0);
    EXPECT_EQ(again.GetAttr(204)->GetString(), u"plain-secret");
    EXPECT_EQ(again.GetAttr(209)->GetString(), u"up-secret");
    EXPECT_EQ(UnprotectSecret("enc1:AAAA"), "");
    EXPECT_EQ(UnprotectSecret("not protected"), "not protected");
}
