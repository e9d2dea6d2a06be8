#pragma once
// Reading and atomic writing of the program's JSON settings files (config.json, bookmarks.json,
// band plans). The readers share one way of opening and parsing; the writers share one atomic
// replacement scheme and the protection of files that failed to load.
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace selvane::app {

enum class SettingsRead {
  loaded,      // root holds the parsed document
  missing,     // no such file (or its status cannot be determined)
  directory,   // the path is a directory
  cannotOpen,  // cannot be opened or read, or is not a regular file
  notJson,     // the text is not JSON
};

// Reads and parses the file at path (strict JSON: no comments, no exceptions). Never blocks on
// a FIFO or device and never throws.
SettingsRead readSettingsJson(const std::string& path, nlohmann::json& root);

// True when "schemaVersion" is absent or a JSON integer (signed or unsigned) equal to 1.
bool schemaVersionAccepted(const nlohmann::json& root);

// The path in double quotes, as the settings messages show it.
std::string quotedPath(const std::string& path);

// The checks config.json and bookmarks.json share before their own keys: read and parse, a JSON
// object root, an accepted schemaVersion. `component` ("config", "bookmarks") starts the error;
// a folder gets its own text only when `directoryText` is set (else the cannot-open text). Records
// the outcome for the save protection. Returns loaded, missing (no error) or, on any failure,
// cannotOpen with the error filled.
SettingsRead openSettingsDocument(const std::string& path, const char* component, bool directoryText,
                                  nlohmann::json& root, std::string& error);

// Four-space indented UTF-8 text with one trailing newline. Invalid UTF-8 inside strings is
// replaced by U+FFFD rather than failing.
std::string serialiseSettings(const nlohmann::json& root);

// Parent folder of path: the text before the last '/', trailing separators removed.
std::string parentFolder(const std::string& path);

// Temporary path used while saving: path + "." + process id + ".tmp".
std::string settingsTempPath(const std::string& path);

// Writes text to path atomically: creates the parent folder, writes the temporary file with the
// permission bits `mode`, renames it over path. `component` ("config", "bookmarks") starts every
// error text. A failure leaves the previous file intact and no temporary file behind. When path
// failed to load earlier in this run (noteSettingsLoadFailed), the file found there is first kept
// beside it under a fresh name and that is reported once on standard error.
bool writeSettingsFile(const std::string& path, const std::string& text, const char* component,
                       unsigned mode, std::string& error);

// Bookkeeping of files whose contents a load refused: a later save keeps their bytes first.
void noteSettingsLoadFailed(const std::string& path);
void noteSettingsLoadSucceeded(const std::string& path);

}  // namespace selvane::app
