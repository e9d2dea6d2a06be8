#pragma once
// nginx as a yardstick for our web server: fixed files served on a loopback port from a config
// written into a private folder, the master started as a child of this process and stopped by
// its process id.
#include <string>
#include <vector>

namespace selvane::bench {

// Where nginx is installed; empty when it is not.
std::string findNginx();

struct ServedFile {
  std::string path;         // request path, e.g. "/api/status"
  std::string contentType;  // sent as is
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // added to every answer
};

struct HttpReply;
// What nginx is to serve at `path` to answer as our server did: the body, the content type and
// the four security headers of the reply.
ServedFile servedFileLike(const std::string& path, const HttpReply& reply);
// Whether nginx on `port` answers `request` with the file's body and content type, so that the
// two servers are compared on the same bytes.
bool servesSameBytes(int port, const std::string& request, const ServedFile& file, std::string& error);

class NginxReference {
 public:
  NginxReference() = default;
  ~NginxReference();
  NginxReference(const NginxReference&) = delete;
  NginxReference& operator=(const NginxReference&) = delete;

  // `folder` must exist and stay until stop. `cpus`: one worker pinned to each; empty: `workers`
  // unpinned workers. Waits until the port answers and every worker runs.
  bool start(const std::string& nginx, const std::string& folder, int port, int workers,
             const std::vector<int>& cpus, const std::vector<ServedFile>& files, std::string& error);
  void stop();

  int workerCount() const { return static_cast<int>(workers_.size()); }
  // CPU time the master and its workers have used so far.
  double cpuSeconds() const;

 private:
  int master_ = -1;
  std::vector<int> workers_;
};

// On-CPU time of one process (its main thread, which is all an nginx process has), from the
// scheduler's own nanosecond account; -1 when it cannot be read.
double processOnCpuSeconds(int pid);

}  // namespace selvane::bench
