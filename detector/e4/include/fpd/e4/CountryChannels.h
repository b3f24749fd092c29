#pragma once
// The Wi-Fi country and channel database "CountryChannels.db": country names and two-letter
// codes to the panel's country number, and the channels allowed for a country, band and
// bandwidth. Read only; every input is bound as a statement value.
#include <memory>
#include <mutex>
#include <string>

#include "fpd/CppSQLite3.h"

namespace fpd::e4 {

class CountryChannelDb {
public:
    static constexpr const char *kFileName = "CountryChannels.db";

    // Opens and checks a database file; null when it is missing or has no readable
    // CountryChannel table (failure gets "DataBase file not exist." or "InVaild DataBase File.").
    static std::unique_ptr<CountryChannelDb> Open(const std::string &path, std::string *failure = nullptr);
    // The process's database: the file beside the driver library, opened on first use; null
    // when it is missing or unusable.
    static CountryChannelDb *Instance();

    // Two characters from 'A' to 'z' are a code (upper-cased, no query); otherwise the code of
    // the country whose name or Chinese name is the text; "" when none.
    std::string CodeFromName(const std::string &name);
    std::string CodeFromId(int id);
    // -1 for an empty code or one without a row; 0 for a NULL Id.
    int IdFromCode(const std::string &code);
    // The allowed channels, numbers joined by ","; "" when the country, band or bandwidth has
    // no list.
    std::string GetChannels(const std::string &country, int frequency, int bandwidth);
    // The column of a band (0 2.4 GHz, 1 5 GHz) and bandwidth (0 HT20 ... 3 HT80); null when
    // there is none (bandwidth above 3, HT80 at 2.4 GHz).
    static const char *ChannelColumn(int frequency, int bandwidth);

private:
    CountryChannelDb() = default;
    std::string codeFromNameLocked(const std::string &name);

    std::mutex lock_;
    CppSQLite3DB db_;
};

// The lookups through the process's database; without it (or when a lookup fails) the empty
// text and -1.
std::string WifiCodeFromId(int id);
int WifiIdFromCode(const std::string &code);
std::string WifiChannels(const std::string &country, int frequency, int bandwidth);

}  // namespace fpd::e4
