#include "seeds.hpp"

#include <optional>
#include <string>

#include "seed.hpp"
#include "seeder.hpp"

namespace quillet::devserver {

// An organisation where nothing needs attention: two administrators, a recovery administrator,
// policies at the baseline and no single sign-on.
void seed_healthy(Seeder& s) {
  std::string root = s.tenant("Acme", std::nullopt, "standard", {"acme.test"});
  s.user(UserSpec(kDemoAdminEmail, root, "root_admin").with_real_kdf());
  s.user(UserSpec("second.admin@acme.test", root, "admin"));
  s.recovery_admin(root, kDemoAdminEmail);
  s.policies(root, policy(12, 16, 15, "admins"));
  s.folder(root, "Team", 3, {{kDemoAdminEmail, "manager"}, {"second.admin@acme.test", "manager"}});
}

void seed_empty(Seeder& s) {
  std::string root = s.tenant("Acme", std::nullopt, "standard", {"acme.test"});
  s.user(UserSpec(kDemoAdminEmail, root, "root_admin").with_real_kdf());
}

}  // namespace quillet::devserver
