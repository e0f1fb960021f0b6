#pragma once
// An in-process stand-in for the vault server: it records every request and answers from
// a per-test script, so a test can assert both the answer and exactly what was sent.
#include <httplib.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillet::testing {

struct RecordedRequest {
  std::string method;
  std::string path;                            // as sent, after "/api/v1", with its query
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  bool has_header(const std::string& name) const { return headers.count(name) != 0; }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct ScriptedResponse {
  int status = 200;
  std::string body;  // sent as application/json
  std::chrono::milliseconds delay{0};
};

class FakeVaultServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  FakeVaultServer() {
    server_.set_logger([](const httplib::Request&, const httplib::Response&) {});
    // As production servers do: an answer is not held back waiting for the peer's ACK.
    server_.set_tcp_nodelay(true);
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      RecordedRequest rec;
      rec.method = req.method;
      rec.path = req.target;
      if (rec.path.rfind("/api/v1", 0) == 0) rec.path = rec.path.substr(7);
      for (const auto& [k, v] : req.headers) {
        std::string lower;
        for (char c : k) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        rec.headers[lower] = v;
      }
      rec.body = req.body;
      ScriptedResponse answer = respond(rec);
      if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
      res.status = answer.status;
      res.set_content(answer.body, "application/json");
    };
    const char* pattern = R"(/.*)";
    server_.Get(pattern, handle);
    server_.Post(pattern, handle);
    server_.Put(pattern, handle);
    server_.Patch(pattern, handle);
    server_.Delete(pattern, handle);
    server_.Options(pattern, handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket already listens after bind; wait for the accept loop as well.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeVaultServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  FakeVaultServer(const FakeVaultServer&) = delete;
  FakeVaultServer& operator=(const FakeVaultServer&) = delete;

  int port() const { return port_; }
  // The canonical server address to sign in with ("127.0.0.1:{port}", plain HTTP).
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Answers for "METHOD /path" (path without "/api/v1", query included), used in order;
  // the last one repeats.
  void on(const std::string& method, const std::string& path, ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    script_[method + " " + path].push_back(std::move(response));
  }
  void on(const std::string& method, const std::string& path, int status, std::string body) {
    on(method, path, ScriptedResponse{status, std::move(body), {}});
  }
  // A handler for everything the script does not cover.
  void fallback(Handler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  size_t request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  void clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

 private:
  ScriptedResponse respond(const RecordedRequest& rec) {
    Handler fb;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(rec);
      auto it = script_.find(rec.method + " " + rec.path);
      if (it != script_.end() && !it->second.empty()) {
        ScriptedResponse r = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
        return r;
      }
      fb = fallback_;
    }
    if (fb) return fb(rec);
    return ScriptedResponse{404, R"({"error":"not scripted"})", {}};
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<ScriptedResponse>> script_;
  std::vector<RecordedRequest> requests_;
  Handler fallback_;
};

}  // namespace quillet::testing
