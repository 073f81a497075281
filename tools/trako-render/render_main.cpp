/*
 * Hands the command line to run, whose result becomes the exit status.
 */
#include <cstdio>

#include "tools/trako-render/render.h"

int main(int argc, char** argv) { return trako_render::run(argc, argv, stdout, stderr); }
