// The digests through OpenSSL's EVP interface (libcrypto, the library libssh links on Linux).
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

#include "crypto/digest.h"

namespace crypto {

struct Md5::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

// A digest context that cannot be made or started means the process is out of memory or the
// library is broken; no caller could go on with a wrong digest, so that ends the process.
Md5::Md5() : state_(std::make_unique<State>()) {
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_md5(), nullptr) != 1) {
    std::abort();
  }
}

Md5::~Md5() = default;

void Md5::Update(const void* data, size_t size) {
  if (EVP_DigestUpdate(state_->ctx, data, size) != 1) std::abort();
}

Md5Digest Md5::Finish() {
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1 || length != digest.size()) {
    std::abort();
  }
  return digest;
}

Sha1Digest HmacSha1(std::string_view key, std::string_view data) {
  Sha1Digest digest{};
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(),
           &length) == nullptr ||
      length != digest.size()) {
    std::abort();
  }
  return digest;
}

}  // namespace crypto
