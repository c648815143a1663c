#pragma once
// Whether a program's settings may live beside it.
#include <string>

namespace lirune {

// True for a writable folder the program was unpacked or built into; false
// for the system's program folders (/usr/..., /bin, /sbin), which a packaged
// program run as root could otherwise fill with settings files.
bool settingsBesideProgram(const std::string& programDir);

} // namespace lirune
