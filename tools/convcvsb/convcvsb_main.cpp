/*
 * Hands the program's arguments and standard streams to run, whose result becomes the exit code.
 */
#include "tools/convcvsb/convcvsb.h"

int main(int argc, char** argv) { return convcvsb::run(argc, argv, stdout, stderr); }
