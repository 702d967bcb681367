// Whole calls of both built plugins, in process and through the kelp command line.
#include <gtest/gtest.h>

int main_placeholder;
