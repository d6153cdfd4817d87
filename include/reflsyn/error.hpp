// Errors of the library: a kind and one sentence.
//
// The library throws reflsyn::Error only for a request that cannot be made (bad usage: an option number
// out of range, an engine setting that does not apply), or that ends without its answer (stopped by the
// caller, a search that found nothing). What is wrong with a design is never an error: it
// is a finding on the design (a code and a sentence), and the design is still returned.
#pragma once

#include <stdexcept>
#include <string>

namespace reflsyn {

class Error : public std::runtime_error {
 public:
  enum class Kind {
    usage,        // the request is malformed (a program exits with status 2)
    input,        // an input line or file cannot be read as designs (status 1)
    io,           // a file cannot be read or written (status 1)
    interrupted,  // the caller's hook stopped the work (status 1)
    unmet,        // a search found no design that meets its limits (status 1)
  };
  Error(Kind kind, const std::string& sentence) : std::runtime_error(sentence), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace reflsyn
