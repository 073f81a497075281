/*
 * Turns the bytes of a module file into patterns, an order list and sample patches for the current
 * target. Parsing fills a temporary PtModule and touches nothing else, so a file refused there
 * leaves the session as it was. After that the volumes are rescaled in the temporary, the old
 * module is dropped, and patterns, list and name move into the model before the samples go to the
 * target one by one.
 */
#include "editor/core/mod_import.h"

#include <algorithm>
#include <cstdio>

#include "editor/core/dispatch.h"
#include "editor/core/module_files.h"
#include "editor/core/pattern_model.h"
#include "editor/core/startup.h"
#include "editor/ui/ui.h"

namespace core {

namespace {

constexpr size_t PT_NAME = 20, PT_LENGTH_AT = 950, PT_ORDERS_AT = 952;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

// Only an exact match counts, so a finetuned period such as 850, between 856 and 808, gives 0.
int FIND_PT_FREQ(int period)
{
    for (size_t i = 0; i < PT_FREQ.size(); ++i)
        if (PT_FREQ[i] == period) return static_cast<int>(i) + 1;
    return 0;
}

bool PT_PARSE_MODULE(std::span<const uint8_t> file, int channels, int transpose, PtModule& out)
{
    // Checked before any fixed offset is read; on failure out keeps its old contents.
    if (file.size() < PT_HEADER_SIZE) return false;
    out = PtModule{};

    const char* name = reinterpret_cast<const char*>(file.data());
    out.name.assign(name, std::find(name, name + PT_NAME, '\0'));
    // Control characters would move the print position wherever the name is shown.
    for (char& c : out.name)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    // This span and sample_data only view the caller's bytes, so file must outlive out.
    out.headers = file.subspan(PT_NAME, PT_SAMPLES * PT_SAMPLE_HEADER);

    // The list holds at most the 128 entries of the order table.
    const int len = std::min<int>(file[PT_LENGTH_AT], PT_ORDERS);
    const uint8_t* orders = file.data() + PT_ORDERS_AT;
    out.list.assign(orders, orders + len);
    // The patterns stored are counted over the whole table, as the trackers write them, so the
    // sample data is found behind the last one even when the song does not play it.
    const int highest = *std::max_element(orders, orders + PT_ORDERS);
    out.patterns_wanted = highest + 1;

    size_t at = PT_HEADER_SIZE;
    int max_inst = 0;
    for (int n = 0; n < out.patterns_wanted; ++n) {
        // The subtraction cannot wrap: at starts within the file and moves on only by whole
        // patterns that fit.
        if (file.size() - at < PT_PATTERN_BYTES) {
            // The first incomplete cell ends the patterns; the pattern it is in is dropped.
            at = file.size();
            break;
        }
        auto p = std::make_unique<pattern>(channels);
        for (int row = 0; row < LINES_IN_PATTERN; ++row) {
            for (int ch = 0; ch < PT_CHANNELS; ++ch, at += 4) {
                const uint8_t* b = file.data() + at;
                // The loop header still adds 4 to at, so a target with fewer than four channels
                // stays in step with the file.
                if (ch >= channels) continue;
                pattern_word& w = p->at(row, ch);
                w.inst = static_cast<uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
                const int period = (b[0] & 0x0F) << 8 | b[1];
                if (period != 0) {
                    // Period 428 is place 13 and becomes note 25, or 19 with a transposition of
                    // -6.
                    const int k = FIND_PT_FREQ(period);
                    if (k == 0)
                        ++out.invalid_periods;
                    else
                        w.note = static_cast<uint8_t>(k + 12 + transpose);
                }
                w.fx = b[2] & 0x0F;
                w.fxdata = b[3];
                max_inst = std::max<int>(max_inst, w.inst);
            }
        }
        out.patterns.push_back(std::move(p));
    }
    // A cell's sample number can reach 255, but there are only 31 headers to read.
    out.max_inst = std::min(max_inst, PT_SAMPLES);
    out.sample_data = file.subspan(std::min(at, file.size()));
    return true;
}

std::span<const uint8_t> PT_SAMPLE_DATA(const PtModule& m, int j)
{
    size_t at = 0;
    // Samples lie end to end, so the start of sample j is the sum of the lengths before it;
    // lengths are in words, hence the doubling.
    for (int i = 0; i < j && i < PT_SAMPLES; ++i)
        at += 2u * be16(m.headers.data() + i * PT_SAMPLE_HEADER + 22);
    const size_t len = 2u * be16(m.headers.data() + j * PT_SAMPLE_HEADER + 22);
    if (at >= m.sample_data.size()) return {};
    return m.sample_data.subspan(at, std::min(len, m.sample_data.size() - at));
}

namespace {

void scale_one(pattern& p, float factor)
{
    const int ch_max = std::min(p.channels, PT_CHANNELS);
    for (int row = 0; row < LINES_IN_PATTERN; ++row) {
        for (int ch = 0; ch < ch_max; ++ch) {
            pattern_word& w = p.at(row, ch);
            if (w.fx != PT_VOLSET) continue;
            const float v = static_cast<float>(w.fxdata) * factor;
            // The cast drops the fraction: 32 scaled by 64/65 is 31.5 and is stored as 31.
            w.fxdata = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
        }
    }
}

}  // namespace

void SCALE_VOL(std::span<const std::unique_ptr<pattern>> patterns, int oldrange, int newrange)
{
    // Both ranges count from 0, so 64 stands for 65 steps; going from 64 to 127 gives 128/65, and
    // volume 64 becomes 126.
    const float factor = static_cast<float>(newrange + 1) / static_cast<float>(oldrange + 1);
    for (const auto& p : patterns) scale_one(*p, factor);
}

bool LOAD_PT_MODULE(Session& s, std::span<const uint8_t> file)
{
    const int maxvol = s.ui.INPUT_INT(TXT_SCALE_VOLS_TO);
    return IMPORT_PT_MODULE(s, file, maxvol);
}

bool IMPORT_PT_MODULE(Session& s, std::span<const uint8_t> file, int maxvol)
{
    PatternModel& pm = s.pm;
    ui::Ui& ui = s.ui;
    // Volumes are bytes: a range past 255 could only saturate, a negative one silences.
    maxvol = std::clamp(maxvol, 0, 255);
    const float vscale = static_cast<float>(maxvol + 1) / 65.0f;

    Target& t = s.d.TARGET();
    PtModule m;
    if (!PT_PARSE_MODULE(file, pm.PW_ON_LINE, t.PT_TRANSPOSE(), m)) {
        ui.DIALOGUE(TXT_PT_TOO_SHORT);
        return false;
    }
    SCALE_VOL(m.patterns, 64, maxvol);
    if (m.invalid_periods > 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s\n%d %s imported without a note", TXT_INVALID_FREQUENCY,
                      m.invalid_periods, m.invalid_periods == 1 ? "cell was" : "cells were");
        ui.DIALOGUE(buf);
    }

    // The file is good as far as it goes: the module in memory gives way to it.
    if (!s.KILL_MODULE()) ui.DIALOGUE(TXT_KEEPS_PATCHES);
    for (auto& p : m.patterns) pm.ADD_PATTERN(std::move(p));
    // A song length of 0 gives an empty list, which takes the same way out as a list the model
    // refuses.
    if (m.list.empty() || !pm.SET_PATTLIST(m.list)) pm.RESET_PATTLIST();
    pm.MODNAME = m.name;

    // Samples below the highest one used are handed over too, even if no cell names them.
    for (int j = 0; j < m.max_inst; ++j) {
        PtSample smp;
        smp.number = j;
        smp.header = m.headers.subspan(static_cast<size_t>(j) * PT_SAMPLE_HEADER, PT_SAMPLE_HEADER);
        smp.data = PT_SAMPLE_DATA(m, j);
        smp.vscale = vscale;
        // No value means the target makes no patches from samples, which is told once; false means
        // this patch failed and ends the loop silently. The patterns stay imported in both cases.
        const std::optional<bool> made = t.ADD_PT_PATCH(smp);
        if (!made) {
            ui.DIALOGUE(TXT_NO_PT_PATCHES);
            break;
        }
        if (!*made) break;
    }
    return true;
}

}  // namespace core
