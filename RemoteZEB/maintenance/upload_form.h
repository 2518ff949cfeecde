// SPDX-License-Identifier: MIT
// An upload's multipart form, taken part by part as the body arrives (http/multipart.h reads it).
//
// The image ("binfile") goes straight to an ImageWriter; what is kept of the other fields is short, and so
// is the list of parts, so a form costs a fixed amount of memory however it is made. The route judges
// the parts once the body is in (firmware_routes.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/image_writer.h"

namespace rzeb {

// A form with more parts than this is refused; a valid one has three.
inline constexpr size_t kMaxUploadParts = 8;
// What is kept of a field that is not the image: more than any digest or version text needs.
inline constexpr size_t kMaxFieldValue = 1024;

inline constexpr std::string_view kImageField = "binfile";

struct UploadPart {
  std::string name;
  size_t size = 0;    // bytes the part brought
  std::string value;  // a field's value, when it is at most kMaxFieldValue bytes; never the image
  std::string md5;    // an image's digest, set when the part ended
};

class UploadForm {
 public:
  explicit UploadForm(std::string image_path) : image_path_(std::move(image_path)) {}

  // The callbacks of the multipart reader; false stops reading the body (see refusal()).
  bool begin_part(std::string_view name);
  bool take(std::string_view bytes);
  // Ends the last part once the whole body was read; false when its image could not be written.
  bool end();

  enum class Refusal { kNone, kTooManyParts, kImageNotWritten };
  Refusal refusal() const { return refusal_; }
  // Why the image could not be written.
  std::string write_error() const { return writer_ ? writer_->error() : std::string(); }

  const std::vector<UploadPart>& parts() const { return parts_; }
  // The file of the last image part, written and digested; null when the form has no image.
  ImageWriter* image() { return writer_.get(); }

 private:
  bool end_part();
  bool refuse(Refusal refusal);

  const std::string image_path_;
  std::vector<UploadPart> parts_;
  std::unique_ptr<ImageWriter> writer_;
  bool in_image_ = false;
  Refusal refusal_ = Refusal::kNone;
};

}  // namespace rzeb
