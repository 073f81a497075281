/*
 * Entry point that hands the arguments and standard streams to bin2kivo::run.
 */
#include "tools/bin2kivo/bin2kivo.h"

int main(int argc, char** argv) { return bin2kivo::run(argc, argv, stdout, stderr); }
