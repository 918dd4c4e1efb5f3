// Wildcard matching is plain byte work without any system call; both builds
// share the one implementation.
#include "platform/posix/wildcard_match.cpp"
