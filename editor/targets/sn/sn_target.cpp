#include "editor/targets/sn/sn_target.h"

#include "editor/ui/ui.h"

namespace targets {

bool SnTarget::INIT()
{
    d().pm.SET_CHANNELS(SN_CHANNELS);
    d().MOD_DIR = SN_MOD_PATH;
    // The console's directories and parameters go down with the first update.
    d().INTERNAL_UPDATE = 1;
    return true;
}

bool SnTarget::LOAD_MODULE(const core::ModuleSource& /*src*/)
{
    d().ui.DIALOGUE(TXT_SN_NO_MODULE_FILES);
    return false;
}

bool SnTarget::SAVE_MODULE(const std::string& /*fname*/, int /*flag*/)
{
    d().ui.DIALOGUE(TXT_SN_NO_MODULE_FILES);
    return false;
}

}  // namespace targets
