// The Super NES development link's byte sink.
//
// The target hands it every framed byte of its command stream, in order. Where the bytes go:
//
//  - nowhere (the default, TRAKO_SNES_LINK unset): they are discarded;
//  - TRAKO_SNES_LINK=path: appended to that file, or written into it when it is a FIFO (a
//    `snes-console` reading it plays the console's end) or a device;
//  - a function of the caller's, a frame at a time (tests, a console in this process).
//
// The program's link belongs to its PC (`host::Pc::snes_link()`), made from TRAKO_SNES_LINK.
//
// The link never holds up or ends the editor. A FIFO that nobody reads, a reader that goes away
// or stops taking bytes, a file that cannot be written: each is said once, through the notice,
// and the stream is discarded from then on. A reader that went away raises no SIGPIPE.
//
// Bytes are held until the frame they belong to is complete (its length is in its first two
// bytes) and then written at once, so a reader sees whole frames and the editor makes one
// system call a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace host {

// What the notice says (the path follows the first line).
inline constexpr char TXT_SNES_LINK_NO_READER[] = "Nothing reads the Super NES link";
inline constexpr char TXT_SNES_LINK_STALLED[] = "The Super NES link's reader takes nothing";
inline constexpr char TXT_SNES_LINK_CANNOT_WRITE[] = "Cannot write the Super NES link";
inline constexpr char TXT_SNES_LINK_DISCARDED[] = "The stream is discarded from now on";

struct SnesLinkOptions {
    // A reader that takes no byte for this long is given up, so that a stopped reader cannot
    // hold up the editor for more than this.
    int stall_ms = 5000;
};

class SnesLink {
public:
    using Notice = std::function<void(const std::string&)>;
    // Gets each whole frame, its two length bytes included.
    using FrameSink = std::function<void(std::span<const uint8_t>)>;

    // Discards every byte.
    SnesLink();
    // Appends to path, or writes into it when it is a FIFO or a device. Nothing is opened until
    // the first frame is complete.
    explicit SnesLink(std::string path, SnesLinkOptions options = {});
    // Hands every frame to sink; it never fails.
    explicit SnesLink(FrameSink sink);
    ~SnesLink();
    SnesLink(const SnesLink&) = delete;
    SnesLink& operator=(const SnesLink&) = delete;

    // SN_PUTBYTE: one framed byte.
    void put(uint8_t c);
    void put(std::span<const uint8_t> bytes);
    // Writes out what is held, a frame's first part too.
    void flush();

    // Where the one message of a failure goes; a failure that came before is told at once.
    void set_notice(Notice notice);

    // The bytes go nowhere: neither a path nor a sink was given, or the link has failed.
    bool discarding() const { return (path_.empty() && !sink_) || failed_; }
    bool failed() const { return failed_; }
    // The message of the failure, or empty.
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return path_; }
    // Bytes that reached the file, the reader or the sink.
    uint64_t delivered() const { return delivered_; }

private:
    void frame_done();
    bool open_sink();
    bool write_all(const uint8_t* p, size_t n);
    void fail(const char* first_line, const std::string& detail = {});

    std::string path_;
    SnesLinkOptions options_;
    FrameSink sink_;
    int fd_ = -1;
    bool failed_ = false;
    std::vector<uint8_t> held_;
    int length_bytes_ = 0;  // of the current frame's two, seen so far
    uint32_t length_ = 0;
    uint32_t left_ = 0;  // payload bytes of the current frame still to come
    uint64_t delivered_ = 0;
    Notice notice_;
    std::string failure_;
    bool told_ = false;
};

// The link TRAKO_SNES_LINK asks for (discarding when it is unset or empty).
std::unique_ptr<SnesLink> snes_link_from_env();

}  // namespace host
