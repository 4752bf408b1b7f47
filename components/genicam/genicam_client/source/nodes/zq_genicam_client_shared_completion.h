#pragma once
// A chain of asynchronous node steps shares one copy of its caller's
// completion: a step that wraps it holds a pointer, so a chain through n
// nodes holds n small steps instead of n nested copies of every wrapper
// below it. Not thread-safe beyond the shared pointer's count: a chain runs
// one step at a time.

#include <memory>
#include <utility>

namespace zq {

template <class TCompletion>
using TSharedCompletion = std::shared_ptr<const TCompletion>;

template <class TCompletion>
TSharedCompletion<TCompletion> shareCompletion(const TCompletion& completion) {
  return std::make_shared<const TCompletion>(completion);
}

// Calls the shared completion unless it is empty.
template <class TCompletion, class... TArguments>
void complete(const TSharedCompletion<TCompletion>& completion, TArguments&&... arguments) {
  if (*completion) (*completion)(std::forward<TArguments>(arguments)...);
}

}  // namespace zq
