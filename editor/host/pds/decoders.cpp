/*
 * Keeps one table of decoder names and factories, from which a lookup by name makes a new decoder
 * that the caller owns.
 */
#include "editor/host/pds/decoder.h"

#include "editor/host/pds/cv_decoder.h"

namespace host {

namespace {

// Logs the bytes only.
class RawDecoder : public StreamDecoder {
public:
    void byte(uint8_t, std::string&) override {}
};

}  // namespace

const std::vector<DecoderInfo>& decoders()
{
    // Built on the first call and kept, so the returned reference stays valid; pds_test.cpp
    // expects raw at index 0.
    static const std::vector<DecoderInfo> table = {
        {"raw", "the bytes only", [] { return std::unique_ptr<StreamDecoder>(new RawDecoder); }},
        {"cv", "Corvalane commands", make_cv_decoder},
    };
    return table;
}

std::unique_ptr<StreamDecoder> make_decoder(const std::string& name)
{
    // The match is exact and case-sensitive.
    for (const DecoderInfo& d : decoders())
        if (name == d.name) return d.make();
    return nullptr;
}

}  // namespace host
