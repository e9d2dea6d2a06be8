/*
 * Runs nginx as a comparison server. `start` writes each ServedFile body into the given folder,
 * writes a config with one exact-match location per file, then spawns the master in the foreground
 * as a child and polls /proc until enough of its children exist and the loopback port accepts a
 * connection. The worker ids seen in that poll are what `cpuSeconds` sums and what `stop` kills
 * when the master must be killed outright. `servedFileLike` and `servesSameBytes` tie nginx's
 * content to a reply from our own server, so both servers answer with the same bytes.
 */
#include "bench/nginx_reference.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/http_load_generator.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::bench {
namespace {

// The parent pid in /proc/<pid>/stat (the field after the state, behind the command in parentheses).
int parentOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // The command name can itself contain spaces and parentheses, so the last ')' marks its end; -1
  // when the process has gone or the line has no ')'.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  int parent = -1;
  rest >> state >> parent;
  return parent;
}

// Scans every /proc entry and compares its parent, so the cost grows with every process on the
// machine; a process that ends during the scan reads as parent -1 and is left out.
std::vector<int> childrenOf(int parent) {
  std::vector<int> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Non-numeric entries such as "self" leave `end` on a letter and are skipped.
    if (*end != '\0' || pid <= 0) continue;
    if (parentOf(static_cast<int>(pid)) == parent) out.push_back(static_cast<int>(pid));
  }
  ::closedir(proc);
  return out;
}

// A completed connect means something listens on the loopback port; the socket is closed at once
// without sending anything.
bool portAnswers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// nginx quotes: backslash and double quote escaped.
std::string quoted(const std::string& text) {
  // Example: a"b becomes "a\"b", with the outer quotes added.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// worker_cpu_affinity masks: one binary string per worker, CPU 0 the rightmost digit.
std::string affinityMasks(const std::vector<int>& cpus) {
  // Example: cpus {2, 5} gives highest 5 and six-digit masks, CPU 2 at index 3 and CPU 5 at index
  // 0, so the result is " 000100 100000"; the leading space separates it from the directive name.
  int highest = 0;
  for (int cpu : cpus) highest = std::max(highest, cpu);
  std::string out;
  for (int cpu : cpus) {
    std::string mask(static_cast<std::size_t>(highest + 1), '0');
    mask[static_cast<std::size_t>(highest - cpu)] = '1';
    out += " " + mask;
  }
  return out;
}

}  // namespace

ServedFile servedFileLike(const std::string& path, const HttpReply& reply) {
  ServedFile file;
  file.path = path;
  file.contentType = headerValue(reply.headers, "Content-Type");
  file.body = reply.body;
  // A header that our reply lacks or sends empty is left out, so nginx does not add it either.
  for (const char* name : {"X-Content-Type-Options", "Cache-Control", "Referrer-Policy", "X-Frame-Options"}) {
    const std::string value = headerValue(reply.headers, name);
    if (!value.empty()) file.headers.emplace_back(name, value);
  }
  return file;
}

bool servesSameBytes(int port, const std::string& request, const ServedFile& file, std::string& error) {
  HttpReply reply;
  // Only status 200 with an identical body and content type counts as a match; the added headers
  // are not compared.
  if (!fetchOnce(static_cast<std::uint16_t>(port), request, reply, error)) return false;
  if (reply.status == 200 && reply.body == file.body && headerValue(reply.headers, "Content-Type") == file.contentType)
    return true;
  error = "nginx does not serve the same bytes (status " + std::to_string(reply.status) + ")";
  return false;
}

std::string findNginx() {
  std::string path = testkit::findProgram("nginx");
  // When the search finds nothing, the usual install path is tried directly if it is executable.
  if (path.empty() && ::access("/usr/sbin/nginx", X_OK) == 0) path = "/usr/sbin/nginx";
  return path;
}

double processOnCpuSeconds(int pid) {
  {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    // The first schedstat field is nanoseconds spent on a CPU.
    if (in >> ns) return static_cast<double>(ns) * 1e-9;
  }
  // Without the scheduler's account: user and system ticks (fields 14 and 15).
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1.0;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1.0;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  unsigned long long user = 0, system = 0;
  // Fields are counted from 1 with the pid as field 1 and the command as field 2, so the first
  // token after ')' is field 3, the state; the fallback's resolution is one clock tick.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) user = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) system = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

NginxReference::~NginxReference() { stop(); }

bool NginxReference::start(const std::string& nginx, const std::string& folder, int port, int workers,
                           const std::vector<int>& cpus, const std::vector<ServedFile>& files, std::string& error) {
  // Stopping first lets a second start replace a running instance rather than leaving an orphan.
  stop();
  error.clear();
  std::ostringstream conf;
  // Pinned CPUs decide the count, one worker each; otherwise `workers`, raised to at least 1.
  const int workerCount = cpus.empty() ? std::max(1, workers) : static_cast<int>(cpus.size());
  conf << "worker_processes " << workerCount << ";\n";
  if (!cpus.empty()) conf << "worker_cpu_affinity" << affinityMasks(cpus) << ";\n";
  // Run as root, the workers would switch to "nobody", who cannot read the private folder.
  if (::geteuid() == 0) {
    const passwd* user = ::getpwuid(::geteuid());
    const group* grp = ::getgrgid(::getegid());
    if (user && grp) conf << "user " << user->pw_name << " " << grp->gr_name << ";\n";
  }
  // The pid file, logs and temp paths all sit in `folder`; with the empty types block, each
  // location's default_type alone sets the content type.
  conf << "pid " << folder << "/nginx.pid;\n"
       << "error_log " << folder << "/error.log warn;\n"
       << "events { worker_connections 4096; }\n"
       << "http {\n"
       << "  access_log off;\n"
       << "  server_tokens off;\n"
       << "  etag off;\n"
       << "  sendfile on;\n"
       << "  tcp_nodelay on;\n"
       << "  types {}\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    conf << "  " << temp << "_temp_path " << folder << "/" << temp << ";\n";
  conf << "  server {\n"
       << "    listen 127.0.0.1:" << port << ";\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ServedFile& f = files[i];
    // Each body goes to its own file, served by an exact-match location through alias; a failed
    // write returns before the config exists.
    const std::string bodyPath = folder + "/body" + std::to_string(i);
    if (!testkit::writeFile(bodyPath, f.body)) {
      error = "could not write " + bodyPath;
      return false;
    }
    conf << "    location = " << f.path << " {\n"
         << "      default_type " << quoted(f.contentType) << ";\n"
         << "      alias " << bodyPath << ";\n";
    for (const auto& [name, value] : f.headers) conf << "      add_header " << name << " " << quoted(value) << ";\n";
    conf << "    }\n";
  }
  conf << "  }\n}\n";
  const std::string confPath = folder + "/nginx.conf";
  if (!testkit::writeFile(confPath, conf.str())) {
    error = "could not write " + confPath;
    return false;
  }

  testkit::ChildLaunch launch;
  // -p and -e keep nginx's paths in the folder from the first moment, and "daemon off;" keeps the
  // master as this process's direct child, so waitpid and kill reach it.
  launch.argv = {nginx, "-p", folder, "-c", confPath, "-e", folder + "/error.log", "-g", "daemon off;"};
  launch.errPath = folder + "/stderr.log";
  master_ = testkit::spawnChild(launch);
  if (master_ <= 0) {
    error = "could not start " + nginx;
    master_ = -1;
    return false;
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int status = 0;
    // An exit during start-up is reported with both logs, since nginx may write its cause to
    // either.
    if (::waitpid(master_, &status, WNOHANG) == master_) {
      master_ = -1;
      error = "nginx exited at start: " + testkit::readFile(folder + "/stderr.log") +
              testkit::readFile(folder + "/error.log");
      return false;
    }
    // Refreshed on every pass, so the stored list is the last set of children seen before
    // readiness.
    workers_ = childrenOf(master_);
    if (static_cast<int>(workers_.size()) >= workerCount && portAnswers(port)) return true;
    if (std::chrono::steady_clock::now() > limit) {
      error = "nginx did not come up on port " + std::to_string(port) + ": " +
              testkit::readFile(folder + "/error.log");
      stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void NginxReference::stop() {
  // Does nothing when not running, so the destructor and start may call it at any time.
  if (master_ <= 0) return;
  // TERM is nginx's fast shutdown; waitChild kills it outright if that takes too long.
  ::kill(master_, SIGTERM);
  bool killed = false;
  testkit::waitChild(master_, 5000, &killed);
  // A master killed outright leaves its workers behind.
  if (killed)
    for (int pid : workers_) ::kill(pid, SIGKILL);
  master_ = -1;
  workers_.clear();
}

double NginxReference::cpuSeconds() const {
  double total = 0.0;
  // A process whose time cannot be read adds 0 instead of -1; the workers are the set recorded at
  // start.
  if (master_ > 0) total += std::max(0.0, processOnCpuSeconds(master_));
  for (int pid : workers_) total += std::max(0.0, processOnCpuSeconds(pid));
  return total;
}

}  // namespace selvane::bench
