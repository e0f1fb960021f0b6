/*
 * Chooses the baseline for a new export and returns the comparison record: first the
 * organisation's own checkpoint, then one recorded under another id with the same name. A failed
 * read ends the search with an unreadable record instead of passing for no checkpoint.
 */
#include "known_checkpoint.hpp"

#include <algorithm>

namespace quillet::backend::audit {

using core::Json;

Json compare_with_known(const CheckpointStore& store, const ExportIdentity& who,
                        const ChainedEvents& chained, std::string& first_name) {
  auto before = store.read();
  if (!before) return unreadable_checkpoint(before.error());
  if (*before) {
    // An empty recorded name leaves the caller's value in place.
    if (!(*before)->organisation_name.empty()) first_name = (*before)->organisation_name;
    return compare_with(**before, chained);
  }
  auto others = store.other_organisations();
  if (!others) return unreadable_checkpoint(others.error());
  if (others->empty()) return first_export();
  // An empty name never matches, or nameless organisations would be taken for each other.
  const auto same_name = std::find_if(others->begin(), others->end(), [&](const auto& other) {
    return !who.organisation_name.empty() && other.organisation_name == who.organisation_name;
  });
  if (same_name == others->end()) return unmatched_export(*others);
  // The listed entries come without events, so the full checkpoint is read before comparing.
  auto earlier = store.of_organisation(same_name->organisation).read();
  if (!earlier) return unreadable_checkpoint(earlier.error());
  if (!*earlier) return unmatched_export(*others);
  Json found = compare_with(**earlier, chained);
  found["message"] = "the server now presents \u201c" + who.organisation_name +
                     "\u201d, exported before as " + same_name->organisation + ", as " +
                     who.organisation + "; " + found["message"].get<std::string>();
  found["earlierId"] = same_name->organisation;
  return found;
}

}  // namespace quillet::backend::audit
