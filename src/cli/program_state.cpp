/*
 * Defines the single ProgramState object, state, shared by the other files.
 */
#include "cli/program_state.h"

ProgramState state;
