/*
 * Owns one handle from dlopen and closes it on destruction or reassignment; a move hands the
 * handle over and leaves the source empty.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace selvane::platform {

namespace {
// dlerror can return null when the loader recorded nothing, and then the caller's fallback text is
// used instead.
std::string loaderError(const char* fallback) {
  const char* e = ::dlerror();
  return e ? std::string(e) : std::string(fallback);
}
}  // namespace

DynamicLibrary::~DynamicLibrary() { close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    // Closing first releases the handle this object held before it takes over the other's.
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool DynamicLibrary::open(const std::string& path, std::string& error) {
  error.clear();
  close();
  ::dlerror();
  // The dlerror call just before drops any stale loader message, so loaderError reports this
  // call's own.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error = loaderError("cannot load library");
    return false;
  }
  return true;
}

void* DynamicLibrary::symbol(const char* name, std::string& error) const {
  error.clear();
  if (!handle_) {
    error = "library not loaded";
    return nullptr;
  }
  ::dlerror();
  void* p = ::dlsym(handle_, name);
  if (!p) error = loaderError("symbol not found");
  return p;
}

void DynamicLibrary::close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace selvane::platform
