// The table linked into the programs: whatever the front-end build produced (or the placeholder
// page) must be complete and servable.
#include <string>

#include <gtest/gtest.h>

#include "quillet/assets/asset_table.hpp"

namespace qa = quillet::assets;

TEST(EmbeddedAssets, EveryEntryDecompressesAndIndexHasTheNoncePlaceholder) {
  const auto table = qa::all_assets();
  ASSERT_FALSE(table.empty());
  std::string previous;
  for (const auto& asset : table) {
    SCOPED_TRACE(std::string(asset.path));
    EXPECT_TRUE(asset.path.starts_with("/"));
    EXPECT_LT(previous, asset.path);
    previous = asset.path;
    EXPECT_TRUE(qa::load_asset(asset.path).has_value());
  }
  const auto index = qa::load_asset("/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_NE(index->find("<title>Quillet Admin</title>"), std::string::npos);
  EXPECT_NE(index->find(qa::kNoncePlaceholder), std::string::npos);
}
