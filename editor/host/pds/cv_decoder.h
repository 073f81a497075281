// The Corvalane console's side of its command stream: every command decoded into one log line
// (command byte, name, arguments, data length), and a model of what the console then holds,
// so that a test can compare it with the editor's module.
//
//   DE 42 pattlist.l pattdata.l instblk.l    init (the module area; the model starts empty)
//   44 num 01 <1536 bytes>                   pattern
//   43 n <n 16-bit entries>                  pattern list (n counts the FFFF at its end)
//   45 num 01 <26 bytes>                     patch registers
//   51 channel patch note 00 00              note
//   50 play, 60 stop, 61 ch mute, 62 ch unmute
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/host/pds/decoder.h"

namespace host {

inline constexpr size_t CV_MODEL_PATTERN_BYTES = 1536, CV_MODEL_PATCH_BYTES = 26;

struct CvConsoleModel {
    uint32_t pattlist = 0, pattdata = 0, instblk = 0;
    int inits = 0;
    std::map<int, std::vector<uint8_t>> patterns;  // by number, 1536 bytes each
    std::vector<uint16_t> list;                    // as sent, the FFFF end mark included
    std::map<int, std::array<uint8_t, CV_MODEL_PATCH_BYTES>> patches;  // by number
    bool playing = false;
    uint8_t muted = 0;  // bit per channel
    int commands = 0;
    int pattern_sends = 0;           // pattern commands received
    std::vector<int> patterns_sent;  // their numbers, in order
};

class CvDecoder : public StreamDecoder {
public:
    void byte(uint8_t b, std::string& out) override;
    void restart() override;
    // The model as text, one item a line:
    //   inits N / area PATTLIST PATTDATA INSTBLK / playing 0|1 / muted XX (a bit per channel)
    //   list E E ... end      the last list received, as sent
    //   sent N N ...          the pattern commands' numbers, in the order they came
    //   pattern N HEX         each pattern held (1536 bytes), by number
    //   patch N HEX           each patch held (26 bytes), by number
    std::string model() const override;

    CvConsoleModel state;

private:
    void finish(std::string& out);

    uint8_t cmd_ = 0;
    bool in_cmd_ = false;
    size_t need_ = 0;  // bytes the command still needs
    std::vector<uint8_t> args_;
};

std::unique_ptr<StreamDecoder> make_cv_decoder();

}  // namespace host
