/*
 * Gives callers the library's version, the compiled-in kVersion.
 */
#include "reflsyn/version.hpp"

namespace reflsyn {

std::string_view version() {
  return kVersion;
}

}  // namespace reflsyn
