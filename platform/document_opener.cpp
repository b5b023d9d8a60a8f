/*
 * Checks the text, starts xdg-open as a child process, and judges the outcome by whether the child
 * ends within the wait and how it ends.
 */
#include "platform/document_opener.h"

#include "platform/child_process.h"
#include "platform/files.h"

namespace mirupon::platform {
namespace {

bool is_address(const std::string& text) {
  return text.find("://") != std::string::npos || text.rfind("mailto:", 0) == 0;
}

}  // namespace

bool open_document(const std::string& path_or_url, std::chrono::milliseconds answer_wait) {
  if (path_or_url.empty() || path_or_url.front() == '-') return false;
  if (!is_address(path_or_url) && !files::file_exists(path_or_url)) return false;
  ChildLaunch launch;
  launch.arguments = {"xdg-open", path_or_url};
  ChildProcess opener = ChildProcess::start(launch);
  if (!opener.started()) return false;
  if (!opener.wait_for_end(answer_wait)) {
    // Detached so that it runs on; nothing here waits for its end.
    opener.detach();
    return true;
  }
  const auto end = opener.reap();
  return end && end->succeeded();
}

}  // namespace mirupon::platform
