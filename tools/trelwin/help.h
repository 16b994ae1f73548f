// The program's help: the usage screen of the command the line named, or
// the help file.
#pragma once

namespace trelwin {

// The help dispatcher: the screen of the command whose flag the parse set,
// else the installed help file. Returns 0.
int show_help();

// The usage screen of the command whose flag the parse set; false when the
// line named no command that has one.
bool show_command_screen();

}  // namespace trelwin
