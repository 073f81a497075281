// The far side of the card when it is a `pds-console` process: a Unix-domain stream socket.
// Line changes are sent as they happen; acknowledge messages are taken in whenever the card's
// input port is read. Nothing here blocks for long: a console that stops answering just leaves
// the acknowledge line where it was, and the link times out.
#pragma once

#include <string>

#include "editor/host/pds/card.h"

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
    void send(const uint8_t* msg, size_t len);
    void take_in();

    std::string path_;
    std::string error_;
    int fd_ = -1;
    bool ack_ = false;
    uint8_t partial_[2] = {0, 0};
    int have_ = 0;
};

}  // namespace host
