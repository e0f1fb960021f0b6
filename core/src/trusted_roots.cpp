/*
 * Supplies the root certificates in two forms: PEM text that curl parses itself, and one parsed
 * OpenSSL store shared between connections. The first call to store() builds the shared form from
 * the PEM text. A caller sets shared_roots_installer() as the SSL context callback and
 * shared_roots() as its data, and falls back on trusted_roots() when these are null.
 */
#include "trusted_roots.hpp"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstring>
#include <string>
#ifdef QUILLET_TEST_ROOTS
#include <cstdlib>
#include <fstream>
#include <iterator>
#endif

namespace quillet::core {

// Generated from the Mozilla root list at build time (cmake/ca_blob.cmake).
extern const uint8_t kCaBundle[];
extern const size_t kCaBundleSize;

curl_blob trusted_roots() {
#ifdef QUILLET_TEST_ROOTS
  static const std::string roots = [] {
    std::string all(reinterpret_cast<const char*>(kCaBundle), kCaBundleSize);
    if (const char* path = std::getenv("QUILLET_TEST_CA_FILE"); path && *path) {
      std::ifstream file(path, std::ios::binary);
      all.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return all;
  }();
  // CURL_BLOB_NOCOPY makes curl keep this pointer, so the text has to outlive the handles using
  // it; hence the static string.
  return {const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
#else
  return {const_cast<uint8_t*>(kCaBundle), kCaBundleSize, CURL_BLOB_NOCOPY};
#endif
}

namespace {

bool curl_uses_openssl() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && info->ssl_version && std::strncmp(info->ssl_version, "OpenSSL/", 8) == 0;
}

// Every root of the PEM text in one store; null if any of it cannot be read.
X509_STORE* read_store() {
  // The callback's context pointer is an SSL_CTX only when curl runs on OpenSSL; with another
  // backend the cast in install would be wrong.
  if (!curl_uses_openssl()) return nullptr;
  curl_blob roots = trusted_roots();
  BIO* bio = BIO_new_mem_buf(roots.data, static_cast<int>(roots.len));
  if (bio == nullptr) return nullptr;
  X509_STORE* store = X509_STORE_new();
  size_t added = 0;
  bool ok = store != nullptr;
  while (ok) {
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (cert == nullptr) break;
    // The store takes its own reference, so ours is released whether or not the add succeeded.
    ok = X509_STORE_add_cert(store, cert) == 1;
    X509_free(cert);
    ++added;
  }
  BIO_free(bio);
  if (!ok || added == 0) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

X509_STORE* store() {
  // A failed build is remembered too: null is returned from then on, without another try.
  static X509_STORE* const shared = read_store();  // kept for the life of the process
  return shared;
}

CURLcode install(CURL*, void* ssl_ctx, void* user) {
  auto* roots = static_cast<X509_STORE*>(user);
  // SSL_CTX_set_cert_store takes over one reference and drops it with the context. Without this
  // extra one, the first connection to close would free the store under the others.
  if (X509_STORE_up_ref(roots) != 1) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), roots);  // takes the reference
  return CURLE_OK;
}

}  // namespace

curl_ssl_ctx_callback shared_roots_installer() {
  return store() != nullptr ? &install : nullptr;
}

void* shared_roots() {
  return store();
}

}  // namespace quillet::core
