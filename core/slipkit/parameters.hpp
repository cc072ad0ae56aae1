// The models' numeric parameters as tables: name, unit, default, allowed range
// and one line of help. Every front end is made from them: the tool's flags and
// their help and refusals, the netCDF attributes, the page's controls and its
// address keys, the Python keywords. Adding a parameter is one row.
#pragma once

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace slipkit {

// The allowed values of a parameter: from low to high, each bound itself
// allowed or not. An infinite bound is no bound.
struct value_range {
  double low;
  double high;
  bool low_allowed;
  bool high_allowed;

  // True for a value within the range (never for NaN).
  constexpr bool holds(double value) const {
    return (low_allowed ? value >= low : value > low) &&
           (high_allowed ? value <= high : value < high);
  }
};

inline constexpr double no_bound = std::numeric_limits<double>::infinity();

// One parameter. `name` is its flag (--name), keyword, address key and
// attribute; `label` the word a person reads ("Strike"); `unit` the symbol
// shown after a value ("degrees", "m", "km", "cm"; empty for a pure number).
struct parameter {
  std::string_view name;
  std::string_view label;
  std::string_view unit;
  double fallback;  // the default
  value_range range;
  std::string_view help;
};

// The classic model's numbers; its fault kind has its own table (fault_kinds).
// The strike's only limit is the model's own (fault_is_finite).
inline constexpr parameter classic_parameters[] = {
    {"strike", "Strike", "degrees", 30, {-no_bound, no_bound, false, false},
     "strike, degrees clockwise from north"},
    {"alpha", "Alpha", "", 2, {-no_bound, no_bound, false, false},
     "the larger, the sharper the step across the trace"},
};

// How far from the map's centre a source may lie, in km: the widest lattice's
// span (10^5 km, 512 cells of at most 195.3125 km) each way.
inline constexpr double map_reach = 1e5;

// The elastic fault, in the order of elastic_fault's members. The widest
// lattice is 10^5 km: 512 cells of at most 195.3125 km.
inline constexpr parameter elastic_parameters[] = {
    {"strike", "Strike", "degrees", 30, {-360, 360, true, true},
     "degrees clockwise from north; the fault dips to the right of it"},
    {"dip", "Dip", "degrees", 45, {0, 90, false, true}, "degrees down from the horizontal"},
    {"rake", "Rake", "degrees", 90, {-360, 360, true, true},
     "0 left-lateral, 90 reverse, 180 right-lateral, -90 normal"},
    {"slip", "Slip", "m", 1, {-1000, 1000, true, true}, "the slip on the fault plane"},
    {"opening", "Opening", "m", 0, {-1000, 1000, true, true},
     "the sides' motion apart (negative: closing)"},
    {"length", "Length", "km", 20, {0, 1e7, false, true}, "along the strike"},
    {"width", "Width", "km", 10, {0, 1e7, false, true}, "down the dip"},
    {"top", "Top", "km", 1, {0, 1e7, true, true}, "depth of the upper edge; 0 breaks the surface"},
    {"poisson", "Poisson's ratio", "", 0.25, {0, 0.5, true, false}, "of the elastic half-space"},
    {"x", "East", "km", 0, {-map_reach, map_reach, true, true},
     "the upper edge's centre, east of the map's centre"},
    {"y", "North", "km", 0, {-map_reach, map_reach, true, true},
     "the upper edge's centre, north of the map's centre"},
    {"cell", "Cell size", "km", 0.2, {0, 1e5 / 512, false, true},
     "the lattice's spacing; 512 cells span the map"},
};

// The point pressure source (a magma chamber), in the order of point_chamber's
// members. Its depth must be more than 0: the motion at the point above it
// grows as 1 / depth^2.
inline constexpr parameter chamber_parameters[] = {
    {"depth", "Depth", "km", 4, {0, 1e7, false, true}, "of the chamber's centre"},
    {"volume", "Volume change", "m^3", 1e7, {-1e13, 1e13, true, true},
     "the chamber's change of volume (negative: deflating)"},
    {"x", "East", "km", 0, {-map_reach, map_reach, true, true},
     "the chamber, east of the map's centre"},
    {"y", "North", "km", 0, {-map_reach, map_reach, true, true},
     "the chamber, north of the map's centre"},
    {"poisson", "Poisson's ratio", "", 0.25, {0, 0.5, true, false}, "of the elastic half-space"},
};

// The radar that looks at the ground, for the line of sight: a C-band radar on
// an ascending pass by default.
inline constexpr parameter radar_parameters[] = {
    {"heading", "Heading", "degrees", -12, {-360, 360, true, true},
     "the satellite's flight, degrees clockwise from north (-12 ascending, -168 descending)"},
    {"incidence", "Incidence", "degrees", 39, {0, 90, true, false},
     "the look angle from the vertical; the radar looks to the right of its flight"},
    {"wavelength", "Wavelength", "cm", 5.546, {0, 1000, false, true},
     "the radar's wavelength (C band 5.546, L band 23.6, X band 3.1)"},
};

// The row of a table with that name, or null.
const parameter* find_parameter(std::span<const parameter> table, std::string_view name);

// "more than 0 and at most 90 degrees", "from 0 to less than 0.5": the range
// in words, with the unit.
std::string range_text(const parameter& p);

// The value of a typed answer for the parameter, or why it is refused, for a
// message after the parameter's name: "'abc' is not a decimal number", "'95'
// is out of range: more than 0 and at most 90 degrees".
struct parameter_answer {
  std::optional<double> value;
  std::string refusal;  // when no value
};
parameter_answer read_parameter(const parameter& p, std::string_view token);

// Why a value is out of the parameter's range ("95 is out of range: ..."), or
// empty when it is in range.
std::string range_refusal(const parameter& p, double value);

// The shortest decimal that reads back as the same double ("30", "-0.5",
// "1e-05"): a value in file names, histories and attributes.
std::string number_text(double value);

}  // namespace slipkit
