#include "seeds.hpp"

#include <optional>
#include <string>
#include <vector>

#include "seed.hpp"
#include "seeder.hpp"

namespace quillet::devserver {

namespace {

// Appended piece by piece: GCC 12 at -O3 takes `"d" + std::to_string(n) + ...` here for an
// overlapping copy and refuses it.
std::string domain_of(const char* prefix, int n) {
  std::string domain = prefix;
  domain += std::to_string(n);
  domain += ".large.test";
  return domain;
}

// The sizes of an organisation tree of the scale seeds.
struct TreeSize {
  int organisations;
  int users;
  int root_people;  // the rest give every other organisation an administrator or more
  int folders;
  int root_folders;  // the rest one or two per organisation
  int root_events;
};

// Most people sit in the root organisation so that one list is long enough to measure.
void seed_tree(Seeder& s, const TreeSize& size) {
  std::string root = s.tenant("Acme", std::nullopt, "standard", {"acme.test"});
  s.user(UserSpec(kDemoAdminEmail, root, "root_admin").with_real_kdf());
  std::vector<std::string> tenants{root};
  // Ten regions, each with ten divisions, each with teams, until the size is reached.
  std::vector<std::string> regions, divisions;
  for (int r = 0; r < 10; ++r) {
    std::string name = "Region " + std::to_string(r + 1);
    regions.push_back(s.tenant(name, root, "standard", {domain_of("r", r + 1)}));
  }
  tenants.insert(tenants.end(), regions.begin(), regions.end());
  for (int d = 0; d < 100; ++d) {
    std::string name = "Division " + std::to_string(d + 1);
    divisions.push_back(s.tenant(name, regions[d % 10], "standard", {domain_of("d", d + 1)}));
  }
  tenants.insert(tenants.end(), divisions.begin(), divisions.end());
  for (int t = 0; tenants.size() < static_cast<size_t>(size.organisations); ++t) {
    tenants.push_back(s.tenant("Team " + std::to_string(t + 1), divisions[t % 100], "standard",
                               {domain_of("team", t + 1)}));
  }
  std::vector<std::vector<size_t>> members_of(tenants.size());
  for (int i = 0; s.users().size() < static_cast<size_t>(size.users); ++i) {
    const bool in_root = i < size.root_people;
    size_t t = in_root ? 0 : 1 + static_cast<size_t>(i - size.root_people) % (tenants.size() - 1);
    std::string role =
        in_root ? (i == 0 ? "tenant_admin" : "user")
                : (i - size.root_people < static_cast<int>(tenants.size()) - 1 ? "admin" : "user");
    std::string email = "user" + std::to_string(i + 1) + "@t" + std::to_string(t) + ".large.test";
    s.user(UserSpec(email, tenants[t], role));
    members_of[t].push_back(s.users().size() - 1);
  }
  for (int f = 0; f < size.folders; ++f) {
    size_t t = f < size.root_folders ? 0 : static_cast<size_t>(f) % tenants.size();
    std::vector<size_t> members;
    for (size_t k = 0; k < members_of[t].size() && k < 3; ++k) {
      members.push_back(
          members_of[t][(k + static_cast<size_t>(f) / tenants.size()) % members_of[t].size()]);
    }
    if (t == 0) members.insert(members.begin(), 0);  // the demo administrator
    s.folder_by_index(tenants[t], "Folder " + std::to_string(f + 1), members);
  }
  std::vector<std::string> root_people;
  for (size_t i : members_of[0]) root_people.push_back(s.users()[i].email);
  root_people.push_back(kDemoAdminEmail);
  s.audit_history(root, root_people,
                  {"Folder 1", "Folder " + std::to_string(size.root_folders + 1)}, size.root_events,
                  365);
  for (size_t t = 1; t <= 20; ++t) {
    std::vector<std::string> people;
    for (size_t i : members_of[t]) people.push_back(s.users()[i].email);
    s.audit_history(tenants[t], people, {"Folder " + std::to_string(t + 1)}, 1000, 365);
  }
}

}  // namespace

void seed_large(Seeder& s) {
  seed_tree(s, TreeSize{.organisations = 1000,
                        .users = 10000,
                        .root_people = 8000,
                        .folders = 2000,
                        .root_folders = 1000,
                        .root_events = 30000});
}

void seed_huge(Seeder& s) {
  seed_tree(s, TreeSize{.organisations = 10000,
                        .users = 100000,
                        .root_people = 80000,
                        .folders = 10000,
                        .root_folders = 5000,
                        .root_events = 100000});
}

}  // namespace quillet::devserver
