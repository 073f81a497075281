// A user interface for tests: fresh text memory, no terminal, and a scripted keyboard that records
// the screen each time a key is read.
//
//     ui::TestUi t;
//     t.keys.type("y");
//     EXPECT_EQ(t.ui.DIALOGUE("Sure?"), 'y');
//     EXPECT_TRUE(t.keys.seen[0].contains("Sure?"));
#pragma once

#include "editor/host/screen/keyboard.h"
#include "editor/host/screen/text_memory.h"
#include "editor/ui/ui.h"

namespace ui {

struct TestUi {
    host::TextMemory mem;
    host::HeadlessVideo video;
    host::ScriptedKeys keys{&mem};
    Ui ui{mem, video, keys};
};

}  // namespace ui
