/*
 * Starts a program, looked up on the PATH, with its three standard streams opened on files, waits
 * for it to end, and returns its exit status, -1 if it did not exit normally, or -2 with a message
 * in `failure` if it could not be started.
 */
#include "tests/velkarc/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace velkarc_test {

int runChild(const std::string& program, const std::vector<std::string>& args, const ChildStreams& streams,
             std::string& failure)
{
    const std::string input = streams.input.empty() ? "/dev/null" : streams.input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, streams.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, streams.error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    // posix_spawnp finds the end of the arguments by this null pointer. The pointers before it
    // lead into the strings of `all`, which must stay unchanged until the call.
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        failure = "could not start " + program;
        return -2;
    }
    int waitStatus = 0;
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

} // namespace velkarc_test
