// The digests through mbedTLS (the library libssh links in the static Windows build).
#include <mbedtls/md.h>
#include <mbedtls/md5.h>

#include <cstdlib>

#include "crypto/digest.h"

namespace crypto {

struct Md5::State {
  State() { mbedtls_md5_init(&ctx); }
  ~State() { mbedtls_md5_free(&ctx); }
  mbedtls_md5_context ctx;
};

// A digest that cannot be started or computed means the library is broken; no caller could go on
// with a wrong digest, so that ends the process.
Md5::Md5() : state_(std::make_unique<State>()) {
  if (mbedtls_md5_starts_ret(&state_->ctx) != 0) std::abort();
}

Md5::~Md5() = default;

void Md5::Update(const void* data, size_t size) {
  if (mbedtls_md5_update_ret(&state_->ctx, static_cast<const unsigned char*>(data), size) != 0) {
    std::abort();
  }
}

Md5Digest Md5::Finish() {
  Md5Digest digest{};
  if (mbedtls_md5_finish_ret(&state_->ctx, digest.data()) != 0) std::abort();
  return digest;
}

Sha1Digest HmacSha1(std::string_view key, std::string_view data) {
  Sha1Digest digest{};
  const mbedtls_md_info_t* sha1 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA1);
  if (sha1 == nullptr ||
      mbedtls_md_hmac(sha1, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                      reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                      digest.data()) != 0) {
    std::abort();
  }
  return digest;
}

}  // namespace crypto
