#pragma once
// Test helper: a temporary folder holding one variant of the Zelvant stand-in as
// "Zelvant.so" (or nothing), with QUILLON_MODULE_PATH pointing at it while it lives; and
// access to the stand-in's call journal.
#include <dlfcn.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <string>
#include <vector>

struct ZelvantFolder {
    boost::filesystem::path dir;
    explicit ZelvantFolder(const char *variant) {
        dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zelvant-%%%%-%%%%");
        boost::filesystem::create_directories(dir);
        if (variant) boost::filesystem::copy_file(variant, dir / "Zelvant.so");
        ::setenv("QUILLON_MODULE_PATH", dir.string().c_str(), 1);
    }
    ~ZelvantFolder() {
        ::unsetenv("QUILLON_MODULE_PATH");
        boost::system::error_code ec;
        boost::filesystem::remove_all(dir, ec);
    }
    std::string folder() const { return dir.string() + "/"; }
    std::string library() const { return (dir / "Zelvant.so").string(); }
};

// The journal of the stand-in instance loaded from path (which must be loaded already).
struct ZelvantJournal {
    void *handle = nullptr;
    explicit ZelvantJournal(const std::string &path) { handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD); }
    ~ZelvantJournal() {
        if (handle) ::dlclose(handle);
    }
    template <class F> F fn(const char *name) const { return reinterpret_cast<F>(::dlsym(handle, name)); }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        auto size = fn<int (*)()>("ZelvantJournalSize");
        auto entry = fn<const char *(*)(int)>("ZelvantJournalEntry");
        for (int i = 0; size && entry && i < size(); ++i) out.push_back(entry(i));
        return out;
    }
    std::string last() const {
        auto e = entries();
        return e.empty() ? std::string() : e.back();
    }
    void clear() const {
        if (auto c = fn<void (*)()>("ZelvantJournalClear")) c();
    }
};
