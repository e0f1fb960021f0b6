// Whether the organisation behind an e-mail address offers single sign-on.
#include "quillet/backend/key_commands.hpp"
#include "quillet/core/percent_encoding.hpp"
#include "quillet/core/server_address.hpp"
#include "quillet/core/sso.hpp"

namespace quillet::backend {

CommandResult admin_sso_availability(const std::string& server_url, const std::string& email) {
  // Every failure reads as "not available": the sign-in screen then offers the password form.
  const core::SsoAvailability unavailable;
  auto canonical = core::canonical_server_address(server_url);
  if (!canonical) return unavailable.to_json();
  core::ApiClient api(*canonical);
  auto answer = api.get_public("/auth/sso/config?email=" + core::percent_encode(email));
  if (!answer) return unavailable.to_json();
  auto availability = core::decode_sso_availability(*answer);
  if (!availability) return unavailable.to_json();
  return availability->to_json();
}

}  // namespace quillet::backend
