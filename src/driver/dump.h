#pragma once

inline constexpr const char* kSaveFileName = "savedata";

// The whole job: load the save file, inflate it into the SaveImage, write the
// report, and hand the report to the file. Raises any error kind; catches none.
// Returns 0, which the top level does not read: a job that returns has
// succeeded, and every failure raises. The int keeps the job in the shape of
// an entry point, which the top level runs it as.
int runDump();
