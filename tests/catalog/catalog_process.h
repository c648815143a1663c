#pragma once
// lirune-catalog started as its own process, its log read line by line.
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalog_support.h"
#include "wait.h"

namespace lirune::test {

// lirune-catalog as a child process whose log is read line by line.
class CatalogProcess {
public:
    bool start(const std::vector<std::string>& args)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        std::string program = (lirune::test::binDir() / "lirune-catalog").string();
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            std::vector<char*> argv{program.data()};
            std::vector<std::string> copy = args;
            for (auto& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        m_log = fds[0];
        return m_pid > 0;
    }
    ~CatalogProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_log >= 0)
            close(m_log);
    }

    // Reads the log until a line contains `text`; that line, or empty.
    std::string waitForLine(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::string found;
        lirune::test::waitFor(
            [&] {
                pollfd p{m_log, POLLIN, 0};
                if (poll(&p, 1, 5) > 0) {
                    char buf[1024];
                    ssize_t n = read(m_log, buf, sizeof buf);
                    if (n > 0)
                        m_buffer.append(buf, static_cast<size_t>(n));
                }
                for (size_t end; found.empty() && (end = m_buffer.find('\n')) != std::string::npos;) {
                    std::string line = m_buffer.substr(0, end);
                    m_buffer.erase(0, end + 1);
                    if (line.find(text) != std::string::npos)
                        found = line;
                }
                return !found.empty();
            },
            timeout);
        return found;
    }

    // Sends a signal and waits for the exit status (-1 when it did not end).
    int stop(int sig)
    {
        kill(m_pid, sig);
        int status = -1;
        bool ended = lirune::test::waitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, std::chrono::seconds(10));
        if (!ended)
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void signal(int sig) { kill(m_pid, sig); }

private:
    pid_t m_pid = -1;
    int m_log = -1;
    std::string m_buffer;
};

} // namespace lirune::test
