#pragma once

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// CPU time for benches that set this process's cost beside another
// program's, measured over the same work.
namespace ProcessCpu {
// CPU seconds of this process so far (every thread).
inline double ownSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs a program (looked up on PATH) to its end with the given descriptor
// (1 or 2) sent to /dev/null; its CPU seconds (user + system), or a negative
// figure when it could not start or did not exit with 0.
inline double childSeconds(const std::vector<const char *> &argv, int silenced)
{
    std::vector<const char *> args = argv;
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, silenced, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, const_cast<char **>(args.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds (user + system) of another process of this machine so far,
// from /proc/PID/stat, or a negative figure when it cannot be read.
inline double secondsOf(long pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command may hold spaces and parentheses: the fields start after
    // its last closing parenthesis, with the state (field 3). utime and
    // stime are fields 14 and 15.
    const size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(end + 1));
    std::string field;
    double ticks = 0;
    int read = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) {
            ticks += std::strtod(field.c_str(), nullptr);
            ++read;
        }
    return read == 2 ? ticks / double(sysconf(_SC_CLK_TCK)) : -1;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
} // namespace ProcessCpu
