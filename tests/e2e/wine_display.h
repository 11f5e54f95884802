// Wine's windows on an X display of the test's own, and what a window
// shows there, read from its image.
#pragma once

#include <cstddef>
#include <string>

#include "run_program.h"

// An X display of its own for as long as this lives (Xvfb, on a display
// number the server picks free), where Wine shows the console windows of
// programs started as a double-click starts them.
class VirtualDisplay {
public:
    VirtualDisplay(); // throws where there is no Xvfb
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // "DISPLAY=:N", for a command's environment.
    const std::string& setting() const { return setting_; }

    // The window whose title holds `title`, as xwininfo names it ("0x..."),
    // or empty where there is none.
    std::string windowTitled(const std::string& title) const;

    // What the window (or, for an empty name, the whole display) shows now:
    // xwd's run, its image (an XWD file) in `out`.
    RunResult capture(const std::string& window) const;

private:
    int child_ = -1;
    std::string setting_;
};

// How many lines of text a window's image (VirtualDisplay::capture) shows:
// runs of pixel rows with something drawn in the left half of the window
// (where a console's lines start, away from its scroll bar) across more than
// a character or two, the window's frame and the cursor left out. Read from
// the display itself, without joining the program's console, which would
// change what the program sees of it.
std::size_t linesDrawn(const std::string& image);
