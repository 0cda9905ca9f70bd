#pragma once

#include <string>
#include <vector>

struct ProcessResult
{
    int exitCode = -1;      // the exit status, or -1 when the process did not exit normally
    std::string output;     // standard output
    std::string errors;     // standard error
};

// Runs a program with an argument vector (no shell) in a working directory, waits for it
// and collects its output. Extra environment entries ("NAME=value") are added to ours.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& workingDir = {},
                         const std::vector<std::string>& extraEnv = {}, int timeoutSeconds = 60);
