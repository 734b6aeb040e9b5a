#pragma once
namespace maruvane {
int runCommandLine(int argc, char** argv);
}
