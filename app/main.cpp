/*
 * Hands the command line to CorvaneApplication::run and returns its result as the exit status.
 */
#include "CorvaneApplication.h"

int main(int argc, char **argv) { return CorvaneApplication::run(argc, argv); }
