// A program's own model: the names a user of reflsyn is free to choose (a header model.hpp, a namespace
// model, a struct Analysis) beside the library's.
#pragma once

namespace model {

struct Analysis {
  double efficiency = 0;
};

inline Analysis analysis_of(double efficiency) {
  return Analysis{efficiency};
}

}  // namespace model
