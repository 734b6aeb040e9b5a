#include "commands.h"

int main(int argc, char** argv) { return maruvane::runCommandLine(argc, argv); }
