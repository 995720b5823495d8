// The console dialogue: the line end that opens every member's line, and
// the yes/no prompt.
#include "stub/stub.h"

void new_line() {
    put_char('\r');
    put_char('\n');
}

// Only Y and N, in either case, answer; every other key (Enter, digits, the
// zero that leads an extended key) is ignored without echo. Clearing bit 5
// folds lower case onto upper case; the answer is echoed so, with a blank.
bool ask_yes_no() {
    print_text(prompt_text);
    uint8_t key;
    do key = get_key() & 0xDF;
    while (key != 'Y' && key != 'N');
    put_char(key);
    put_char(' ');
    return key == 'Y';
}
