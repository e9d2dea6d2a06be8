/*
 * Scans /proc/self/status for the first line starting with key and parses the number after it;
 * std::stol skips the spaces and stops before " kB".
 */
#include "tests/support/process_status.h"

#include <cstring>
#include <fstream>
#include <string>

namespace selvane::testkit {

long processStatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t len = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, len, key) == 0) return std::stol(line.substr(len));
  return -1;
}

}  // namespace selvane::testkit
