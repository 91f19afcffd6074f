#pragma once

#include <QString>

namespace quorvel {

// The folder of the settings files, the profiles and the run logs. For a program run from a
// folder of its own (a build, a copy) it is the folder that holds the executable. For a
// program installed into a system's bin folder (a path ending in /usr/bin or /usr/local/bin,
// which the operator cannot write) the settings follow the operator instead: the folder
// quorvel of the operator's configuration folder (~/.config/quorvel, or under
// XDG_CONFIG_HOME). Tests point it at a temporary folder of their own.
QString program_folder();
void set_program_folder(const QString& folder);

// The folder program_folder() gives for an executable in `executable_folder`. When that is
// the operator's folder and it does not exist yet, it is made, and the settings files found
// beside the program (every *.ini: quorvel.ini and the profiles) are copied into it, so a
// setup prepared beside the program carries over; it is never copied again after that.
QString settings_folder_for(const QString& executable_folder);

} // namespace quorvel
