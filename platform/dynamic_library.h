#pragma once
// A shared library opened at run time (dlopen). Failures carry the loader's own text.
#include <string>

namespace selvane::platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

  // Loads the library with every symbol resolved now and kept local to it. A name without a
  // slash goes through the ordinary library search. False with the loader's text in error.
  bool open(const std::string& path, std::string& error);
  // Address of an exported symbol; null with the loader's text in error.
  void* symbol(const char* name, std::string& error) const;
  bool isOpen() const { return handle_ != nullptr; }
  // Unloads now (nothing when not open).
  void close();
  // Keeps the library loaded for the rest of the process; this object forgets it.
  void keepLoaded() { handle_ = nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace selvane::platform
