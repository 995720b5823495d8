#include "window.h"

// Zero from start-up on, as a match that reaches back before the first
// member's first byte must still read defined values.
window_byte window_bytes[65536];
