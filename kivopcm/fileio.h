// Files of the encoder: a buffered input that tells a read error from the end, and an output that
// never leaves a partial file behind.
//
// OutputFile writes a regular destination (symlinks followed to their target) as a temporary file
// in the target's folder and renames it over the target only in commit(); a device or a FIFO is
// written in place. Every write, the flush and the close are checked.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivopcm {

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens path for reading; a directory is refused.
    bool open(const std::string& path);
    bool is_open() const { return fd_ >= 0; }
    void close();
    // Reads up to n bytes: n except at the end of the input, -1 on a read error.
    long read(void* out, size_t n);
    // True when path (through any links) names the open input itself.
    bool same_file(const std::string& path) const;

private:
    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    unsigned char buf_[65536];
    size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
};

// Follows symlinks from path to the name they finally lead to (which need not exist).
std::string resolve_links(const std::string& path);

// The check made before a run: true unless the destination (through its symlinks) exists and
// cannot be written, or is a directory.
bool writable_or_absent(const std::string& path);

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // whatever was not committed is removed

    // Creates the temporary file (or opens the device). False when that cannot be done.
    bool open(const std::string& path);
    // Buffered; false once any write has failed.
    bool write(const void* data, size_t n);
    bool write(const std::string& s) { return write(s.data(), s.size()); }
    // Flushes and closes, checking both; the destination is not yet touched.
    bool close_file();
    // Puts the closed file in place of the destination.
    bool commit();
    // Drops the temporary file; the destination stays as it was.
    void discard();

    const std::string& error() const { return err_; }

private:
    bool flush();
    bool fail(int err);

    int fd_ = -1;
    bool in_place_ = false, failed_ = false, closed_ = false;
    std::string target_, temp_, err_;
    char buf_[65536];
    size_t len_ = 0;
};

}  // namespace kivopcm
