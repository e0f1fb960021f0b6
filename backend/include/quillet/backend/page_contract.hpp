#pragma once
// What the page and the programs that answer it agree on besides the command table: the size
// of a call and the calls only the window answers. The page reads the same values from
// ui/src/generated/page-contract.ts, which is generated from this header and the table.
#include <cstddef>
#include <string_view>

namespace quillet::backend {

// The largest call either console takes: the window's bridge and the browser console's /ipc/.
inline constexpr size_t kMaxCallBytes = size_t{1} << 20;
// One host_save_file call: it carries a piece of the page's file and no secret.
inline constexpr size_t kMaxSaveCallBytes = size_t{16} << 20;
// A file the window puts together from pieces before it asks where to save it.
inline constexpr size_t kMaxSavedFileBytes = size_t{256} << 20;
// An access review, saved or carried on from a file: far past an organisation's worth of
// decisions.
inline constexpr size_t kMaxReviewBytes = size_t{8} << 20;

// The calls only the window's shell answers (the browser console has none of them).
inline constexpr std::string_view kHostCapabilities = "host_capabilities";
inline constexpr std::string_view kHostSaveFile = "host_save_file";

}  // namespace quillet::backend
