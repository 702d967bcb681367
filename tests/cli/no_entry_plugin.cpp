// A shared object that is not a plugin: it loads but exports no entry_point.
#include <cstdio>

extern "C" __attribute__((visibility("default"))) void help() { std::printf("no entry point here\n"); }
