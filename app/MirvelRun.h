#pragma once

#include <functional>

class MirvelApp;

// One run of the program, for `main` and for tests that start the real program
// in a child process, over the QApplication already made: takes the library's
// instance lock (or hands over to the Mirvel holding it and returns), runs the
// application until it quits, and keeps the lock until every engine thread has
// ended, so a later start never runs beside a Mirvel that is still quitting.
// `started` runs once the main window was asked to show. Returns the exit status.
int runMirvel(const std::function<void(MirvelApp&)>& started = {});
