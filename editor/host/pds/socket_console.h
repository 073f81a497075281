// The far side of the card when it is a `pds-console` process: a Unix-domain stream socket.
// Line changes are sent as they happen; acknowledge messages are taken in when the card's input
// port is read. A byte the console promised to answer at once is acknowledged here as soon as it
// is on the socket (wire.h). Nothing here blocks: what the socket cannot take yet waits in a
// queue, a console that stops answering (or reading) just leaves the acknowledge line where it
// was, and the link times out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/host/pds/card.h"
#include "editor/host/pds/wire.h"

namespace host {

class SocketConsole : public ConsoleEnd {
public:
    explicit SocketConsole(std::string path);
    ~SocketConsole() override;
    SocketConsole(const SocketConsole&) = delete;
    SocketConsole& operator=(const SocketConsole&) = delete;

    void lines(uint8_t data, uint8_t control) override;
    // Programming the card also reconnects a console that went away.
    void mode(uint8_t value, uint8_t data, uint8_t control) override;
    bool ack() override;

    bool connected() const { return fd_ >= 0; }
    // Why the last connection attempt or transfer failed.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    void connect_now();
    void drop(const char* what);
    void queue(uint8_t kind, uint8_t a, uint8_t b);
    // Hands the socket as much of the queue as it takes without waiting.
    void flush();
    void take_in();

    std::string path_;
    std::string error_;
    int fd_ = -1;
    bool ack_ = false;
    uint8_t partial_[wire::ACK_LENGTH] = {};
    int have_ = 0;

    // Messages not yet taken by the socket: out_[out_head_..].
    std::vector<uint8_t> out_;
    size_t out_head_ = 0;
    uint64_t queued_ = 0, sent_ = 0;  // bytes of this connection's stream queued and sent
    // A byte taken under the console's promise: the acknowledge line moves to local_level_ once
    // the stream has carried local_at_ bytes.
    bool local_pending_ = false;
    bool local_level_ = false;
    uint64_t local_at_ = 0;
    // The last byte was taken under the promise and acknowledged here.
    bool local_ack_ = false;

    bool strobe_ = false;     // the strobe line as the console has it
    uint64_t edges_ = 0;      // strobe edges sent on this connection: the console's byte count
    uint64_t promise_ = 0;    // the console answers at once the bytes numbered below this
    uint64_t overtaken_ = 0;  // answers counting fewer bytes than this are out of date
    uint64_t next_look_ = 0;  // the byte count at which to look for a new promise anyway
};

}  // namespace host
