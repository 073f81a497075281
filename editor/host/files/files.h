// The editor's files, through the one safe-file service of the tree (tools/common): whole-file
// reads that never wait on a FIFO, and saves that write a temporary beside the destination and
// rename it, keeping the destination's links, mode, owner and group, so a failure keeps the old
// file. A device or FIFO is written in place. The editor core reaches files only through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "tools/common/safe_file.h"

namespace host {

// How a save treats a FIFO nobody reads and the signals that end the program (see
// safefile::SaveOptions). The editor's saves fail at once on such a FIFO (the editor must not
// hang on a file name) and hold the ending signals back while the temporary exists.
using SaveOptions = safefile::SaveOptions;
inline constexpr SaveOptions kEditorSave{false, true};

// A file streamed through a buffer, telling a read error from the end (see safefile::InputFile).
// Opened with Accept::regular, a FIFO or device is refused at once, never waited for.
using InputFile = safefile::InputFile;
using Accept = safefile::Accept;

// Writes data to path as one save. On failure error is "Cannot write <path>: <reason>" and the
// destination is as it was.
bool save_file(const std::string& path, std::span<const uint8_t> data, std::string& error,
               const SaveOptions& options = kEditorSave);
inline bool save_file(const std::string& path, const std::vector<uint8_t>& data, std::string& error,
                      const SaveOptions& options = kEditorSave)
{
    return save_file(path, std::span<const uint8_t>(data), error, options);
}

// Reads a regular file of at most max bytes into out. False when it cannot be read (missing,
// not a regular file, unreadable, or too large: too_large is then set); out is then unchanged.
bool read_file(const std::string& path, std::vector<uint8_t>& out, size_t max,
               bool* too_large = nullptr);

// Opens a regular file for reading through stdio (a FIFO is refused, never waited for). Null on
// failure; close it with std::fclose.
std::FILE* open_regular(const std::string& path);

// A save written piece by piece: nothing reaches a regular destination before commit().
class SaveFile {
public:
    SaveFile() = default;
    ~SaveFile();  // a save that was not committed is dropped
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    bool open(const std::string& path, const SaveOptions& options = kEditorSave);
    // Writes after whatever stream() holds, so the two may be mixed.
    bool write(const void* data, size_t n);
    // Writes at offset of the file being made (a header completed last); not for a device.
    bool write_at(uint64_t offset, const void* data, size_t n);
    // A stdio stream onto write(), for code that writes to a FILE*. Its errors fail the save.
    // Its buffer is flushed before every write() and write_at(), and by commit().
    std::FILE* stream();
    // Flushes the stream, closes and puts the file in place; false with error() on any failure.
    bool commit();
    void discard();

    bool in_place() const { return f_.in_place(); }
    // "Cannot write <path>: <reason>"
    std::string error() const;

private:
    safefile::OutputFile f_;
    std::string path_;
    std::FILE* stream_ = nullptr;
    bool stream_failed_ = false;
};

// The host's free memory in KiB: what is available, and the free swap. False when unknown.
bool memory_figures(uint64_t& available_kib, uint64_t& swap_free_kib);

}  // namespace host
