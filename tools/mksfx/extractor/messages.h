// The extractor's messages as it prints them, made from the core's own
// texts (core/messages.h), so that what mksfx predicts or reports of a run
// reads as the run itself does.
#ifndef MKSFX_EXTRACTOR_MESSAGES_H
#define MKSFX_EXTRACTOR_MESSAGES_H

#include <string>

#include "core/messages.h"

namespace mksfx {

// A text as the extractor's error_exit prints it, its error suffix after
// it: "Write Error" from write_text.
inline std::string error_words(const char* text) { return std::string(text) + error_suffix; }

// What a report says of a member at which the extractor stops with the
// message `words`.
inline std::string stops_with(const std::string& words) { return "the extractor stops at it with \"" + words + "\""; }

}  // namespace mksfx

#endif
