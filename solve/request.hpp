// The request of a reflsyn-solve run: its options read from the one option table that --help lists, and
// checked across each other. The same table reads the Python module's keyword arguments and the server's
// query parameters (as "--NAME VALUE" pairs), so every one of them refuses a bad value with the same
// sentence.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/engine.hpp"
#include "model/feed.hpp"
#include "model/mask.hpp"
#include "reflsyn/request.hpp"
#include "solve/choose.hpp"
#include "solve/columns.hpp"
#include "solve/optimize.hpp"
#include "solve/solve.hpp"

namespace reflsyn::solve {

struct Vary {
  int parameter;
  Range range;
  bool stepless = false;  // START:STOP: bounds for --optimize, no grid
};

// A study's range over a setting of the analysis rather than of the design: each design of the grid is
// analysed at every value, the study's values varying fastest.
using StudyParameter = reflsyn::StudySetting;
struct Study {
  StudyParameter parameter;
  std::string name;  // as --vary names it
  Range range;
};

// Everything the command line can say. Angles in degrees as typed.
struct Options {
  bool help = false;
  int option = 0;
  std::array<std::optional<double>, 7> value;  // as given, angles in degrees
  std::array<std::string, 7> value_text;       // the text each value was read from
  std::vector<Vary> vary;
  std::optional<std::string> input;
  std::vector<int> columns;
  bool keep_going = false;
  double max_designs = 1e7;
  std::optional<Format> format;
  bool reference = true;
  Selection selection;
  std::optional<std::string> export_dir;
  std::optional<std::string> name;
  int mesh = 64;
  // --analyze and its settings.
  bool analyze = false;
  std::optional<double> wavelength, frequency;
  std::optional<double> unit;              // metres per length unit (--unit)
  std::string unit_name;                   // its name, said in drawings and exported files
  std::optional<std::string> export_unit;  // --export-scale: the unit exported files are written in
  std::optional<bool> export_local;        // --export-frame: local (true) or focal
  bool version = false;
  std::optional<std::string> feed;  // the flag that set a feed value without --analyze, for the diagnostic
  reflsyn::model::Feed feed_model;
  std::vector<std::string> feed_flags;  // the feed's flags as given (--feed-pattern, --waist, ...)
  std::string feed_pattern_path;        // --feed-pattern's file
  bool po = false;                      // --method po: physical optics (else geometric optics)
  bool ptd = false;                     // --method po+ptd: with the rims' edge corrections
  double feed_diameter = NAN;           // --feed-diameter (NaN: the horn of the feed's taper)
  double po_sampling = 0;               // --po-sampling (0: automatic)
  std::optional<std::string> patterns_dir;
  int grid_theta = 0, grid_phi = 0;           // --grid NTHETA,NPHI (0: no grid)
  std::optional<double> grid_width;           // --grid-width, degrees
  std::optional<double> cut_width;            // --cut-width, degrees (default asin(15 lambda / Dm))
  int cut_points = 1001;                      // --cut-points
  std::vector<double> cut_phi = {0, 45, 90};  // --cut-phi, degrees
  double po_accuracy = -80;                   // --po-accuracy, dB of the peak field
  std::optional<bool> progress;               // --progress (true), --quiet (false); default: a terminal
  unsigned threads = 0;                       // 0: one per core
  // --mask and the noise scene (--elevation and its temperatures), with --analyze.
  std::optional<reflsyn::model::Mask> mask;
  std::optional<double> elevation, ground_K, sky_K, receiver_K;  // degrees, kelvin
  bool arithmetic_given = false;
  std::optional<reflsyn::model::Family> family;  // --kind
  bool exact = false;
  // Choosing: the limits, the ranking, the optimiser and the maps.
  Limits limits;
  std::optional<SortKey> sort;
  std::optional<double> best;
  std::optional<SortKey> optimize;  // descending: maximise
  std::optional<double> max_evaluations;
  std::optional<double> seed;
  std::optional<std::string> trace_file;
  // The caller's (reflsyn::solve::Descriptors::interrupted): asked between designs and inside long analyses.
  std::function<bool()> interrupted{};
  // The caller's (reflsyn::solve::Descriptors::kept): the files of --export and --patterns kept in memory.
  reflsyn::KeptFiles* kept = nullptr;
  std::optional<std::string> map_dir;
  std::vector<const Column*> map_fields;
  bool map_only = false;  // the grid made for the maps alone (--map with --optimize): nothing written
  // --shard K/N: the K-th of N contiguous parts of the --vary grid (0/0: the whole grid).
  int64_t shard = 0, shards = 0;
  // --surface-rms, --surface-correlation, --surface-seed and --surface: random surface errors.
  reflsyn::model::SurfaceErrors surface;
  // --vary surface_seed=, wavelength= or frequency=START:STOP:STEP: a study over the analysis's setting.
  std::optional<Study> study;
  // --feed-offset DX,DY,DZ: the feed moved off its design point (length unit, main-reflector frame).
  reflsyn::model::Vec3 feed_offset{};
};

// The option table, read one option at a time into `o`: the command line's arguments, the server's query
// pairs and the Python module's keyword arguments each name options of it, so a bad value is refused with
// the same sentence whichever front end gave it.
class OptionReader {
 public:
  explicit OptionReader(Options& o);
  // Whether `name` ("--Dm", "--analyse", ...) is an option of the table that takes a value.
  bool takes_value(std::string_view name) const;
  // Sets option `name` from `value` (nullopt: given without one). Returns what is wrong, beginning with the
  // option's name ("--Dm: \"abc\" is not a number", "--exact takes no value", "--Dm is given twice"), or an
  // empty string.
  std::string take(std::string_view name, std::optional<std::string_view> value);
  // --feed-pattern given as a .cut file's content rather than its path; `name` stands for the file in what
  // is said of it.
  std::string take_feed_pattern(std::string_view content, std::string_view name);

 private:
  Options& o_;
  std::vector<bool> seen_;
};

// Reads the arguments (without the program's name) into `o`; returns what is wrong, or an empty string.
std::string parse_arguments(const std::vector<std::string>& args, Options& o);

// The library's request of checked options (check() has run): everything but what only the command line
// does (its input file, directories, maps, shards, formats and progress). `single`: one design, from the
// command line's values (no --input, no grid).
reflsyn::Request request_of(const Options& o, bool single);

// The checks across options, once all are read; `designs` is set to the size of the grid. Returns what is
// wrong (one sentence, without the program's name), or an empty string.
std::string check(Options& o, double& designs);

// The engine, kind and trace the options ask for.
reflsyn::DesignSettings design_settings(const Options& o);
// The analysis the options ask for (--analyze given, so the wavelength is known); `cuts` with the cuts.
reflsyn::AnalysisSettings analysis_settings(const Options& o, bool cuts);

// The limits a design must meet to be analysed at all: those its analysis cannot change
// (known_before_analysis), or none when --keep-going or a map keeps every design, or nothing is analysed.
Limits analysis_gate(const Options& o);

// The prescribed values of every point of the --vary grid (the last range fastest, each value as the chosen
// engine reads it), in order, through `point`; stops when `point` returns false. One point without ranges.
void for_each_grid_point(const Options& o, const std::function<bool(const std::array<double, 7>&)>& point);

// What the optimiser sees of a result under --optimize: the objective (the field's number, NaN when it has
// none), how far it is from meeting the limits and each requirement's margin (choose.hpp).
Point point_of(const Options& o, const Result& r);

// The settings of --export's files: --mesh, the designs' --unit and --export-scale.
reflsyn::ExportSettings export_settings(const Options& o);

// The text of --help: every option of the table with its value and its line of help.
std::string help_text();

}  // namespace reflsyn::solve
