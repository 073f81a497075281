// The Kivo console's 4-bit ADPCM stream: frame power, voice and pause segments, the coder.
//
// The stream is a sequence of blocks told apart by the two high bits of their first byte:
//   0x00-0x3F       a pause of that many units of `silencelen` samples
//   0x40 + nsamp    a fixed voice block: 128 bytes, 256 samples, first code in the high nibble
//   0x80 + nsamp    a variable voice block: n - 1, then (n + 1) / 2 bytes for n samples (1-256)
// It begins and ends with the pause byte 0x00. Nothing here does any I/O: the Encoder hands each
// block to a BlockSink, which writes it wherever it likes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivopcm {

// Signed differences in units of 128, by candidate index k (row) and step index (column).
extern const int16_t qtable[16][16];
// Step index change by candidate index k.
extern const int8_t qstep[16];
// Power thresholds: logtbl[i - 19] is the integer part of 10^(i/10), for i from 19 to 51.
extern const int32_t logtbl[33];

constexpr int kMinThresh = 20, kMaxThresh = 50;
constexpr int kMinNsamp = 17, kMaxNsamp = 63;
constexpr int kVoiceMax = 256;        // samples in a fixed voice block, and the voice segment limit
constexpr int kMaxPauseUnits = 63;    // the longest pause code
constexpr int kBufferSamples = 2048;  // room for the pending samples
constexpr uint8_t kFixedVoice = 0x40, kVariableVoice = 0x80;

// Values derived from nsamp, computed once in double precision.
struct Rates {
    double fsamp = 0;        // playback rate in Hz
    int framelen = 0;        // samples in 2 ms
    double silencelen = 0;   // samples in one pause unit
    long maxsilencelen = 0;  // samples in the longest pause code
};
Rates derive_rates(int nsamp);

// The smallest i from 19 to 51 whose threshold is at least value; 52 when none is.
int xlog10(int64_t value);

// Power of a frame in dB steps: the mean square of the first differences, starting from last.
// The sum is kept in 64 bits; once it passes len * 100001 the answer is 51 whatever follows.
int power_cal(const int16_t* o_data, int len, int last);

// Codes len samples, one 4-bit code per sample into e_data, running the prediction q_data and the
// step index step in place.
void enco9(const int16_t* n_data, int len, int32_t& q_data, int& step, uint8_t* e_data);

// Block writers. Each fills ana and returns the block's length in bytes.
int enco_voice_fixed(int nsamp, int32_t& last_qdata, int& last_step, const int16_t* buf,
                     uint8_t* ana);
int enco_voice_variable(int nsamp, int32_t& last_qdata, int& last_step, const int16_t* buf,
                        int buflen, uint8_t* ana);
int enco_silence_fixed(uint8_t* ana);
int enco_silence_variable(double silencelen, int buflen, uint8_t* ana);

// Receives the stream one block at a time (a block of no bytes is still passed on: the data file
// gives it a line of its own). Returns false when the block could not be stored.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual bool block(const uint8_t* ana, size_t len) = 0;
};

// The segmenting encoder: feed it frames of `framelen` samples, the last one padded with zeros.
class Encoder {
public:
    Encoder(int thresh, int nsamp, BlockSink& sink);

    // Writes the opening 0x00.
    bool begin();
    // Takes one frame of rates().framelen samples; with last set, also closes the final segment.
    bool frame(const int16_t* frame, bool last);
    // Writes the closing 0x00.
    bool end();

    const Rates& rates() const { return rates_; }
    long datasize() const { return datasize_; }

private:
    bool emit(int len);
    bool close_segment();

    int thresh_, nsamp_;
    Rates rates_;
    BlockSink& sink_;
    int32_t last_qdata_ = 0;
    int last_step_ = 0;
    int bufstat_ = 1;  // 1 in a voice segment, 0 in a pause
    long maxlen_ = kVoiceMax;
    int16_t buf_[kBufferSamples] = {};
    int buflen_ = 0;
    int last_ = 0;
    long datasize_ = 0;
    uint8_t ana_[2 + kVoiceMax / 2] = {};
};

}  // namespace kivopcm
