// A unit built without exceptions in an image that has them elsewhere
// (uncaught.cpp): std::vector::at's exception cannot pass its frame.
#include <vector>

[[gnu::noinline]] int element(const std::vector<int>& v, unsigned i) { return v.at(i); }
