/*
 * Program entry: hands the arguments and the standard streams to run.
 */
#include "tools/rufex/rufex.h"

int main(int argc, char** argv) { return rufex::run(argc, argv, stdout, stderr); }
