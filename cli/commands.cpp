#include "commands.h"
namespace maruvane {
int runCommandLine(int, char**) { return 1; }
}
