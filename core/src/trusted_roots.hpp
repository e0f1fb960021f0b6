#pragma once
// The roots the API client's TLS connections trust: the Mozilla list built in (and in a test
// build the authority of the file QUILLET_TEST_CA_FILE names), read into one certificate store
// that every connection shares. The list is parsed once per process, never per connection:
// parsing it is more work than a handshake (bench/round_trip_bench.py times sign-in and a
// refresh over TLS).
#include <curl/curl.h>

namespace quillet::core {

// The roots as PEM text, for curl to read itself when the shared store is not there.
curl_blob trusted_roots();

// Hands the shared store to each new connection (curl's SSL context callback); null when the
// store could not be built or curl's TLS is not OpenSSL's.
curl_ssl_ctx_callback shared_roots_installer();
void* shared_roots();

}  // namespace quillet::core
