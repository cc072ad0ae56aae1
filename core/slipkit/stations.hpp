// Station vectors (GNSS): a CSV table with a header row, its columns found by
// name, read from text in memory. Motion in metres, places in km on the map.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "slipkit/map_place.hpp"

namespace slipkit {

// What a column holds.
enum class station_field {
  name, lon, lat, x, y, east, north, up, sigma_east, sigma_north, sigma_up,
};

// The column names the reader knows, matched without regard to case: each
// word, the field it names, and whether it takes a unit suffix ("east_mm").
struct station_word {
  std::string_view word;
  station_field field;
  bool lengths;  // takes a unit suffix from station_units
};
inline constexpr station_word station_words[] = {
    {"station", station_field::name, false},   {"name", station_field::name, false},
    {"site", station_field::name, false},      {"lon", station_field::lon, false},
    {"longitude", station_field::lon, false},  {"lat", station_field::lat, false},
    {"latitude", station_field::lat, false},   {"x", station_field::x, true},
    {"y", station_field::y, true},             {"east", station_field::east, true},
    {"north", station_field::north, true},     {"up", station_field::up, true},
    {"sigma_east", station_field::sigma_east, true},
    {"sigma_north", station_field::sigma_north, true},
    {"sigma_up", station_field::sigma_up, true},
};

// The unit suffixes of lengths and their size in metres. Without a suffix
// motion is in metres and x, y in km, the kit's own units.
struct station_unit {
  std::string_view suffix;
  double metres;
};
inline constexpr station_unit station_units[] = {
    {"_mm", 1e-3}, {"_cm", 1e-2}, {"_m", 1}, {"_km", 1e3}};

// The words of an up value that is not measured, besides an empty field.
inline constexpr std::string_view unmeasured_words[] = {"nan", "na", "-"};

// One station: its place on the map (km) and its motion (m), with one-sigma
// errors. An up that was not measured is NaN, as is a sigma not given.
struct station {
  std::string name;
  double x, y;
  double lon, lat;  // NaN when placed by x, y
  double east, north, up;
  double sigma_east, sigma_north, sigma_up;
};

// The stations of a table, or why the table is refused: "line 7: east: 'abc'
// is not a decimal number" (the caller adds the file's name).
struct station_table {
  std::vector<station> stations;
  std::string refusal;  // empty when read
};

// Reads a table: a header row (after `#` comments and blank lines), then one
// station a row, comma-separated, fields trimmed and unquoted; columns it
// does not know are ignored. Stations are placed by x, y, or by lon, lat
// about `origin` when one is given (a table with lon, lat alone needs one).
// A table without east and north, or without a usable station, is refused.
station_table read_stations(std::string_view text, const std::optional<geo_origin>& origin);

}  // namespace slipkit
