/*
 * Reads a station table in one pass over the text, line by line. The first line that is neither
 * blank nor a comment is the header: it fixes which column holds each field, its unit, and whether
 * places come from degrees or from km. Each later row is parsed through that mapping, checked,
 * placed on the map and added as a station. The first problem ends the reading with a refusal that
 * names its line, and no stations are returned.
 */
#include "slipkit/stations.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "slipkit/decimal.hpp"
#include "slipkit/parameters.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

// Relies on sigma_up being the last enumerator: a field added after it would index past the arrays
// sized by this.
constexpr std::size_t field_count = static_cast<std::size_t>(station_field::sigma_up) + 1;
// Marks a value that is missing. NaN compares unequal even to itself, so test for it with
// std::isnan.
constexpr double none = std::numeric_limits<double>::quiet_NaN();

// ASCII letters only, whatever the locale; other bytes pass unchanged.
char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool same_words(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Spaces go before the quotes do, so blanks inside quotes are kept. The '\r' is dropped at the end
// for lines that end in CRLF. The result is a view into the caller's text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  return text;
}

// Gives at least one field, and keeps empty ones so that positions still match the header: "1,,2,"
// has four fields, the second and fourth empty.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    fields.push_back(trimmed(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

// A header's column: the field and the size of its unit (metres for motion,
// km for places), or none for a column the reader ignores.
struct column {
  std::optional<station_field> field;
  double scale = 1;
};

// Tries each word bare, then with each unit suffix. "East_MM" has 4 + 3 characters and matches
// "east" and "_mm", for a scale of 0.001. The size test comes first so that substr stays within
// the header.
column column_of(std::string_view header) {
  for (const station_word& w : station_words) {
    if (same_words(header, w.word)) return {w.field, 1};
    if (!w.lengths) continue;
    for (const station_unit& u : station_units) {
      if (header.size() == w.word.size() + u.suffix.size() &&
          same_words(header.substr(0, w.word.size()), w.word) &&
          same_words(header.substr(w.word.size()), u.suffix)) {
        // Places are kept in km and the suffixes are in metres, hence the division: x_m scales by
        // 1 / 1000 and x_km by 1000 / 1000 = 1.
        const bool place = w.field == station_field::x || w.field == station_field::y;
        return {w.field, place ? u.metres / 1000 : u.metres};
      }
    }
  }
  return {};
}

// The first word listed for the field, so messages say "lon" even where the header says
// "longitude".
std::string word_of(station_field field) {
  for (const station_word& w : station_words)
    if (w.field == field) return std::string(w.word);
  return {};
}

bool is_unmeasured(std::string_view text) {
  if (text.empty()) return true;
  for (std::string_view word : unmeasured_words)
    if (same_words(text, word)) return true;
  return false;
}

}  // namespace

station_table read_stations(std::string_view text, const std::optional<geo_origin>& origin) {
  station_table table;
  // Drops the stations read so far, so that a refused table never carries some of its rows.
  const auto refuse = [&table](std::size_t line, const std::string& why) {
    table.stations.clear();
    table.refusal = "line " + std::to_string(line) + ": " + why;
    return table;
  };
  if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);  // a UTF-8 byte-order mark

  // Empty until the header is read; after that it has at least one entry, because fields_of never
  // returns none.
  std::vector<column> columns;
  std::array<std::optional<std::size_t>, field_count> at{};  // the column of each field
  std::map<std::string, std::size_t, std::less<>> seen;      // a name's line
  bool by_degrees = false;
  std::size_t line_number = 0, header_line = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop for
    // ever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    // Skipped lines have already been counted, so the numbers in messages match the text.
    if (trimmed(line).empty() || trimmed(line).front() == '#') continue;
    const std::vector<std::string_view> fields = fields_of(line);

    if (columns.empty()) {  // the header
      header_line = line_number;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const column c = column_of(fields[i]);
        columns.push_back(c);
        // An ignored column still has its entry in columns, which keeps the indices in step with
        // the fields.
        if (!c.field) continue;
        auto& slot = at[static_cast<std::size_t>(*c.field)];
        // Catches synonyms and units as well as repeats: "lon" with "longitude", or "east" with
        // "east_mm".
        if (slot)
          return refuse(line_number, "two columns for " + word_of(*c.field) + ": " +
                                         quote_answer(fields[*slot]) + " and " +
                                         quote_answer(fields[i]));
        slot = i;
      }
      const auto has = [&at](station_field f) { return at[static_cast<std::size_t>(f)].has_value(); };
      if (!has(station_field::east) || !has(station_field::north))
        return refuse(line_number, "the header has no east and north columns "
                                   "(such as east_mm, north_mm)");
      const bool degrees = has(station_field::lon) && has(station_field::lat);
      const bool km = has(station_field::x) && has(station_field::y);
      if (!degrees && !km)
        return refuse(line_number, "the header has no place: lon and lat, or x and y (km)");
      // With both kinds of place, an origin selects lon and lat, and its absence x and y. With lon
      // and lat alone this is true even without an origin, which the next check refuses.
      by_degrees = degrees && (origin || !km);
      if (by_degrees && !origin)
        return refuse(line_number, "the stations are placed by lon and lat: give an origin");
      continue;
    }

    station s{};
    s.lon = s.lat = none;
    s.up = s.sigma_east = s.sigma_north = s.sigma_up = none;
    double values[field_count];
    for (std::size_t f = 0; f < field_count; ++f) {
      values[f] = none;
      const auto field = static_cast<station_field>(f);
      if (!at[f] || field == station_field::name) continue;
      // A row shorter than the header reads as empty there: unmeasured for an optional field,
      // refused for a required one.
      const std::string_view token = *at[f] < fields.size() ? fields[*at[f]] : std::string_view{};
      const bool optional = field == station_field::up || field == station_field::sigma_east ||
                            field == station_field::sigma_north ||
                            field == station_field::sigma_up;
      const bool used = by_degrees ? field != station_field::x && field != station_field::y
                                   : field != station_field::lon && field != station_field::lat;
      // The pair of coordinates not in use is not parsed, so bad text in it does not refuse the
      // table.
      if (!used) continue;
      if (optional && is_unmeasured(token)) continue;
      if (token.empty()) return refuse(line_number, word_of(field) + ": no value");
      const decimal_result number = parse_decimal_real(token);
      if (number.state != decimal_result::status::ok)
        return refuse(line_number, word_of(field) + ": " + decimal_refusal(number.state, token));
      // Into metres or km: 12.5 under east_mm becomes 0.0125.
      values[f] = number.value * columns[*at[f]].scale;
    }
    const auto value = [&values](station_field f) { return values[static_cast<std::size_t>(f)]; };
    // NaN passes as "not given", while 0 is refused. The values are already scaled, so the message
    // shows metres whatever the column's unit.
    for (station_field f : {station_field::sigma_east, station_field::sigma_north,
                            station_field::sigma_up})
      if (!(std::isnan(value(f)) || value(f) > 0))
        return refuse(line_number, word_of(f) + ": " + number_text(value(f)) +
                                       " is not more than 0");
    // An error without its up value means nothing and is dropped, but only after the check above:
    // a sigma_up of 0 is refused even where up is missing.
    if (!std::isnan(value(station_field::sigma_up)) && std::isnan(value(station_field::up)))
      values[static_cast<std::size_t>(station_field::sigma_up)] = none;

    if (const auto name_at = at[static_cast<std::size_t>(station_field::name)]) {
      s.name = *name_at < fields.size() ? std::string(fields[*name_at]) : std::string();
      if (s.name.empty()) return refuse(line_number, "station: no name");
    } else {
      // Without a name column, stations are numbered from 1 by their place among the stations, not
      // by line.
      s.name = std::to_string(table.stations.size() + 1);
    }
    // Names are compared exactly, so "ABC" and "abc" are two stations.
    if (const auto earlier = seen.find(s.name); earlier != seen.end())
      return refuse(line_number, "station " + quote_answer(s.name) + " is also on line " +
                                     std::to_string(earlier->second));
    seen.emplace(s.name, line_number);

    if (by_degrees) {
      s.lon = value(station_field::lon);
      s.lat = value(station_field::lat);
      // The range takes in both habits, -180 to 180 and 0 to 360. Written as a negated "within",
      // this would refuse a NaN too.
      if (!(s.lon >= -180 && s.lon <= 360))
        return refuse(line_number, "lon: " + number_text(s.lon) + " is out of range: from -180 to 360 degrees");
      if (!(s.lat >= -90 && s.lat <= 90))
        return refuse(line_number, "lat: " + number_text(s.lat) + " is out of range: from -90 to 90 degrees");
      // The origin has a value here, since the header is refused when degrees are used without
      // one.
      const std::optional<map_point> p = map_point_of(*origin, {s.lon, s.lat});
      if (!p) return refuse(line_number, "the station is too far from the origin to place");
      s.x = p->x;
      s.y = p->y;
    } else {
      s.x = value(station_field::x);
      s.y = value(station_field::y);
    }
    s.east = value(station_field::east);
    s.north = value(station_field::north);
    s.up = value(station_field::up);
    s.sigma_east = value(station_field::sigma_east);
    s.sigma_north = value(station_field::sigma_north);
    s.sigma_up = value(station_field::sigma_up);
    table.stations.push_back(std::move(s));
  }
  // Both cases leave the stations empty: text of only comments and blank lines has no header, and
  // a header may have no rows after it.
  if (columns.empty()) {
    table.refusal = "no header row and no stations";
  } else if (table.stations.empty()) {
    table.refusal = "no station after the header on line " + std::to_string(header_line);
  }
  return table;
}

}  // namespace slipkit
