// The streams the sample store reads and writes: files (sample files, swap files, the modules
// of the targets) and memory (a module being built before it is saved in one go).
//
// A file is opened for reading only when it is a regular file, so a FIFO or a device named by
// the user never holds the editor up; it is read through the host's buffered reader. Every write
// and the close are checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "editor/host/files/files.h"

namespace samples {

class Stream {
public:
    virtual ~Stream() = default;
    // Reads up to n bytes into p: fewer only at the end of the data or on an error.
    virtual size_t read(void* p, size_t n) = 0;
    // Writes n bytes from p: fewer only on an error.
    virtual size_t write(const void* p, size_t n) = 0;
};

class FileStream final : public Stream {
public:
    // Takes a descriptor open for writing (a swap file), which the stream closes.
    explicit FileStream(int fd) : fd_(fd) {}
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // A regular file opened for reading, or null when it is missing, unreadable or not a
    // regular file.
    static std::unique_ptr<FileStream> open_read(const std::string& path);

    // Reading is for a stream of open_read, writing for one made on a descriptor.
    size_t read(void* p, size_t n) override;
    size_t write(const void* p, size_t n) override;
    // To an absolute position of a file being read; false when it cannot seek there.
    bool seek(uint64_t pos) { return in_.seek(pos); }
    uint64_t tell() const { return in_.is_open() ? in_.tell() : written_; }
    // The size of a file being read, when it was opened.
    uint64_t size() const { return in_.size(); }
    // Closes the file: false when a read, a write or the close failed.
    bool close();

private:
    FileStream() = default;

    host::InputFile in_;  // a file being read
    int fd_ = -1;         // a file being written
    bool failed_ = false;
    uint64_t written_ = 0;
};

// A stdio stream it does not own: a file from host::open_regular, or a save's
// host::SaveFile::stream(), whose errors then fail the save.
class StdioStream final : public Stream {
public:
    explicit StdioStream(std::FILE* f) : f_(f) {}
    size_t read(void* p, size_t n) override { return f_ ? std::fread(p, 1, n, f_) : 0; }
    size_t write(const void* p, size_t n) override { return f_ ? std::fwrite(p, 1, n, f_) : 0; }

private:
    std::FILE* f_;
};

// Bytes in memory: reads from its position, writes over and past it.
class MemoryStream final : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> d) : data(std::move(d)) {}
    std::vector<uint8_t> data;
    size_t pos = 0;

    size_t read(void* p, size_t n) override;
    size_t write(const void* p, size_t n) override;
};

}  // namespace samples
