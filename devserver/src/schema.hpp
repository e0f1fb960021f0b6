#pragma once
#include "store.hpp"

namespace quillet::devserver {

// Creates the tables when they are missing. True when the store was empty before.
bool ensure_schema(Db& db);

}  // namespace quillet::devserver
