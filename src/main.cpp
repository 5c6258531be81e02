/*
 * Program entry: all work is handed to the shell's run.
 */
#include "shell/run.h"

int main() { zanvo::shell::run(); }
