#pragma once
// The organisation tree, read whole from the store (it is small even in the large seed).
#include <string>
#include <vector>

#include "app.hpp"

namespace quillet::devserver {

struct TreeNode {
  std::string id;
  int depth = 0;  // relative to the subtree's top
};

// The tenant and everything below it, depth first, parents before children, siblings in
// creation order.
std::vector<TreeNode> subtree(App& app, const std::string& top_id);
// True when `tenant_id` is `ancestor_id` or lies below it.
bool is_within(App& app, const std::string& tenant_id, const std::string& ancestor_id);

}  // namespace quillet::devserver
