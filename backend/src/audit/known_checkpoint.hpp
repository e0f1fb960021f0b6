#pragma once
// Which earlier export a new one of an organisation is compared with, shared by the console's
// chained export and the command line's audit stream.
#include <string>

#include "checkpoint_store.hpp"
#include "quillet/core/json.hpp"

namespace quillet::backend::audit {

// The continuity record against the organisation's own checkpoint, else one this machine
// recorded under another id for an organisation of the same name (a server that presents a
// known organisation under a new id must not make its log look new). `first_name` becomes the
// organisation's name as first seen.
core::Json compare_with_known(const CheckpointStore& store, const ExportIdentity& who,
                              const ChainedEvents& chained, std::string& first_name);

}  // namespace quillet::backend::audit
