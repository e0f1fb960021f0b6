/*
 * Walks the tenants table along parent_id, downwards with an explicit stack to list a subtree and
 * upwards row by row to test descent. An unknown top gives an empty list.
 */
#include "tree.hpp"

#include <map>

namespace quillet::devserver {

std::vector<TreeNode> subtree(App& app, const std::string& top_id) {
  std::map<std::string, std::vector<std::string>> children;
  bool found = false;
  Stmt s = app.db.prepare("SELECT id, parent_id FROM tenants ORDER BY seq");
  while (s.step()) {
    std::string id = s.text(0);
    if (id == top_id) found = true;
    if (auto parent = s.optional_text(1)) children[*parent].push_back(std::move(id));
  }
  std::vector<TreeNode> out;
  if (!found) return out;
  // Iterative walk: the large seed has deep chains and recursion is not needed.
  std::vector<TreeNode> stack{{top_id, 0}};
  while (!stack.empty()) {
    TreeNode node = std::move(stack.back());
    stack.pop_back();
    auto it = children.find(node.id);
    if (it != children.end()) {
      // The stack gives back the last push first, so children b, c are pushed as c, b and b comes
      // out first.
      for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) {
        stack.push_back({*c, node.depth + 1});
      }
    }
    out.push_back(std::move(node));
  }
  return out;
}

bool is_within(App& app, const std::string& tenant_id, const std::string& ancestor_id) {
  std::string current = tenant_id;
  // The bound ends the walk with false if parent links ever form a loop.
  for (int guard = 0; guard < 10000; ++guard) {
    if (current == ancestor_id) return true;
    auto parent = app.db.text("SELECT parent_id FROM tenants WHERE id = ?1", current);
    if (!parent) return false;
    current = *parent;
  }
  return false;
}

}  // namespace quillet::devserver
