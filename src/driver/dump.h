#pragma once

inline constexpr const char* kSaveFileName = "savedata";

// The whole job: load the save file, inflate it into the SaveImage, write the
// report, and hand the report to the file. Raises any error kind; catches none.
int runDump();
