#pragma once
// Seeding a new store: picks the seed by name and hands back its test fixture.
#include <string>

#include "app.hpp"

namespace quillet::devserver {

// Fills an empty store with the "demo", "empty", "healthy", "large" or "huge" organisation
// (seeds.hpp), made with the project's own crypto. Returns the test fixture (private keys of the
// made-up accounts and devices, folder keys), which never goes into the store:
//   {"users":[{"id","email","privateKey","publicKey","vaultKey"}],
//    "devices":[{"id","userId","privateKey","publicKey"}],
//    "folders":[{"id","name","folderKey"}]}
Json seed_store(App& app, const std::string& kind);

// The fixture of a store that was not seeded by this run: no keys are known.
Json empty_fixture();

inline constexpr const char* kDemoAdminEmail = "admin@acme.test";

}  // namespace quillet::devserver
