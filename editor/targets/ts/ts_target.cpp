/*
 * Sets the editor up for a four-channel target with sample editing flagged off, and answers each
 * module load or save with a message box and failure.
 */
#include "editor/targets/ts/ts_target.h"

#include "editor/ui/ui.h"

namespace targets {

bool TsTarget::INIT()
{
    d().pm.SET_CHANNELS(TS_CHANNELS);
    d().MOD_DIR = TS_MOD_PATH;
    d().samples.DISABLE_SAMPLES = 1;
    return true;
}

bool TsTarget::LOAD_MODULE(const core::ModuleSource& /*src*/)
{
    d().ui.DIALOGUE(TXT_TS_NO_MODULE_FILES);
    return false;
}

bool TsTarget::SAVE_MODULE(const std::string& /*fname*/, int /*flag*/)
{
    d().ui.DIALOGUE(TXT_TS_NO_MODULE_FILES);
    return false;
}

}  // namespace targets
