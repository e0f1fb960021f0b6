#pragma once
// Writes a large JSON answer straight into its text, member by member: building a value tree
// for thousands of rows and then serialising it cost far more than the query.
#include <cstdint>
#include <string>
#include <string_view>

#include "quillet/core/json.hpp"
#include "quillet/core/json_writer.hpp"

namespace quillet::devserver {

class JsonWriter {
 public:
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }

  JsonWriter& key(std::string_view name) {
    separate();
    quote(name);
    out_ += ':';
    after_key_ = true;
    return *this;
  }
  void string(std::string_view text) {
    separate();
    quote(text);
  }
  void boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
  }
  void integer(int64_t value) {
    separate();
    out_ += std::to_string(value);
  }
  void null() {
    separate();
    out_ += "null";
  }
  // A value already held as a JSON value.
  void value(const core::Json& value) {
    separate();
    out_ += value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
  }

  std::string take() { return std::move(out_); }

 private:
  void open(char c) {
    separate();
    out_ += c;
    first_ = true;
  }
  void close(char c) {
    out_ += c;
    first_ = false;
  }
  void separate() {
    if (after_key_) {
      after_key_ = false;
    } else if (!first_) {
      out_ += ',';
    }
    first_ = false;
  }
  // Stored text is UTF-8 (it all came in as JSON), so the shared escape writes what the JSON
  // library would, and answers read the same either way.
  void quote(std::string_view text) { core::append_json_string(out_, text); }

  std::string out_;
  bool first_ = true;
  bool after_key_ = false;
};

}  // namespace quillet::devserver
