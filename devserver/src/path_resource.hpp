#pragma once
// The usual start of a handler that changes the resource its path names: that resource,
// found within the organisations the caller may manage, then the request's JSON body.
#include <utility>

#include "request_reading.hpp"
#include "router.hpp"

namespace quillet::devserver {

template <class Resource>
struct WithBody {
  Resource resource;
  Json body;
};

// The body is read only once the resource is found, so a request for an unknown or
// out-of-scope resource is refused for that whatever its body holds.
template <class Resource>
OrRefusal<WithBody<Resource>> with_body(OrRefusal<Resource> found, const Call& call) {
  if (!found) return core::err(std::move(found).error());
  auto body = read_object(call.req);
  if (!body) return core::err(std::move(body).error());
  return WithBody<Resource>{std::move(*found), std::move(*body)};
}

}  // namespace quillet::devserver
