/*
 * Keeps the configuration attributes in step with an INI file and encrypts the secret ones on
 * disk. Init loads the file into the attributes and then listens for changes; a change of a
 * configuration attribute raises a counter, and a periodic job saves when the counter differs from
 * that of the last good save. shutdown stops the job, makes a last check and detaches the
 * listener. Load and Save share parser_, which holds the file's entries, and asRead_, which
 * remembers what each text setting read as. Secrets pass through AES-256-GCM with a per-user key
 * file.
 */
#include "fpd/catalog/ConfigManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "fpd/Log.h"
#include "fpd/Text.h"
#include "fpd/Utils.h"
#include "quillon/platform/Paths.h"

namespace fpd {

// ---- Protected secrets ----------------------------------------------------------------------

namespace {

const char kSecretPrefix[] = "enc1:";

// Settings that are a wait every acquisition needs: 0 or below ends each before its image.
bool mustBePositive(int attrId) { return attrId == 517; }  // Cfg_TotalAcqTimeout

// An unset and an empty XDG_CONFIG_HOME count alike and fall back to .config in the home
// directory. Stored secrets decrypt only with the key found here, so a different path means a
// different key.
std::string keyPath() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base = xdg && *xdg ? std::string(xdg) : quillon::platform::homeDir() + "/.config";
    return base + "/quillon/detector-secret.key";
}

// Reads the key file: 1 read, 0 no file, -1 a file that is no key (wrong length, unreadable).
int readKey(const std::string &path, unsigned char key[32]) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing file lets secretKey create a key. A file that exists but cannot be opened,
    // for example for lack of permission, must not lead to a second key.
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    struct stat st{};
    unsigned char buf[33];
    // The buffer is one byte longer than a key, so a file that grows after fstat yields 33 bytes
    // and is refused.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 32 && ::read(fd, buf, 33) == 32;
    ::close(fd);
    if (!ok) return -1;
    std::memcpy(key, buf, 32);
    OPENSSL_cleanse(buf, sizeof buf);
    return 1;
}

// The per-user key, created on first use. A key file of the wrong length is an error and is
// never replaced. A new key is written to a file of its own and published with link(), which
// fails when the key file exists: of several processes creating it at once, one wins and the
// others read the winner's key.
bool secretKey(unsigned char key[32]) {
    // Threads of this process take turns here; the race with other processes is settled by link().
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    const std::string path = keyPath();
    // Round one reads the key or creates it. If another process published its key first, round two
    // reads that one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int found = readKey(path, key);
        if (found != 0) return found > 0;
        boost::system::error_code ec;
        boost::filesystem::create_directories(boost::filesystem::path(path).parent_path(), ec);
        unsigned char fresh[32], tag[8];
        if (RAND_bytes(fresh, 32) != 1 || RAND_bytes(tag, 8) != 1) return false;
        // With a pid of 1234 the suffix is .1234. plus 16 hex digits, 22 characters; the rest of
        // the 40 bytes is room for longer pids.
        char name[40];
        std::snprintf(name, sizeof name, ".%ld.%02x%02x%02x%02x%02x%02x%02x%02x", static_cast<long>(::getpid()),
                      tag[0], tag[1], tag[2], tag[3], tag[4], tag[5], tag[6], tag[7]);
        const std::string tmp = path + name;
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        // The bytes must be on disk before link() gives them the final name, or a crash could
        // leave a short key file, which readKey then refuses for good.
        bool ok = ::write(fd, fresh, 32) == 32 && ::fsync(fd) == 0;
        // close() stands first so that the descriptor is released even when the write failed.
        ok = ::close(fd) == 0 && ok;
        const int linked = ok ? ::link(tmp.c_str(), path.c_str()) : -1;
        // Saved at once, because unlink() may overwrite errno.
        const int linkError = errno;
        ::unlink(tmp.c_str());
        if (linked == 0) {
            std::memcpy(key, fresh, 32);
            OPENSSL_cleanse(fresh, sizeof fresh);
            return true;
        }
        OPENSSL_cleanse(fresh, sizeof fresh);
        if (!ok || linkError != EEXIST) return false;
        // Another process created the key first: read it on the next round.
    }
    return false;
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns 3 bytes into 4 characters and pads the rest with '='. The single byte 0x4D gives v =
// 0x4D0000, whose top two groups are 19 and 16, so the result is TQ==.
std::string base64(const std::vector<unsigned char> &in) {
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    if (i + 1 == in.size()) {
        unsigned v = in[i] << 16;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = in[i] << 16 | in[i + 1] << 8;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Collects 6 bits per character and emits a byte once 8 are there. For TQ== the groups 19 and 16
// make 1232 with 12 bits; shifted right by 4 that is 0x4D. Reading ends at the first '='; a
// character outside the alphabet fails the whole text.
bool unbase64(const std::string &in, std::vector<unsigned char> &out) {
    out.clear();
    unsigned v = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        const char *p = std::strchr(kB64, c);
        // strchr also finds the terminating zero of kB64, so a zero character needs its own test.
        if (!p || !c) return false;
        v = (v << 6) | static_cast<unsigned>(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((v >> bits) & 0xFF));
        }
    }
    return true;
}

}  // namespace

// Empty text stays empty, so a cleared password can be stored. For other text an empty result
// means failure, which Save tells apart by calling this only with text that is not empty.
std::string ProtectSecret(const std::string &plain) {
    if (plain.empty()) return plain;
    unsigned char key[32];
    if (!secretKey(key)) return std::string();  // never store the plain text
    // Layout: 12 bytes nonce, the ciphertext, 16 bytes tag. A 5-byte password takes 33 bytes, 44
    // base64 characters and, with the prefix, 49 characters in the file.
    std::vector<unsigned char> buf(12 + plain.size() + 16);
    // GCM needs a new nonce for each encryption under the same key, so the same password gives a
    // different text each time.
    if (RAND_bytes(buf.data(), 12) != 1) return std::string();
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, buf.data()) == 1 &&
              EVP_EncryptUpdate(ctx, buf.data() + 12, &len, reinterpret_cast<const unsigned char *>(plain.data()),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, buf.data() + 12 + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, buf.data() + 12 + plain.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, sizeof key);
    return ok ? kSecretPrefix + base64(buf) : std::string();
}

// Text without the prefix comes back unchanged, which lets a password typed into the file by hand
// work. Damaged text, a missing key and a failed tag check all give an empty string.
std::string UnprotectSecret(const std::string &stored) {
    if (!IsProtectedSecret(stored)) return stored;
    std::vector<unsigned char> buf;
    if (!unbase64(stored.substr(sizeof kSecretPrefix - 1), buf) || buf.size() < 28) return std::string();
    unsigned char key[32];
    if (!secretKey(key)) return std::string();
    const std::size_t n = buf.size() - 28;
    std::string plain(n, '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, buf.data()) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(&plain[0]), &len, buf.data() + 12,
                                static_cast<int>(n)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, buf.data() + 12 + n) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(&plain[0]) + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, sizeof key);
    // The tag is checked only in the final step, so the bytes decrypted before it are dropped when
    // it fails, as with a key other than the one used to encrypt.
    return ok ? plain : std::string();
}

bool IsProtectedSecret(const std::string &stored) {
    return stored.compare(0, sizeof kSecretPrefix - 1, kSecretPrefix) == 0;
}

namespace {
// Selects the settings that Load decrypts and Save encrypts; a secret whose id is not listed goes
// to the file as plain text.
bool isSecret(const CAttr &a) { return a.id() == 204 || a.id() == 209; }
}  // namespace

// ---- Configuration manager ------------------------------------------------------------------

CConfigManager::CConfigManager() : listener_(this, &CConfigManager::OnAttributeChanged) {
    job_.SetInterval(uint32_t(kSaveInterval.count()));
}

CConfigManager::~CConfigManager() = default;

// The listener is added after Load, so values read from the file do not count as changes. When
// Load fails, neither the listener nor the job is started. attrs must stay alive until shutdown,
// which removes the listener from it.
int CConfigManager::Init(const WString &path, CAttrManager *attrs) {
    if (path.empty() || !attrs) return -1;
    path_ = path;
    attrs_ = attrs;
    int rc = Load();
    if (rc != 0) return rc;
    attrs_->Event.Get().Add(&listener_);
    listening_ = true;
    // The first check runs here, before anything can change; the job then checks once per
    // interval.
    RunSaveCheck();
    job_.Start();
    return 0;
}

void CConfigManager::OnAttributeChanged(int32_t, CEventArgs *args) {
    if (!args || !args->subject) return;
    auto *attr = static_cast<CAttr *>(args->subject);
    if (attr->group() != kAttrConfig) return;
    ++changeCount_;
    attr->persist = true;
}

// The counter is read before Save: a change that arrives during the save leaves the two counts
// different, and the next check saves again. A failed save leaves savedCount_ alone, so it is
// retried.
void CConfigManager::RunSaveCheck() {
    std::lock_guard<std::mutex> g(saveLock_);  // the job and a direct call never save at once
    const uint32_t count = changeCount_;
    if (count == savedCount_) return;
    if (Save() == 0) savedCount_ = count;
}

void CConfigManager::shutdown() {
    if (job_.IsRunning()) {
        job_.Stop();
        // Picks up changes made since the job's last run.
        RunSaveCheck();
    }
    if (listening_ && attrs_) {
        attrs_->Event.Get().Remove(&listener_);
        listening_ = false;
    }
}

// The last check needs this class's Save, parser_ and asRead_, which are gone by the time the base
// destructor runs.
CFpdConfigManager::~CFpdConfigManager() { shutdown(); }

int CFpdConfigManager::Load() {
    if (!attrs_) return -1;
    if (!parser_.Load(WStringToString(path_))) return -1;
    for (CAttr *a : attrs_->Attrs.Get()) {
        if (!a || a->group() != kAttrConfig) continue;
        std::string value;
        if (!parser_.GetString(WStringToString(a->section()), WStringToString(a->name()), value)) continue;
        switch (a->dataType()) {
        case kTypeInt:
        case kTypeEnum: {
            int number = 0;
            const CIniParser::IntValue read = CIniParser::ParseInt(value, number);
            if (read == CIniParser::IntValue::kOk && number <= 0 && mustBePositive(a->id())) {
                if (log_)
                    log_->warn(u"config.ini: %s of [%s] is %s (\"%s\"): %d is used.", a->name(), a->section(),
                               WString(u"not above 0"), AnsiToWString(value.c_str()), a->GetInt());
                // continue skips the persist flag set below the switch, so Save leaves the file's
                // text alone until the setting changes at run time.
                continue;
            }
            if (read != CIniParser::IntValue::kOk) {
                // The setting keeps its default, and the file its text.
                if (log_)
                    log_->warn(u"config.ini: %s of [%s] is %s (\"%s\"): %d is used.", a->name(), a->section(),
                               WString(read == CIniParser::IntValue::kOutOfRange ? u"out of -2147483648 ... 2147483647"
                                                                                  : u"not a number"),
                               AnsiToWString(value.c_str()), a->GetInt());
                continue;
            }
            a->SetInt(number);
            break;
        }
        case kTypeFloat:
        case kTypeDouble: a->SetDouble(std::atof(value.c_str())); break;
        case kTypeString: {
            // What a text reads as is remembered: while it stays so, Save keeps the stored text
            // as it is, so a password that does not decrypt here (another key) or a text that
            // does not convert is never written back as read. A password stored plain is
            // written back protected.
            const bool secret = isSecret(*a);
            a->SetString(AnsiToWString((secret ? UnprotectSecret(value) : value).c_str()));
            asRead_[a] = {a->GetString(), !secret || IsProtectedSecret(value)};
            break;
        }
        default: break;
        }
        a->persist = true;
    }
    return 0;
}

int CFpdConfigManager::Save() {
    if (!attrs_) return -1;
    bool complete = true;
    for (CAttr *a : attrs_->Attrs.Get()) {
        if (!a || a->group() != kAttrConfig || !a->persist) continue;
        const std::string section = WStringToString(a->section()), key = WStringToString(a->name());
        switch (a->dataType()) {
        case kTypeInt:
        case kTypeEnum: parser_.SetInt(section, key, a->GetInt()); break;
        case kTypeFloat:
        case kTypeDouble: parser_.SetDouble(section, key, a->GetDouble()); break;
        case kTypeString: {
            const WString value = a->GetString();
            auto read = asRead_.find(a);
            // A kept text is neither converted nor encrypted again. If the user changes the value,
            // the comparison fails and the new text is stored.
            if (read != asRead_.end() && read->second.keepStored && read->second.value == value) break;
            std::string text = WStringToString(value);
            if (isSecret(*a) && !text.empty()) {
                text = ProtectSecret(text);
                if (text.empty()) {  // no usable key: the stored value stays, the save is retried
                    complete = false;
                    break;
                }
            }
            parser_.SetString(section, key, text, true);
            // The entry now describes the text just stored, so later saves do not encrypt an
            // unchanged password anew.
            asRead_[a] = {value, true};
            break;
        }
        default: break;
        }
    }
    // The file is written even when a secret could not be encrypted, so the other settings are
    // kept; the result -1 then makes RunSaveCheck try again.
    if (!parser_.Save(WStringToString(path_))) return -1;
    return complete ? 0 : -1;
}

}  // namespace fpd
