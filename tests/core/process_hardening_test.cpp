// The hardening every main calls first: a program that holds keys cannot be dumped or traced.
#include <sys/prctl.h>

#include <gtest/gtest.h>

#include "quillet/core/process_hardening.hpp"

namespace quillet::core {
namespace {

TEST(ProcessHardening, OnlyAProgramHoldingKeysTurnsOffDumps) {
  ASSERT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  harden_process(2, HoldsKeys::no);
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  harden_process(2, HoldsKeys::yes);
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

}  // namespace
}  // namespace quillet::core
