#pragma once

#include <string>
#include <vector>

// One run of a command measured from outside, for the benchmarks that time varlune-cli
// against a baseline command.
struct TRun {
    double Seconds = 0;
    long MaxRssKiB = 0;
    int Status = 0;
    std::string Output; // kept only when asked for
    long long Bytes = 0, Lines = 0;
};

// fork/exec with standard output into a pipe; wall time around the whole child, and
// the child's own peak resident set from wait4.
TRun Spawn(const std::vector<std::string> &argv, bool keepOutput = true);
