#pragma once
// Program update check: asks the update service whether a newer version exists and downloads
// the installer it names, verified against the published SHA-256 digest. Stateless functions.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace selvane::core {

struct UpdateNote {
  std::string version;
  std::string date;
  std::vector<std::string> lines;
  bool critical = false;
};

struct UpdateInfo {
  bool newer = false;
  bool critical = false;
  std::string version;
  std::string url;
  std::string sha256;
  uint64_t size = 0;
  std::vector<UpdateNote> notes;
};

// The update service's domain (a build setting; empty in a build that contacts nothing).
std::string updateServiceDomain();
// ORBALT_UPDATE_URL when 1..511 characters long, else the built-in endpoint ("" without a domain).
std::string updateEndpoint();

bool checkForUpdate(const std::string& endpoint, const std::string& runningVersion, const std::string& channel,
                    UpdateInfo& info, std::string& error);
bool parseUpdateReply(const std::string& body, const std::string& runningVersion, UpdateInfo& info,
                      std::string& error);
bool downloadUpdate(const UpdateInfo& info, std::string& path, std::string& error, std::atomic<float>* progress,
                    const std::atomic<bool>* cancel);

bool isValidUpdateVersion(const std::string& text);
bool isUpdateHostAllowed(const std::string& url);
std::vector<int> splitUpdateVersion(const std::string& text, std::string& suffix);
int compareUpdateVersions(const std::string& a, const std::string& b);

// Same rules against an explicit domain (what the build-setting versions call).
bool isUpdateHostAllowedFor(const std::string& url, const std::string& domain);
bool parseUpdateReplyFor(const std::string& body, const std::string& runningVersion, const std::string& domain,
                         UpdateInfo& info, std::string& error);

}  // namespace selvane::core
