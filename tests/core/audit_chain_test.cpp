// The canonical form and the chain rule of chained audit exports, checked against values
// worked out outside this code: the constants below come from Python's json and hashlib
// (json.dumps(v, sort_keys=True, ensure_ascii=False, separators=(",", ":")) and
// hashlib.sha256), and so does the file in tests/data/audit-chain-independent.jsonl.
#include <gtest/gtest.h>

#include <string>

#include "quillet/core/audit_chain.hpp"
#include "quillet/core/audit_verify.hpp"
#include "quillet/core/json.hpp"

namespace quillet::core {
namespace {

// Checks the text form that audit events are hashed in, the hash chain built on it, and the
// verifier that reads a finished export. canonical_json() turns a parsed event into one fixed
// spelling, and audit_chain_value() combines that text with the previous chain value, so both have
// to agree with the outside program to the byte. The file test then runs the same two events
// through verify_audit_file() and expects the same head.
struct CanonicalCase {
  std::string json;
  std::string canonical;  // "" = no canonical form
};

TEST(AuditChain, CanonicalForm) {
  // Numbers are judged by value, not spelling: 1.0 gives 1, 1e3 gives 1000 and -0 gives 0. The
  // last whole number accepted is 9007199254740991, and one more is refused. A repeated key or a
  // fraction at any depth, as in the last case, leaves the whole document without a canonical
  // form.
  const CanonicalCase cases[] = {
      {R"({"b":1,"a":[true,false,null],"A":{}})", R"({"A":{},"a":[true,false,null],"b":1})"},
      {R"( { "x" : "y" } )", R"({"x":"y"})"},
      // Keys by UTF-8 bytes: "Z" < "a" < "é" < "東".
      {"{\"\xe6\x9d\xb1\":1,\"\xc3\xa9\":2,\"a\":3,\"Z\":4}",
       "{\"Z\":4,\"a\":3,\"\xc3\xa9\":2,\"\xe6\x9d\xb1\":1}"},
      // Only quote, backslash and control characters are escaped; "/" and DEL stay.
      {R"("q\" b\\ s\/ \b\f\n\r\t \u0001\u001f \u007f \u00e9 \ud83d\udd11")",
       "\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f \x7f \xc3\xa9 \xf0\x9f\x94\x91\""},
      {"0", "0"},
      {"-0", "0"},
      {"1.0", "1"},
      {"-42", "-42"},
      {"1e3", "1000"},
      {"9007199254740991", "9007199254740991"},
      {"-9007199254740991", "-9007199254740991"},
      {"9007199254740992", ""},
      {"18446744073709551615", ""},
      {"1.5", ""},
      {"1e300", ""},
      {R"({"a":1,"a":2})", ""},
      {R"([{"x":[{"y":0.25}]}])", ""},
  };
  for (const auto& c : cases) {
    auto value = parse_json(c.json);
    // Refused cases have to parse as well, so the refusal comes from canonical_json and not from
    // the parser.
    ASSERT_TRUE(value) << c.json;
    auto canonical = canonical_json(*value);
    if (c.canonical.empty()) {
      EXPECT_FALSE(canonical) << c.json;
    } else {
      ASSERT_TRUE(canonical) << c.json << ": " << canonical.error();
      EXPECT_EQ(*canonical, c.canonical) << c.json;
    }
  }
  EXPECT_EQ(canonical_json(*parse_json("2.5")).error(),
            "the number 2.5 has no canonical form (only whole numbers up to 2^53 - 1 are allowed)");
}

TEST(AuditChain, ChainRuleMatchesAnIndependentComputation) {
  const Json first = *parse_json(
      R"({"id":"e1","createdAt":"2026-12-14T06:01:02.123Z","actorEmail":"ana@acme.test",)"
      R"("action":"user.login","targetName":"Zo\u00eb \"Payroll\" \u6771\u4eac",)"
      R"("detail":"line\nbreak\u0001\\/","ip":"10.0.0.7","n":-42,"extra":{"b":[1,true,null],"a":""}})");
  const Json second = *parse_json(
      R"({"id":"e2","createdAt":"2026-12-14T06:01:03Z","actorEmail":"","action":"secret.copy",)"
      R"("targetName":"","detail":"","ip":""})");
  const std::string first_canonical =
      R"({"action":"user.login","actorEmail":"ana@acme.test","createdAt":"2026-12-14T06:01:02.123Z",)"
      R"("detail":"line\nbreak\u0001\\/","extra":{"a":"","b":[1,true,null]},"id":"e1","ip":"10.0.0.7",)"
      "\"n\":-42,\"targetName\":\"Zo\xc3\xab \\\"Payroll\\\" \xe6\x9d\xb1\xe4\xba\xac\"}";
  EXPECT_EQ(canonical_json(first).value(), first_canonical);

  // The first link starts from kAuditChainStart and the second from chain1, so changing or moving
  // an event alters the values after it.
  const std::string chain1 = audit_chain_value(kAuditChainStart, canonical_json(first).value());
  const std::string chain2 = audit_chain_value(chain1, canonical_json(second).value());
  // These constants pin the format: if one has to change, exports written earlier no longer
  // verify.
  EXPECT_EQ(chain1, "fe9fe5245b5dc39d731ee401a1eae51ac44b96b806e6690b5427089b90660893");
  EXPECT_EQ(chain2, "ea5c8b80beb72633cfd9197e8c3569d8fa00b1b1922ae61e5198ee77062e1d6a");
  // The event text goes in unchanged, and the line keeps the order prev, event, chain, which is
  // not the sorted order of the canonical form.
  EXPECT_EQ(audit_chain_line(kAuditChainStart, "event", R"({"id":"x"})", chain1),
            R"({"prev":")" + std::string(kAuditChainStart) + R"(","event":{"id":"x"},"chain":")" +
                chain1 + R"("})");
}

TEST(AuditChain, AFileWrittenByAnotherProgramVerifies) {
  const auto verdict =
      verify_audit_file(std::string(QUILLET_TEST_DATA) + "/audit-chain-independent.jsonl");
  EXPECT_EQ(verdict.kind, AuditVerdictKind::Valid) << verdict.message;
  EXPECT_EQ(verdict.events, 2U);
  // The head equals chain2 of the test above.
  EXPECT_EQ(verdict.message,
            "valid: 2 events from 2026-12-14T06:01:02.123Z to 2026-12-14T06:01:03Z, head "
            "ea5c8b80beb72633cfd9197e8c3569d8fa00b1b1922ae61e5198ee77062e1d6a\n"
            "exported from https://vault.example.com, organisation t-1, every event, at "
            "2026-12-15T10:00:00.000Z by Quillet Admin 0.1.0\n"
            "no earlier full export");
}

TEST(AuditChain, FilesThatCannotBeRead) {
  const auto missing = verify_audit_file("/nonexistent/quillet/export.jsonl");
  EXPECT_EQ(missing.kind, AuditVerdictKind::Unreadable);
  EXPECT_EQ(missing.message,
            "unreadable: cannot open /nonexistent/quillet/export.jsonl: No such file or directory");
  // The exit status a command reports for an unreadable file.
  EXPECT_EQ(exit_status(missing.kind), 2);
  // A directory can be opened but not read, so this reaches the read error where the missing file
  // stops at the open.
  const auto folder = verify_audit_file("/");
  EXPECT_EQ(folder.kind, AuditVerdictKind::Unreadable);
  EXPECT_EQ(folder.message, "unreadable: cannot read /: Is a directory");
}

}  // namespace
}  // namespace quillet::core
