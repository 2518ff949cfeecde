// SPDX-License-Identifier: MIT
// A multipart/form-data body read as it arrives, in pieces of any size.
//
// The HTTP library's own multipart reader looks at a body a byte at a time; an image upload of tens of
// megabytes spent a fifth of its time there. This one finds each boundary with a memchr-based search,
// hands the parts' bytes on without copying them, and keeps only what could be the start of a boundary
// (or the headers of a part) between two pieces: a fixed amount of memory whatever the body's size.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
class ContentReader;
}  // namespace httplib

namespace rzeb {

// The boundary named by a "multipart/form-data; boundary=..." content type; nothing when it names none.
std::optional<std::string> multipart_boundary(std::string_view content_type);

class MultipartReader {
 public:
  // A part begins: its field name from its Content-Disposition header. Return false to stop reading.
  using PartBegins = std::function<bool(std::string_view name)>;
  // The next bytes of the current part's value. Return false to stop reading.
  using PartBytes = std::function<bool(std::string_view bytes)>;

  MultipartReader(std::string_view boundary, PartBegins begins, PartBytes bytes);

  // Takes the next piece of the body; false once the body is no valid form or a callback stopped it.
  bool feed(std::string_view piece);
  // Whether the closing boundary has been read: the form is whole.
  bool complete() const { return state_ == State::kDone; }

 private:
  enum class State { kPreamble, kAfterDelimiter, kHeaders, kValue, kDone, kFailed };

  size_t process(std::string_view in);
  size_t scan_to_delimiter(std::string_view in, size_t pos);
  size_t read_header_line(std::string_view in, size_t pos);
  size_t fail();

  const std::string delimiter_;  // CRLF, "--" and the boundary
  PartBegins begins_;
  PartBytes bytes_;
  State state_ = State::kPreamble;
  std::string carry_;  // the unread end of the last piece
  std::string name_;   // of the part whose headers are being read
  size_t header_bytes_ = 0;
};

// Reads the whole body of a multipart request through the reader; false when the body could not be read
// or the reader refused it. The HTTP library's body reader takes any body whose content type says
// multipart apart with its own reader; the request's content type is therefore hidden from it while the
// body is read (the request is the library's, owned by the thread serving it, and is put back as it was).
bool read_multipart_body(const httplib::Request& req, const httplib::ContentReader& read_body,
                         MultipartReader& reader);

}  // namespace rzeb
