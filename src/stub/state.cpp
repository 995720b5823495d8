/*
 * Defines sfx, a State with static storage, zero-initialised before any constructor.
 */
#include "state.h"

State sfx;
