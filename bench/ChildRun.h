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

// The median of some run times (v not empty; of an even count, the mean of the middle two).
double Median(std::vector<double> v);
// varlune-cli to measure: $VARLUNE_CLI, else the one in the build tree of the benchmark argv0 names.
std::string DefaultCli(const char *argv0);
