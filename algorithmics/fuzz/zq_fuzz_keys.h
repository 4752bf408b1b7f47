#pragma once
// Keys of a fuzz run: a key file with random keys in a private directory, removed at exit.

namespace zq {
namespace algorithmics {
namespace fuzz {

void installKeys();

}  // namespace fuzz
}  // namespace algorithmics
}  // namespace zq
