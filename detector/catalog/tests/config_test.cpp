#include <gtest/gtest.h>

#include "fpd/Log.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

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
        EXPECT_EQ(attrs.GetAttr(507)->GetInt(), 20);  // no number: the default stays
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
              "[SDK]\r\n; keep me\r\nCfg_ResetTimeout=abc\r\nOther=1\r\n\r\n"
              "[Connection]\r\nCfg_HeartBeatTimeOutDuration=4000\r\n\r\n");
    EXPECT_FALSE(boost::filesystem::exists(path + ".bak"));
}

// An integer setting stored as no number or out of int's range keeps its default, with one line
// naming key, value and what is used; so does an image wait of 0 or below. The file keeps the
// stored text.
TEST_F(ConfigFile, UnusableIntegersKeepTheirDefaultsWithOneLine) {
    struct Case {
        int id;
        const char *key;
        const char *stored;
        int value;
        const char *why;  // null: taken
    };
    const Case cases[] = {
        {507, "Cfg_ResetTimeout", "35", 35, nullptr},
        {507, "Cfg_ResetTimeout", " 36 ", 36, nullptr},
        {507, "Cfg_ResetTimeout", "99999999999", 20, "out of -2147483648 ... 2147483647"},
        {507, "Cfg_ResetTimeout", "4294967396", 20, "out of -2147483648 ... 2147483647"},
        {507, "Cfg_ResetTimeout", "abc", 20, "not a number"},
        {507, "Cfg_ResetTimeout", "12abc", 20, "not a number"},
        {517, "Cfg_TotalAcqTimeout", "2000", 2000, nullptr},
        {517, "Cfg_TotalAcqTimeout", "0", 20, "not above 0"},
        {517, "Cfg_TotalAcqTimeout", "-1", 20, "not above 0"},
        {517, "Cfg_TotalAcqTimeout", "-2147483648", 20, "not above 0"},
    };
    const std::string logPath = (dir / "Detector.log").string();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        boost::filesystem::remove(logPath);
        const std::string text = std::string("[SDK]\r\n") + c.key + "=" + c.stored + "\r\n";
        write(text);
        attrs.GetAttr(c.id)->SetInt(20);
        {
            CLog log(StringToWString(logPath));
            CFpdConfigManager cfg;
            cfg.SetLog(&log);
            ASSERT_EQ(cfg.Init(wpath(), &attrs), 0);
            EXPECT_EQ(attrs.GetAttr(c.id)->GetInt(), c.value);
        }
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            if (l.find(c.key) != std::string::npos) lines.push_back(l);
        if (!c.why) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string("config.ini: ") + c.key + " of [SDK] is " + c.why + " (\"" + c.stored +
                                "\"): 20 is used."),
                  std::string::npos)
            << lines[0];
        EXPECT_EQ(read(), text);
    }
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
    // The ".bak" cannot be created; the change comes after, so the saver's own first pass,
    // whenever its thread gets to it, fails like this check.
    boost::filesystem::create_directory(path + ".bak");
    attrs.GetAttr(102)->SetInt(7);
    cfg.RunSaveCheck();
    EXPECT_EQ(cfg.SavedCount(), 0u);
    EXPECT_EQ(read(), "[Connection]\r\nCfg_HostPort=5\r\n");
    boost::filesystem::remove(path + ".bak");
    cfg.RunSaveCheck();
    EXPECT_EQ(cfg.SavedCount(), 1u);
    EXPECT_EQ(read(), "[Connection]\r\nCfg_HostPort=7\r\n\r\n");
}

TEST_F(ConfigFile, TheJobSavesAChangeWithinItsInterval) {
    write("[Connection]\r\nCfg_HostPort=5\r\n");
    CFpdConfigManager cfg;
    cfg.SetSaveInterval(std::chrono::milliseconds(10));
    ASSERT_EQ(cfg.Init(wpath(), &attrs), 0);
    attrs.GetAttr(102)->SetInt(8);
    for (int i = 0; i < 500 && cfg.SavedCount() != 1u; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(cfg.SavedCount(), 1u);
    EXPECT_EQ(read(), "[Connection]\r\nCfg_HostPort=8\r\n\r\n");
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

namespace {

std::string fileText(const boost::filesystem::path &p) {
    std::ifstream in(p.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string lineOf(const std::string &text, const std::string &key) {
    const std::size_t at = text.find(key + "=");
    return at == std::string::npos ? std::string() : text.substr(at, text.find("\r\n", at) - at);
}

}  // namespace

TEST_F(ConfigFile, PasswordThatDoesNotDecryptIsKeptAsStored) {
    enum Key { OtherFolder, Lost, Short, Long };
    const struct {
        const char *name;
        Key key;
    } cases[] = {{"another configuration folder", OtherFolder},
                 {"lost key file", Lost},
                 {"key file of 31 bytes", Short},
                 {"key file of 33 bytes", Long}};
    const boost::filesystem::path keyFile = dir / "xdg/quillon/detector-secret.key";
    for (const auto &c : cases) {
        setenv("XDG_CONFIG_HOME", (dir / "xdg").string().c_str(), 1);
        boost::filesystem::remove(keyFile);
        write("[FTP]\r\nCfg_FTP_Download_PWD=down-pw\r\nCfg_FTP_Upload_PWD=up-pw\r\n");
        {
            CFpdAttrManager first;
            first.Initialize();
            first.SetChangeNotifier();
            CFpdConfigManager cfg;
            ASSERT_EQ(cfg.Init(wpath(), &first), 0) << c.name;
            first.GetAttr(102)->SetInt(1);
            cfg.RunSaveCheck();
        }
        const std::string stored = read(), key = fileText(keyFile);
        ASSERT_EQ(key.size(), 32u) << c.name;
        ASSERT_EQ(lineOf(stored, "Cfg_FTP_Download_PWD").rfind("Cfg_FTP_Download_PWD=enc1:", 0), 0u) << c.name;

        switch (c.key) {
        case OtherFolder: setenv("XDG_CONFIG_HOME", (dir / "other").string().c_str(), 1); break;
        case Lost: boost::filesystem::remove(keyFile); break;
        case Short: std::ofstream(keyFile.string(), std::ios::binary) << key.substr(0, 31); break;
        case Long: std::ofstream(keyFile.string(), std::ios::binary) << key << 'x'; break;
        }
        const std::string keyBefore = fileText(keyFile);
        {
            CFpdAttrManager other;
            other.Initialize();
            other.SetChangeNotifier();
            CFpdConfigManager cfg;
            ASSERT_EQ(cfg.Init(wpath(), &other), 0) << c.name;
            EXPECT_EQ(other.GetAttr(204)->GetString(), u"") << c.name;
            other.GetAttr(102)->SetInt(2);  // an unrelated change
            cfg.RunSaveCheck();
            EXPECT_EQ(cfg.SavedCount(), 1u) << c.name;
            const std::string after = read();
            EXPECT_NE(after.find("Cfg_HostPort=2"), std::string::npos) << c.name;
            EXPECT_EQ(lineOf(after, "Cfg_FTP_Download_PWD"), lineOf(stored, "Cfg_FTP_Download_PWD")) << c.name;
            EXPECT_EQ(lineOf(after, "Cfg_FTP_Upload_PWD"), lineOf(stored, "Cfg_FTP_Upload_PWD")) << c.name;

            // A new password is stored under a usable key; with a broken key file it is not
            // stored at all: the old value stays and the save is retried.
            other.GetAttr(209)->SetString(u"new-pw");
            cfg.RunSaveCheck();
            const bool brokenKey = c.key == Short || c.key == Long;
            EXPECT_EQ(cfg.SavedCount(), brokenKey ? 1u : 2u) << c.name;
            EXPECT_EQ(lineOf(read(), "Cfg_FTP_Upload_PWD") == lineOf(stored, "Cfg_FTP_Upload_PWD"), brokenKey)
                << c.name;
            EXPECT_EQ(read().find("new-pw"), std::string::npos) << c.name;
        }
        if (c.key == Short || c.key == Long) {
            EXPECT_EQ(fileText(keyFile), keyBefore) << c.name;  // never replaced
        }

        // With the first key back, the stored password reads again.
        setenv("XDG_CONFIG_HOME", (dir / "xdg").string().c_str(), 1);
        std::ofstream(keyFile.string(), std::ios::binary | std::ios::trunc) << key;
        CFpdAttrManager back;
        back.Initialize();
        CFpdConfigManager cfg;
        ASSERT_EQ(cfg.Init(wpath(), &back), 0) << c.name;
        EXPECT_EQ(back.GetAttr(204)->GetString(), u"down-pw") << c.name;
        boost::filesystem::remove_all(dir / "other");
    }
}

TEST_F(ConfigFile, ProcessesCreatingTheKeyAtOnceShareOneKey) {
    constexpr int kProcesses = 6, kThreads = 3;
    for (int round = 0; round < 4; ++round) {
        const boost::filesystem::path xdg = dir / ("race" + std::to_string(round));
        setenv("XDG_CONFIG_HOME", xdg.string().c_str(), 1);
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < kProcesses; ++p) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(gate[1]);
                char b;
                (void)!::read(gate[0], &b, 1);  // returns when the parent closes the gate
                std::vector<std::thread> threads;
                for (int t = 0; t < kThreads; ++t)
                    threads.emplace_back([&, t] {
                        const std::string plain = "pw-" + std::to_string(p) + "-" + std::to_string(t);
                        const auto out = dir / ("out-" + std::to_string(round) + "-" + plain);
                        std::ofstream(out.string()) << ProtectSecret(plain);
                    });
                for (auto &th : threads) th.join();
                _exit(0);
            }
            children.push_back(pid);
        }
        close(gate[0]);
        close(gate[1]);
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_EQ(boost::filesystem::file_size(xdg / "quillon/detector-secret.key"), 32u);
        int leftovers = 0;
        for (auto &e : boost::filesystem::directory_iterator(xdg / "quillon"))
            leftovers += e.path().filename() != "detector-secret.key";
        EXPECT_EQ(leftovers, 0);
        for (int p = 0; p < kProcesses; ++p)
            for (int t = 0; t < kThreads; ++t) {
                const std::string plain = "pw-" + std::to_string(p) + "-" + std::to_string(t);
                const std::string stored = fileText(dir / ("out-" + std::to_string(round) + "-" + plain));
                EXPECT_EQ(UnprotectSecret(stored), plain) << "round " << round << " " << plain;
            }
    }
}
