// The Python module reflsyn: designs, analyses, cuts and exported files of offset Dragonian antennas, the
// prescribed values as NumPy arrays broadcast against each other, the results as NumPy arrays keyed by
// reflsyn-solve's field names.
//
// The keyword arguments are read by reflsyn-solve's option table, option by option (no argument list is
// made or parsed), so a bad value is refused with the sentence reflsyn-solve prints. A long grid is solved
// with the GIL released on one worker per core; each worker writes the rows of its stretches of the grid into
// arrays allocated before it starts. Nothing is printed and no state is kept between calls.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "model/feed_table.hpp"
#include "reflsyn/files.hpp"
#include "reflsyn/reflsyn.hpp"
#include "solve/patterns.hpp"
#include "solve/request.hpp"
#include "solve/solve.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// ---------------------------------------------------------------------------------------------------------
// The request: keyword arguments turned into the option table's options and read by it one by one.

[[noreturn]] void refuse(const std::string& sentence) {
  // Every refusal of a value becomes a Python ValueError that carries the option table's sentence
  // unchanged.
  throw py::value_error(sentence);
}
// A value of the wrong Python type becomes a TypeError, as Python's own functions do, while a
// value of the right type but bad content goes through refuse.
[[noreturn]] void wrong_type(const std::string& sentence) {
  throw py::type_error(sentence);
}

// Reads __name__ from the object's type, so a list gives "list" and a NumPy scalar gives its NumPy
// type name, for the wrong_type sentences.
std::string type_name(const py::handle& h) {
  return py::str(py::type::handle_of(h).attr("__name__"));
}

// The option table's shortest-decimal formatting gives text that parses back to the same double,
// not a value rounded by a fixed printf precision.
std::string number_text(double v) {
  std::string text;
  reflsyn::solve::append_shortest(text, v);
  return text;
}

// A whole number given as a Python int (not a bool, not a float), as text for the option table.
std::string whole_text(const py::handle& h, const std::string& what) {
  // bool is a subclass of int in Python, so True would pass the first test; the second test
  // refuses it. Floats such as 3.0 are refused too.
  if (!py::isinstance<py::int_>(h) || py::isinstance<py::bool_>(h))
    wrong_type(what + ": needs an int, not " + type_name(h));
  // str() of a Python int gives all its digits whatever its size, so no range is checked here;
  // that is left to whatever reads the text.
  return py::str(h);
}

std::string text_of(const py::handle& h, const std::string& what) {
  // Only a real str passes; bytes and path objects are refused here, unlike in path_of.
  if (!py::isinstance<py::str>(h)) wrong_type(what + ": needs a str, not " + type_name(h));
  Py_ssize_t size = 0;
  // UTF-8 encoding fails for a str that holds a lone surrogate. It then returns null and leaves a
  // Python error set.
  const char* utf8 = PyUnicode_AsUTF8AndSize(h.ptr(), &size);
  if (!utf8) {
    // The pending Python error is cleared first, so the ValueError thrown next is the only error
    // reported.
    PyErr_Clear();
    refuse(what + ": is not text that can be written (it holds a lone surrogate)");
  }
  // The size is passed as well, so an embedded NUL character is kept instead of ending the string.
  return std::string(utf8, static_cast<size_t>(size));
}

// A path, or part of one, as the file system takes it: os.fspath, then os.fsencode (a str's lone
// surrogates are the bytes they stand for, as os.fsdecode made them). A NUL is refused before anything is
// made.
std::string path_of(const py::handle& h, const std::string& what) {
  const py::module_ os = py::module_::import("os");
  py::object path;
  try {
    // os.fspath accepts str, bytes and any object with __fspath__, such as pathlib.Path. It raises
    // TypeError for anything else, which is caught here and reported with this module's sentence.
    path = os.attr("fspath")(h);
  } catch (const py::error_already_set&) {
    wrong_type(what + ": needs a str, bytes or path, not " + type_name(h));
  }
  std::string bytes;
  try {
    // os.fsencode turns a str into bytes in the file-system encoding, lone surrogates back into
    // the bytes they stand for. Bytes pass through unchanged.
    bytes = os.attr("fsencode")(path).cast<py::bytes>();
  } catch (const py::error_already_set&) {
    refuse(what + ": is not a name the file system can take");
  }
  // A NUL would cut the path short in every C call that receives it, so it is refused before the
  // path becomes an option's value.
  if (bytes.find('\0') != std::string::npos) refuse(what + ": a path holds no NUL character");
  return bytes;
}

// True or False, as a Python bool or a NumPy bool.
bool switch_of(const py::handle& h, const std::string& what) {
  // NumPy's bool_ is not a subclass of Python's bool, hence the second test. Ints such as 0 and 1
  // are refused as switches.
  if (py::isinstance<py::bool_>(h)) return h.cast<bool>();
  if (py::isinstance(h, py::module_::import("numpy").attr("bool_")))
    return py::bool_(h.attr("item")()).cast<bool>();
  wrong_type(what + ": needs a bool, not " + type_name(h));
}

// A real number given as a Python or NumPy number (not a str, not a bool), as its shortest decimal.
std::string real_text(const py::handle& h, const std::string& what) {
  // str, bytes and bool are refused first because float() would accept "1.5" and True.
  // PyNumber_Check admits ints, floats, NumPy scalars and other numeric objects; complex numbers
  // are excluded because they have no single real value.
  if (py::isinstance<py::str>(h) || py::isinstance<py::bytes>(h) || py::isinstance<py::bool_>(h) ||
      !PyNumber_Check(h.ptr()) || PyComplex_Check(h.ptr()))
    wrong_type(what + ": needs a number, not " + type_name(h));
  // float() of the object, then its shortest decimal: a Python int 3 becomes "3" and 0.1 becomes
  // "0.1".
  return number_text(py::float_(py::reinterpret_borrow<py::object>(h)).cast<double>());
}

// An option counts as known when the --help text has a line holding two spaces, the flag, and then
// a space or the line's end. A longer flag that merely begins with the same letters does not
// match.
bool table_knows(std::string_view flag) {
  const std::string help = reflsyn::solve::help_text();
  return help.find("  " + std::string(flag) + " ") != std::string::npos ||
         help.find("  " + std::string(flag) + "\n") != std::string::npos;
}

// The settings of an analysis, analyze=dict(...): each key is the option of the same name.
constexpr std::string_view kAnalysisKeys[] = {"wavelength",
                                              "frequency",
                                              "unit",
                                              "feed",
                                              "taper",
                                              "polarisation",
                                              "method",
                                              "feed_diameter",
                                              "po_sampling",
                                              "po_accuracy",
                                              "cut_width",
                                              "cut_points",
                                              "cut_phi",
                                              "mask",
                                              "elevation",
                                              "ground_temperature",
                                              "sky_temperature",
                                              "receiver_temperature",
                                              "feed_pattern",
                                              "feed_phase_centre",
                                              "waist",
                                              "horn_radius",
                                              "horn_slant_length",
                                              "surface_rms",
                                              "surface_correlation",
                                              "surface_seed",
                                              "surface",
                                              "feed_offset"};
// These settings are read through real_text as numbers. The other keys of kAnalysisKeys are read
// as text, except feed_pattern, feed_offset and cut_phi, which have forms of their own when not
// given as a str.
bool numeric_key(std::string_view key) {
  return key == "wavelength" || key == "frequency" || key == "taper" || key == "feed_diameter" ||
         key == "po_sampling" || key == "po_accuracy" || key == "cut_width" || key == "cut_points" ||
         key == "elevation" || key == "ground_temperature" || key == "sky_temperature" ||
         key == "receiver_temperature" || key == "feed_phase_centre" || key == "waist" ||
         key == "horn_radius" || key == "horn_slant_length" || key == "surface_rms" ||
         key == "surface_correlation" || key == "surface_seed";
}

// Cuts given as cuts() and read_cut() give them, {phi_deg: {"angle_deg": ..., "co": ..., "cross": ...}},
// as complex Ludwig-3 cuts (angles in radians), their angles in equal rising steps. `what` names them.
std::vector<reflsyn::model::PoCut> cuts_from(const py::handle& given, const std::string& what) {
  // The cuts must be a dict. Any other type is a TypeError naming what was given.
  if (!py::isinstance<py::dict>(given))
    wrong_type(what + ": needs a dict of cuts keyed by phi, not " + type_name(given));
  std::vector<reflsyn::model::PoCut> cuts;
  // Each entry of the dict is one cut: the key is phi in degrees, the value a dict of three
  // arrays. The cuts keep the dict's order.
  for (const auto& [k, v] : given.cast<py::dict>()) {
    // where prefixes each sentence with the cut's place, such as analyze["feed_pattern"][45].
    const std::string where = what + "[" + py::str(k).cast<std::string>() + "]";
    reflsyn::model::PoCut c;
    // The key passes through real_text and back to a double, so an int, float or NumPy number is
    // taken; degrees become radians.
    c.phi = std::stod(real_text(k, where + " (its key, phi in degrees)")) * (std::numbers::pi / 180);
    if (!py::isinstance<py::dict>(v)) wrong_type(where + ": needs a dict of angle_deg, co and cross");
    const py::dict d = v.cast<py::dict>();
    for (const char* key : {"angle_deg", "co", "cross"})
      if (!d.contains(key)) refuse(where + ": needs angle_deg, co and cross");
    // forcecast lets lists and integer or float arrays convert. ensure gives a null array when the
    // conversion fails, and that is tested below.
    const auto angles =
        py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(d["angle_deg"]);
    const auto co =
        py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>::ensure(d["co"]);
    const auto cross =
        py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>::ensure(d["cross"]);
    // A scalar (ndim 0) or a nested list (ndim 2) is refused here.
    if (!angles || !co || !cross || angles.ndim() != 1 || co.ndim() != 1 || cross.ndim() != 1)
      wrong_type(where + ": angle_deg, co and cross need to be 1-D arrays of numbers");
    const py::ssize_t n = angles.size();
    if (n < 2 || co.size() != n || cross.size() != n)
      refuse(where + ": angle_deg, co and cross need the same length, at least 2");
    // The step comes from the two end points. Every angle must then lie within 1e-9 (relative) of
    // start + step * i. For [-10, 0, 10] the step is 10 and every angle fits. For [0, 1, 3] the
    // step is 1.5, 1 misses 1.5, and the cut is refused.
    const double step = (angles.at(n - 1) - angles.at(0)) / static_cast<double>(n - 1);
    for (py::ssize_t i = 0; i < n; ++i) {
      const double a = angles.at(i);
      // The negated comparisons also refuse NaN, for which every comparison is false. step > 0
      // refuses falling or constant angles.
      if (!std::isfinite(a) ||
          !(std::abs(a - (angles.at(0) + step * static_cast<double>(i))) <= 1e-9 * (1 + std::abs(a))) ||
          !(step > 0))
        refuse(where + ": angle_deg needs equal rising steps");
      if (!std::isfinite(co.at(i).real()) || !std::isfinite(co.at(i).imag()) ||
          !std::isfinite(cross.at(i).real()) || !std::isfinite(cross.at(i).imag()))
        refuse(where + ": co and cross need finite values");
      // Angles are stored in radians. co and cross are copied unchanged.
      c.theta.push_back(a * (std::numbers::pi / 180));
      c.co.push_back(co.at(i));
      c.cross.push_back(cross.at(i));
    }
    cuts.push_back(std::move(c));
  }
  // An empty dict gives no cuts and is refused after the loop, not turned into an empty file.
  if (cuts.empty()) refuse(what + ": needs at least one cut");
  return cuts;
}

// The options a call names for the option table, in order: each option with its value (none for a switch).
// `content`: --feed-pattern's value is the .cut file's content (a feed pattern given as arrays), not a path.
struct Word {
  // The flag as the option table names it, with leading dashes.
  std::string option;
  // No value (nullopt) marks a switch such as --analyze or --exact, which is taken without an
  // argument.
  std::optional<std::string> value;
  bool content = false;
};
using Words = std::vector<Word>;

// Appends --analyze and then one word per key of the dict, in the dict's order. None adds nothing,
// so no analysis is asked for. An empty dict still adds --analyze alone.
void analysis_words(const py::handle& analyze, Words& args) {
  if (analyze.is_none()) return;
  if (!py::isinstance<py::dict>(analyze)) wrong_type("analyze: needs a dict, not " + type_name(analyze));
  args.push_back({"--analyze", std::nullopt});
  for (const auto& [k, v] : analyze.cast<py::dict>()) {
    // Keys must be str, so a dict built with non-str keys is a TypeError.
    if (!py::isinstance<py::str>(k)) wrong_type("analyze: a key needs to be a str, not " + type_name(k));
    const std::string key = k.cast<std::string>();
    // A key is a setting of the option table's (and method, geometric optics until the table has others).
    auto known = [](std::string_view setting) {
      std::string flag = "--" + std::string(setting);
      std::replace(flag.begin(), flag.end(), '_', '-');
      return setting == "method" || table_knows(flag);
    };
    // A key is taken only when it is both in kAnalysisKeys and known to this build's option table.
    // A setting the table lacks is therefore refused, not passed on.
    if (std::find(std::begin(kAnalysisKeys), std::end(kAnalysisKeys), key) == std::end(kAnalysisKeys) ||
        !known(key)) {
      // The refusal lists every setting that would have been accepted, joined by ", ".
      std::string names;
      for (std::string_view setting : kAnalysisKeys)
        if (known(setting)) names += (names.empty() ? "" : ", ") + std::string(setting);
      refuse("analyze: " + reflsyn::solve::quoted(key) + " is none of " + names);
    }
    const std::string what = "analyze[\"" + key + "\"]";
    // feed_pattern given as a str is a path, read by the option table. Anything else must be cuts
    // in the form cuts() and read_cut() return.
    if (key == "feed_pattern" && !py::isinstance<py::str>(v)) {
      // Arrays: read as the .cut file they make, in memory.
      args.push_back(
          {"--feed-pattern", reflsyn::solve::ticra_cut(cuts_from(v, what), "reflsyn feed_pattern"), true});
      continue;
    }
    std::string value;
    if (key == "feed_offset" && !py::isinstance<py::str>(v)) {
      // (DX, DY, DZ): three numbers, length unit, main-reflector frame.
      if (!py::isinstance<py::sequence>(v)) wrong_type(what + ": needs (DX, DY, DZ), not " + type_name(v));
      // Any sequence is accepted, such as a tuple, a list or an array.
      const py::sequence xyz = v.cast<py::sequence>();
      // Exactly three items are needed. For example (0, 0.5, -1) becomes the value "0,0.5,-1".
      if (xyz.size() != 3) refuse(what + ": needs (DX, DY, DZ): three numbers");
      // Each item goes through real_text, so a bool or a str inside the sequence is a TypeError.
      for (const py::handle item : xyz) value += (value.empty() ? "" : ",") + real_text(item, what);
    } else if (key == "cut_phi" && !py::isinstance<py::str>(v)) {
      // A sequence of azimuths in degrees.
      if (!py::isinstance<py::sequence>(v)) wrong_type(what + ": needs numbers, not " + type_name(v));
      // [0, 45, 90] becomes "0,45,90". A str given instead is passed on whole, in the option
      // table's own syntax.
      for (const py::handle item : v.cast<py::sequence>())
        value += (value.empty() ? "" : ",") + real_text(item, what);
      // An empty sequence would give an empty value, so it is refused here.
      if (value.empty()) refuse(what + ": needs at least one azimuth");
    } else {
      // Every other key is one value: numeric keys through real_text, so taper=10 works; the rest
      // must be a str.
      value = numeric_key(key) ? real_text(v, what) : text_of(v, what);
    }
    // Keys map to flags by turning underscores into hyphens, so feed_phase_centre becomes
    // --feed-phase-centre.
    std::string flag = "--" + key;
    std::replace(flag.begin(), flag.end(), '_', '-');
    // Geometric optics is the one method until the option table offers another.
    if (key == "method" && !table_knows(flag)) {
      if (value == "go") continue;
      refuse("--method: needs go, not " + reflsyn::solve::quoted(value));
    }
    args.push_back({flag, value});
  }
}

// One prescribed parameter's values: a contiguous array of doubles, and its strides over the grid.
struct Values {
  // Index into reflsyn::kParameters; it stays -1 until values_of sets it.
  int parameter = -1;
  // Contiguous doubles whatever dtype was given, so an element offset worked out from the strides
  // indexes data() directly.
  py::array_t<double, py::array::c_style | py::array::forcecast> array;
  std::vector<int64_t> strides;  // elements, per axis of the grid; 0 where the axis is broadcast
};

// Turns one keyword argument into Values. str and bytes are refused before numpy.asarray, which
// would otherwise make a string array of them.
Values values_of(int parameter, const py::handle& h) {
  const std::string name(reflsyn::kParameters[parameter].name);
  if (py::isinstance<py::str>(h) || py::isinstance<py::bytes>(h))
    wrong_type(name + ": needs a number or an array of numbers, not " + type_name(h));
  // asarray takes scalars (as 0-D arrays), lists, nested lists and arrays of any shape.
  const py::array a = py::module_::import("numpy").attr("asarray")(h);
  const char kind = a.dtype().kind();
  // Only signed, unsigned and floating dtypes pass. Bool ('b'), complex ('c'), object ('O') and
  // string arrays are refused, with the dtype named in the sentence.
  if (kind != 'i' && kind != 'u' && kind != 'f')
    wrong_type(name + ": needs a number or an array of numbers, not an array of " +
               std::string(py::str(a.dtype())));
  Values v;
  v.parameter = parameter;
  // ensure converts to C-contiguous double, copying only when the array is not already in that
  // form.
  v.array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  // ensure returns null with the Python error set when the conversion fails. Throwing
  // error_already_set passes that error on to Python.
  if (!v.array) throw py::error_already_set();
  return v;
}

// Formats a shape the way Python prints a tuple: {3, 4} gives "(3, 4)", {5} gives "(5,)" and {}
// gives "()".
std::string shape_text(const std::vector<int64_t>& shape) {
  std::string s = "(";
  for (size_t k = 0; k < shape.size(); ++k)
    s += std::to_string(shape[k]) + (k + 1 < shape.size() ? ", " : "");
  return s + (shape.size() == 1 ? ",)" : ")");
}

// The grid: the values broadcast against each other by NumPy's rules.
struct Grid {
  // Each prescribed parameter's values, their strides fitted to the broadcast shape.
  std::vector<Values> values;
  // The broadcast shape. It is empty when every value is a scalar, which makes one design.
  std::vector<int64_t> shape;
  // Kept as a double so that a grid far too large for int64 can still be measured and refused by
  // its count.
  double count = 1;  // designs
  // Holds the count only when it is at most 9e15, below 2^53, where a double holds every integer
  // exactly. Otherwise it stays 1; read_request compares count, not size, with max_designs.
  int64_t size = 1;  // the same, when the count is below 9e15
};

// NumPy's broadcasting: shapes are right-aligned and each axis must match or be 1. For Dm of shape
// (3, 1) and F of shape (4,), the rank is 2: Dm makes axis 0 length 3 and F makes axis 1 length 4.
// The grid is (3, 4), with 12 designs.
Grid broadcast(std::vector<Values> values) {
  Grid g;
  size_t rank = 0;
  // The rank is the largest ndim among the values. Arrays of lower rank count as having leading
  // axes of length 1.
  for (const Values& v : values) rank = std::max(rank, static_cast<size_t>(v.array.ndim()));
  g.shape.assign(rank, 1);
  for (const Values& v : values) {
    // offset right-aligns this array's axes: an array of shape (4,) against rank 2 starts at axis
    // 1.
    const size_t offset = rank - static_cast<size_t>(v.array.ndim());
    for (size_t k = 0; k < static_cast<size_t>(v.array.ndim()); ++k) {
      const int64_t n = v.array.shape(static_cast<py::ssize_t>(k));
      int64_t& m = g.shape[offset + k];
      // A length of 1 broadcasts and an equal length agrees; neither changes the shape.
      if (n == m || n == 1) continue;
      // Two different lengths, both above 1, cannot broadcast. The sentence lists every
      // parameter's shape, such as "Dm (3,), F (4,)".
      if (m != 1) {
        std::string shapes;
        for (const Values& w : values) {
          if (!shapes.empty()) shapes += ", ";
          shapes += std::string(reflsyn::kParameters[w.parameter].name) + " " +
                    shape_text({w.array.shape(), w.array.shape() + w.array.ndim()});
        }
        refuse("the values cannot be broadcast to one shape: " + shapes);
      }
      // The axis was 1 until now, so it takes this array's length. A length of 0 is taken the same
      // way and empties the grid.
      m = n;
    }
  }
  // The count in double first: axes of separate arrays multiply past any integer.
  g.count = 1;
  // The multiplication is done in double because axes of separate arrays, each modest, can
  // multiply past int64.
  for (int64_t n : g.shape) g.count *= static_cast<double>(n);
  if (g.count <= 9e15)
    for (int64_t n : g.shape) g.size *= n;
  // Strides, in elements, for each grid axis, built from the last axis back. An axis of length 1
  // gets 0, so the same element is read all along that grid axis; axes the array lacks also stay
  // 0.
  for (Values& v : values) {
    const size_t offset = rank - static_cast<size_t>(v.array.ndim());
    v.strides.assign(rank, 0);
    int64_t stride = 1;
    for (size_t k = static_cast<size_t>(v.array.ndim()); k-- > 0;) {
      const int64_t n = v.array.shape(static_cast<py::ssize_t>(k));
      // For Dm of shape (3, 1) in a (3, 4) grid the strides are (1, 0). For F of shape (4,) they
      // are (0, 1).
      v.strides[offset + k] = n == 1 ? 0 : stride;
      stride *= n;
    }
  }
  g.values = std::move(values);
  return g;
}

// The value given for one design, as text the option table reads: the first that the engine cannot read
// when there is one (so that the sentence names it), else the first.
std::string witness(const Values& v, bool exact) {
  const double* data = v.array.data();
  const py::ssize_t n = v.array.size();
  // An empty array has no element to show, so the text "0" stands for it.
  if (n == 0) return "0";
  for (py::ssize_t k = 0; k < n; ++k) {
    const double x = data[k];
    // A value is unreadable if it is not finite. For the single-precision engines it is also
    // unreadable if it is finite but overflows float: 1e39 becomes inf when cast.
    if (!std::isfinite(x) || (!exact && std::isinf(static_cast<float>(x)))) return number_text(x);
  }
  // When every value is readable, the first stands for the array, so the option table's checks of
  // that parameter run on one sample value.
  return number_text(data[0]);
}

// sort without best: the most designs ranked (reflsyn-solve's bound).
constexpr int64_t kSortAll = 1'000'000;

// One text or a sequence of them (a str is one, not a sequence of letters).
std::vector<std::string> texts_of(const py::handle& h, const std::string& what) {
  // None means the argument was not given, so it adds no words.
  if (h.is_none()) return {};
  // A str is one item; it is not iterated letter by letter.
  if (py::isinstance<py::str>(h)) return {text_of(h, what)};
  if (!py::isinstance<py::sequence>(h))
    wrong_type(what + ": needs a str or a sequence of str, not " + type_name(h));
  std::vector<std::string> all;
  // Each item must itself be a str; ("a", 1) fails at the 1.
  for (const py::handle item : h.cast<py::sequence>()) all.push_back(text_of(item, what));
  return all;
}

// The chooser's arguments as the option table's options: require, with_ and without (each a str or a sequence
// of them), sort and best.
struct Choice {
  // A handle stays empty for an argument a function does not take. optimize passes no sort or
  // best, and choice_words skips empty handles.
  py::handle require, with, without, sort, best;
};
// Words come in a fixed order: every --require, then --with, then --without, then --sort and
// --best. A sequence gives one word per item.
Words choice_words(const Choice& c) {
  Words words;
  for (const auto& [h, flag, what] :
       {std::tuple{c.require, "--require", "require"}, std::tuple{c.with, "--with", "with_"},
        std::tuple{c.without, "--without", "without"}})
    if (h)
      for (std::string& t : texts_of(h, what)) words.push_back({flag, std::move(t)});
  if (c.sort && !c.sort.is_none()) words.push_back({"--sort", text_of(c.sort, "sort")});
  if (c.best && !c.best.is_none()) words.push_back({"--best", whole_text(c.best, "best")});
  return words;
}

// What a call asks for: the options as reflsyn-solve reads them, and the grid of prescribed values.
struct Request {
  // Filled only through OptionReader, word by word, in the order the words are given.
  reflsyn::solve::Options options;
  Grid grid;
  bool messages = false;  // the findings' sentences in a column of their own, finding_messages
  bool progress = false;  // a line on sys.stderr with the designs done and the time left
};

struct Call {
  // The raw Python arguments, read later by read_request. An empty handle means the function does
  // not take that argument.
  py::handle option, engine, kind, trace, analyze, threads, max_designs;
  bool messages = false;  // the findings' sentences beside their codes
  bool progress = false;
  // One handle per prescribed parameter, in kParameters order. None or an empty handle means the
  // parameter is not prescribed.
  std::array<py::handle, reflsyn::kParameterCount> values;
};

// Builds the words in a fixed order: option, engine, kind, trace, threads, max_designs, the
// analysis settings, one witness per parameter given, then extra. It reads them one by one, checks
// the options as a whole, and only then broadcasts the arrays. The first sentence any step returns
// is raised as a ValueError.
Request read_request(const Call& c, const Words& extra = {}) {
  Words args = {{"--option", whole_text(c.option, "option")}};
  const std::string engine = text_of(c.engine, "engine");
  // exact is needed beyond the words, because witness checks the float range only for the other
  // engines.
  const bool exact = engine == "exact";
  // "exact" becomes --exact. "reference" and "extended" become --arithmetic with the same name,
  // and anything else is refused.
  if (exact)
    args.push_back({"--exact", std::nullopt});
  else if (engine == "reference" || engine == "extended")
    args.push_back({"--arithmetic", engine});
  else
    refuse("engine: needs reference, extended or exact, not " + reflsyn::solve::quoted(engine));
  const std::string kind = text_of(c.kind, "kind");
  // --kind is given whenever the engine is exact, and otherwise only when kind is not "any", so a
  // default call names no --kind.
  if (exact || kind != "any") args.push_back({"--kind", kind});
  // trace is read through switch_of, so a NumPy bool works. Only False adds a word, --no-trace.
  if (!switch_of(c.trace, "trace")) args.push_back({"--no-trace", std::nullopt});
  if (c.threads && !c.threads.is_none()) args.push_back({"--threads", whole_text(c.threads, "threads")});
  // solve passes max_designs, 10000000 by default, so there it always becomes --max-designs. The
  // other functions leave the handle empty.
  if (c.max_designs) args.push_back({"--max-designs", whole_text(c.max_designs, "max_designs")});
  if (c.analyze) analysis_words(c.analyze, args);
  std::vector<Values> values;
  for (int p = 0; p < reflsyn::kParameterCount; ++p) {
    if (!c.values[p] || c.values[p].is_none()) continue;
    values.push_back(values_of(p, c.values[p]));
    // The option table sees one witness value per parameter. The whole array is kept in values for
    // the grid.
    args.push_back({"--" + std::string(reflsyn::kParameters[p].name), witness(values.back(), exact)});
  }
  // The function's own words (choices, --vary, --grid, --export and so on) come after the
  // parameters.
  args.insert(args.end(), extra.begin(), extra.end());
  Request r;
  r.messages = c.messages;
  r.progress = c.progress;
  // Each option read by the option table, one by one, as the command line reads its arguments.
  std::string why;
  // The reader writes into r.options as it takes each word.
  reflsyn::solve::OptionReader reader(r.options);
  for (const Word& w : args) {
    // A feed pattern given as arrays goes through take_feed_pattern as the content of a file,
    // named feed_pattern in its sentences. Every other word goes through take, with its value or
    // with none.
    why = w.content
              ? reader.take_feed_pattern(*w.value, "feed_pattern")
              : reader.take(w.option, w.value ? std::optional<std::string_view>(*w.value) : std::nullopt);
    // The first word refused ends the reading; the words after it are not looked at.
    if (!why.empty()) break;
  }
  double designs = 1;
  // Only when every word was taken does check judge the options together. The designs it counts
  // are not used here; the grid's own count is worked out below.
  if (why.empty()) why = reflsyn::solve::check(r.options, designs);
  if (!why.empty()) refuse(why);
  // A value the engine cannot read is refused above; one that slipped through is refused here all the same.
  for (const Values& v : values) {
    const std::string w = witness(v, exact);
    double x = 0;
    // parse_number returns an empty sentence for text it reads as a number. x must then be finite,
    // and finite in float too unless the engine is exact.
    if (reflsyn::solve::parse_number(w, x).empty() && std::isfinite(x) &&
        (exact || std::isfinite(static_cast<float>(x))))
      continue;
    refuse("--" + std::string(reflsyn::kParameters[v.parameter].name) + ": " + reflsyn::solve::quoted(w) +
           " is beyond the single-precision range");
  }
  r.grid = broadcast(std::move(values));
  // Without --best, a ranking keeps at most kSortAll designs, so a larger grid needs best=N.
  if (r.options.sort && !r.options.best && r.grid.count > static_cast<double>(kSortAll))
    refuse("--sort over more than " + std::to_string(kSortAll) + " designs needs --best N");
  // The double count is compared, which also works where size was left at 1. A (5000, 5000) grid
  // makes 25000000 designs, above the default limit of 10000000.
  if (r.grid.count > r.options.max_designs) {
    char count[32];
    // %.17g prints counts of up to 17 digits as plain whole numbers, such as "25000000".
    std::snprintf(count, sizeof count, "%.17g", r.grid.count);
    refuse(std::string("the values make ") + count + " designs, more than max_designs allows (" +
           std::to_string(static_cast<int64_t>(r.options.max_designs)) + ")");
  }
  return r;
}

using reflsyn::solve::analysis_settings;
using reflsyn::solve::design_settings;

// The prescription of the grid's element `flat` (0-based, C order).
class Walker {
 public:
  // Holds a reference to the grid, so the Request must outlive the Walker. at_ is scratch reused
  // by at(), so one Walker serves one thread.
  explicit Walker(const Request& r) : grid_(r.grid), option_(r.options.option), at_(grid_.shape.size(), 0) {}

  // Splits the flat index into grid coordinates, last axis first, then sums coordinate times
  // stride for each value. In a (3, 4) grid, flat 7 gives coordinates (1, 3): Dm, strides (1, 0),
  // reads its element 1, and F, strides (0, 1), reads its element 3.
  reflsyn::Prescription at(int64_t flat) {
    for (size_t k = grid_.shape.size(); k-- > 0;) {
      at_[k] = flat % grid_.shape[k];
      flat /= grid_.shape[k];
    }
    reflsyn::Prescription p;
    // Every prescription carries the request's option. Parameters not given keep the values the
    // Prescription is built with.
    p.option = option_;
    for (const Values& v : grid_.values) {
      int64_t offset = 0;
      for (size_t k = 0; k < at_.size(); ++k) offset += at_[k] * v.strides[k];
      p.values[v.parameter] = v.array.data()[offset];
    }
    return p;
  }

 private:
  const Grid& grid_;
  int option_;
  std::vector<int64_t> at_;
};

// ---------------------------------------------------------------------------------------------------------
// The rows: one per design, each field in a column of its NumPy type.

enum class Store : uint8_t { f32, f64, i64, text, findings };

// One returned column: the library column it reads from and the type it is stored as.
struct Field {
  const reflsyn::Column* column;
  Store store;
  // Bytes per row: 4 for float32 and for the uint32 codes of text and findings, 8 for float64 and
  // int64.
  size_t width() const {
    return store == Store::f32 ? 4 : store == Store::text || store == Store::findings ? 4 : 8;
  }
};

// Stores option and solution as int64, kind as coded text and findings as coded lists. Report
// columns are float32 for the single-precision engines; everything else is float64.
std::vector<Field> fields_of(const reflsyn::solve::Options& o) {
  std::vector<Field> fields;
  for (const reflsyn::Column* c : reflsyn::selected_columns(o.selection)) {
    Store s = Store::f64;
    if (c->name == "option" || c->name == "solution")
      s = Store::i64;
    else if (c->name == "kind")
      s = Store::text;
    else if (c->name == "findings")
      s = Store::findings;
    else if (c->group == reflsyn::Group::report && !o.exact)
      s = Store::f32;
    fields.push_back({c, s});
  }
  return fields;
}

// Texts and lists of finding codes, numbered per worker: code 0 is no text (None) or no finding, code
// (n << 6 | worker) the worker's n-th text.
constexpr unsigned kMaxWorkers = 64;

// Each worker keeps its own table, so coding texts needs no lock. The worker number in the low
// bits tells Objects which table a code belongs to.
class Texts {
 public:
  explicit Texts(uint32_t worker) : worker_(worker) {}
  // Each distinct text gets a number from 1 up in this worker's list, and the same text again gets
  // the same code. Worker 2's third distinct text has code 3 << 6 | 2 = 194.
  uint32_t code(std::string_view text) {
    // try_emplace inserts only a new text; its number is the list's size plus one. Numbering
    // therefore starts at 1, which leaves code 0 for "none".
    auto [it, added] = known_.try_emplace(std::string(text), static_cast<uint32_t>(list_.size() + 1));
    // The list points at the map's own copy of the text, so a code can be turned back into its
    // text.
    if (added) list_.push_back(it->first);
    return it->second << 6 | worker_;
  }
  // Inverts code(): 194 >> 6 = 3 gives list_[2]. The caller must pick the right table; Objects
  // does so with code & 63.
  const std::string& text(uint32_t code) const { return list_[(code >> 6) - 1]; }

 private:
  uint32_t worker_;
  // Text to number, so a repeated text reuses its number.
  std::unordered_map<std::string, uint32_t> known_;
  // Number minus one to text.
  std::vector<std::string> list_;
};

// Where a worker writes rows: the final arrays (one row per element of the grid), or a stretch's own
// buffers when the number of rows is not known before (the exact engine).
struct Block {
  // One byte buffer per field. Cells are appended in row order, each at its field's width.
  std::vector<std::vector<char>> columns;
  // The row argument of each row written, the grid element; it becomes the result's index.
  std::vector<int64_t> index;
  int64_t rows = 0;
};

class Rows {
 public:
  // With messages, a design's findings are kept as "code TAB sentence" lines, else as codes alone.
  Rows(const std::vector<Field>& fields, std::vector<char*> direct, bool messages)
      : fields_(fields), direct_(std::move(direct)), messages_(messages) {}

  // Encodes one design as one row. Each field's cell is either row times width into the
  // preallocated direct array, or appended to the block's buffer for that field. For a block, the
  // row's grid element is then recorded.
  void write(int64_t row, const reflsyn::Design& d, Texts& texts, std::string& scratch, Block* block) {
    for (size_t k = 0; k < fields_.size(); ++k) {
      const Field& f = fields_[k];
      char* cell;
      if (block) {
        std::vector<char>& col = block->columns[k];
        // The buffer grows by one cell and the cell is its tail. The pointer is taken after the
        // resize, since growing can move the data.
        col.resize(col.size() + f.width());
        cell = col.data() + col.size() - f.width();
      } else {
        // direct_[k] is the start of field k's final array. Each row lands at its own fixed place,
        // so workers writing different rows never touch the same bytes.
        cell = direct_[k] + static_cast<size_t>(row) * f.width();
      }
      const reflsyn::Cell c = f.column->get(d);
      switch (f.store) {
        case Store::f32: {
          // A single-precision value is stored as it is, a double is rounded to float, and any
          // other kind becomes NaN, a value not known.
          const float v = c.kind == reflsyn::Cell::single ? c.f
                          : c.kind == reflsyn::Cell::real ? static_cast<float>(c.d)
                                                          : std::numeric_limits<float>::quiet_NaN();
          std::memcpy(cell, &v, sizeof v);
          break;
        }
        case Store::f64: {
          // Singles widen to double exactly; other kinds become NaN.
          const double v = c.kind == reflsyn::Cell::real     ? c.d
                           : c.kind == reflsyn::Cell::single ? static_cast<double>(c.f)
                                                             : std::numeric_limits<double>::quiet_NaN();
          std::memcpy(cell, &v, sizeof v);
          break;
        }
        case Store::i64: {
          // A cell that is not an integer stores 0.
          const int64_t v = c.kind == reflsyn::Cell::integer ? c.i : 0;
          std::memcpy(cell, &v, sizeof v);
          break;
        }
        case Store::text: {
          // The text is coded in this worker's table. A cell that is not text gets code 0, which
          // becomes None.
          const uint32_t v = c.kind == reflsyn::Cell::text ? texts.code(c.s) : 0;
          std::memcpy(cell, &v, sizeof v);
          break;
        }
        case Store::findings: {
          uint32_t v = 0;
          // A design with no findings gets code 0, which becomes an empty tuple.
          if (c.kind == reflsyn::Cell::findings && !c.list->empty()) {
            scratch.clear();
            for (const reflsyn::model::Finding& finding : *c.list) {
              // Each finding becomes one line, "code\n" or "code\tsentence\n". The whole list is
              // coded as one text, so designs with the same findings share a code.
              scratch += finding.code;
              if (messages_) (scratch += '\t') += finding.message;
              scratch += '\n';
            }
            v = texts.code(scratch);
          }
          std::memcpy(cell, &v, sizeof v);
          break;
        }
      }
    }
    if (block) {
      block->index.push_back(row);
      ++block->rows;
    }
  }

 private:
  // Refers to the caller's field list, which must outlive this object.
  const std::vector<Field>& fields_;
  // The final array of each field. It is empty when every row goes to a block, as in
  // optimize_request.
  std::vector<char*> direct_;
  bool messages_;
};

// threads 0 means every core. hardware_concurrency may report 0, which the clamp turns into 1.
// There are never more workers than stretches: with 16 cores and 3 stretches, 3 workers.
unsigned workers_for(const reflsyn::solve::Options& o, int64_t stretches) {
  unsigned n = o.threads ? o.threads : std::thread::hardware_concurrency();
  n = std::clamp(n, 1u, kMaxWorkers);
  return static_cast<unsigned>(std::min<int64_t>(n, std::max<int64_t>(stretches, 1)));
}

// Whether Python has seen a signal (Ctrl-C), asked from a thread without the GIL: at most every 100 ms,
// and once seen, always.
class SignalCheck {
 public:
  // Sticky: once true it returns true without asking again.
  bool operator()() {
    if (interrupted) return true;
    const auto now = std::chrono::steady_clock::now();
    // Calls less than 100 ms apart return false without taking the GIL, which keeps tight loops
    // from contending for it.
    if (now - last_ < std::chrono::milliseconds(100)) return false;
    last_ = now;
    // PyErr_CheckSignals needs the GIL. It runs Python's signal handlers and, for Ctrl-C, returns
    // nonzero with KeyboardInterrupt set; callers raise that later with error_already_set.
    py::gil_scoped_acquire acquire;
    return interrupted = PyErr_CheckSignals() != 0;
  }
  // Read by callers after the search or the analysis, to learn that a Python error is pending.
  bool interrupted = false;

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// What run_workers says of its progress: nothing, or (with designs) a line on sys.stderr at most once a
// second with the designs done and an estimate of the time left, rewritten in place on a terminal.
struct Progress {
  // designs is the total shown in the line, 0 for no progress. per_stretch turns stretches done
  // into designs done.
  int64_t designs = 0, per_stretch = 1;
};

// Runs work(worker, stretch) for every stretch on the workers, the GIL released; every tenth of a second
// the calling thread takes the GIL to let Python see a signal (Ctrl-C stops the run) and, when asked, to
// say how far the run is. Rethrows the first exception of a worker.
template <class Work>
void run_workers(unsigned workers, int64_t stretches, Work work, Progress progress = {}) {
  const auto begun = std::chrono::steady_clock::now();
  auto said = begun;
  std::atomic<int64_t> done{0};
  // Formats one progress line and must run with the GIL held, since it writes through sys.stderr.
  // The time left scales the elapsed time by the designs still to do: 3000 of 10000 done after 6 s
  // gives 6 / 3000 * 7000 = 14 s left.
  const auto say = [&](bool last) {
    // Designs done are estimated as stretches done times the stretch size, capped at the total
    // because the last stretch may be short. With 2500 designs in 3 stretches of 1024, all 3 done
    // shows 2500, not 3072.
    const int64_t designs = std::min(progress.designs, done.load() * progress.per_stretch);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    char line[160];
    if (last)
      std::snprintf(line, sizeof line, "reflsyn: %lld designs done in %.0f s",
                    static_cast<long long>(designs), seconds);
    else if (designs > 0)
      std::snprintf(line, sizeof line, "reflsyn: %lld of %lld designs done, about %.0f s left",
                    static_cast<long long>(designs), static_cast<long long>(progress.designs),
                    seconds / static_cast<double>(designs) * static_cast<double>(progress.designs - designs));
    else
      std::snprintf(line, sizeof line, "reflsyn: 0 of %lld designs done",
                    static_cast<long long>(progress.designs));
    const py::object err = py::module_::import("sys").attr("stderr");
    // On a terminal the line begins with a carriage return and ends with ESC[K, which clears
    // whatever a longer earlier line left. The last line also ends with a newline. Elsewhere, such
    // as in a log file, each report is a line of its own.
    const bool terminal = py::hasattr(err, "isatty") && err.attr("isatty")().cast<bool>();
    err.attr("write")(std::string(terminal ? "\r" : "") + line +
                      (terminal ? (last ? "\x1b[K\n" : "\x1b[K") : "\n"));
    err.attr("flush")();
  };
  // next hands out stretch numbers. Each worker takes the next one atomically, so every stretch
  // runs exactly once.
  std::atomic<int64_t> next{0};
  // stop ends the taking of new stretches after an error or an interrupt. Stretches already begun
  // run to their end.
  std::atomic<bool> stop{false};
  std::mutex m;
  std::condition_variable cv;
  // Guarded by m. The wait below ends when it reaches the number of workers started.
  unsigned finished = 0;
  // One slot per worker, so each can store its exception without a lock.
  std::vector<std::exception_ptr> errors(workers);
  // The GIL stays released from here to the end of the function. The blocks that touch Python take
  // it back explicitly.
  py::gil_scoped_release release;
  std::vector<std::thread> threads;
  threads.reserve(workers);
  auto worker = [&](unsigned w) {
    try {
      // done counts finished stretches for the progress line.
      for (int64_t s; !stop && (s = next++) < stretches; ++done) work(w, s);
    } catch (...) {
      errors[w] = std::current_exception();
      // The other workers see stop and take no new stretch.
      stop = true;
    }
    std::lock_guard<std::mutex> lock(m);
    ++finished;
    cv.notify_all();
  };
  unsigned started = 0;
  for (; started < workers; ++started) {
    try {
      // If a thread cannot be started, no more are tried. The threads already running take every
      // stretch between them through next.
      threads.emplace_back(worker, started);
    } catch (const std::system_error&) {
      break;  // the workers started take every stretch all the same
    }
  }
  // With no thread started, the calling thread runs worker 0 itself, to the end, before the wait.
  // started becomes 1, so the wait finds it finished.
  if (started == 0) worker(started++);  // no thread at all: the calling thread does the work
  bool interrupted = false;
  {
    std::unique_lock<std::mutex> lock(m);
    while (finished < started) {
      // Wakes every 100 ms even when no worker has finished, to look for signals and report
      // progress. It ends as soon as finished equals started.
      if (cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished == started; })) break;
      // m is released before the GIL is taken, so a worker finishing meanwhile is not held up.
      lock.unlock();
      {
        py::gil_scoped_acquire acquire;
        // A signal sets stop, so the workers end after their current stretch. Its Python exception
        // stays set for the raise below.
        if (PyErr_CheckSignals() != 0) interrupted = stop = true;
        // Progress at most once a second, and none after an interrupt.
        if (progress.designs > 0 && !interrupted &&
            std::chrono::steady_clock::now() - said >= std::chrono::seconds(1)) {
          say(false);
          said = std::chrono::steady_clock::now();
        }
      }
      lock.lock();
    }
  }
  // Every thread is joined before any error or result is looked at.
  for (std::thread& t : threads) t.join();
  // The final line gives the total and the time taken, and only for a run that was not
  // interrupted.
  if (progress.designs > 0 && !interrupted) {
    py::gil_scoped_acquire acquire;
    say(true);
  }
  if (interrupted) {
    py::gil_scoped_acquire acquire;
    // error_already_set picks up the KeyboardInterrupt that PyErr_CheckSignals left set.
    throw py::error_already_set();
  }
  // Exceptions are rethrown in worker order, not in the order they happened. Only one is thrown;
  // the others are dropped.
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

// The Python objects of the coded texts: str for a text column, a tuple of codes for the findings (or,
// with `sentences`, a tuple of their sentences).
class Objects {
 public:
  // Caches are kept per worker, indexed by the code's low bits. made_ holds str objects or tuples
  // of codes; said_ holds tuples of sentences.
  Objects(const std::vector<Texts>& texts) : texts_(texts), made_(texts.size()), said_(texts.size()) {}
  // Code 0 is None for a text column and () for findings. Any other code makes its object once and
  // then reuses it, so rows with the same code share one Python object.
  py::object get(uint32_t code, Store store, bool sentences = false) {
    if (code >> 6 == 0) return store == Store::text ? py::object(py::none()) : py::object(py::tuple());
    std::vector<py::object>& made = (sentences ? said_ : made_)[code & 63];
    const size_t n = code >> 6;
    // Grows the cache up to the code's number. Entries not made yet are null handles.
    if (made.size() < n) made.resize(n);
    py::object& o = made[n - 1];
    if (!o) {
      const std::string& s = texts_[code & 63].text(code);
      if (store == Store::text) {
        o = py::str(s);
      } else {
        std::vector<py::str> codes;
        // Splits the coded text at its newlines; each entry is "code" or "code\tsentence". Codes
        // keep the part before the tab. Sentences keep the part after it, or an empty str when
        // there is no tab. The text ends in a newline, so the last step moves start to its end and
        // the loop stops.
        for (size_t start = 0; start < s.size();) {
          const size_t end = s.find('\n', start);
          const std::string_view entry = std::string_view(s).substr(start, end - start);
          const size_t tab = entry.find('\t');
          codes.emplace_back(sentences ? (tab == entry.npos ? std::string_view() : entry.substr(tab + 1))
                                       : entry.substr(0, tab));
          start = end + 1;
        }
        o = py::tuple(py::cast(codes));
      }
    }
    return o;
  }

 private:
  const std::vector<Texts>& texts_;
  std::vector<std::vector<py::object>> made_, said_;
};

py::array object_column(const uint32_t* codes, int64_t rows, Store store, Objects& objects,
                        bool sentences = false) {
  // A new object array may hold None references. Py_XDECREF releases each one, or skips a null,
  // before the cell is replaced.
  py::array a = py::module_::import("numpy").attr("empty")(rows, "dtype"_a = "O");
  auto** cells = static_cast<PyObject**>(a.mutable_data());
  for (int64_t r = 0; r < rows; ++r) {
    py::object o = objects.get(codes[r], store, sentences);
    Py_XDECREF(cells[r]);
    // release() hands this reference to the array, which owns it from then on.
    cells[r] = o.release().ptr();
  }
  return a;
}

// A new, uninitialised 1-D array of the field's type, of the given length.
py::array numeric_column(Store store, int64_t rows) {
  switch (store) {
    case Store::f32:
      return py::array_t<float>(rows);
    case Store::f64:
      return py::array_t<double>(rows);
    default:
      // The int64 case; the coded stores never reach this function.
      return py::array_t<int64_t>(rows);
  }
}

// The designs of a request as a dict of arrays; with `each`, a function run on every design after it is
// solved (and analysed), on the worker's thread.
using Each = std::function<void(reflsyn::Design&, int64_t flat)>;

// Solves each grid element on the workers and collects their rows. The dict holds "index", one
// array per field, and finding_messages when messages was asked for.
py::dict solve_request(const Request& r, const Each& each = {}) {
  const reflsyn::solve::Options& o = r.options;
  const std::vector<Field> fields = fields_of(o);
  const int64_t n = r.grid.size;
  // The library's request of the options, each element of the grid one of its points; the files of
  // `each` are written by it, not made as data.
  reflsyn::Request request = reflsyn::solve::request_of(o, n == 1);
  request.files.reset();
  // Limits or a ranking: the rows kept are known only at the end.
  const bool direct = !o.exact && o.limits.empty() && !o.sort;
  // Designs per stretch: a stretch of the analysis is a design's worth of work already.
  const int64_t stretch = o.analyze || o.export_dir ? 1 : 1024;
  // Rounds up: 2500 designs in stretches of 1024 make 3 stretches (0–1023, 1024–2047, 2048–2499).
  // With analysis or export, each design is a stretch of its own.
  const int64_t stretches = (n + stretch - 1) / stretch;
  const unsigned workers = workers_for(o, stretches);
  // Several workers: each analysis on its own thread (designs_at's `single`), the workers sharing the cores.
  std::vector<Texts> texts;
  // One table per worker; the worker's number fills the low bits of each code it hands out.
  for (unsigned w = 0; w < workers; ++w) texts.emplace_back(w);
  // One reusable buffer per worker for a design's findings text.
  std::vector<std::string> scratch(workers);

  std::vector<py::array> arrays;
  std::vector<std::vector<uint32_t>> codes(fields.size());
  std::vector<char*> targets;
  // In direct mode the index is 0..n-1, filled after the run. Otherwise it is built from the
  // blocks.
  py::array_t<int64_t> index(direct ? n : 0);
  for (size_t k = 0; k < fields.size(); ++k) {
    const Store s = fields[k].store;
    // Coded columns are written as uint32 codes into vectors and become object arrays at the end.
    // Numeric columns are written straight into their NumPy arrays. arrays keeps one slot per
    // field so that the positions line up.
    if (s == Store::text || s == Store::findings) {
      // When not direct, the vector starts empty and is resized after the run, once the total is
      // known.
      codes[k].resize(direct ? static_cast<size_t>(n) : 0);
      arrays.emplace_back();
      targets.push_back(reinterpret_cast<char*>(codes[k].data()));
    } else {
      arrays.push_back(numeric_column(s, direct ? n : 0));
      targets.push_back(static_cast<char*>(arrays.back().mutable_data()));
    }
  }
  Rows rows(fields, targets, r.messages);
  // One block per stretch, so each stretch writes only its own, and the blocks can be joined in
  // stretch order whichever worker ran them.
  std::vector<Block> blocks(direct ? 0 : static_cast<size_t>(stretches));
  // sort: each worker's best designs, merged when all are made.
  std::vector<std::optional<reflsyn::solve::Best>> ranked(workers);
  if (o.sort)
    for (auto& b : ranked) b.emplace(*o.sort, o.best ? static_cast<size_t>(*o.best) : kSortAll);

  run_workers(
      workers, stretches,
      [&](unsigned w, int64_t s) {
        // A Walker per stretch, since its scratch coordinates must not be shared between threads.
        Walker walker(r);
        Block* block = direct ? nullptr : &blocks[static_cast<size_t>(s)];
        if (block) block->columns.resize(fields.size());
        for (int64_t flat = s * stretch, end = std::min(n, flat + stretch); flat < end; ++flat) {
          // The library's designs of this element (a design that fails the limits its analysis cannot
          // change is neither analysed nor given), analysed and checked against the limits.
          for (reflsyn::Outcome& made :
               reflsyn::designs_at(request, walker.at(flat).values, NAN, flat + 1, workers == 1)) {
            reflsyn::Design& d = made.design;
            // each sees every design designs_at gives, before the met test below.
            if (each) each(d, flat);
            // A design that fails the limits is dropped unless keep_going is set.
            if (!made.met && !o.keep_going) continue;
            if (ranked[w]) {
              // With sort, designs go into the ranking and are written only once it is complete.
              ranked[w]->offer(d, made.met);
              continue;
            }
            // The row is the grid element's flat index.
            rows.write(flat, d, texts[w], scratch[w], block);
          }
        }
      },
      Progress{r.progress ? n : 0, stretch});
  if (o.sort) {
    // The ranked designs, best first, as one block.
    for (unsigned w = 1; w < workers; ++w) ranked[0]->merge(std::move(*ranked[w]));
    // With sort the per-stretch blocks hold nothing. They are replaced by one block that holds the
    // ranked designs in rank order.
    blocks.assign(1, Block{});
    blocks[0].columns.resize(fields.size());
    // The ranked designs are coded in worker 0's table, whichever worker made them. The row
    // recorded for each is d.index - 1.
    for (const reflsyn::Design& d : ranked[0]->take())
      rows.write(d.index - 1, d, texts[0], scratch[0], &blocks[0]);
  }

  int64_t total = n;
  if (!direct) {
    total = 0;
    // The total is the rows of every block added up.
    for (const Block& b : blocks) total += b.rows;
    index = py::array_t<int64_t>(total);
    int64_t* out = index.mutable_data();
    // The index and the column buffers are joined in block order. That is stretch order, so rows
    // come out in ascending grid order, except with sort, where rank order is kept.
    for (const Block& b : blocks) out = std::copy(b.index.begin(), b.index.end(), out);
    for (size_t k = 0; k < fields.size(); ++k) {
      const Store s = fields[k].store;
      char* target;
      if (s == Store::text || s == Store::findings) {
        codes[k].resize(static_cast<size_t>(total));
        target = reinterpret_cast<char*>(codes[k].data());
      } else {
        arrays[k] = numeric_column(s, total);
        target = static_cast<char*>(arrays[k].mutable_data());
      }
      // Raw bytes are copied, so codes and numbers arrive bit for bit in the uint32 vectors or the
      // NumPy buffers.
      for (const Block& b : blocks) target = std::copy(b.columns[k].begin(), b.columns[k].end(), target);
    }
  } else {
    int64_t* out = index.mutable_data();
    // Direct: row k is element k.
    for (int64_t k = 0; k < n; ++k) out[k] = k;
  }
  // Made only after every worker has finished, when the tables no longer change.
  Objects objects(texts);
  py::dict result;
  result["index"] = index;
  for (size_t k = 0; k < fields.size(); ++k) {
    const Store s = fields[k].store;
    const std::string name(fields[k].column->name);
    if (s == Store::text || s == Store::findings)
      result[name.c_str()] = object_column(codes[k].data(), total, s, objects);
    // With messages, the same codes make a second column, of sentences.
    if (s == Store::findings && r.messages)
      result["finding_messages"] = object_column(codes[k].data(), total, s, objects, true);
    if (s != Store::text && s != Store::findings) result[name.c_str()] = arrays[k];
  }
  return result;
}

// --optimize: the search over the ranges under the limits, by reflsyn-solve's optimiser and chooser; the
// best design that meets the limits as one row. A ValueError when none met them.
py::dict optimize_request(const Request& r) {
  const reflsyn::solve::Options& o = r.options;
  // Ranges were turned into --vary and set to None, so the grid holds only the held values, and
  // each of them must be one number.
  if (r.grid.size != 1)
    refuse("the values name " + std::to_string(r.grid.size) +
           " designs: give one number for each value held and (low, high) for each range searched");
  const reflsyn::DesignSettings settings = design_settings(o);
  std::optional<reflsyn::AnalysisSettings> analysis;
  if (o.analyze) analysis = analysis_settings(o, false);
  // The held values fill the prescription once. evaluate overwrites only the varied parameters.
  reflsyn::Prescription prescription = Walker(r).at(0);
  std::vector<reflsyn::solve::Bound> bounds;
  // Each range is ordered low to high, so (2, 1) searches the same interval as (1, 2).
  for (const reflsyn::solve::Vary& v : o.vary)
    bounds.push_back({std::min(v.range.start, v.range.stop), std::max(v.range.start, v.range.stop), NAN});
  // Ctrl-C: asked between evaluations and inside the analyses, at most every 100 ms; the search then
  // sees designs with no objective until it ends.
  SignalCheck asked;
  // The analysis calls asked from inside its loops. It is held by reference, so this frame's
  // interrupted flag is the one read after the search.
  if (analysis) analysis->interrupted = std::ref(asked);
  std::optional<reflsyn::Design> best;
  reflsyn::solve::Point best_point;
  int evaluations = 0;
  const bool maximise = o.optimize->descending;
  // The optimiser calls this with a point x, one coordinate per --vary in order. It returns the
  // point of the design chosen here and keeps in best the best design seen so far.
  const auto evaluate = [&](std::span<const double> x, reflsyn::solve::Stage) {
    ++evaluations;
    // The formulas read each value rounded to single precision: the search's point is rounded alike.
    for (size_t k = 0; k < o.vary.size(); ++k)
      prescription.values[o.vary[k].parameter] = o.exact ? x[k] : static_cast<float>(x[k]);
    reflsyn::solve::Point chosen;
    std::optional<reflsyn::Design> kept;
    // After an interrupt, every evaluation at once returns a default Point without building a
    // design.
    if (asked()) return chosen;
    // One design, or with the exact engine the best of those that meet the values.
    for (reflsyn::Design& candidate : reflsyn::design(prescription, settings)) {
      // Each candidate is numbered 1, as the single design of its request.
      candidate.index = 1;
      if (analysis) reflsyn::analyse(candidate, *analysis);
      const reflsyn::solve::Point p = reflsyn::solve::point_of(o, candidate);
      // A non-finite objective adds 1e9 to the violation. Among designs that fail the limits, one
      // with a usable objective therefore counts as closer.
      const double v = p.violation + (std::isfinite(p.objective) ? 0 : 1e9);
      const double w = chosen.violation + (std::isfinite(chosen.objective) ? 0 : 1e9);
      // The first candidate is always kept. A later one replaces it when improves prefers it, or
      // when neither meets the limits and the later one violates them less.
      if (!kept || reflsyn::solve::improves(p, &chosen, maximise) || (!chosen.met() && v < w))
        chosen = p, kept = std::move(candidate);
    }
    // best changes only when this evaluation's choice improves on the best point so far. Before
    // the first, it is compared with no point at all.
    if (kept && reflsyn::solve::improves(chosen, best ? &best_point : nullptr, maximise))
      best = std::move(kept), best_point = chosen;
    return chosen;
  };
  reflsyn::solve::Settings search;
  // 400 evaluations and seed 1 unless the call names others.
  search.max_evaluations = static_cast<int>(o.max_evaluations.value_or(400));
  search.seed = static_cast<uint64_t>(o.seed.value_or(1));
  search.maximise = maximise;
  {
    // The GIL stays released for the whole search; asked takes it back briefly.
    py::gil_scoped_release release;
    reflsyn::solve::optimise(bounds, search, evaluate);
  }
  // The KeyboardInterrupt that PyErr_CheckSignals left set is raised as it is.
  if (asked.interrupted) throw py::error_already_set();
  if (!best)
    refuse("--optimize: no design met the limits in " + std::to_string(evaluations) + " evaluations");
  const std::vector<Field> fields = fields_of(o);
  std::vector<Texts> texts;
  texts.emplace_back(0);
  std::string scratch;
  // No direct arrays: the single row goes to a block.
  Rows rows(fields, {}, r.messages);
  Block block;
  block.columns.resize(fields.size());
  // The row returned is numbered as a single design. Its index is the row recorded in the block,
  // 0.
  best->index = 1;
  best->order = 0;
  rows.write(0, *best, texts[0], scratch, &block);
  Objects objects(texts);
  py::dict result;
  py::array_t<int64_t> index(1);
  index.mutable_data()[0] = block.index.front();
  result["index"] = index;
  for (size_t k = 0; k < fields.size(); ++k) {
    const Store s = fields[k].store;
    const std::string name(fields[k].column->name);
    if (s == Store::text || s == Store::findings) {
      // The block holds the uint32 codes as bytes. They are copied into a uint32 vector for
      // object_column.
      std::vector<uint32_t> codes(block.columns[k].size() / sizeof(uint32_t));
      std::memcpy(codes.data(), block.columns[k].data(), block.columns[k].size());
      result[name.c_str()] = object_column(codes.data(), 1, s, objects);
      if (s == Store::findings && r.messages)
        result["finding_messages"] = object_column(codes.data(), 1, s, objects, true);
    } else {
      py::array a = numeric_column(s, 1);
      // The cell's bytes are copied into the one-element array.
      std::memcpy(a.mutable_data(), block.columns[k].data(), block.columns[k].size());
      result[name.c_str()] = a;
    }
  }
  return result;
}

// A file of an exported design that cannot be written: "cannot write FILE: REASON".
class WriteFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------------------
// One design: cuts and aperture.

std::string findings_text(const reflsyn::Design& d) {
  // The findings' sentences joined with "; ", for refusals.
  std::string text;
  for (const reflsyn::model::Finding& f : d.findings) text += (text.empty() ? "" : "; ") + f.message;
  return text;
}

// The design and its analysis (with the cuts) for the one design a request names, or a ValueError.
struct Analysed {
  reflsyn::Design design;
  reflsyn::model::Analysis analysis;
  std::vector<reflsyn::model::PoCut>
      complex_cuts;                // the cuts' amplitudes, |co|^2 + |cross|^2 the directivity
  reflsyn::model::FieldGrid grid;  // with the request's grid, in the same units
};

// Builds the designs of a one-element grid, picks the 1-based solution and analyses it with the
// GIL released. A bad solution or a design that cannot be analysed is a ValueError.
Analysed analysed_one(const Request& r, const py::handle& solution_handle) {
  if (r.grid.size != 1)
    refuse("the values name " + std::to_string(r.grid.size) + " designs: give one value each for one design");
  // A type check only: solution must be an int and not a bool. The text it returns is not used.
  whole_text(solution_handle, "solution");
  int overflow = 0;
  // Reads the int as long long. A value outside that range sets overflow and is refused as naming
  // no design.
  const long long solution = PyLong_AsLongLongAndOverflow(solution_handle.ptr(), &overflow);
  if (overflow != 0)
    refuse("solution " + std::string(py::str(solution_handle)) + ": no design has that number");
  Walker walker(r);
  std::vector<reflsyn::Design> designs = reflsyn::design(walker.at(0), design_settings(r.options));
  // Only the first design's solved flag is tested. When it failed, its findings give the reason.
  if (!designs.front().solved) refuse("no design meets the values: " + findings_text(designs.front()));
  // solution runs from 1 to the number of designs. With two designs, 0 or 3 is refused with "the
  // values give 2 designs".
  if (solution < 1 || solution > static_cast<int64_t>(designs.size()))
    refuse("solution " + std::to_string(solution) + ": the values give " + std::to_string(designs.size()) +
           (designs.size() == 1 ? " design" : " designs"));
  Analysed a;
  a.design = std::move(designs[static_cast<size_t>(solution - 1)]);
  a.design.index = 1;
  std::optional<reflsyn::model::Analysis> analysis;
  // An interrupt (Ctrl-C) is looked for inside the analysis's long loops, at most every 100 ms.
  reflsyn::AnalysisSettings settings = analysis_settings(r.options, true);
  // The settings hold a reference to asked, so it must live until the analysis returns.
  SignalCheck asked;
  settings.interrupted = std::ref(asked);
  {
    py::gil_scoped_release release;
    // The far-field grid is asked for only when a --grid with a positive theta count was given.
    // The complex cuts are always filled.
    analysis =
        reflsyn::analyse(a.design, settings, &a.complex_cuts, r.options.grid_theta > 0 ? &a.grid : nullptr);
  }
  if (asked.interrupted) throw py::error_already_set();
  // An empty result means the design could not be analysed; its findings say why.
  if (!analysis) refuse("the design cannot be analysed: " + findings_text(a.design));
  a.analysis = std::move(*analysis);
  return a;
}

template <class T>
py::array_t<T> array_of(const std::vector<T>& v) {
  // Copies the vector into a new 1-D NumPy array of the same element type.
  py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// A .cut file's polar cuts as cuts() gives them: Ludwig-3 co- (x) and cross-polar (y) amplitudes (E_theta
// and E_phi, or circular components, turned into them), levels in dB below the file's co-polar peak.
py::dict read_cut_of(const std::string& path) {
  // read_cut_file fills error when the file cannot be read as cuts. That text is the ValueError.
  std::string error;
  const std::optional<std::vector<reflsyn::model::CutRecord>> records =
      reflsyn::model::read_cut_file(path, error);
  if (!records) refuse(error);
  struct Cut {
    double phi;
    std::vector<double> angle;
    std::vector<std::complex<double>> co, cross;
  };
  std::vector<Cut> cuts;
  double peak = 0;
  for (const reflsyn::model::CutRecord& r : *records) {
    const std::string where = path + ":" + std::to_string(r.line) + ": ";
    // Only polar cuts are read. Each refusal names the file and the record's line, as "PATH:LINE:
    // ".
    if (r.icut != 1) refuse(where + "read_cut reads polar cuts (ICUT 1), not ICUT " + std::to_string(r.icut));
    // ICOMP 1 is taken as E_theta and E_phi, 2 as circular components and 3 as Ludwig-3 already;
    // the code below converts each accordingly.
    if (r.icomp < 1 || r.icomp > 3)
      refuse(where + "read_cut reads field components (ICOMP 1, 2 or 3), not ICOMP " +
             std::to_string(r.icomp));
    // Two cuts at the same phi would collide as keys of the returned dict, so the second is
    // refused.
    for (const Cut& c : cuts)
      if (c.phi == r.constant) refuse(where + "a second cut at phi = " + number_text(r.constant));
    Cut c{r.constant, {}, {}, {}};
    // Cosine and sine of phi, in radians, for turning E_theta and E_phi into Ludwig-3 components.
    const double cp = std::cos(r.constant * std::numbers::pi / 180),
                 sp = std::sin(r.constant * std::numbers::pi / 180);
    for (std::size_t i = 0; i < r.first.size(); ++i) {
      std::complex<double> a = r.first[i], b = r.second[i];
      if (r.icomp == 2) {
        // ICOMP 2: the circular pair a, b becomes E_theta = (a + b) / sqrt 2 and E_phi = -i (a -
        // b) / sqrt 2.
        const std::complex<double> et = (a + b) / std::sqrt(2.0),
                                   ep = std::complex<double>(0, -1) * (a - b) / std::sqrt(2.0);
        a = et, b = ep;
      }
      if (r.icomp != 3) {
        // ICOMP 1 and 2 are rotated by phi: co = cos phi E_theta - sin phi E_phi and cross = sin
        // phi E_theta + cos phi E_phi. At phi = 0, co is E_theta; at phi = 90, co is -E_phi.
        const std::complex<double> x = cp * a - sp * b, y = sp * a + cp * b;
        a = x, b = y;
      }
      // Angles come from the record's start and step: start -10 with step 0.5 gives -10, -9.5, -9
      // and so on.
      c.angle.push_back(r.start + r.step * static_cast<double>(i));
      c.co.push_back(a);
      c.cross.push_back(b);
      // The peak is the largest |co|^2 over every cut, so all levels share one reference.
      peak = std::max(peak, std::norm(a));
    }
    cuts.push_back(std::move(c));
  }
  // The level in dB below the peak. A power ratio at or below 1e-30 (-300 dB) is floored at -300.
  const auto level = [peak](std::complex<double> v) {
    const double ratio = std::norm(v) / peak;
    return ratio > 1e-30 ? 10 * std::log10(ratio) : -300.0;
  };
  py::dict planes;
  for (const Cut& c : cuts) {
    std::vector<double> co_dB, cross_dB;
    for (std::size_t i = 0; i < c.co.size(); ++i)
      co_dB.push_back(level(c.co[i])), cross_dB.push_back(level(c.cross[i]));
    py::dict d;
    d["angle_deg"] = array_of(c.angle);
    d["co_dB"] = array_of(co_dB);
    d["cross_dB"] = array_of(cross_dB);
    d["co"] = array_of(c.co);
    d["cross"] = array_of(c.cross);
    // A whole-number azimuth becomes an int key (0, 45, 90) as in cuts(); others, such as 22.5,
    // stay float keys. The 1e9 bound keeps the cast to long long in range.
    if (c.phi == std::round(c.phi) && std::abs(c.phi) < 1e9)
      planes[py::int_(static_cast<long long>(c.phi))] = d;
    else
      planes[py::float_(c.phi)] = d;
  }
  return planes;
}

py::dict cuts_of(const Analysed& a) {
  py::dict planes;
  // Pairs the analysis's cuts with the complex cuts by position. An extra cut in either list is
  // left out.
  for (size_t k = 0; k < a.analysis.cuts.size() && k < a.complex_cuts.size(); ++k) {
    const reflsyn::model::Cut& cut = a.analysis.cuts[k];
    const reflsyn::model::PoCut& amplitudes = a.complex_cuts[k];
    std::vector<double> degrees(cut.theta.size());
    for (size_t i = 0; i < degrees.size(); ++i) degrees[i] = cut.theta[i] * (180 / std::numbers::pi);
    py::dict c;
    c["angle_deg"] = array_of(degrees);
    c["co_dB"] = array_of(cut.co_dB);
    c["cross_dB"] = array_of(cut.cross_dB);
    c["co"] = array_of(amplitudes.co);
    c["cross"] = array_of(amplitudes.cross);
    // The key is the plane's azimuth rounded to a whole degree: pi/4 radians gives 45.
    planes[py::int_(std::lround(cut.phi * (180 / std::numbers::pi)))] = c;
  }
  return planes;
}

// The grid as 2-D arrays [theta, phi] and its two axes in degrees; levels as the cuts' (dB below the peak
// directivity, floored at -300 dB).
py::dict grid_of(const Analysed& a) {
  const reflsyn::model::FieldGrid& g = a.grid;
  const size_t n_theta = g.theta.size(), n_phi = g.phi.size();
  // Turns the directivity from dBi into a power ratio: 30 dBi gives 1000, the reference for the
  // levels.
  const double peak = std::pow(10.0, a.analysis.directivity_dBi / 10);
  std::vector<double> theta(n_theta), phi(n_phi);
  for (size_t i = 0; i < n_theta; ++i) theta[i] = g.theta[i] * (180 / std::numbers::pi);
  for (size_t j = 0; j < n_phi; ++j) phi[j] = g.phi[j] * (180 / std::numbers::pi);
  const std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(n_theta), static_cast<py::ssize_t>(n_phi)};
  py::array_t<std::complex<double>> co(shape), cross(shape);
  py::array_t<double> co_dB(shape), cross_dB(shape);
  const auto level = [peak](std::complex<double> v) {
    const double ratio = std::norm(v) / peak;
    // NaN stays NaN. Otherwise the floor at -300 dB is the same as the cuts'.
    return std::isnan(ratio) ? NAN : ratio > 1e-30 ? 10 * std::log10(ratio) : -300;
  };
  // The arrays are C order, so element m is [m / NPHI, m % NPHI]. The bounds stop the loop at the
  // end of g.co or g.cross if either holds fewer samples.
  for (size_t m = 0; m < n_theta * n_phi && m < g.co.size() && m < g.cross.size(); ++m) {
    co.mutable_data()[m] = g.co[m];
    cross.mutable_data()[m] = g.cross[m];
    co_dB.mutable_data()[m] = level(g.co[m]);
    cross_dB.mutable_data()[m] = level(g.cross[m]);
  }
  py::dict d;
  d["theta_deg"] = array_of(theta);
  d["phi_deg"] = array_of(phi);
  d["co_dB"] = co_dB;
  d["cross_dB"] = cross_dB;
  d["co"] = co;
  d["cross"] = cross;
  return d;
}

py::dict aperture_of(const Analysed& a) {
  const reflsyn::model::ApertureField& f = a.analysis.field;
  const size_t n = f.samples.size();
  std::vector<double> x(n), y(n), w(n);
  std::vector<std::complex<double>> co(n), cross(n);
  py::array_t<bool> shadow(static_cast<py::ssize_t>(n));
  bool* s = shadow.mutable_data();
  for (size_t i = 0; i < n; ++i) {
    const reflsyn::model::ApertureSample& p = f.samples[i];
    x[i] = p.x, y[i] = p.y, w[i] = p.w, co[i] = p.co, cross[i] = p.cross;
    // Samples from unblocked onward are the shadow's; the first unblocked are the lit aperture.
    s[i] = i >= f.unblocked;
  }
  py::dict d;
  d["x"] = array_of(x);
  d["y"] = array_of(y);
  d["weight"] = array_of(w);
  d["co"] = array_of(co);
  d["cross"] = array_of(cross);
  d["shadow"] = shadow;
  return d;
}

// ---------------------------------------------------------------------------------------------------------
// Docstrings from the command line's --help.

// The help of `flag` in --help, or an empty string.
std::string flag_help(std::string_view flag) {
  const std::string help = reflsyn::solve::help_text();
  // Scans --help line by line for one that begins with two spaces and the flag, followed by a
  // space or the end of the line.
  for (size_t start = 0; start < help.size();) {
    size_t end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    const std::string_view line(help.data() + start, end - start);
    start = end + 1;
    const std::string head = "  " + std::string(flag);
    if (line.substr(0, head.size()) != head || (line.size() > head.size() && line[head.size()] != ' '))
      continue;
    // The description starts at column 35, so a line no longer than that gives an empty text. Only
    // the flag's own line is returned.
    const size_t text = line.size() > 35 ? 35 : line.size();
    return std::string(line.substr(text));
  }
  return {};
}

// The part of --help after "Fields:", re-wrapped for a docstring.
std::string fields_help() {
  const std::string help = reflsyn::solve::help_text();
  // Everything from "Fields:" up to, but not including, "Exit status:". If either heading is
  // missing, the result is empty.
  const size_t a = help.find("Fields:"), b = help.find("Exit status:");
  if (a == std::string::npos || b == std::string::npos) return {};
  return help.substr(a, b - a);
}

// One keyword argument's line in a docstring.
std::string line(std::string_view name, std::string_view text) {
  // Indents the name by 4 spaces and pads it to column 18, so "    Dm" gets 12 spaces. A longer
  // name gets one space, and an empty name gives an indented continuation line.
  std::string l = "    " + std::string(name);
  l.append(l.size() < 18 ? 18 - l.size() : 1, ' ');
  return l + std::string(text) + "\n";
}

// The keyword arguments every function takes: the option, its values, the engine.
std::string keyword_lines() {
  std::string doc = line("option", flag_help("--option"));
  // One line per prescribed parameter, with its --help description.
  for (const reflsyn::ParameterInfo& p : reflsyn::kParameters)
    doc += line(p.name, flag_help("--" + std::string(p.name)) + "; a number or an array");
  doc += line("engine", "\"reference\" (default) or \"extended\": " + flag_help("--arithmetic") + ";");
  doc += line("", "\"exact\": " + flag_help("--exact"));
  std::string kind = flag_help("--kind");
  // The "with --exact: " opening of --kind's help is dropped, since the line itself begins with
  // "with engine=\"exact\": ".
  if (const std::string_view prefix = "with --exact: "; kind.rfind(prefix, 0) == 0)
    kind.erase(0, prefix.size());
  doc += line("kind", "with engine=\"exact\": " + kind);
  return doc;
}

// Lists the analysis settings this build's --help knows, indented by 8 spaces and padded to column
// 22. method has a fixed text when --help has none, and other settings without help are left out.
std::string analysis_lines() {
  std::string doc;
  for (std::string_view key : kAnalysisKeys) {
    std::string flag = "--" + std::string(key);
    std::replace(flag.begin(), flag.end(), '_', '-');
    std::string text = flag_help(flag);
    if (text.empty() && key == "method") text = "the analysis method: go (geometric optics), the default";
    if (text.empty()) continue;
    std::string l = "        " + std::string(key);
    l.append(l.size() < 22 ? 22 - l.size() : 1, ' ');
    doc += l + text + "\n";
  }
  return doc;
}

// The limits' lines, as reflsyn-solve's --require, --with and --without say them.
std::string choice_lines() {
  return line("require", "a str or a sequence of them: " + flag_help("--require")) +
         line("with_", "a code or a sequence of them: " + flag_help("--with")) +
         line("without", "a code or a sequence of them: " + flag_help("--without"));
}

std::string optimize_doc() {
  return "The best design over ranges of the prescribed values, under limits, as reflsyn-solve --optimize\n"
         "finds it (the same optimiser and the same limits).\n\n"
         "goal is FIELD:max or FIELD:min, over any field solve() returns. A value given as a tuple\n"
         "(low, high) is a range searched (--vary NAME=LOW:HIGH), a number is held.\n"
         "Returns solve()'s dict with one row, the best design that meets the limits.\n\n"
         "Keyword arguments (reflsyn-solve's options of the same name):\n" +
         keyword_lines() + line("trace", "False: " + flag_help("--no-trace")) +
         line("analyze", "a dict: " + flag_help("--analyze") + ", with solve()'s settings") +
         line("threads", flag_help("--threads")) +
         line("messages", "True: also finding_messages (default False)") + choice_lines() +
         line("max_evaluations", flag_help("--max-evaluations")) + line("seed", flag_help("--seed")) +
         "\nA bad argument raises ValueError (TypeError for a wrong type) with reflsyn-solve's sentence; so\n"
         "does a search in which no design met the limits.\n";
}

std::string solve_doc() {
  return "Designs offset Dragonian dual-reflector antennas as reflsyn-solve does, one row per design.\n\n"
         "The five values the option prescribes are numbers or NumPy arrays, broadcast against each other "
         "by\n"
         "NumPy's rules (np.meshgrid output gives a grid). Lengths in any one unit, angles in degrees.\n"
         "Returns a dict of 1-D NumPy arrays keyed by reflsyn-solve's field names, one element per design "
         "in\n"
         "the flat (C) order of the broadcast shape, and `index`: the flat index of the element each row\n"
         "belongs to (with engine=\"exact\" an element may give several rows, or one with solution 0).\n"
         "Single-precision fields (the formulas' engines) are float32, the exact model's and the analysis's\n"
         "float64, whole numbers int64, kind str (None where no design), findings tuples of codes; a value\n"
         "not known is NaN.\n\n"
         "Keyword arguments (reflsyn-solve's options of the same name):\n" +
         keyword_lines() + line("trace", "False: " + flag_help("--no-trace")) +
         line("analyze", "a dict: " + flag_help("--analyze") + ", with the settings") + analysis_lines() +
         line("threads", flag_help("--threads")) +
         line("max_designs", "the largest grid allowed (default 10000000)") +
         line("messages",
              "True: also finding_messages, each design's findings as sentences (default False)") +
         choice_lines() + line("sort", flag_help("--sort")) + line("best", flag_help("--best")) +
         line("progress", "True: the designs done and the time left on sys.stderr, at most once a second") +
         "\n" + fields_help() +
         "\nA bad argument raises ValueError (TypeError for a wrong type) with reflsyn-solve's sentence.\n";
}

// The docstring of cuts, grid and aperture: what the function does, the shared paragraph on
// values, solution and analyze, what it returns, then the shared keyword lines followed by more.
std::string one_design_doc(std::string_view what, std::string_view returns, std::string_view more = {}) {
  return std::string(what) +
         "\n\nThe values are numbers (one design); `solution` picks one of the exact engine's designs (1, 2, "
         "...).\n"
         "`analyze` is solve()'s dict of analysis settings (wavelength or frequency and unit, feed, taper,\n"
         "polarisation, method, feed_pattern as a .cut file's path or as read_cut()'s cuts, waist,\n"
         "horn_radius, ...).\n\n" +
         std::string(returns) + "\n\nKeyword arguments:\n" + keyword_lines() + std::string(more) +
         "\nA bad argument raises ValueError (TypeError for a wrong type) with reflsyn-solve's sentence; so\n"
         "does a design that cannot be analysed, with the reason.\n";
}

// Gathers the arguments every function shares, the values in the order Dm, F, Lm, Ls, Te, To, Tp.
// trace defaults to True for the functions that do not take it.
Call call_of(const py::handle& option, const py::handle& Dm, const py::handle& F, const py::handle& Lm,
             const py::handle& Ls, const py::handle& Te, const py::handle& To, const py::handle& Tp,
             const py::handle& engine, const py::handle& kind) {
  Call c;
  c.option = option;
  c.values = {Dm, F, Lm, Ls, Te, To, Tp};
  c.engine = engine;
  c.kind = kind;
  c.trace = py::bool_(true);
  return c;
}

// The directory of this shared object, where its pure-Python parts are found (empty if not known).
std::string module_directory() {
  // dladdr on this function's own address finds the shared object that holds it. If it fails, the
  // directory is empty.
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&module_directory), &self) == 0 || self.dli_fname == nullptr)
    return {};
  return std::filesystem::path(self.dli_fname).parent_path().string();
}

}  // namespace

// Each function is a lambda that gathers its arguments into a Call and extra words, reads them
// with read_request, then solves, optimises, analyses or exports. Every argument after option (and
// goal) is keyword-only.
PYBIND11_MODULE(reflsyn, m) {
  m.doc() =
      "reflsyn: offset Dragonian dual-reflector antennas (paraboloidal main reflector, conic subreflector,\n"
      "feed at the conic's other focus) designed, measured, analysed and exported as reflsyn-solve does,\n"
      "the prescribed values and the results as NumPy arrays.\n\n"
      "  solve(option, *, Dm=..., ...)     designs (and their analysis) as a dict of arrays\n"
      "  cuts(option, *, ..., analyze=...) one design's far-field cuts\n"
      "  grid(option, *, ..., analyze=..., grid=(NTHETA, NPHI)) one design's far field on a grid\n"
      "  aperture(option, *, ..., analyze=...) one design's aperture illumination\n"
      "  export(option, *, ..., directory) the files reflsyn-solve --export writes\n\n"
      "The options (as reflsyn-solve --help lists them):\n" +
      reflsyn::solve::help_text();
  m.attr("__version__") = std::string(reflsyn::kVersion);
  // The module's pure-Python parts (reflsyn.distributed) live in reflsyn-python/ beside it, in the build
  // tree as where it is installed: a package path makes them its submodules.
  if (const std::string dir = module_directory(); !dir.empty()) {
    py::list path;
    path.append((std::filesystem::path(dir) / "reflsyn-python").string());
    // Setting __path__ makes the module a package, so Python looks for submodules such as
    // reflsyn.distributed in that directory.
    m.attr("__path__") = path;
  }

  // Default objects for engine and kind, shared by every function.
  const py::object reference = py::str("reference"), any = py::str("any");
  m.def(
      "solve",
      [](const py::object& option, const py::object& Dm, const py::object& F, const py::object& Lm,
         const py::object& Ls, const py::object& Te, const py::object& To, const py::object& Tp,
         const py::object& engine, const py::object& kind, const py::object& trace, const py::object& analyze,
         const py::object& threads, const py::object& max_designs, const py::object& messages,
         const py::object& require, const py::object& with, const py::object& without, const py::object& sort,
         const py::object& best, const py::object& progress) {
        Call c = call_of(option, Dm, F, Lm, Ls, Te, To, Tp, engine, kind);
        c.trace = trace;
        c.analyze = analyze;
        c.threads = threads;
        c.max_designs = max_designs;
        // messages and progress must be Python bools; a NumPy bool or 0 or 1 is a TypeError.
        // trace, read by switch_of, also takes a NumPy bool.
        if (!py::isinstance<py::bool_>(messages))
          wrong_type("messages: needs a bool, not " + type_name(messages));
        c.messages = messages.cast<bool>();
        if (!py::isinstance<py::bool_>(progress))
          wrong_type("progress: needs a bool, not " + type_name(progress));
        c.progress = progress.cast<bool>();
        // choice_words runs before read_request, so a bad require, with_, without, sort or best is
        // reported before any other argument.
        return solve_request(read_request(c, choice_words({require, with, without, sort, best})));
      },
      "option"_a, py::kw_only(), "Dm"_a = py::none(), "F"_a = py::none(), "Lm"_a = py::none(),
      "Ls"_a = py::none(), "Te"_a = py::none(), "To"_a = py::none(), "Tp"_a = py::none(),
      "engine"_a = reference, "kind"_a = any, "trace"_a = true, "analyze"_a = py::none(),
      "threads"_a = py::none(), "max_designs"_a = 10000000, "messages"_a = false, "require"_a = py::none(),
      "with_"_a = py::none(), "without"_a = py::none(), "sort"_a = py::none(), "best"_a = py::none(),
      "progress"_a = false, solve_doc().c_str());

  m.def(
      "optimize",
      [](const py::object& option, const py::object& goal, const py::object& Dm, const py::object& F,
         const py::object& Lm, const py::object& Ls, const py::object& Te, const py::object& To,
         const py::object& Tp, const py::object& engine, const py::object& kind, const py::object& trace,
         const py::object& analyze, const py::object& threads, const py::object& messages,
         const py::object& require, const py::object& with, const py::object& without,
         const py::object& max_evaluations, const py::object& seed) {
        if (!py::isinstance<py::bool_>(messages))
          wrong_type("messages: needs a bool, not " + type_name(messages));
        // A (low, high) tuple is a range to search, as --vary P=LOW:HIGH; a number is held.
        std::array<py::object, reflsyn::kParameterCount> given = {Dm, F, Lm, Ls, Te, To, Tp};
        Words words;
        for (int p = 0; p < reflsyn::kParameterCount; ++p) {
          py::object& v = given[static_cast<size_t>(p)];
          // Only a tuple counts as a range; a list is taken as an array of held values.
          if (!py::isinstance<py::tuple>(v)) continue;
          const std::string name(reflsyn::kParameters[p].name);
          const py::sequence pair = v.cast<py::sequence>();
          if (pair.size() != 2) refuse(name + ": a range to search needs (low, high)");
          // Dm=(1, 2) becomes --vary Dm=1:2, each bound written as its shortest decimal.
          words.push_back({"--vary", name + "=" + real_text(pair[0], name + "[0]") + ":" +
                                         real_text(pair[1], name + "[1]")});
          // The parameter of a range is not prescribed, so the grid holds only the held numbers.
          v = py::none();
        }
        Call c = call_of(option, given[0], given[1], given[2], given[3], given[4], given[5], given[6], engine,
                         kind);
        c.trace = trace;
        c.analyze = analyze;
        c.threads = threads;
        c.messages = messages.cast<bool>();
        words.push_back({"--optimize", text_of(goal, "goal")});
        // optimize takes no sort or best, so those handles stay empty.
        const Words chosen = choice_words({require, with, without, {}, {}});
        words.insert(words.end(), chosen.begin(), chosen.end());
        if (!max_evaluations.is_none())
          words.push_back({"--max-evaluations", whole_text(max_evaluations, "max_evaluations")});
        if (!seed.is_none()) words.push_back({"--seed", whole_text(seed, "seed")});
        return optimize_request(read_request(c, words));
      },
      "option"_a, "goal"_a, py::kw_only(), "Dm"_a = py::none(), "F"_a = py::none(), "Lm"_a = py::none(),
      "Ls"_a = py::none(), "Te"_a = py::none(), "To"_a = py::none(), "Tp"_a = py::none(),
      "engine"_a = reference, "kind"_a = any, "trace"_a = true, "analyze"_a = py::none(),
      "threads"_a = py::none(), "messages"_a = false, "require"_a = py::none(), "with_"_a = py::none(),
      "without"_a = py::none(), "max_evaluations"_a = py::none(), "seed"_a = py::none(),
      optimize_doc().c_str());

  // Shared by cuts, grid and aperture. analyze is required; field marks aperture, which refuses
  // physical optics.
  auto analysed = [](const py::object& option, const py::object& Dm, const py::object& F,
                     const py::object& Lm, const py::object& Ls, const py::object& Te, const py::object& To,
                     const py::object& Tp, const py::object& engine, const py::object& kind,
                     const py::object& solution, const py::object& analyze, bool field,
                     const Words& extra = {}) {
    Call c = call_of(option, Dm, F, Lm, Ls, Te, To, Tp, engine, kind);
    if (analyze.is_none()) refuse("--analyze needs --wavelength L or --frequency HZ with --unit");
    c.analyze = analyze;
    const Request r = read_request(c, extra);
    // Physical optics radiates from the reflectors' currents: there is no aperture field of traced rays.
    if (field && r.options.po) refuse("aperture: the aperture field is geometric optics': give method go");
    return analysed_one(r, solution);
  };
  m.def(
      "cuts",
      [analysed](const py::object& option, const py::object& Dm, const py::object& F, const py::object& Lm,
                 const py::object& Ls, const py::object& Te, const py::object& To, const py::object& Tp,
                 const py::object& engine, const py::object& kind, const py::object& solution,
                 const py::object& analyze) {
        return cuts_of(analysed(option, Dm, F, Lm, Ls, Te, To, Tp, engine, kind, solution, analyze, false));
      },
      "option"_a, py::kw_only(), "Dm"_a = py::none(), "F"_a = py::none(), "Lm"_a = py::none(),
      "Ls"_a = py::none(), "Te"_a = py::none(), "To"_a = py::none(), "Tp"_a = py::none(),
      "engine"_a = reference, "kind"_a = any, "solution"_a = 1, "analyze"_a,
      one_design_doc(
          "One design's far-field cuts in the planes phi = 0, 45 and 90 degrees about the main reflector's\n"
          "axis, by the analysis's method (geometric optics' aperture integration, or physical optics), as\n"
          "reflsyn-solve --patterns writes them.",
          "Returns a dict keyed by the plane's azimuth in degrees (0, 45, 90), each a dict of arrays:\n"
          "angle_deg (from the axis, signed), co_dB and cross_dB (Ludwig 3; GO: dB below the co-polar field\n"
          "on the axis, PO: dB below the directivity), co and cross (complex Ludwig-3 amplitudes scaled so\n"
          "that |co|^2 + |cross|^2 is the directivity, the feed radiating 4 pi W).")
          .c_str());
  m.def(
      "read_cut", [](const std::string& path) { return read_cut_of(path); }, "path"_a,
      "A .cut file's polar cuts (the analysis suites' exchange format, as reflsyn-solve --patterns writes\n"
      "it), as cuts() returns them: a dict keyed by the cut's azimuth phi in degrees, each a dict of\n"
      "arrays: angle_deg, co and cross (complex Ludwig-3 amplitudes, co-polar along x; E_theta/E_phi and\n"
      "circular components are turned into them), co_dB and cross_dB (dB below the file's co-polar\n"
      "peak). Raises ValueError naming the file and the line for a file that is not one.");
  m.def(
      "write_cut",
      [](const std::string& path, const py::object& cuts) {
        // The cuts are checked and turned into .cut text before the file is touched, so a bad dict
        // writes nothing.
        const std::string text = reflsyn::solve::ticra_cut(cuts_from(cuts, "cuts"), "reflsyn");
        const std::filesystem::path target(path);
        std::error_code ec;
        // status follows symlinks. An error, such as a missing file, leads to the atomic write
        // below.
        const std::filesystem::file_status st = std::filesystem::status(target, ec);
        // An existing path that is not a regular file is opened and written in place.
        if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
          // A device or a FIFO: written through.
          std::FILE* f = std::fopen(path.c_str(), "wb");
          const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
          // fclose is always called on a file that opened, and its failure is reported first. Then
          // a failed open or a short write is reported with errno.
          if (f && std::fclose(f) != 0) refuse("cannot write " + path + ": " + std::strerror(errno));
          if (!ok) refuse("cannot write " + path + ": " + std::strerror(errno));
          return;
        }
        // A bare file name means the current directory.
        const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
        if (std::string problem = reflsyn::write_atomically(dir, target.filename().string(), text);
            !problem.empty())
          refuse(problem);
      },
      "path"_a, "cuts"_a,
      "Writes cuts as cuts() and read_cut() give them (a dict keyed by phi in degrees of dicts with\n"
      "angle_deg in equal rising steps, co and cross complex Ludwig-3 amplitudes) as a .cut file: one polar\n"
      "cut each, ICOMP 3, written whole or not at all. read_cut() reads it back; reflsyn-solve\n"
      "--feed-pattern and analyze=dict(feed_pattern=...) read it as a feed.");
  m.def(
      "grid",
      [analysed](const py::object& option, const py::object& Dm, const py::object& F, const py::object& Lm,
                 const py::object& Ls, const py::object& Te, const py::object& To, const py::object& Tp,
                 const py::object& engine, const py::object& kind, const py::object& solution,
                 const py::object& analyze, const py::object& grid, const py::object& grid_width) {
        // grid must be a tuple or a list of two ints: (181, 72) becomes --grid 181,72.
        if (!py::isinstance<py::tuple>(grid) && !py::isinstance<py::list>(grid))
          wrong_type("grid: needs (NTHETA, NPHI), not " + type_name(grid));
        const py::sequence counts = grid.cast<py::sequence>();
        if (counts.size() != 2) refuse("grid: needs (NTHETA, NPHI): two whole numbers");
        Words extra = {{"--grid", whole_text(counts[0], "grid[0]") + "," + whole_text(counts[1], "grid[1]")}};
        if (!grid_width.is_none()) extra.push_back({"--grid-width", real_text(grid_width, "grid_width")});
        return grid_of(
            analysed(option, Dm, F, Lm, Ls, Te, To, Tp, engine, kind, solution, analyze, false, extra));
      },
      "option"_a, py::kw_only(), "Dm"_a = py::none(), "F"_a = py::none(), "Lm"_a = py::none(),
      "Ls"_a = py::none(), "Te"_a = py::none(), "To"_a = py::none(), "Tp"_a = py::none(),
      "engine"_a = reference, "kind"_a = any, "solution"_a = 1, "analyze"_a, "grid"_a,
      "grid_width"_a = py::none(),
      (one_design_doc(
           "One design's far field on a (theta, phi) grid about the main reflector's axis, by the "
           "analysis's\n"
           "method, as reflsyn-solve --grid writes it: grid=(NTHETA, NPHI) gives NTHETA angles from the "
           "axis\n"
           "to grid_width degrees (default: the cuts' half width; up to 90 by geometric optics, 180 by\n"
           "physical optics) and NPHI azimuths a whole turn round from phi = 0.",
           "Returns a dict: theta_deg (NTHETA) and phi_deg (NPHI), and arrays of shape (NTHETA, NPHI):\n"
           "co_dB and cross_dB (Ludwig 3, dB below the peak directivity, as cuts() gives them), co and "
           "cross\n"
           "(complex Ludwig-3 amplitudes, |co|^2 + |cross|^2 the directivity). At the default width\n"
           "the planes phi = 0, 45 and 90 degrees hold cuts()'s values at the same angles.",
           line("grid", "(NTHETA, NPHI): NTHETA angles from the axis by NPHI azimuths") +
               line("grid_width", flag_help("--grid-width"))))
          .c_str());
  m.def(
      "aperture",
      [analysed](const py::object& option, const py::object& Dm, const py::object& F, const py::object& Lm,
                 const py::object& Ls, const py::object& Te, const py::object& To, const py::object& Tp,
                 const py::object& engine, const py::object& kind, const py::object& solution,
                 const py::object& analyze) {
        return aperture_of(
            analysed(option, Dm, F, Lm, Ls, Te, To, Tp, engine, kind, solution, analyze, true));
      },
      "option"_a, py::kw_only(), "Dm"_a = py::none(), "F"_a = py::none(), "Lm"_a = py::none(),
      "Ls"_a = py::none(), "Te"_a = py::none(), "To"_a = py::none(), "Tp"_a = py::none(),
      "engine"_a = reference, "kind"_a = any, "solution"_a = 1, "analyze"_a,
      one_design_doc(
          "One design's aperture illumination by geometric optics: the feed's rays traced through both\n"
          "reflectors to the aperture plane, as reflsyn-solve --patterns maps it (method go only).",
          "Returns a dict of arrays, one element per sample: x, y (in the aperture plane, from its centre,\n"
          "in the design's length unit; x in the plane of symmetry), weight (area weight: sum(weight * f)\n"
          "is the integral of f over the lit aperture), co and cross (the complex aperture field, Ludwig "
          "3),\n"
          "shadow (True for the samples of the subreflector's shadow, entered with negated weights; the\n"
          "others alone integrate over the whole aperture).")
          .c_str());
  m.def(
      "export",
      [](const py::object& option, const py::object& Dm, const py::object& F, const py::object& Lm,
         const py::object& Ls, const py::object& Te, const py::object& To, const py::object& Tp,
         const py::object& engine, const py::object& kind, const py::object& trace,
         const py::object& directory, const py::object& name, const py::object& mesh, const py::object& unit,
         const py::object& export_scale, const py::object& export_frame) {
        Call c = call_of(option, Dm, F, Lm, Ls, Te, To, Tp, engine, kind);
        c.trace = trace;
        // The directory is taken as file-system bytes through path_of, like name.
        const std::string dir = path_of(directory, "directory");
        Words extra = {{"--export", dir}, {"--mesh", whole_text(mesh, "mesh")}};
        if (!name.is_none()) extra.push_back({"--name", path_of(name, "name")});
        if (!unit.is_none()) extra.push_back({"--unit", text_of(unit, "unit")});
        if (!export_scale.is_none())
          extra.push_back({"--export-scale", text_of(export_scale, "export_scale")});
        if (!export_frame.is_none())
          extra.push_back({"--export-frame", text_of(export_frame, "export_frame")});
        const Request r = read_request(c, extra);
        const reflsyn::ExportSettings settings = reflsyn::solve::export_settings(r.options);
        std::error_code ec;
        // The directory is made once, before any design is solved. A path that exists but is not a
        // directory is refused.
        std::filesystem::create_directories(dir, ec);
        if (ec || !std::filesystem::is_directory(dir))
          refuse("--export: cannot make the directory " + dir + ": " +
                 (ec ? ec.message() : "not a directory"));
        // With a single design and a name, the files take the name alone.
        const bool single = r.grid.size == 1;
        auto write = [&](reflsyn::Design& d, int64_t flat) {
          // A design that was not solved exports nothing.
          if (!d.solved) return;
          const reflsyn::solve::Options& o = r.options;
          // With one design named "dish" the stem is "dish". Otherwise flat 6 gives "design-7", or
          // "dish-7" with a name, and solution 2 of it gives "dish-7-2".
          std::string stem =
              single && o.name ? *o.name : o.name.value_or("design") + "-" + std::to_string(flat + 1);
          if (d.solution > 1) stem += "-" + std::to_string(d.solution);
          // The design's files appear together or not at all.
          reflsyn::FileSet files;
          // An empty sentence from export_files and then from commit means the files were written.
          std::string problem = reflsyn::export_files(d, files, *o.export_dir, stem, settings);
          if (problem.empty()) problem = files.commit();
          // Thrown on a worker's thread; run_workers stops the other workers and rethrows it here,
          // on the calling thread.
          if (!problem.empty()) throw WriteFailure(problem);
        };
        try {
          return solve_request(r, write);
        } catch (const WriteFailure& e) {
          // The sentence is raised as OSError, not as the RuntimeError pybind11 would make of a
          // std::runtime_error.
          PyErr_SetString(PyExc_OSError, e.what());
          throw py::error_already_set();
        }
      },
      "option"_a, py::kw_only(), "Dm"_a = py::none(), "F"_a = py::none(), "Lm"_a = py::none(),
      "Ls"_a = py::none(), "Te"_a = py::none(), "To"_a = py::none(), "Tp"_a = py::none(),
      "engine"_a = reference, "kind"_a = any, "trace"_a = true, "directory"_a, "name"_a = py::none(),
      "mesh"_a = 64, "unit"_a = py::none(), "export_scale"_a = py::none(), "export_frame"_a = py::none(),
      ("As reflsyn-solve --export: " + flag_help("--export") +
       " (made when missing).\n"
       "Files are named NAME-K (K = flat index + 1; NAME alone for one design given a name; NAME-K-S for\n"
       "the exact engine's solution S > 1): NAME-main.stl, NAME-sub.stl, NAME.obj, NAME-main-rim.csv,\n"
       "NAME-sub-rim.csv and NAME.svg. Each file is written whole or not at all.\n\n"
       "Returns solve()'s dict for the designs; a design with nothing to export has the finding\n"
       "not-exported. A file that cannot be written raises OSError naming it.\n\nKeyword arguments:\n" +
       keyword_lines() + line("trace", "False: " + flag_help("--no-trace")) +
       line("directory", "the directory") + line("name", flag_help("--name")) +
       line("mesh", flag_help("--mesh")) + line("unit", flag_help("--unit")) +
       line("export_scale", flag_help("--export-scale")) +
       line("export_frame", "\"focal\" or \"local\": " + flag_help("--export-frame")))
          .c_str());
}
