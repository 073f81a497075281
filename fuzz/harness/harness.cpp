/*
 * Turns one fuzz input into files, pieces and command-line words, and keeps whatever a reader
 * writes inside one temporary folder. The folder appears on the first call that needs its path,
 * and writing, clearing and changing directory all go through that same call. A command-line run
 * writes its file, enters the folder, builds its arguments from the words, and clears the folder
 * after leaving it.
 */
#include "fuzz/harness/harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fuzz {

namespace fs = std::filesystem;

namespace {

// Removes the folder at exit; made once per process.
struct PrivateDir {
    std::string path;
    PrivateDir()
    {
        std::string t = (fs::temp_directory_path() / "trako_fuzz.XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
        std::vector<char> b(t.begin(), t.end());
        b.push_back('\0');
        if (!::mkdtemp(b.data())) throw std::runtime_error("fuzz: cannot make a private folder");
        path = b.data();
    }
    ~PrivateDir()
    {
        // The error_code overload reports failure without throwing from the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

const std::string& private_dir()
{
    static PrivateDir dir;
    return dir.path;
}

std::string write_private(const std::string& name, Bytes data)
{
    std::string path = private_dir() + "/" + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closing flushes the buffer, so the check below also catches a failed final write.
    f.close();
    if (!f) throw std::runtime_error("fuzz: cannot write " + path);
    return path;
}

void clear_private(const std::vector<std::string>& keep)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(private_dir(), ec)) {
        if (std::find(keep.begin(), keep.end(), e.path().filename().string()) != keep.end())
            continue;
        // A reader may have left a folder without permissions: give them back before removing.
        std::error_code ec2;
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec2);
        fs::remove_all(e.path(), ec2);
    }
}

InPrivateDir::InPrivateDir() : old_(fs::current_path().string())
{
    fs::current_path(private_dir());
}

InPrivateDir::~InPrivateDir()
{
    std::error_code ec;
    fs::current_path(old_, ec);
}

std::FILE* null_out()
{
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

Split split_at(Bytes data, std::string_view mark)
{
    auto it = std::search(data.begin(), data.end(), mark.begin(), mark.end());
    if (it == data.end()) return {data, {}, false};
    const size_t at = static_cast<size_t>(it - data.begin());
    // With mark "XY", "abXYcd" gives at = 2: first is "ab", second starts at 4 and is "cd". Both
    // are views into data, not copies.
    return {data.first(at), data.subspan(at + mark.size()), true};
}

std::vector<std::string> words(Bytes data, size_t max_words)
{
    std::vector<std::string> out;
    std::string w;
    bool any = false;
    auto put = [&] {
        // Slashes are already replaced here, so "../x" arrives as ".._x" and leaves as "_._x".
        if (w.rfind("..", 0) == 0) w[0] = '_';
        out.push_back(w);
        w.clear();
    };
    for (uint8_t b : data) {
        any = true;
        if (b == 0 || b == '\n') {
            put();
            if (out.size() >= max_words) return out;
            continue;
        }
        w += b == '/' ? '_' : static_cast<char>(b);
    }
    // A final separator adds no empty word, but doubled ones do: "a\n\nb\n" gives "a", "" and "b".
    if (any && (!w.empty() || out.empty())) put();
    if (out.size() > max_words) out.resize(max_words);
    return out;
}

Argv::Argv(const std::string& program, const std::vector<std::string>& words)
{
    strings_.push_back(program);
    strings_.insert(strings_.end(), words.begin(), words.end());
    // Pointers are taken only once strings_ is full, because growth could move the characters.
    for (std::string& s : strings_) ptrs_.push_back(s.data());
    ptrs_.push_back(nullptr);
}

}  // namespace fuzz
