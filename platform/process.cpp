// Starting programs, waiting for them, and the desktop's "open with" service.

#include <spawn.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace tr::platform {

int spawn_process(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return -1;
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH when the name has no slash, like the shell does. glibc
  // reports a program that cannot be executed as an error here rather than as a child
  // that exits with 127.
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  return rc == 0 ? static_cast<int>(pid) : -1;
}

int wait_process(int pid) {
  if (pid <= 0) return -1;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, 0);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Killed by a signal: the shell's convention, 128 + the signal number.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool open_with_default_program(const std::string& path_utf8) {
  const int pid = spawn_process("xdg-open", {path_utf8});
  if (pid < 0) return false;
  // Like ShellExecuteEx we report once the opener has started. Its exit is collected on
  // a detached thread so that no zombie stays behind; xdg-open returns quickly.
  std::thread([pid] { wait_process(pid); }).detach();
  return true;
}

int poll_process(int pid) {
  if (pid <= 0) return -1;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    if (r == 0) return -2;
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool start_detached(const std::string& program, const std::vector<std::string>& args) {
  const int pid = spawn_process(program, args);
  if (pid < 0) return false;
  std::thread([pid] { wait_process(pid); }).detach();
  return true;
}

std::optional<std::string> run_for_output(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out.size() < 65536) out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (wait_process(pid) != 0) return std::nullopt;
  return out;
}

bool program_exists(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // Built by appending: GCC 12 at -O3 warns falsely about overlapping copies when the
    // path is put together with operator+.
    std::string candidate;
    if (end == start) candidate.push_back('.');
    else candidate.append(dirs, start, end - start);
    candidate.push_back('/');
    candidate.append(program);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string executable_path() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

MemoryStatus memory_status() {
  MemoryStatus m;
  // /proc/meminfo says how much memory programs can still get (MemAvailable); sysinfo's
  // free figure leaves out the page cache and would read as a machine always nearly full.
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long kb = 0;
      if (std::sscanf(line, "MemTotal: %llu kB", &kb) == 1) m.total = kb * 1024;
      else if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) m.available = kb * 1024;
    }
    std::fclose(f);
  }
  if (m.total == 0) {
    struct sysinfo info;
    std::memset(&info, 0, sizeof info);
    if (sysinfo(&info) == 0) {
      m.total = std::uint64_t(info.totalram) * info.mem_unit;
      m.available = std::uint64_t(info.freeram + info.bufferram) * info.mem_unit;
    }
  }
  if (m.available > m.total) m.available = m.total;
  return m;
}

}  // namespace tr::platform
