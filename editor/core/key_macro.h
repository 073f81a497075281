// The key macro of the pattern editor: keys recorded as they are typed, one byte each (an
// extended key as 0 and its scan code), ended by the marker MACRO_END, and played back as keys
// of the loop. Which keys are recorded, and what is said on the screen, is the loop's.
#pragma once

#include <array>
#include <cstdint>

namespace core {

// The macro buffer, and the place at which recording stops: a key is never stored from here on,
// so that an extended key's two bytes and the end marker always fit.
inline constexpr int MACRO_SIZE = 2048;
inline constexpr int MACRO_ROOM = 2046;
inline constexpr uint8_t MACRO_END = 0xFF;

class KeyMacro {
public:
    KeyMacro() { CLEAR(); }

    std::array<uint8_t, MACRO_SIZE> key_macro{};
    int mac_pnt = 0;  // the read or write position
    bool record_macro = false;
    bool play_macro = false;

    // An empty macro: the end marker at the start, neither recording nor playing.
    void CLEAR();
    // Records from the start, over what was there.
    void START_RECORDING();
    // Writes the end marker behind the last key recorded and stops recording.
    void END_RECORDING();
    // Appends a key (scan is stored only for k 0). False when the buffer is full: the end marker
    // then stands in the key's place and recording has stopped.
    bool RECORD(uint8_t k, uint8_t scan);
    // Plays from the start until the end marker.
    void START_PLAYING();
    // The next key of the playback. The end marker stops it and is handed back as an ordinary
    // key; an extended key comes as 0 and its scan code.
    void NEXT(uint8_t& k, uint8_t& scan);
};

}  // namespace core
