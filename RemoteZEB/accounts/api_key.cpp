// SPDX-License-Identifier: MIT
#include "accounts/api_key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace rzeb {

// Draws random bytes, encodes them as Base64 and wipes both stack buffers, since either gives the
// key away.
bool generateAPIKey(std::string& target) {
  unsigned char raw[kApiKeyBytes];
  if (RAND_bytes(raw, sizeof raw) != 1) return false;
  // The extra byte holds the NUL that EVP_EncodeBlock appends.
  unsigned char encoded[kApiKeyLength + 1];
  const int length = EVP_EncodeBlock(encoded, raw, sizeof raw);
  OPENSSL_cleanse(raw, sizeof raw);
  target.assign(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length));
  OPENSSL_cleanse(encoded, sizeof encoded);
  return true;
}

}  // namespace rzeb
