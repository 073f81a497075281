// Safe file access, the one implementation behind every save and every streamed read of the
// tools and of the editor (whose host layer offers it to the editor core).
//
// OutputFile never leaves a half-written file behind. A regular destination is written to a
// temporary file in its own folder, synced and renamed over the destination only by commit(): a
// failure at any point keeps the old file. A chain of symlinks is followed to its last target,
// which is replaced while every link stays. The replacement keeps the old file's mode, and its
// owner and group where the process may give them. A device or a FIFO is written in place; a FIFO
// that nobody reads is waited for or fails at once, as the caller chooses. Every write and the
// close are checked. While a temporary file exists, the signals that end a program either are held
// back until it is renamed or removed, or remove it on arrival, again as the caller chooses.
//
// InputFile streams a file through a 256 KiB buffer and tells a read error from the end.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace safefile {

// The size of one read or write of the buffered files.
constexpr std::size_t kBlock = 1 << 18;

struct SaveOptions {
    // A FIFO destination nobody reads: false fails at once (an editor must not hang on a name),
    // true waits for a reader (a render piped into a player).
    bool wait_for_reader = true;
    // While the temporary file exists: false removes it from a handler of SIGINT, SIGTERM, SIGHUP
    // and SIGPIPE, which then ends the program as the signal would have (a long-running tool stays
    // interruptible); true holds the ending signals back until commit() or discard() (a quick save
    // inside a program with signal handlers of its own).
    bool hold_signals = false;
};

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // an output that was not committed is discarded

    // Prepares path for writing. Fails (error() says why) when the destination is a directory, a
    // link loop, a FIFO without a reader (unless waited for), or its folder cannot take a new
    // file. A regular destination itself is untouched until commit().
    bool open(const std::string& path, const SaveOptions& options = {});
    bool write(const void* data, std::size_t n);
    bool write(const std::string& s) { return write(s.data(), s.size()); }
    bool put(unsigned char b) { return write(&b, 1); }
    // Writes n bytes at offset of the temporary file (a header completed at the end). Only for a
    // regular destination: false for a device or FIFO.
    bool write_at(std::uint64_t offset, const void* data, std::size_t n);
    // Writes out what is buffered, syncs and closes the file, checking each, but does not yet put
    // it in place: a program writing several files closes them all before it commits any.
    bool close_file();
    // Finishes the file: close_file() if not done yet, then the rename over the destination. False
    // (and nothing left behind) on any failure.
    bool commit();
    // Drops the temporary file; the destination stays as it was.
    void discard();

    bool is_open() const { return fd_ >= 0; }
    bool failed() const { return failed_; }
    bool in_place() const { return in_place_; }
    std::uint64_t written() const { return written_; }
    // "name: reason" of the first failure, and the reason's error number alone.
    const std::string& error() const { return err_; }
    int error_number() const { return errno_; }
    // The file that is finally written: the destination with its symlinks followed.
    const std::string& target() const { return target_; }

private:
    bool flush();
    bool put_out(const unsigned char* p, std::size_t n);
    bool fail(const std::string& what, int err);
    void release_temporary();

    int fd_ = -1;
    bool in_place_ = false;
    bool failed_ = false;
    bool closed_ = false;
    bool holding_ = false;
    int errno_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t flushed_ = 0, queued_ = 0;  // bytes in the file; of those, sent to the disk
    std::string target_, temp_, err_;
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t len_ = 0;
    sigset_t held_{};  // the signal mask before the hold
};

// What InputFile::open accepts besides refusing a directory.
enum class Accept {
    anything,  // any file but a directory; a FIFO is read (and waited for) like a stream
    regular,   // a regular file only; a FIFO is refused at once, never waited for
    seekable,  // a regular file or a block device (whose size is its length); never a FIFO
};

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens path for reading. On failure error() says why.
    bool open(const std::string& path, Accept accept = Accept::anything);
    // The older form: regular_only is Accept::regular.
    bool open(const std::string& path, bool regular_only)
    {
        return open(path, regular_only ? Accept::regular : Accept::anything);
    }
    bool is_open() const { return fd_ >= 0; }
    void close();

    // Reads up to n bytes, as many as there are: the result is n except at the end of the file.
    // Returns -1 on a read error (error() says why).
    long read(void* buf, std::size_t n);
    // Reads one byte: 0-255, -1 at the end of the file, -2 on a read error.
    int get();
    // Reads and drops n bytes; returns how many there were (fewer at the end), -1 on an error.
    long long skip(unsigned long long n);
    // Moves to pos (a seekable file only); false on failure.
    bool seek(std::uint64_t pos);
    std::uint64_t tell() const { return pos_file_ - (len_ - pos_); }
    // The length of a regular file or block device when opened.
    std::uint64_t size() const { return size_; }

    const struct stat& info() const { return st_; }
    const std::string& error() const { return err_; }
    // True when path names (through any symlinks) the open file itself.
    bool same_file(const std::string& path) const;

private:
    bool fill();
    long read_direct(unsigned char* dst, std::size_t n);

    int fd_ = -1;
    struct stat st_ {};
    std::string err_;
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t pos_ = 0, len_ = 0;
    std::uint64_t pos_file_ = 0;  // the file offset after the buffered bytes
    std::uint64_t size_ = 0;
    bool eof_ = false;
};

// Reads a whole regular file of at most max bytes into out. False when it cannot be read
// (missing, not a regular file, unreadable, or too large: too_large is then set); out is then
// unchanged. A FIFO is never waited for.
bool read_whole(const std::string& path, std::string& out, std::size_t max,
                bool* too_large = nullptr);
bool read_whole(const std::string& path, std::vector<std::uint8_t>& out, std::size_t max,
                bool* too_large = nullptr);

// Writes data to path as OutputFile does. On failure error is "name: reason".
bool save_whole(const std::string& path, const void* data, std::size_t n,
                const SaveOptions& options, std::string& error);

// Follows symlinks from path to the file they finally name (which need not exist yet).
std::string resolve_links(const std::string& path);

// True when path names (through any symlinks) the same file as st.
bool same_file(const struct stat& st, const std::string& path);

// The most temporaries noted at once, OutputFile's (those not holding the signals) and
// note_temporary's together. A save that would be one more fails to open (EMFILE, "Too many
// open files"), so that no temporary is ever left unnoted.
constexpr std::size_t kMaxTemporaries = 256;

// Temporary files and folders of the program besides those of OutputFile (a private folder being
// filled): a run stopped by SIGINT, SIGTERM, SIGHUP or SIGPIPE removes those noted here, files
// first, then the folders once they are empty. note_temporary(path, false) takes a path off.
// Noting fails (false, nothing noted) when kMaxTemporaries are noted or the path is longer than
// PATH_MAX.
bool note_temporary(const std::string& path, bool set);
// Has the noted temporaries removed by SIGINT, SIGTERM, SIGHUP and SIGPIPE where one of these
// would end the program (not where the program handles it itself, nor where it is ignored), as
// a clean-up of the handler below. OutputFile calls it itself unless it holds the signals.
void remove_temporaries_on_signal();

// The one handler that every part of a program puts on the signals that end it, for what must
// be undone when no destructor runs: the temporaries noted above, the editor's swap folder, the
// user's terminal put back. On a signal it runs the clean-ups that asked for it, then passes the
// signal on to what handled it before the handler was put on, or ends the program as the signal
// would have. The parts never pass a signal on to one another, so that however their clean-ups
// come and go, a signal cannot go round between them: each clean-up runs, and the signal ends the
// program (or reaches the program's own handler) once. A handler of the program's own put on
// later, that passes the signal back to this one, gets it once; then it ends the program.
//
// A clean-up runs inside the signal handler: it makes only async-signal-safe calls, and may run
// more than once. It gets the signal's number.
using StopCleanup = void (*)(int sig);
// Adds fn (or more signals to it) and puts the handler on each of signals, where it is not yet
// and the signal is not ignored. ending_only: fn runs only when the signal is to end the program,
// and the handler is put only where it would (the signal at its default). At most 8 clean-ups:
// false (nothing added) when that many are there.
bool add_stop_cleanup(StopCleanup fn, std::span<const int> signals, bool ending_only = false);
// Takes fn away; the handler stays on the signals and passes them on as before.
void remove_stop_cleanup(StopCleanup fn);
// True when the handler is on sig and some clean-up still asks for it: the signal's disposition
// is then to be left alone.
bool has_stop_cleanups(int sig);

// Flushes a program's report on out. The report is part of what the user asked for, so failing
// to write it (a full disk, a closed pipe) fails the run: a message on err and 1 instead of code.
int finish_report(FILE* out, FILE* err, const char* program, int code);

}  // namespace safefile
