/*
 * Runs the seed named by kind through one Seeder inside a single transaction, then returns the
 * keys that Seeder gathered as the fixture.
 */
#include "seed.hpp"

#include "seeder.hpp"
#include "seeds.hpp"
#include "store.hpp"

namespace quillet::devserver {

Json seed_store(App& app, const std::string& kind) {
  Seeder seeder(app);
  Transaction tx(app.db);
  if (kind == "empty") {
    seed_empty(seeder);
  } else if (kind == "large") {
    seed_large(seeder);
  } else if (kind == "huge") {
    seed_huge(seeder);
  } else if (kind == "healthy") {
    seed_healthy(seeder);
  } else {
    // Takes "demo" and any name not matched above.
    seed_demo(seeder);
  }
  tx.commit();
  return seeder.fixture();
}

Json empty_fixture() {
  return Json{{"users", Json::array()}, {"devices", Json::array()}, {"folders", Json::array()}};
}

}  // namespace quillet::devserver
