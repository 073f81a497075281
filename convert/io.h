// File access shared by the readers and writers: bounded reads from an input file and a checked,
// atomic output file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/safe_file.h"

namespace cnvt {

// An input file opened for reading in byte mode. Every read is bounded by the file's size: a read
// that would pass the end fails (and reads nothing past it), so a reader can trust a successful
// read and turn a failed one into error 6. Only regular files (or devices that report a size)
// are opened; FIFOs are refused so that a run never blocks on one.
class InFile {
public:
    InFile() = default;
    ~InFile();
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;

    bool open(
        const std::string& path);  // false when the file cannot be opened or is no regular file
    void close();
    bool is_open() const { return f_.is_open(); }

    std::uint64_t size() const { return size_; }
    std::uint64_t tell() const { return pos_; }
    std::uint64_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
    bool eof() const { return pos_ >= size_; }

    // The stream state: a failed seek or read clears `good` until `clear`.
    bool good() const { return good_; }
    void clear() { good_ = true; }

    bool seek(std::uint64_t pos);  // fails (and sets the error state) past the end of the file
    bool skip(std::uint64_t n);    // seek(tell() + n)
    bool read(void* buf, std::size_t n);  // all n bytes or failure (the position is then undefined)
    std::size_t read_some(void* buf, std::size_t n);  // up to n bytes; 0 at the end

    // Numbers; each fails like read() when the bytes are not there.
    bool u8(std::uint8_t& v);
    bool u16le(std::uint16_t& v);
    bool u16be(std::uint16_t& v);
    bool u24le(std::uint32_t& v);
    bool u24be(std::uint32_t& v);
    bool u32le(std::uint32_t& v);
    bool u32be(std::uint32_t& v);
    // Reads n bytes as text (for names and annotations); the bytes are taken as they are.
    bool text(std::string& s, std::size_t n);

    // True when path names (through any symlinks) the open file itself: writing it would
    // replace the input.
    bool same_file(const std::string& path) const { return f_.same_file(path); }

private:
    safefile::InputFile f_;
    std::string path_;  // for the reason of a failed read
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
    bool good_ = true;
};

// Walks the chunks of a RIFF or IFF file from the current position: a 4-byte identifier, a 32-bit
// size (little- or big-endian) and the body, padded to an even size. Sizes are unsigned; every step
// moves forwards; a chunk that runs past the end of the file is the last one (its `avail` says how
// much of it is there).
class ChunkWalk {
public:
    ChunkWalk(InFile& f, bool big_endian) : f_(f), big_(big_endian) {}
    // 1: at a chunk's body; 0: no further chunk; -1: a read error.
    int next();
    bool is(const char* id4) const;

    std::uint8_t id[4] = {};
    std::uint32_t size = 0;
    std::uint64_t body = 0;   // file position of the body
    std::uint64_t avail = 0;  // bytes of the body that the file holds (at most size)

private:
    InFile& f_;
    bool big_;
    bool started_ = false;
};

// An output file. `create` writes into a temporary file in the destination's folder, and `commit`
// renames it over the destination (following a symlink to its target), so that an existing file
// is replaced only by a complete new one. A destination that is a device or a FIFO is written in
// place. Every write and the close are checked; the first failure sticks and `commit` reports it.
// An OutFile destroyed without a successful commit removes its temporary file: a failed save
// leaves the destination as it was and no partial output behind.
class OutFile {
public:
    OutFile() = default;
    ~OutFile();
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // 0, or 1 when the file cannot be created (no such folder, a directory in the file's place, a
    // FIFO nobody reads, no permission).
    int create(const std::string& path);
    bool is_open() const { return f_.is_open(); }
    bool good() const { return f_.is_open() && !f_.failed(); }
    std::uint64_t tell() const { return f_.written(); }

    // 0 or 7. Output is buffered; a failure may be seen by a later write or by commit.
    int write(const void* data, std::size_t n);
    int put8(std::uint32_t v);
    int put16le(std::uint32_t v);
    int put16be(std::uint32_t v);
    int put24le(std::uint32_t v);
    int put24be(std::uint32_t v);
    int put32le(std::uint32_t v);
    int put32be(std::uint32_t v);
    int zeros(std::size_t n);
    // Writes text in a field of n bytes, NUL-padded (cut at n).
    int field(const std::string& s, std::size_t n);

    // Flushes, closes (checked) and renames the temporary file over the destination: 0, or 7 (the
    // temporary file is then removed).
    int commit();
    // Drops the output: the temporary file is removed and the destination stays as it was.
    void discard();

    const std::string& path() const { return path_; }

private:
    safefile::OutputFile f_;
    std::string path_;  // the destination as given
};

// Why the last input or output file failed: the path it concerns and the system's text for the
// error ("Permission denied", "No space left on device"). The files below note it when they fail;
// CheckError shows it after its message and forgets it, so a reason never outlives the error it
// belongs to. forget_failure() drops a reason that nobody reported (an error that was recovered).
struct Failure {
    std::string path;
    std::string reason;  // empty: nothing noted
};
void note_failure(const std::string& path, const std::string& reason);
Failure take_failure();
void forget_failure();

// A private folder (mode 0700) for the temporary files of one step, made in $TMPDIR (or /tmp
// when it is unset or empty), removed with everything in it by the destructor, and noted for
// removal by a run stopped by a signal. When it cannot be made (or noted), ok() is false and the
// failure (the folder's path and the reason) is noted for CheckError.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !dir_.empty(); }
    const std::string& dir() const { return dir_; }
    // The path of a file in the folder; a run stopped by a signal removes it with the folder.
    std::string path(const std::string& name);

private:
    std::string dir_;
    std::vector<std::string> files_;
};

// Temporary files and folders of the run (an output being written, the private folder of an EPS
// instrument): a run stopped by SIGINT, SIGTERM or SIGHUP removes those noted here, files first,
// then the folders once they are empty. note_temporary(path, false) takes a path off the list.
// False when nothing could be noted (safefile::kMaxTemporaries are).
bool note_temporary(const std::string& path, bool set);
// Installs the handlers that do so and then end the program as the signal would have. Signals
// ignored by whoever started the program (nohup) stay ignored.
void remove_temporaries_on_signal();

}  // namespace cnvt
