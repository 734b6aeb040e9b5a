// SPDX-License-Identifier: GPL-2.0-or-later
// The program that carries the tests' precompiled GoogleTest header; it
// does nothing.
int main() { return 0; }
