// For the Corvalane's tests: the target in a dispatch, on a card whose far side is a console in
// this process that decodes what it gets, on a test clock; and a fresh working folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/host/pds/card.h"
#include "editor/host/pds/console.h"
#include "editor/host/pds/cv_decoder.h"
#include "editor/host/ports/clock.h"
#include "editor/host/sound/pc.h"
#include "editor/targets/cv/cv_target.h"
#include "editor/ui/testing.h"

namespace targets::cvtest {

struct CvRig {
    host::ManualClock clock;
    host::LocalConsole* console = nullptr;
    host::Pc pc{options()};
    host::PortBus& bus = pc.bus();
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    pds::PdsLink link{pc.board(), t.ui};
    CvTarget* cv = nullptr;

    CvRig()
    {
        cv = static_cast<CvTarget*>(&d.ADD_TARGET(std::make_unique<CvTarget>(link)));
        pm.MOD_TYPE = core::mt_corvalane;
    }

    // A headless PC on the test's clock, with the console on its parallel card.
    host::PcOptions options()
    {
        host::PcOptions o;
        o.clock = &clock;
        auto far =
            std::make_unique<host::LocalConsole>(clock, host::AckPolicy{}, host::make_cv_decoder());
        console = far.get();
        o.console = std::move(far);
        o.opl2 = false;
        return o;
    }

    // Every byte the console took.
    const std::vector<uint8_t>& received() const { return console->side.received(); }
    // The bytes it took since the last call.
    std::vector<uint8_t> taken()
    {
        const std::vector<uint8_t>& r = received();
        std::vector<uint8_t> b(r.begin() + static_cast<long>(mark_), r.end());
        mark_ = r.size();
        return b;
    }
    // What the console holds.
    const host::CvConsoleModel& held() const
    {
        return dynamic_cast<const host::CvDecoder&>(console->side.decoder()).state;
    }

private:
    size_t mark_ = 0;
};

// Works in a fresh folder for its life.
struct InTempFolder {
    std::filesystem::path dir, old_cwd = std::filesystem::current_path();
    explicit InTempFolder(const std::string& name)
        : dir(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~InTempFolder()
    {
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }
};

}  // namespace targets::cvtest
