// What every fuzz target shares: a private folder for readers that take a path, and the splitting
// of one input into several files or arguments. fuzz_ui.h answers the editor's boxes.
//
// A target is one file in fuzz/targets/ defining LLVMFuzzerTestOneInput; it runs the real reader
// on the bytes and leaves nothing behind for the next input (see fuzz/HACKING.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

using Bytes = std::span<const uint8_t>;

// A folder of this process's own under the temporary directory, made on first use and removed
// with everything in it when the process ends.
const std::string& private_dir();
// Writes data to name in the private folder and returns the full path.
std::string write_private(const std::string& name, Bytes data);
// Removes everything in the private folder but the names listed.
void clear_private(const std::vector<std::string>& keep = {});

// Works in the private folder for the life of the guard (tools that write beside themselves).
class InPrivateDir {
public:
    InPrivateDir();
    ~InPrivateDir();
    InPrivateDir(const InPrivateDir&) = delete;
    InPrivateDir& operator=(const InPrivateDir&) = delete;

private:
    std::string old_;
};

// /dev/null opened for writing once: where tools print their progress and errors.
std::FILE* null_out();

// The input cut at the first occurrence of mark: the part before it and the part after it (the
// second empty, and has_second false, when the mark does not occur).
struct Split {
    Bytes first, second;
    bool has_second = false;
};
Split split_at(Bytes data, std::string_view mark);

// The input as command-line words, separated by NUL or newline bytes, at most max_words. Words
// can only name things inside the current folder: '/' becomes '_', and a word beginning with
// ".." begins with "_." instead.
std::vector<std::string> words(Bytes data, size_t max_words = 8);
// argv for a run: the program name and the words, with the pointers into them.
struct Argv {
    explicit Argv(const std::string& program, const std::vector<std::string>& words);
    int argc() const { return static_cast<int>(ptrs_.size()) - 1; }
    char** argv() { return ptrs_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> ptrs_;
};

// A tool's command line from the input: the file given (name, bytes) is written to the private
// folder, the tool runs there on the input's words with its output and errors to /dev/null, and
// the folder is emptied after it. run gets argc and argv.
template <typename Run>
void run_command_line(const std::string& program, const std::string& file, Bytes contents,
                      Bytes input, Run&& run)
{
    write_private(file, contents);
    {
        InPrivateDir here;
        Argv args(program, words(input));
        run(args.argc(), args.argv());
    }
    clear_private();
}

}  // namespace fuzz
