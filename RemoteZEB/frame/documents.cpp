// SPDX-License-Identifier: MIT
#include "frame/documents.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

namespace rzeb {
namespace {

// The content types the HTTP library's own mount gives, so clients see the same answers.
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> kContentTypes = {{
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"txt", "text/plain"},
    {"vtt", "text/vtt"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"apng", "image/apng"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"gif", "image/gif"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"webm", "video/webm"},
    {"mp3", "audio/mp3"},
    {"mpga", "audio/mpeg"},
    {"weba", "audio/webm"},
    {"wav", "audio/wave"},
    {"otf", "font/otf"},
    {"ttf", "font/ttf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"7z", "application/x-7z-compressed"},
    {"atom", "application/atom+xml"},
    {"pdf", "application/pdf"},
    {"mjs", "application/javascript"},
    {"js", "application/javascript"},
    {"json", "application/json"},
    {"rss", "application/rss+xml"},
    {"tar", "application/x-tar"},
    {"xhtml", "application/xhtml+xml"},
    {"xht", "application/xhtml+xml"},
    {"xslt", "application/xslt+xml"},
    {"xml", "application/xml"},
    {"gz", "application/gzip"},
    {"zip", "application/zip"},
    {"wasm", "application/wasm"},
}};

// The comparison is case-sensitive: "logo.png" gets image/png, "logo.PNG" gets an empty type. The
// result points into the constant table, not into path.
std::string_view content_type(std::string_view path) {
  const size_t dot = path.rfind('.');
  // A dot in a folder name is no extension: in "/v1.2/readme" a slash follows the last dot, so
  // there is no type.
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return {};
  const std::string_view extension = path.substr(dot + 1);
  for (const auto& [known, type] : kContentTypes)
    if (known == extension) return type;
  return {};
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole regular file; false when there is none (or it cannot be read).
bool read_regular_file(const std::string& path, std::string& content) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Checked on the open descriptor, so the answer concerns the very file that is read. A folder
  // can be opened read-only too and is turned away here.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    content.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < content.size()) {
      // The size was taken once, so a file that grows meanwhile is cut at the old size. One that
      // shrinks makes read return 0 before the size is reached, which ends the loop as a failure,
      // while an interrupted read is tried again.
      const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else
        ok = n < 0 && errno == EINTR;
    }
    content.resize(done);
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool register_documents(httplib::Server& server, const std::string& folder) {
  // Checked once, at registration; on failure no route is added. The files themselves are read
  // anew for each request, so changed documents show up without a restart.
  if (!is_directory(folder)) return false;
  // The gate has already refused paths with dot segments, so the path stays inside the folder; a NUL
  // (from %00) would end the name early and open another file than the one asked for.
  server.Get("/.*", [folder](const httplib::Request& req, httplib::Response& res) {
    // The route pattern makes req.path start with a slash, so folder needs none at its end and
    // path is never empty. With folder "docs", "/api/" becomes "docs/api/index.html", whereas
    // "/api" naming a folder ends as a 404.
    std::string path = folder + req.path;
    if (path.back() == '/') path += "index.html";
    std::string content;
    if (req.path.find('\0') != std::string::npos || !read_regular_file(path, content)) {
      res.status = 404;
      return;
    }
    // Taken from path rather than req.path, so that "/" gets the type of the index.html appended
    // to it.
    const std::string_view type = content_type(path);
    res.body = std::move(content);
    // An unknown extension leaves the header unset rather than guessing a type.
    if (!type.empty()) res.set_header("Content-Type", std::string(type));
  });
  return true;
}

}  // namespace rzeb
