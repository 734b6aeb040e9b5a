// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
namespace maruvane {
int runCommandLine(int argc, char** argv);
}
