#pragma once

#include <string_view>

namespace orvan {

// C atoi semantics for numbers that arrive from outside (commands, the
// configuration file): leading white space, an optional sign, decimal digits
// up to the first other character, 0 without digits. A number out of range
// saturates at the int limits instead of being undefined.
int AtoiSaturating(std::string_view text);

}  // namespace orvan
