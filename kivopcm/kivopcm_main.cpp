/*
 * Entry point that hands the arguments and standard streams to kivopcm::run.
 */
#include "kivopcm/kivopcm.h"

int main(int argc, char** argv) { return kivopcm::run(argc, argv, stdout, stderr); }
