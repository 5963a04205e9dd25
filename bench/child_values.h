#pragma once

// The benchmarks that measure windows run each measurement in a child of their own on a private X
// server; the child prints "key=value" lines, read back here.

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/process_counters.h"
#include "helpers/x_server.h"

namespace zorvik::bench {

// Runs this program again on `server` with `arguments`, its output going to `log`, waits up to
// `seconds` for it and answers the values it printed (none of a line that is not a number).
inline std::map<std::string, double> runChildForValues(const test::PrivateXServer& server,
                                                       const std::vector<std::string>& arguments,
                                                       const std::filesystem::path& log, double seconds) {
    std::vector<std::string> argv = {"/proc/self/exe"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // /proc/self/exe is resolved by the child itself: it is this program.
    auto process = server.run(argv, {}, log.string());
    process.wait(seconds);
    std::map<std::string, double> values;
    std::istringstream lines(fileText(log.string()));
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        try {
            values[line.substr(0, equals)] = std::stod(line.substr(equals + 1));
        } catch (const std::exception&) {
        }
    }
    return values;
}

}  // namespace zorvik::bench
