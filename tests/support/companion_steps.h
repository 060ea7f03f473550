// One companion tool run as the advertisement module reports it, step by step, and what each step
// must do: the label the tool's menu item shows, whether the tools are busy afterwards (another
// tool is refused), and whether the menu opens again. The rules' own test (tests/online) and the
// control bar's test with the module's reports (tests/ui) both walk this table.
#pragma once

namespace companion_steps {

struct Step {
    const char* moduleText; // what the module reports, before it is wrapped
    const char* label;      // nullptr: the tool's own menu label comes back
    bool busyAfter;
    bool reopensMenu;
};

inline constexpr Step kRun[] = {
    {"download;", "正在下载", true, true},
    {"download;process;35%", "35%", true, false},
    {"download;process;80%", "80%", true, false},
    {"install;", "正在安装", true, false},
    {"ok;", nullptr, false, false},
};

} // namespace companion_steps
