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
#include "editor/targets/cv/cv_target.h"
#include "editor/ui/testing.h"

namespace targets::cvtest {

struct CvRig {
    host::ManualClock clock;
    host::ClockOverride clock_override{clock};
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    host::PortBus bus;
    host::LocalConsole* console = nullptr;
    std::unique_ptr<host::PdsCard> card;
    pds::PdsLink link{bus, t.ui};
    CvTarget* cv = nullptr;

    CvRig()
    {
        auto far = std::make_unique<host::LocalConsole>(host::AckPolicy{}, host::make_cv_decoder());
        console = far.get();
        card = std::make_unique<host::PdsCard>(std::move(far));
        card->attach(bus);
        cv = static_cast<CvTarget*>(&d.ADD_TARGET(std::make_unique<CvTarget>(link)));
        pm.MOD_TYPE = core::mt_corvalane;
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
