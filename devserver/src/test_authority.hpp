#pragma once
// A certificate authority made up at start for serving TLS on the loopback interface: its
// certificate goes to a file the console under test trusts, and it signs the one server
// certificate. Nothing of it outlives the process but that file.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "quillet/core/result.hpp"

namespace quillet::devserver {

// What the server certificate names. The console speaks plain HTTP to 127.0.0.1 and
// localhost, so a client reaches the TLS path through quillet.localhost, which resolvers
// (curl's among them) answer with the loopback address.
inline constexpr std::array<std::string_view, 3> kTlsNames = {"127.0.0.1", "localhost",
                                                              "quillet.localhost"};

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct TestAuthority {
  std::string ca_pem;  // the authority's certificate, PEM
  std::unique_ptr<X509, X509Free> server_cert;
  std::unique_ptr<EVP_PKEY, KeyFree> server_key;
};

// A new authority and server certificate, valid for a day; the error is a message.
core::Result<TestAuthority, std::string> make_test_authority();

}  // namespace quillet::devserver
