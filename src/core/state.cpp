/*
 * Gives the extern in state.h its one definition, shared by reader, decoder and writer.
 */
#include "core/state.h"

State state;
