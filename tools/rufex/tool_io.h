// File access shared by the small command-line tools (rufex, BIN2KIVO, convcvsb).
//
// InputFile streams a file through a small buffer and tells a read error from the end of the
// file. OutputFile never leaves a half-written file behind: a regular destination is written to a
// temporary file in its own folder and renamed over it only by commit(); a device or a FIFO is
// written in place. Symlinks are followed to their target. Every write and the close are checked.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tool_io {

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens path for reading. A directory is refused. With regular_only, anything but a regular
    // file is refused, and a FIFO is never waited for. On failure error() says why.
    bool open(const std::string& path, bool regular_only = false);
    void close();

    // Reads up to n bytes, as many as there are: the result is n except at the end of the file.
    // Returns -1 on a read error (error() says why).
    long read(void* buf, size_t n);
    // Reads one byte: 0-255, -1 at the end of the file, -2 on a read error.
    int get();
    // Reads and drops n bytes; returns how many there were (fewer at the end), -1 on an error.
    long long skip(unsigned long long n);

    const struct stat& info() const { return st_; }
    const std::string& error() const { return err_; }

private:
    bool fill();

    int fd_ = -1;
    struct stat st_ {};
    std::string err_;
    unsigned char buf_[4096];
    size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
};

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // an output that was not committed is discarded

    // Prepares path for writing. Fails (error() says why) when the destination is a directory or
    // its folder cannot take a new file. The destination itself is untouched until commit().
    bool open(const std::string& path);
    bool write(const void* data, size_t n);
    bool put(unsigned char b) { return write(&b, 1); }
    // Writes out what is buffered and closes the file, checking both, but does not yet put it in
    // place: a program writing several files closes them all before it commits any.
    bool close_file();
    // Finishes the file: close_file() if not done yet, then the rename over the destination. False
    // (and nothing left behind) on any failure.
    bool commit();
    // Drops the temporary file; the destination stays as it was.
    void discard();

    bool failed() const { return failed_; }
    const std::string& error() const { return err_; }
    // The file that is finally written: the destination with its symlinks followed.
    const std::string& target() const { return target_; }

private:
    bool flush();
    bool fail(const std::string& what, int err);

    int fd_ = -1;
    bool in_place_ = false;
    bool failed_ = false;
    bool closed_ = false;
    std::string target_, temp_, err_;
    unsigned char buf_[4096];
    size_t len_ = 0;
};

// Follows symlinks from path to the file they finally name (which need not exist yet).
std::string resolve_links(const std::string& path);

// True when path names (through any symlinks) the same file as st.
bool same_file(const struct stat& st, const std::string& path);

// Flushes a program's report on out. The report is part of what the user asked for, so failing
// to write it (a full disk, a closed pipe) fails the run: a message on err and 1 instead of code.
int finish_report(FILE* out, FILE* err, const char* program, int code);

}  // namespace tool_io
