#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tests {

struct Outcome {
    std::optional<int> exit_code;  // nothing when a signal ended the program, or it still ran
    int signal = 0;                // the signal that ended it, on Linux
    std::string out;
    std::string err;
};

// Starts `program` with `arguments`, its standard output a pipe or, when `stdout_file` is given,
// that file. On Windows a relative `program` is looked for beside the running test program.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const char* stdout_file = nullptr);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Reads both streams to their ends, or standard output up to `stop_after` bytes and then
    // closes it, as `| head -c` does; waits for the program at most 30 s.
    Outcome finish(std::size_t stop_after = std::string::npos);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tests
