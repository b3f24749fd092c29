#include "fpd/e4/CountryChannels.h"

#include <cstdio>
#include <sys/stat.h>

#include "fpd/Utils.h"

namespace fpd::e4 {

namespace {
constexpr int kBusyTimeoutMs = 60000;
}

std::unique_ptr<CountryChannelDb> CountryChannelDb::Open(const std::string &path, std::string *failure) {
    auto fail = [&](const char *text) {
        if (failure) *failure = text;
        return std::unique_ptr<CountryChannelDb>();
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("DataBase file not exist.");
    try {
        CppSQLite3DB check;
        check.openReadOnly(path, kBusyTimeoutMs);
        CppSQLite3Query rows = check.execQuery("SELECT * FROM CountryChannel");
        rows.finalize();
        check.close();
    } catch (const CppSQLite3Exception &) {
        return fail("InVaild DataBase File.");
    }
    std::unique_ptr<CountryChannelDb> db(new CountryChannelDb);
    try {
        db->db_.openReadOnly(path, kBusyTimeoutMs);
    } catch (const CppSQLite3Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return fail(e.what());
    }
    return db;
}

CountryChannelDb *CountryChannelDb::Instance() {
    static std::once_flag once;
    static std::unique_ptr<CountryChannelDb> instance;
    std::call_once(once, [] {
        instance = Open(WStringToString(GetParentFolder(ThisModulePath())) + kFileName);
    });
    return instance.get();
}

const char *CountryChannelDb::ChannelColumn(int frequency, int bandwidth) {
    static const char *const k2G[] = {"2G_HT20", "2G_HT40_Plus", "2G_HT40_Minus"};
    static const char *const k5G[] = {"5G_HT20", "5G_HT40_Plus", "5G_HT40_Minus", "5G_HT80"};
    if (bandwidth < 0 || bandwidth > 3) {
        std::fprintf(stderr, "Bad bandWidth Num!(Correct:HT20,HT40Plus,HT40Minus)\n");
        return nullptr;
    }
    if (frequency == 0) {
        if (bandwidth == 3) {
            std::fprintf(stderr, "HT80只支持5G频率\n");
            return nullptr;
        }
        return k2G[bandwidth];
    }
    return frequency == 1 ? k5G[bandwidth] : nullptr;
}

std::string CountryChannelDb::codeFromNameLocked(const std::string &name) {
    if (name.empty()) return std::string();
    if (name.size() == 2 && name[0] >= 'A' && name[0] <= 'z' && name[1] >= 'A' && name[1] <= 'z') {
        std::string code = name;
        for (char &c : code)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return code;
    }
    CppSQLite3Statement st = db_.compileStatement("SELECT code FROM Country WHERE name = ? OR cnname = ? LIMIT 1");
    st.bind(1, name);
    st.bind(2, name);
    CppSQLite3Query q = st.execQuery();
    return q.eof() ? std::string() : q.getStringField(0);
}

std::string CountryChannelDb::CodeFromName(const std::string &name) {
    std::lock_guard<std::mutex> g(lock_);
    return codeFromNameLocked(name);
}

std::string CountryChannelDb::CodeFromId(int id) {
    std::lock_guard<std::mutex> g(lock_);
    CppSQLite3Statement st = db_.compileStatement("SELECT CountryCode FROM CountryChannel WHERE Id = ? LIMIT 1");
    st.bind(1, id);
    CppSQLite3Query q = st.execQuery();
    return q.eof() ? std::string() : q.getStringField(0);
}

int CountryChannelDb::IdFromCode(const std::string &code) {
    if (code.empty()) return -1;
    std::lock_guard<std::mutex> g(lock_);
    CppSQLite3Statement st = db_.compileStatement("SELECT Id FROM CountryChannel WHERE CountryCode = ? LIMIT 1");
    st.bind(1, code);
    CppSQLite3Query q = st.execQuery();
    return q.eof() ? -1 : q.getIntField(0, 0);
}

std::string CountryChannelDb::GetChannels(const std::string &country, int frequency, int bandwidth) {
    const char *column = ChannelColumn(frequency, bandwidth);
    if (!column) return std::string();
    std::lock_guard<std::mutex> g(lock_);
    const std::string code = codeFromNameLocked(country);
    // The column name comes from the fixed table above, never from the input.
    CppSQLite3Statement st = db_.compileStatement(std::string("SELECT \"") + column +
                                                  "\" FROM CountryChannel WHERE CountryCode = ? LIMIT 1");
    st.bind(1, code);
    CppSQLite3Query q = st.execQuery();
    return q.eof() ? std::string() : q.getStringField(0);
}

std::string WifiCodeFromId(int id) {
    CountryChannelDb *db = CountryChannelDb::Instance();
    try {
        return db ? db->CodeFromId(id) : std::string();
    } catch (const CppSQLite3Exception &) {
        return std::string();
    }
}

int WifiIdFromCode(const std::string &code) {
    CountryChannelDb *db = CountryChannelDb::Instance();
    try {
        return db ? db->IdFromCode(code) : -1;
    } catch (const CppSQLite3Exception &) {
        return -1;
    }
}

std::string WifiChannels(const std::string &country, int frequency, int bandwidth) {
    CountryChannelDb *db = CountryChannelDb::Instance();
    try {
        return db ? db->GetChannels(country, frequency, bandwidth) : std::string();
    } catch (const CppSQLite3Exception &) {
        return std::string();
    }
}

}  // namespace fpd::e4
