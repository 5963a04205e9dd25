#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zorvik::test {

struct ToolRun {
    std::string output;  // stdout and stderr together
    int status = -1;
};

// Runs a tool with its arguments (each quoted for the shell) and collects what it prints.
inline ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments) {
    std::string command = "'" + tool + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    command += " 2>&1";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace zorvik::test
