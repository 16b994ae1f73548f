// trelwin: the FC tool's command line.
#include "trelwin.h"

int main(int argc, char** argv) { return trelwin::run(argc, argv, trelwin::commands()); }
