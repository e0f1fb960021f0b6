/*
 * Builds a throwaway certificate authority and one server certificate in memory with OpenSSL.
 * make_test_authority generates two P-256 keys, has make_cert self-sign the authority first, and
 * then signs the server certificate with that result. The authority's key is freed on return, so
 * nothing further can be signed under the PEM it hands out.
 */
#include "test_authority.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace quillet::devserver {

namespace {

using Cert = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// X509_add_ext stores a copy, so the extension built here is freed whether or not adding it
// worked.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return added;
}

bool set_serial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  // With the top bit clear, the DER integer fits in 16 bytes; a first byte of 0x80 or more would
  // need a zero in front.
  bytes[0] &= 0x7f;  // positive
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (number == nullptr) return false;
  bool set = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
  BN_free(number);
  return set;
}

// A certificate for `key` named `name`, signed by `issuer_key` (itself when no issuer).
Cert make_cert(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
  Cert cert(X509_new());
  // X.509 versions count from zero: 2 means v3, which extensions require.
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !set_serial(cert.get())) return nullptr;
  // Starting an hour in the past tolerates a client clock that runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // Without an issuer the certificate is its own signer, so its subject must be filled in before
  // the issuer name is copied from it.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return nullptr;
  // The order matters: "hash" digests the public key set above, and "keyid" copies the signer's
  // subject key identifier, which is why the authority carries one.
  bool extended =
      ca ? add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
               add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
               add_extension(cert.get(), signer, NID_subject_key_identifier, "hash")
         : add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
               add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
               add_extension(cert.get(), signer, NID_subject_alt_name,
                             "IP:127.0.0.1,DNS:localhost,DNS:quillet.localhost") &&
               add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  if (!extended) return nullptr;
  // Signing comes last because the signature covers every field and extension set before it.
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return nullptr;
  return cert;
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  std::string pem;
  if (PEM_write_bio_X509(bio, cert) == 1) {
    char* data = nullptr;
    // The data pointer refers to the BIO's own buffer, so the text is copied out before BIO_free.
    long size = BIO_get_mem_data(bio, &data);
    if (size > 0) pem.assign(data, static_cast<size_t>(size));
  }
  BIO_free(bio);
  return pem;
}

}  // namespace

core::Result<TestAuthority, std::string> make_test_authority() {
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) return core::err(std::string("cannot make a test key"));
  Cert ca =
      make_cert(ca_key.get(), "quillet-devserver test authority", nullptr, ca_key.get(), true);
  if (!ca) return core::err(std::string("cannot make the test authority's certificate"));
  Cert server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false);
  if (!server) return core::err(std::string("cannot make the server certificate"));
  std::string pem = pem_of(ca.get());
  if (pem.empty()) return core::err(std::string("cannot write the test authority's certificate"));
  return TestAuthority{std::move(pem), std::move(server), std::move(server_key)};
}

}  // namespace quillet::devserver
