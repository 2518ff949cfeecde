// SPDX-License-Identifier: MIT
#include "maintenance/upload_form.h"

namespace rzeb {

bool UploadForm::refuse(Refusal refusal) {
  refusal_ = refusal;
  return false;
}

// An image part that follows another replaces it: the form's last image is the one staged, as when the
// parts were written one after the other.
bool UploadForm::begin_part(std::string_view name) {
  if (!end_part()) return false;
  if (parts_.size() == kMaxUploadParts) return refuse(Refusal::kTooManyParts);
  parts_.push_back(UploadPart{std::string(name), 0, {}, {}});
  in_image_ = name == kImageField;
  if (!in_image_) return true;
  if (writer_) return writer_->restart() || refuse(Refusal::kImageNotWritten);
  writer_ = std::make_unique<ImageWriter>(image_path_);
  return writer_->ok() || refuse(Refusal::kImageNotWritten);
}

bool UploadForm::take(std::string_view bytes) {
  UploadPart& part = parts_.back();
  part.size += bytes.size();
  if (in_image_) return writer_->write(bytes) || refuse(Refusal::kImageNotWritten);
  if (part.size <= kMaxFieldValue) part.value.append(bytes);
  return true;
}

bool UploadForm::end_part() {
  if (!in_image_) return true;
  in_image_ = false;
  parts_.back().md5 = writer_->finish();
  return !parts_.back().md5.empty() || refuse(Refusal::kImageNotWritten);
}

bool UploadForm::end() { return end_part(); }

}  // namespace rzeb
